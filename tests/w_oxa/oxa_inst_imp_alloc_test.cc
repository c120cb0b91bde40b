// Sessions over fakes when memory or threads run short: the worker that
// runs out of memory keeps the failure for the session to report, result
// hand-out and session creation survive every allocation failure, a module
// instance that memory ran out for fails the create as a whole, and creates
// under a process limit answer a code. This program replaces operator new
// (failing_new.h).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "../failing_new.h"
#include "../watchdog.h"
#include "asyn_ring_buf.h"
#include "oxa_flush_imp.h"
#include "session_fixture.h"

namespace oxa_test {
int SessionTest::objects_[4];
}

namespace {

using oxa_test::SessionTest;

// Fails allocation `k` from now on and the `run` - 1 after it (every one
// after it with failing_new::kEvery) until the end of the scope; fired()
// says whether allocation k was reached.
struct Armed {
  explicit Armed(long k, long run = 1) {
    failing_new::run() = run;
    failing_new::countdown() = k;
  }
  ~Armed() {
    failing_new::disarm();
    failing_new::run() = 1;
  }
  static bool fired(long k) { return k >= 0 && failing_new::countdown() < 0; }
};

// ------------------------------------------------------------ the manager

// Every allocation of the engine manager's making may fail: the making
// throws, having destroyed the resource manager it made, or gives a whole
// manager; either way no resource manager outlives it.
TEST_F(SessionTest, ManagerMakingLeavesNoResourceManagerBehind) {
  bool fired = true;
  long failed = 0;
  for (long k = 0; fired && k < 1000; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k);
    const int before = fake::live_res_mgrs();
    VELM_OXA::OxaInterfaceImp* made = nullptr;
    {
      Armed armed(k);
      try {
        made = new VELM_OXA::OxaInterfaceImp(dir_.path().c_str());
      } catch (const std::bad_alloc&) {
      }
      fired = Armed::fired(k);
    }
    if (made == nullptr) ++failed;
    delete made;
    EXPECT_EQ(before, fake::live_res_mgrs());
  }
  EXPECT_FALSE(fired) << "the sweep did not reach the end of the making";
  EXPECT_GT(failed, 3);
}

// ------------------------------------------------------------ the worker

// The worker's feed or flush runs out of memory: the process goes on, the
// block's ring space and its place in the pending count are given back, the
// next call reports the engine's out-of-memory code once, and the session
// stays stoppable and destroyable. A flush that returns a code (the
// segment's results are lost) is reported alike.
TEST_F(SessionTest, WorkerKeepsAnAllocationFailureForTheNextCall) {
  struct Case {
    const char* call;  // the fake call that throws on the worker
    bool stopFirst;    // the stop is the next call, else wOxaGetResult
    int code;          // the call's code instead of an exception, when not 0
  };
  const Case cases[] = {{"wOxaWriteNoVad", false, 0}, {"flush", false, 0},
                        {"wOxaWriteNoVad", true, 0},  {"flush", true, 0},
                        {"flush", false, 12011},      {"flush", true, 12011}};
  load_basic();
  auto set = basic_set();
  for (const Case& c : cases) {
    const std::string what = std::string(c.call) + (c.stopFirst ? ", stop" : ", result");
    SCOPED_TRACE(what);
    // A call that waits for a worker that the exception ended would wait
    // for good: bounded, it fails with a message.
    Watchdog watch("the case " + what);
    fake::reset();
    OxaInstBase* s = create();
    ASSERT_EQ(0, s->wOxaStart(set.data(), 3));
    auto thrown = std::make_shared<std::atomic<bool>>(false);
    const std::string call = c.call;
    const int code = c.code;
    fake::on_call([thrown, call, code](const std::string& name) {
      if (name != call || thrown->exchange(true)) return;
      if (code == 0) throw std::bad_alloc();
      std::lock_guard<std::mutex> hold(fake::world().mu);
      fake::world().codes[call] = code;  // read right after this hook
    });
    const std::string audio(640, '\1');
    ASSERT_EQ(0, s->wOxaWrite(audio.data(), 640, OXA_AUDIO_CONTINUE));
    // The worker may have given up the first block already: then this call
    // reports it, and the last block is written by the stop's flush.
    const int expected = c.code != 0 ? c.code : 10011;
    const int last = s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST);
    ASSERT_TRUE(last == 0 || last == expected) << last;
    const int reported = last == 0 ? expected : 0;
    OxaResult_* r = reinterpret_cast<OxaResult_*>(0x1);
    if (c.stopFirst) {
      EXPECT_EQ(reported, s->wOxaStop());
      EXPECT_FALSE(imp(s)->isStart());
      EXPECT_EQ(10004, s->wOxaStop());
    } else {
      EXPECT_EQ(reported, s->wOxaGetResult(&r, "plain"));
      if (reported != 0) EXPECT_EQ(nullptr, r);
      EXPECT_EQ(0, imp(s)->ring()->pending());
      // Reported once; the session goes on.
      EXPECT_EQ(0, s->wOxaGetResult(&r, "plain"));
      EXPECT_EQ(0, s->wOxaStop());
    }
    EXPECT_TRUE(thrown->load());
    fake::on_call(nullptr);
    fake::reset();
    // A new utterance of the same session decodes again.
    ASSERT_EQ(0, s->wOxaStart(set.data(), 3));
    ASSERT_EQ(0, s->wOxaWrite(audio.data(), 640, OXA_AUDIO_CONTINUE));
    ASSERT_EQ(0, s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST));
    ASSERT_EQ(0, s->wOxaGetResult(&r, "plain"));
    EXPECT_EQ(1, r->count);
    EXPECT_EQ(0, s->wOxaStop());
    destroy(s);
  }
}

// ------------------------------------------------------------ results

// Every allocation of a result hand-out may fail: each text belongs to
// exactly one list whatever fails (ASan reports a text freed twice), and the
// call answers 0 or the out-of-memory code.
TEST_F(SessionTest, ResultHandOutSurvivesEveryAllocationFailure) {
  load_basic();
  auto set = basic_set(false);
  bool fired = true;
  for (long k = 0; fired && k < 1000; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k);
    OxaInstBase* s = create();
    ASSERT_EQ(0, s->wOxaStart(set.data(), 2));
    // Several partial texts (one per fed piece), then a text of each format.
    fake::world().pgsPerFeed = true;
    const std::string audio(1280, '\1');
    ASSERT_EQ(0, s->wOxaWrite(audio.data(), 1280, OXA_AUDIO_CONTINUE));
    ASSERT_EQ(0, s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST));
    OxaResult_* r = nullptr;
    int ret;
    {
      Armed armed(k);
      ret = s->wOxaGetResult(&r, "pgs,htk,readable,plain,vad");
      fired = Armed::fired(k);
    }
    EXPECT_TRUE(ret == 0 || ret == 10011) << ret;
    if (ret == 0) {
      EXPECT_LE(8, r->count);
      for (int i = 0; i < r->count; ++i) EXPECT_NE(nullptr, r->elements[i].value);
    }
    EXPECT_EQ(0, s->wOxaGetResult(&r, "htk,readable,plain,vad,pgs"));
    EXPECT_EQ(0, s->wOxaStop());
    destroy(s);
  }
  EXPECT_FALSE(fired) << "the sweep did not reach the end of the call";
}

// ------------------------------------------------------------ creation

// A module that answers its out-of-memory code for its instance fails the
// create as a whole: 10011, no session handed out, every instance made
// before it destroyed. Other refusals still give a session (see the
// construction test of oxa_inst_imp_test.cc).
TEST_F(SessionTest, ModuleOutOfMemoryFailsTheCreate) {
  struct Case {
    const char* create;
    int code;
    std::vector<std::string> destroyed;
  };
  const Case cases[] = {
      {"wVadCreateInst", 10001, {}},
      {"wVadCreateInst", 40001, {}},
      {"ppCreate", 17012, {"wVadDestroyInst"}},
      {"wOxaFeaCreateInst", 11011, {"wVadDestroyInst", "ppDestroy"}},
      {"wDecCreate", 12011, {"wVadDestroyInst", "ppDestroy", "wOxaFeaDestroyInst"}},
      {"wRescoreCreateInst",
       16015,
       {"wDecDestroy", "wVadDestroyInst", "ppDestroy", "wOxaFeaDestroyInst"}},
      {"wFACreateInst",
       19001,
       {"wDecDestroy", "wVadDestroyInst", "ppDestroy", "wOxaFeaDestroyInst",
        "wRescoreDestroyInst"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.create);
    fake::reset();
    fake::world().codes[c.create] = c.code;
    OxaInstBase* s = reinterpret_cast<OxaInstBase*>(0x1);
    EXPECT_EQ(10011, oxa_->wOxaCreate(&s));
    EXPECT_EQ(nullptr, s);
    std::vector<std::string> destroyed;
    for (const std::string& call : fake::calls())
      if (call.find("Destroy") != std::string::npos) destroyed.push_back(call);
    EXPECT_EQ(c.destroyed, destroyed);
  }
}

// Every allocation of a create may fail, alone or with those after it: the
// create answers 10011 and leaves nothing (LSan), or hands out a whole
// session, which starts.
class SessionCreateTest : public SessionTest {
 protected:
  // The sweep over a create whose sessions each have `lanes` warp lanes,
  // failing from each allocation one run of each length in `runs`.
  void create_sweep(size_t lanes, std::initializer_list<long> runs = {1}) {
    load_basic();
    auto set = basic_set();
    for (long run : runs) {
      SCOPED_TRACE(testing::Message() << "run " << run);
      bool fired = true;
      long failed = 0;
      for (long k = 0; fired && k < 1000; ++k) {
        SCOPED_TRACE(testing::Message() << "allocation " << k);
        OxaInstBase* s = reinterpret_cast<OxaInstBase*>(0x1);
        int ret;
        {
          Armed armed(k, run);
          ret = oxa_->wOxaCreate(&s);
          fired = Armed::fired(k);
        }
        if (ret != 0) {
          EXPECT_EQ(10011, ret);
          EXPECT_EQ(nullptr, s);
          ++failed;
          continue;
        }
        sessions_.push_back(s);
        EXPECT_EQ(lanes, imp(s)->lanes().size());
        EXPECT_EQ(0, s->wOxaStart(set.data(), 3));
        EXPECT_EQ(0, s->wOxaStop());
        destroy(s);
      }
      EXPECT_FALSE(fired) << "the sweep did not reach the end of the call";
      EXPECT_GT(failed, 10);
    }
  }
};

TEST_F(SessionCreateTest, SurvivesEveryAllocationFailure) { create_sweep(0); }

// Runs of failures reach the log line of the create's catch-all too: it is
// dropped or written from the logger's kept room, and the create still
// answers its code.
TEST_F(SessionCreateTest, SurvivesRunsOfAllocationFailures) {
  create_sweep(0, {2, 3, failing_new::kEvery});
}

// The same with warp lanes made with every session (their feature instance
// and decoder each) and started with it.
class WarpLaneEngineTest : public SessionCreateTest {
 protected:
  std::string oxa_section() const override {
    return "woxa_param_bVadOn=1\nwoxa_param_bPostProcOn=1\nwoxa_param_warp_factors=1.05,0.95\n";
  }
};

TEST_F(WarpLaneEngineTest, CreateWithLanesSurvivesEveryAllocationFailure) { create_sweep(2); }

// ------------------------------------------------------------ threads

// Tasks of user `uid` (its processes' threads), read from /proc; -1 when
// they cannot be counted.
long tasks_of(uid_t uid) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  long n = 0;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream status(std::string("/proc/") + e->d_name + "/status");
    std::string line;
    long threads = 0;
    bool mine = false;
    while (std::getline(status, line)) {
      if (line.compare(0, 4, "Uid:") == 0)
        mine = std::strtoul(line.c_str() + 4, nullptr, 10) == uid;
      if (line.compare(0, 8, "Threads:") == 0) threads = std::atol(line.c_str() + 8);
    }
    if (mine) n += threads;
  }
  closedir(proc);
  return n;
}

// The creates of a child process under a limit of 20 processes (as a user
// of its own when run as root, whom the limit does not bind): 0 with a
// session, or 10011 with none; the exit status says what went wrong.
int creates_under_a_process_limit(OxaInterface* oxa, const std::vector<OxaResSet>& set) {
  if (getuid() == 0) {
    // A user id no one else runs as: the limit counts this process alone.
    const uid_t nobody = 0x7ffe0123;
    if (setgid(nobody) != 0 || setuid(nobody) != 0) return 3;
    prctl(PR_SET_DUMPABLE, 1);
  }
  const long running = tasks_of(getuid());
  if (running < 1) return 4;
  rlimit old{};
  if (getrlimit(RLIMIT_NPROC, &old) != 0) return 5;
  rlimit low = old;
  low.rlim_cur = rlim_t(running + 19);
  if (setrlimit(RLIMIT_NPROC, &low) != 0) return 5;
  std::vector<OxaInstBase*> made;
  int refused = 0, wrong = 0;
  for (int i = 0; i < 60; ++i) {
    OxaInstBase* s = reinterpret_cast<OxaInstBase*>(0x1);
    const int ret = oxa->wOxaCreate(&s);
    if (ret == 0 && s != nullptr) {
      made.push_back(s);
    } else if (ret == 10011 && s == nullptr) {
      ++refused;
    } else {
      ++wrong;
    }
  }
  // The sessions made work; the limit lifted, a create succeeds again.
  for (OxaInstBase* s : made) {
    if (s->wOxaStart(set.data(), int(set.size())) != 0 || s->wOxaStop() != 0) ++wrong;
    if (oxa->wOxaDestroy(s) != 0) ++wrong;
  }
  setrlimit(RLIMIT_NPROC, &old);
  OxaInstBase* s = nullptr;
  if (oxa->wOxaCreate(&s) != 0 || oxa->wOxaDestroy(s) != 0) ++wrong;
  if (wrong > 0) return 6;
  if (refused == 0) return 77;  // the limit did not bind here
  if (made.size() + size_t(refused) != 60 || made.empty()) return 7;
  return 0;
}

TEST_F(SessionTest, CreatesUnderAProcessLimitAnswerACode) {
  const char* emulated = std::getenv("OXA_EMULATED");
  if (emulated != nullptr && *emulated != '\0')
    GTEST_SKIP() << "the emulator's own threads count against the limit";
  load_basic();
  auto set = basic_set();
  // In a child: the limit and the user change stay there. No thread runs in
  // this process now (every session of the earlier tests was joined).
  std::fflush(nullptr);  // the child must not write this process's buffered output again
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) std::exit(creates_under_a_process_limit(oxa_, set));
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "the process limit does not bind here";
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
