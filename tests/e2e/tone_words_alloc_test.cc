// Allocation failures through the public interface: one session's calls
// (create, start, writes with voice activity on, results, stop, destroy)
// are run again and again with the N-th allocation of the program failing,
// N swept over the allocations that the calls make (on the caller's thread
// and on the session's worker alike). Every run must end by itself: no
// crash, abort, escaped exception or sanitizer report (the ASan leg checks
// leaks at exit). A create that answers 0 hands out a whole session (its
// start succeeds once allocations succeed again); a run whose calls all
// answer 0 recognises the utterance (no loss goes unreported); the engine
// recognises the utterance afterwards.
//
// A second sweep fails the allocations of an engine's whole life, from
// start-up to shut-down, with its resources added and deleted and one
// session, voice activity on and off: each allocation alone, then runs of
// failures (the allocation swept and the next one or two, or every one from
// it on). No run crashes or lets an exception out, a refused add leaves
// nothing to delete, a start-up that answered 0 after its failures lets the
// adds answer 0, a session made is destroyed and every resource added is
// deleted with 0 (also when every allocation fails), a run whose calls all
// answer 0 gives the clean run's results in every format, and nothing is
// left behind: a clean life after each failed one (failures alone) gives
// the clean texts, and the process holds the descriptors it held before
// (the ASan leg checks leaks at exit). It runs first in the program, and
// begins with the process's first start-ups failing each of their first
// allocations, which meet what is made once per process. Every life reads
// back a setting of each section of the settings files (oxa.cfg and
// Kestrum.cfg, each given one that is not its default): a life whose calls
// all answer 0 has every one of them. Each mode also fails, one at a time,
// every open and fdopen of a settings file that a clean life makes
// (failing_open.h): start-up then answers 10009 (10011 for memory) or the
// life is the clean one, settings and texts alike.
//
// This program replaces operator new and, in a build without a sanitizer or
// with AddressSanitizer, malloc and its kin too (failing_new.h).
//
// The session sweep fails every allocation while the calls make at most 600
// (they make about 340 allocations now: some 25 s in the ASan leg);
// beyond that it takes a stride that keeps it to about 600 runs (150 under
// an emulator, with OXA_EMULATED set). OXA_ALLOC_SWEEP_STRIDE and
// OXA_ALLOC_SWEEP_OFFSET choose another stride and its first allocation.
// The whole-life sweep fails every allocation of a life (some 800 of them),
// alone and as the first of every one after it; runs of two or three start
// at every second or third (each allocation fails inside a run). Under an
// emulator each mode keeps to about 60 runs. A stride starts from an
// allocation that changes from one run of the program to the next (printed;
// OXA_ALLOC_SWEEP_OFFSET sets it), so that no start is missed by every run.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#define FAILING_NEW_MALLOC
#include "../failing_new.h"
#include "../failing_open.h"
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

// The stride and first allocation of a sweep over `total` allocations that
// keeps to about `runs` runs.
std::pair<long, long> sweep_steps(long total, long runs) {
  const long stride = std::max(1L, env_number("OXA_ALLOC_SWEEP_STRIDE", (total + runs - 1) / runs));
  return {stride, env_number("OXA_ALLOC_SWEEP_OFFSET", 0) % stride};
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

// What an engine's whole life is given, made before a run so that the test
// allocates nothing while a failure is armed.
struct LifePlan {
  std::string dir;
  struct Resource {
    OxaResSet key;
    std::string path;
    uint32_t size;
  };
  std::vector<Resource> resources;  // in the order they are added
  std::vector<OxaResSet> set;       // what the session starts on
  std::string audio;
};

// The codes of one life (-1 for a call not made) and the texts its session
// handed out, in fixed buffers.
struct Life {
  static const int kTexts = 8, kTextBytes = 2048;
  int init = -1, param = -1, create = -1, start = -1, write = -1, result = -1, stop = -1,
      destroy = -1, uninit = -1;
  int adds[4] = {-1, -1, -1, -1}, deletes[4] = {-1, -1, -1, -1};
  // The settings read back (kSettings), and the first code of reading them.
  static const int kSettings = 4;
  int settings = -1;
  char setting[kSettings][32] = {};
  int refusedDeleted = 0;         // refused adds whose key a delete still found
  bool failedInInitOnly = false;  // every failure came before start-up answered
  int texts = 0;
  char type[kTexts][16] = {};
  char value[kTexts][kTextBytes] = {};
  bool truncated = false;
  bool fired = false;

  bool all_zero(size_t resources) const {
    int any = init | param | create | start | write | result | stop | destroy | uninit | settings;
    for (size_t i = 0; i < resources; ++i) any |= adds[i] | deletes[i];
    return any == 0;
  }
  // The kinds of text handed out, in order, and the htk text: the words. A
  // run whose calls all answer 0 must match the clean run in these; the
  // other texts may differ where the engine goes on without a part whose
  // start failed (voice activity for the session, post-processing: the vad
  // text then says so, the plain text holds the words unprocessed).
  std::string kinds_and_words() const {
    std::string kinds, htk;
    for (int i = 0; i < texts; ++i) {
      kinds += std::string(type[i]) + " ";
      if (std::strcmp(type[i], "htk") == 0) htk += value[i];
    }
    return kinds + "\n" + htk;
  }
  std::string settings_of() const {
    std::string out;
    for (int i = 0; i < kSettings; ++i) out += std::string(setting[i]) + "\n";
    return out;
  }
  std::string texts_of() const {
    std::string out;
    for (int i = 0; i < texts; ++i) out += std::string(type[i]) + ": " + value[i] + "\n";
    return out + (truncated ? "(cut)\n" : "");
  }
};

// A setting of each section of the settings files, read back by the
// session (or the manager), and the value the test set gives it, none its
// default. The lines go at the end of the copies of the files.
struct SettingRow {
  const char* file;
  const char* section;
  const char* name;
  const char* value;
  bool manager;
};
const SettingRow kSettingRows[Life::kSettings] = {
    {"oxa.cfg", "oxa", "woxa_param_warp_margin", "7", false},
    {"oxa.cfg", "dec", "wdec_param_path_bitnum", "0", false},
    {"oxa.cfg", "res", "wres_param_save_path", "/nonexistent-save-dir/", true},
    {"Kestrum.cfg", "vad", "wvad_param_nEndGap", "41", false},
};

// Reads the settings of kSettingRows into `r` (a session made, voice
// activity on for the last).
void read_settings(OxaInterface* oxa, OxaInstBase* s, bool vad, Life* r) {
  r->settings = 0;
  for (int i = 0; i < Life::kSettings; ++i) {
    const SettingRow& row = kSettingRows[i];
    if (!vad && std::strcmp(row.file, "Kestrum.cfg") == 0) continue;
    char* out = r->setting[i];
    const int len = int(sizeof r->setting[i]);
    const int ret = row.manager ? oxa->wOxaGetParameter(row.name, out, len)
                                : s->wOxaGetParameter(row.name, out, len);
    if (r->settings == 0) r->settings = ret;
  }
}

void run_life(const LifePlan& plan, long failAt, Life* life) {
  Life& r = *life;
  failing_new::countdown() = failAt;
  void* h = nullptr;
  r.init = wOxaInitialize(&h, plan.dir.c_str());
  r.failedInInitOnly = failAt >= 0 && failing_new::countdown() < 0 && failing_new::run_left() == 0;
  if (r.init == 0) {
    OxaInterface* oxa = static_cast<OxaInterface*>(h);
    for (size_t i = 0; i < plan.resources.size(); ++i) {
      OxaResSet k = plan.resources[i].key;
      r.adds[i] = oxa->wOxaResourceAdd(k, plan.resources[i].path.c_str(), "FromFile", 0,
                                       plan.resources[i].size, nullptr, 0, 0);
    }
    r.param = oxa->wOxaSetParameter("wdec_param_decoderNetType", "wfst");
    OxaInstBase* s = nullptr;
    r.create = oxa->wOxaCreate(&s);
    if (r.create == 0) {
      read_settings(oxa, s, plan.set.size() > 2, &r);
      r.start = s->wOxaStart(const_cast<OxaResSet*>(plan.set.data()), int(plan.set.size()));
      if (r.start == 0) {
        const std::string& audio = plan.audio;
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
          if (r.texts == Life::kTexts) {
            r.truncated = true;
            break;
          }
          const char* t = res->elements[i].type;
          const char* v = res->elements[i].value;
          std::strncpy(r.type[r.texts], t != nullptr ? t : "(null)", sizeof r.type[0] - 1);
          std::strncpy(r.value[r.texts], v != nullptr ? v : "(null)", sizeof r.value[0] - 1);
          r.truncated |= v != nullptr && std::strlen(v) >= sizeof r.value[0];
          ++r.texts;
        }
        r.stop = s->wOxaStop();
      }
      r.destroy = oxa->wOxaDestroy(s);
    }
    for (size_t i = plan.resources.size(); i-- > 0;) {
      OxaResSet k = plan.resources[i].key;
      r.deletes[i] = oxa->wOxaResourceDelete(k);
      // A refused add left nothing behind to delete.
      if (r.adds[i] != 0 && r.deletes[i] == 0) ++r.refusedDeleted;
      if (r.adds[i] != 0) r.deletes[i] = 0;  // nothing to delete: not a failure
    }
    r.uninit = wOxaUninitialize(h);
  }
  r.fired = failAt >= 0 && failing_new::countdown() < 0;
  failing_new::disarm();
}

// The stride and first allocation of one mode of the whole-life sweep over
// `total` allocations, failing `run` in a row. Single failures and failures
// from the swept one on take every allocation; runs of two or three take
// every second or third start, so that every allocation fails inside a run.
// Under an emulator each mode keeps to about `emulatedRuns` runs. A stride
// starts from an allocation that changes from one run of the program to the
// next, so that no start is missed by every run.
// What the process's descriptors are open on, one a line.
std::string open_fds() {
  std::vector<std::string> names;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (const dirent* e = readdir(d)) {
      char target[512] = {};
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      if (e->d_name[0] != '.' && readlink(link.c_str(), target, sizeof target - 1) > 0 &&
          std::strncmp(target, "/proc/", 6) != 0) {
        names.push_back(target);
      }
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += n + "\n";
  return out;
}

// What every life must keep to, whatever failed in it.
void check_life(const Life& r, size_t resources) {
  EXPECT_EQ(0, r.refusedDeleted);
  if (r.init != 0) return;
  EXPECT_EQ(0, r.uninit);
  // A start-up that answered 0 made the whole engine.
  if (r.failedInInitOnly) {
    for (size_t i = 0; i < resources; ++i) EXPECT_EQ(0, r.adds[i]) << "add " << i;
  }
  // Destroying and deleting need no memory.
  if (r.create == 0) EXPECT_EQ(0, r.destroy);
  for (size_t i = 0; i < resources; ++i) EXPECT_EQ(0, r.deletes[i]) << "delete " << i;
}

std::pair<long, long> life_steps(long total, long run, long emulatedRuns) {
  long stride = 1;
  if (e2e::emulated()) {
    stride = (total + emulatedRuns - 1) / emulatedRuns;
  } else if (run > 1 && run < failing_new::kEvery) {
    stride = run;
  }
  stride = std::max(1L, env_number("OXA_ALLOC_SWEEP_STRIDE", stride));
  const long first =
      env_number("OXA_ALLOC_SWEEP_OFFSET", stride > 1 ? long(std::time(nullptr)) : 0);
  return {stride, first % stride};
}

TEST_F(ToneWords, EveryAllocationOfAnEnginesWholeLifeMayFail) {
  const std::string dir = e2e::quiet_copy(dir_, "tone_words_life");
  ASSERT_FALSE(dir.empty());
  for (const SettingRow& row : kSettingRows) {
    const std::string path = dir + "/" + row.file;
    e2e::write_file(path, e2e::read_file(path) + "[" + row.section + "]\n" + row.name + " = " +
                              row.value + "\n");
  }
  std::printf("failing %s\n",
              failing_new::fails_malloc() ? "operator new, malloc and its kin" : "operator new");
  for (const bool vad : {true, false}) {
    SCOPED_TRACE(vad ? "voice activity on" : "voice activity off");
    LifePlan plan;
    plan.dir = dir;
    plan.audio = pcm("utt1.wav");
    const std::pair<const char*, const char*> files[] = {
        {"MLP_XN", "acoustic.bin"}, {"WFST", "network.bin"}, {"MLP_VAD", "vad.bin"}};
    for (size_t i = 0; i < (vad ? 3u : 2u); ++i) {
      const std::string path = dir + "/" + files[i].second;
      plan.resources.push_back(
          {e2e::key(files[i].first, int(i) + 1), path, uint32_t(e2e::read_file(path).size())});
      plan.set.push_back(plan.resources.back().key);
    }
    // Voice activity off: the engine's setting, as the set's oxa.cfg has it on.
    if (!vad) {
      std::string cfg = e2e::read_file(dir + "/oxa.cfg");
      const size_t at = cfg.find("woxa_param_bVadOn = 1");
      ASSERT_NE(std::string::npos, at);
      cfg.replace(at, 21, "woxa_param_bVadOn = 0");
      e2e::write_file(dir + "/oxa.cfg", cfg);
    }
    // The process's first start-ups, failing each of their first
    // allocations in turn (with voice activity, as the set has it): what is
    // made once per process is met while it is not made yet.
    if (vad) {
      const long first = e2e::emulated() ? 24 : 64;
      std::unique_ptr<Life> r(new Life);
      for (long k = 0; k < first; ++k) {
        SCOPED_TRACE(testing::Message() << "first start-ups, allocation " << k);
        *r = Life();
        run_life(plan, k, r.get());
        check_life(*r, plan.resources.size());
      }
    }
    Life clean;
    const long before = failing_new::count();
    run_life(plan, -1, &clean);
    const long total = failing_new::count() - before;
    const std::string fds = open_fds();  // what the process holds between lives
    ASSERT_TRUE(clean.all_zero(plan.resources.size()));
    ASSERT_FALSE(clean.truncated);
    const std::string cleanTexts = clean.texts_of();
    ASSERT_NE(std::string::npos, cleanTexts.find("htk: <s>\nalpha\n</s>\n")) << cleanTexts;
    // Every section's setting is the file's.
    for (int i = 0; i < Life::kSettings; ++i) {
      if (vad || std::strcmp(kSettingRows[i].file, "Kestrum.cfg") != 0)
        EXPECT_STREQ(kSettingRows[i].value, clean.setting[i]) << kSettingRows[i].name;
    }

    // Failures alone and in runs: the allocation swept and the next run-1.
    const struct {
      const char* name;
      long run;
    } modes[] = {{"one allocation", 1},
                 {"two in a row", 2},
                 {"three in a row", 3},
                 {"every one from there on", failing_new::kEvery}};
    for (const auto& mode : modes) {
      SCOPED_TRACE(mode.name);
      long stride, offset;
      std::tie(stride, offset) = life_steps(total, mode.run, 60);
      std::printf("an engine's life allocates %ld times; failing %s, every %ld-th from %ld\n",
                  total, mode.name, stride, offset);
      failing_new::run() = mode.run;
      int runs = 0, fired = 0, silent = 0, unclean = 0;
      std::string silentAt, uncleanAt;
      std::unique_ptr<Life> r(new Life);
      for (long k = offset; k < total + 50; k += stride) {
        SCOPED_TRACE(testing::Message() << "allocation " << k);
        *r = Life();
        run_life(plan, k, r.get());
        ++runs;
        fired += r->fired;
        check_life(*r, plan.resources.size());
        if (r->fired && r->all_zero(plan.resources.size()) &&
            (r->kinds_and_words() != clean.kinds_and_words() ||
             r->settings_of() != clean.settings_of())) {
          ++silent;
          silentAt += " " + std::to_string(k);
          if (silent == 1)
            ADD_FAILURE() << "every call answered 0, yet:\n"
                          << r->texts_of() << r->settings_of() << "where a clean run gives:\n"
                          << cleanTexts << clean.settings_of();
        }
        // A failed life leaves nothing behind: the next one is clean.
        if (mode.run == 1 && !r->all_zero(plan.resources.size())) {
          Life next;
          run_life(plan, -1, &next);
          if (!next.all_zero(plan.resources.size()) || next.texts_of() != cleanTexts ||
              open_fds() != fds) {
            ++unclean;
            uncleanAt += " " + std::to_string(k);
            if (unclean == 1)
              ADD_FAILURE() << "a clean life after one failing allocation " << k
                            << " answered init " << next.init << ", adds " << next.adds[0] << " "
                            << next.adds[1] << " " << next.adds[2] << ", start " << next.start
                            << ", descriptors open on:\n"
                            << open_fds() << "where they were open on:\n"
                            << fds << "texts:\n"
                            << next.texts_of();
          }
        }
      }
      failing_new::run() = 1;
      std::printf(
          "%d runs, %d with a failed allocation, %d of them with a wrong result and no code"
          " (failing allocation%s)\n",
          runs, fired, silent, silentAt.c_str());
      EXPECT_GT(fired, runs / 2);
      EXPECT_EQ(0, silent) << "failing allocation" << silentAt;
      EXPECT_EQ(0, unclean) << "not clean after failing allocation" << uncleanAt;
    }

    // Each open and fdopen of a settings file that a clean life makes fails
    // in turn (the errors a descriptor limit, a disk or memory give): the
    // start-up that meets it answers a code, or the life is the clean one.
    // Not a section of a file is lost alone.
    {
      const long before = failing_open::count();
      Life counted;
      run_life(plan, -1, &counted);
      const long events = failing_open::count() - before;
      std::printf("an engine's life opens its settings files in %ld steps\n", events);
      EXPECT_GE(events, vad ? 2 : 1);
      const int errors[] = {EMFILE, EIO, ENOMEM};
      std::unique_ptr<Life> r(new Life);
      for (long k = 0; k < events; ++k) {
        const int error = errors[k % 3];
        SCOPED_TRACE(testing::Message()
                     << "settings file step " << k << ", " << std::strerror(error));
        *r = Life();
        failing_open::open_errno() = error;
        failing_open::countdown() = k;
        run_life(plan, -1, r.get());
        EXPECT_LT(failing_open::countdown(), 0) << "the step was not met";
        failing_open::disarm();
        check_life(*r, plan.resources.size());
        if (r->init == 0) {
          EXPECT_TRUE(r->all_zero(plan.resources.size()));
          EXPECT_EQ(clean.settings_of(), r->settings_of());
          EXPECT_EQ(cleanTexts, r->texts_of());
        } else {
          EXPECT_EQ(error == ENOMEM ? 10011 : 10009, r->init);
        }
      }
    }

    // A whole life afterwards is as the clean one.
    Life after;
    run_life(plan, -1, &after);
    EXPECT_TRUE(after.all_zero(plan.resources.size()));
    EXPECT_EQ(cleanTexts, after.texts_of());
    EXPECT_EQ(fds, open_fds());
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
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
    long stride, offset;
    std::tie(stride, offset) = sweep_steps(total, e2e::emulated() ? 150 : 600);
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
