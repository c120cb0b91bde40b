// Session handles through the public interface: sessions left alive at the
// engine's tear-down, pointers that are not live sessions, and the session
// list under concurrent use.
#include "oxa_inst_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session_fixture.h"

namespace oxa_test {
int SessionTest::objects_[4];
}

namespace {

using oxa_test::SessionTest;

// Every session call on `s`, each expected to give `code`.
void expect_every_call(OxaInstBase* s, int code) {
  char buf[16] = "x";
  OxaResult_* r = nullptr;
  OxaResSet k{};
  EXPECT_EQ(code, s->wOxaSetParameter("woxa_param_sid", "a"));
  EXPECT_EQ(code, s->wOxaGetParameter("woxa_param_sid", buf, sizeof buf));
  EXPECT_EQ(code, s->wOxaStart(&k, 1));
  EXPECT_EQ(code, s->wOxaWrite("\0\0", 2, 0));
  EXPECT_EQ(code, s->wOxaGetResult(&r, "plain"));
  EXPECT_EQ(code, s->wOxaStop());
}

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class TearDownTest : public SessionTest {
 protected:
  std::string log_section() const override { return "wlog_param_log_level=1\n"; }
};

TEST_F(TearDownTest, LastTearDownStopsAndDestroysLiveSessionsAndTheirPointersAreRefused) {
  OxaInstBase* started = create();
  OxaInstBase* idle = create();
  load_basic();
  auto set = basic_set();
  ASSERT_EQ(0, started->wOxaStart(set.data(), static_cast<int>(set.size())));
  EXPECT_EQ(std::vector<int>({1, 1}), ref_counts());
  sessions_.clear();

  fake::reset();
  ASSERT_EQ(0, wOxaUninitialize(oxa_));
  EXPECT_TRUE(VELM_OXA::g_OxaInst.empty());
  // The started one was stopped (use counts back) before both were destroyed
  // and before the modules went down.
  EXPECT_EQ(1, fake::count_calls("wDecStop"));
  EXPECT_EQ(2, fake::count_calls("wDecDestroy"));
  EXPECT_EQ(std::vector<int>({0, 0}), ref_counts());
  const auto calls = fake::calls();
  size_t lastDestroy = 0, feaDown = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == "wDecDestroy") lastDestroy = i;
    if (calls[i] == "wOxaFeaUninitialize") feaDown = i;
  }
  EXPECT_LT(lastDestroy, feaDown);
  const std::string log = dir_.read("oxa.log");
  EXPECT_EQ(2, occurrences(log, "a session was still alive at the tear-down"));
  EXPECT_EQ(2, occurrences(log, "[WARNING]"));

  // A new engine: the old pointers are refused by every call.
  void* h = nullptr;
  ASSERT_EQ(0, wOxaInitialize(&h, dir_.path().c_str()));
  oxa_ = static_cast<OxaInterface*>(h);
  mgr_ = static_cast<VELM_OXA::OxaInterfaceImp*>(oxa_);
  OxaInstBase* fresh = create();
  for (OxaInstBase* old : {started, idle}) {
    expect_every_call(old, 10012);
    EXPECT_EQ(10012, oxa_->wOxaDestroy(old));
  }
  EXPECT_EQ(0, fresh->wOxaSetParameter("woxa_param_sid", "a"));
}

TEST_F(SessionTest, DestroyedAndForeignPointersAreRefusedEverywhere) {
  OxaInstBase* s = create();
  destroy(s);
  expect_every_call(s, 10012);
  EXPECT_EQ(10012, oxa_->wOxaDestroy(s));
  int local = 0;
  EXPECT_EQ(10012, oxa_->wOxaDestroy(reinterpret_cast<OxaInstBase*>(&local)));
  // Sessions made and destroyed after it do not bring the old pointer back.
  for (int i = 0; i < 40; ++i) {
    OxaInstBase* t = create();
    EXPECT_NE(s, t);
    EXPECT_EQ(0, t->wOxaSetParameter("woxa_param_sid", "b"));
    destroy(t);
  }
  expect_every_call(s, 10012);
}

// A session destroyed while another thread is inside a call on it: `call`
// runs on its own thread and, once it reaches the fake module call `inside`
// (which then takes 50 ms), the session is destroyed from this thread. The
// destroy returns only after the call has returned, the call's code is
// `code`, and every call after the destroy is refused. Freed memory used by
// the call would be found by AddressSanitizer, and the destroy racing the
// call by ThreadSanitizer, in CI.
void destroy_during(OxaInterface* oxa, OxaInstBase* s, const std::string& inside,
                    const std::function<int()>& call, int code,
                    const std::function<bool()>& ready = nullptr) {
  std::mutex mu;
  std::condition_variable cv;
  bool reached = false;
  std::atomic<bool> resumed{false};  // the call went on after the fake call
  fake::on_call([&](const std::string& name) {
    if (name.rfind(inside, 0) != 0 || (ready && !ready())) return;
    {
      std::lock_guard<std::mutex> hold(mu);
      if (reached) return;
      reached = true;
    }
    cv.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    resumed = true;
  });
  int got = -1;
  std::thread caller([&] { got = call(); });
  {
    std::unique_lock<std::mutex> hold(mu);
    EXPECT_TRUE(cv.wait_for(hold, std::chrono::seconds(30), [&] { return reached; }))
        << inside << " was never reached";
  }
  EXPECT_EQ(0, oxa->wOxaDestroy(s)) << inside;
  EXPECT_TRUE(resumed.load()) << inside << ": the destroy did not wait for the call";
  caller.join();
  fake::on_call(nullptr);
  EXPECT_EQ(code, got) << inside;
  expect_every_call(s, 10012);
}

TEST_F(SessionTest, DestroyWaitsForTheCallsInsideTheSession) {
  load_basic();
  const auto plain = basic_set(false);
  const auto withVad = basic_set();
  const std::string audio(640, '\3');
  {
    SCOPED_TRACE("write");
    OxaInstBase* s = nullptr;
    ASSERT_EQ(0, oxa_->wOxaCreate(&s));
    ASSERT_EQ(0, s->wOxaStart(plain.data(), static_cast<int>(plain.size())));
    destroy_during(
        oxa_, s, "wOxaWriteNoVad",
        [&] { return s->wOxaWrite(audio.data(), 640, OXA_AUDIO_CONTINUE); }, 0);
  }
  {
    SCOPED_TRACE("start");
    OxaInstBase* s = nullptr;
    ASSERT_EQ(0, oxa_->wOxaCreate(&s));
    destroy_during(
        oxa_, s, "OxaFlushImp::start",
        [&] { return s->wOxaStart(plain.data(), static_cast<int>(plain.size())); }, 0);
  }
  {
    SCOPED_TRACE("stop");
    OxaInstBase* s = nullptr;
    ASSERT_EQ(0, oxa_->wOxaCreate(&s));
    ASSERT_EQ(0, s->wOxaStart(plain.data(), static_cast<int>(plain.size())));
    destroy_during(
        oxa_, s, "OxaFlushImp::stop", [&] { return s->wOxaStop(); }, 0);
  }
  {
    // The result waits for the worker, which is feeding the last block of
    // the voice activity instance.
    SCOPED_TRACE("result");
    OxaInstBase* s = nullptr;
    ASSERT_EQ(0, oxa_->wOxaCreate(&s));
    ASSERT_EQ(0, s->wOxaStart(withVad.data(), static_cast<int>(withVad.size())));
    // The sessions above may have fed their block before they were
    // destroyed (or not, as the threads ran): count from here.
    const size_t before = fake::world_fed_size();
    ASSERT_EQ(0, s->wOxaWrite(audio.data(), 640, OXA_AUDIO_CONTINUE));
    // The worker has fed the blocks so far.
    for (int i = 0; i < 5000 && fake::world_fed_size() < before + audio.size(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(before + audio.size(), fake::world_fed_size());
    OxaResult_* r = nullptr;
    // The worker takes 200 ms over the last block, so the caller is inside
    // wOxaGetResult, waiting for it, when the destroy comes (however slowly
    // the threads run under a sanitizer or an emulator).
    fake::world().feedDelayUs = 200000;
    std::atomic<bool> asking{false};
    // The destroy comes in the worker's feed after the caller has written
    // the last block (a feed the worker makes before it does not count).
    destroy_during(
        oxa_, s, "wOxaWriteNoVad",
        [&] {
          EXPECT_EQ(0, s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST));
          asking = true;
          return s->wOxaGetResult(&r, "plain");
        },
        0, [&] { return asking.load(); });
    EXPECT_TRUE(asking.load());
    fake::world().feedDelayUs = 0;
  }
  EXPECT_TRUE(VELM_OXA::g_OxaInst.empty());
  EXPECT_EQ(std::vector<int>({0, 0}), ref_counts());
}

// Eight threads make, start, write to, stop and destroy sessions while
// another adds and deletes resources (the voice activity model among them,
// whose key the sessions read at start) and starts the engine once more and
// tears that down. Run under ThreadSanitizer in CI.
TEST_F(SessionTest, SessionsAndResourcesFromManyThreads) {
  load_basic();
  // The sessions run without voice activity: the fake of that module keeps
  // one state for the whole process.
  const auto set = basic_set(false);
  const std::string audio(640, '\3');
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::thread resources([&] {
    while (!done) {
      OxaResSet vad = key(3, "MLP_VAD");
      OxaResSet lm = key(9, "LM");
      oxa_->wOxaResourceAdd(vad, "vad.bin", "FromFile", 0, 10, nullptr, 0, 0);
      oxa_->wOxaResourceAdd(lm, "lm.bin", "FromFileNonLoad", 0, 10, nullptr, 0, 0);
      oxa_->wOxaResourceDelete(vad);
      // One more start-up and tear-down of the running engine: the
      // configuration is read again while sessions copy it.
      void* h = nullptr;
      if (wOxaInitialize(&h, dir_.path().c_str()) != 0 || wOxaUninitialize(h) != 0) ++failures;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  std::vector<std::thread> users;
  for (int t = 0; t < 8; ++t) {
    users.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        OxaInstBase* s = nullptr;
        if (oxa_->wOxaCreate(&s) != 0) {
          ++failures;
          continue;
        }
        if (s->wOxaStart(set.data(), static_cast<int>(set.size())) != 0 ||
            s->wOxaWrite(audio.data(), static_cast<int>(audio.size()), 0) != 0 ||
            s->wOxaStop() != 0)
          ++failures;
        if (oxa_->wOxaDestroy(s) != 0) ++failures;
      }
    });
  }
  for (auto& u : users) u.join();
  done = true;
  resources.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_TRUE(VELM_OXA::g_OxaInst.empty());
  EXPECT_EQ(std::vector<int>({0, 0}), ref_counts());
}

}  // namespace
