// Allocation failures through the public interface: one session's calls
// (create, start, writes with voice activity on, results, stop, destroy)
// are run again and again with the N-th allocation of the program failing,
// N swept over the allocations that the calls make (on the caller's thread
// and on the session's worker alike). Every run must end by itself: no
// crash, abort, escaped exception or sanitizer report (the ASan leg checks
// leaks at exit). A create that answers 0 hands out a whole session (its
// start succeeds once allocations succeed again); a run whose calls all
// answer 0 recognises the utterance (no loss goes unreported); the engine
// recognises the utterance afterwards. This program replaces operator new
// (failing_new.h).
//
// The sweep fails every allocation while the calls make at most 600 (they
// make about 320 now: some 20 s in the ASan leg); beyond that it takes a
// stride that keeps it to about 600 runs (150 under an emulator, with
// OXA_EMULATED set). OXA_ALLOC_SWEEP_STRIDE and OXA_ALLOC_SWEEP_OFFSET
// choose another stride and its first allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include "../failing_new.h"
#include "../watchdog.h"
#include "tone_words_e2e.h"

namespace {

using e2e::Decoder;
using e2e::Engine;
using e2e::ToneWords;

long env_number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atol(v) : fallback;
}

// The codes of one run, -1 for a call not made.
struct Outcome {
  int create = -1, start = -1, write = -1, result = -1, stop = -1, destroy = -1;
  bool fired = false;  // the armed allocation failed
  bool firedInCreate = false;
  std::string htk;  // the htk texts handed out
};

Outcome run_session(Engine& engine, const std::string& audio, long failAt) {
  Outcome r;
  failing_new::countdown() = failAt;
  OxaInstBase* s = reinterpret_cast<OxaInstBase*>(0x1);
  r.create = engine.oxa()->wOxaCreate(&s);
  r.firedInCreate = failAt >= 0 && failing_new::countdown() < 0;
  if (r.create == 0) {
    r.start = s->wOxaStart(engine.set().data(), int(engine.set().size()));
    if (r.start == 0) {
      r.write = 0;
      for (size_t at = 0; at < audio.size(); at += 640) {
        const int ret = s->wOxaWrite(
            audio.data() + at, int(std::min<size_t>(640, audio.size() - at)), OXA_AUDIO_CONTINUE);
        if (r.write == 0) r.write = ret;
      }
      const int last = s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST);
      if (r.write == 0) r.write = last;
      OxaResult_* res = nullptr;
      r.result = s->wOxaGetResult(&res, "htk,readable,plain,vad,pgs");
      for (int i = 0; r.result == 0 && res != nullptr && i < res->count; ++i) {
        if (std::string(res->elements[i].type) == "htk") r.htk += res->elements[i].value;
      }
      r.stop = s->wOxaStop();
    }
    r.destroy = engine.oxa()->wOxaDestroy(s);
  } else if (s != nullptr) {
    r.destroy = 1;  // a failed create handed something out
  }
  r.fired = failAt >= 0 && failing_new::countdown() < 0;
  failing_new::countdown() = -1;
  return r;
}

TEST_F(ToneWords, EveryAllocationOfASessionWithVoiceActivityMayFail) {
  // A copy of the set that logs at the default level (warnings and errors).
  const std::string dir = e2e::quiet_copy(dir_, "tone_words_alloc");
  ASSERT_FALSE(dir.empty());
  const std::string audio = pcm("utt1.wav");
  const std::string expected = "<s>\nalpha\n</s>\n";
  {
    Engine engine(dir, Decoder::kNetworkVad);
    // A clean run, and how many allocations its calls make.
    const long before = failing_new::count();
    const Outcome clean = run_session(engine, audio, -1);
    const long total = failing_new::count() - before;
    ASSERT_EQ(0, clean.write);
    ASSERT_EQ(expected, clean.htk);
    const long runsWanted = e2e::emulated() ? 150 : 600;
    const long stride =
        std::max(1L, env_number("OXA_ALLOC_SWEEP_STRIDE", (total + runsWanted - 1) / runsWanted));
    const long offset = env_number("OXA_ALLOC_SWEEP_OFFSET", 0) % stride;
    std::printf("one session's calls allocate %ld times; failing every %ld-th from %ld\n", total,
                stride, offset);

    std::map<std::string, int> codes;  // "call code" -> runs
    int runs = 0, fired = 0, silent = 0;
    std::string silentAt;
    // A few past the clean run's count: the worker's timing moves it a little.
    for (long k = offset; k < total + 50; k += stride) {
      SCOPED_TRACE(testing::Message() << "allocation " << k);
      Outcome r;
      {
        // A call that waits for a worker that an escaped exception ended
        // would wait for good: bounded, it fails with a message.
        Watchdog watch("the session failing allocation " + std::to_string(k));
        r = run_session(engine, audio, k);
      }
      ++runs;
      fired += r.fired;
      EXPECT_TRUE(r.create == 0 || r.create == 10011) << r.create;
      EXPECT_EQ(r.create == 0 ? 0 : -1, r.destroy);
      // A create that answered 0 made a whole session.
      if (r.firedInCreate && r.create == 0) EXPECT_EQ(0, r.start);
      const std::pair<const char*, int> calls[] = {{"create", r.create},
                                                   {"start", r.start},
                                                   {"write", r.write},
                                                   {"result", r.result},
                                                   {"stop", r.stop}};
      bool anyCode = false;
      for (const auto& c : calls) {
        if (c.second > 0) {
          ++codes[std::string(c.first) + " " + std::to_string(c.second)];
          anyCode = true;
        }
      }
      // Every call answered 0 though an allocation failed: what the
      // utterance lost, if anything, went unreported.
      if (r.fired && !anyCode && r.htk != expected) {
        ++silent;
        silentAt += " " + std::to_string(k);
      }
    }
    std::printf(
        "%d runs, %d with a failed allocation, %d of them with a wrong result and no code "
        "(failing allocation%s)\n",
        runs, fired, silent, silentAt.c_str());
    for (const auto& c : codes) std::printf("  %s: %d runs\n", c.first.c_str(), c.second);
    EXPECT_GT(fired, runs / 2);
    // No lost result is reported as success.
    EXPECT_EQ(0, silent) << "failing allocation" << silentAt;

    // The engine is whole afterwards.
    const Outcome after = run_session(engine, audio, -1);
    EXPECT_EQ(0, after.result);
    EXPECT_EQ(expected, after.htk);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
