// Engine start-up and tear-down over fakes of the modules: order, undo,
// reference counting, refusals and the log file.
#include "w_oxa/w_oxa.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "cfg_oxa.h"
#include "core/log/log_test_util.h"
#include "fake_modules.h"
#include "log/cfg_log.h"
#include "oxa_interface_imp.h"
#include "test_util.h"

namespace {

using Calls = std::vector<std::string>;

// Calls of module set-up and tear-down only.
Calls lifecycle() {
  Calls out;
  for (const std::string& c : fake::calls()) {
    if (c.find("Initialize") != std::string::npos || c.find("Uninitialize") != std::string::npos ||
        c == "ppInitialize" || c == "ppUninitialize" || c == "createOxaResMgr" ||
        c == "destroyOxaResMgr")
      out.push_back(c);
  }
  return out;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    dir_.write("oxa.cfg",
               "[oxa]\nwoxa_param_bVadOn=1\nwoxa_param_bPostProcOn=1\n"
               "[log]\nwlog_param_log_level=0\n");
    dir_.write("Kestrum.cfg", "[vad]\n");
  }
  oxa_test::TempDir dir_;
};

TEST_F(StartupTest, OrderRefCountAndTearDown) {
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(0, wOxaInitialize(&a, dir_.path().c_str()));
  ASSERT_NE(nullptr, a);
  EXPECT_EQ((Calls{"wOxaFeaInitialize", "wRescoreInitialize", "createOxaResMgr",
                   "wOxaDecInitialize", "wVadInitialize", "ppInitialize"}),
            lifecycle());
  auto* mgr = static_cast<VELM_OXA::OxaInterfaceImp*>(static_cast<OxaInterface*>(a));
  EXPECT_TRUE(mgr->bVadInit_);
  EXPECT_TRUE(mgr->bPostProcInit_);
  EXPECT_STREQ("undefined", mgr->vadResSet_.szResType_);

  fake::reset();
  ASSERT_EQ(0, wOxaInitialize(&b, (dir_.path() + "/").c_str()));
  EXPECT_EQ(a, b);
  EXPECT_EQ(2, VELM_OXA::OxaInterfaceImp::refcount());
  EXPECT_TRUE(lifecycle().empty());

  EXPECT_EQ(0, wOxaUninitialize(a));
  EXPECT_TRUE(lifecycle().empty());
  EXPECT_EQ(0, wOxaUninitialize(a));
  EXPECT_EQ((Calls{"wVadUninitialize", "ppUninitialize", "wOxaFeaUninitialize",
                   "wRescoreUninitialize", "wOxaDecUninitialize", "destroyOxaResMgr"}),
            lifecycle());
  // A stale handle, and NULL, are refused; the count stays at 0.
  EXPECT_EQ(10012, wOxaUninitialize(a));
  EXPECT_EQ(10012, wOxaUninitialize(nullptr));
  EXPECT_EQ(0, VELM_OXA::OxaInterfaceImp::refcount());

  // The log went to oxa.log in the work directory, with the configuration dump.
  std::string log = dir_.read("oxa.log");
  EXPECT_NE(std::string::npos, log.find("woxa param: woxa_param_normal_none:0,"));
  EXPECT_NE(std::string::npos, log.find("OXA:wOxaFeaInitialize"));
}

TEST_F(StartupTest, ArgumentRefusals) {
  EXPECT_EQ(10012, wOxaInitialize(nullptr, dir_.path().c_str()));
  void* h = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(10014, wOxaInitialize(&h, dir_.file("oxa.cfg").c_str()));
  EXPECT_EQ(10014, wOxaInitialize(&h, ""));
  EXPECT_EQ(10014, wOxaInitialize(&h, dir_.file("nothere").c_str()));
  EXPECT_EQ(reinterpret_cast<void*>(0x1), h);
  EXPECT_TRUE(fake::calls().empty());
}

TEST_F(StartupTest, FailingModulesAreUndoneInOrder) {
  struct Case {
    const char* failing;
    Calls expected;
  } cases[] = {
      {"wOxaFeaInitialize", {"wOxaFeaInitialize", "wOxaFeaUninitialize"}},
      {"wRescoreInitialize",
       {"wOxaFeaInitialize", "wRescoreInitialize", "wOxaFeaUninitialize", "wRescoreUninitialize"}},
      {"wVadInitialize",
       {"wOxaFeaInitialize", "wRescoreInitialize", "createOxaResMgr", "wOxaDecInitialize",
        "wVadInitialize", "wOxaDecUninitialize", "destroyOxaResMgr", "wOxaFeaUninitialize",
        "wRescoreUninitialize", "wVadUninitialize"}},
  };
  for (const Case& k : cases) {
    fake::reset();
    fake::world().codes[k.failing] = 10002;  // a voice activity code in the engine's range
    void* h = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(10002, wOxaInitialize(&h, dir_.path().c_str())) << k.failing;
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(k.expected, lifecycle()) << k.failing;
    EXPECT_EQ(0, VELM_OXA::OxaInterfaceImp::refcount());
    // The next start-up initialises everything again.
    fake::reset();
    ASSERT_EQ(0, wOxaInitialize(&h, dir_.path().c_str()));
    EXPECT_EQ(6u, lifecycle().size());
    ASSERT_EQ(0, wOxaUninitialize(h));
  }
}

TEST_F(StartupTest, PostProcessingFailureAndSwitchedOffModules) {
  fake::world().codes["ppInitialize"] = 17002;
  void* h = nullptr;
  ASSERT_EQ(0, wOxaInitialize(&h, dir_.path().c_str()));
  auto* mgr = static_cast<VELM_OXA::OxaInterfaceImp*>(static_cast<OxaInterface*>(h));
  EXPECT_FALSE(mgr->bPostProcInit_);
  fake::reset();
  ASSERT_EQ(0, wOxaUninitialize(h));
  EXPECT_EQ(0, fake::count_calls("ppUninitialize"));

  // With voice activity and post-processing off neither is initialised.
  dir_.write("oxa.cfg", "[oxa]\nwoxa_param_bVadOn=0\nwoxa_param_bPostProcOn=0\n");
  fake::reset();
  ASSERT_EQ(0, wOxaInitialize(&h, dir_.path().c_str()));
  EXPECT_EQ(
      (Calls{"wOxaFeaInitialize", "wRescoreInitialize", "createOxaResMgr", "wOxaDecInitialize"}),
      lifecycle());
  mgr = static_cast<VELM_OXA::OxaInterfaceImp*>(static_cast<OxaInterface*>(h));
  EXPECT_FALSE(mgr->bVadInit_);
  // The tear-down returns the rescoring module's code and still releases all.
  fake::world().codes["wRescoreUninitialize"] = 16011;
  EXPECT_EQ(16011, wOxaUninitialize(h));
  EXPECT_EQ(0, fake::count_calls("wVadUninitialize"));
  EXPECT_EQ(1, fake::count_calls("destroyOxaResMgr"));
  EXPECT_EQ(10012, wOxaUninitialize(h));
}

// oxa.cfg is read before the log is set up: its warnings reach oxa.log all
// the same, and lines too long to keep cut nothing after them.
TEST_F(StartupTest, WarningsAboutTheFileReachTheLog) {
  dir_.write("oxa.cfg", "[oxa]\n#" + std::string(10000, 'c') +
                            "\n"
                            "woxa_param_warp_factors = nan\n"
                            "woxa_param_warp_margin = -5\n"
                            "woxa_param_sid = " +
                            std::string(10000, 's') +
                            "\n"
                            "woxa_param_StepFrame = 7\n"
                            "woxa_param_bVadOn = 0\n"
                            "[log]\n"
                            "wlog_param_log_level = 1\n"
                            "[" +
                            std::string(10000, 'h') +
                            "]\n"
                            "[oxa]\n"
                            "woxa_param_stepframe = 9\n"
                            "[log]\n"
                            "woxa_param_StepFrame = 11\n");
  void* h = nullptr;
  ASSERT_EQ(0, wOxaInitialize(&h, dir_.path().c_str()));
  EXPECT_EQ(7, CFG_OXA::get_inst().woxa_param_StepFrame);
  EXPECT_EQ(0, wOxaUninitialize(h));
  CFG_OXA::get_inst() = CFG_OXA();
  const std::string log = dir_.read("oxa.log");
  for (const std::string& line : std::vector<std::string>{
           "[WARNING]", "CFG_OXA::init | woxa_param_warp_factors = nan is not a list",
           "CFG_OXA::init | woxa_param_warp_margin = -5 is outside 0 to 100: taken as 0",
           "oxa.cfg line 5 is longer than 9999 bytes: skipped, the lines after it are read",
           "oxa.cfg line 12: woxa_param_stepframe is given again in section [oxa] "
           "(first on line 6): this line is ignored, the first one holds",
           "CFG_LOG::init | " + dir_.file("oxa.cfg") +
               " line 14: woxa_param_StepFrame is no setting of section [log] and is ignored"})
    EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log.substr(0, 3000);
  // Each warning once, though each module reads the file (and each meets a
  // long header); a long comment is none.
  EXPECT_EQ(log.find("line 5 is longer"), log.rfind("line 5 is longer"));
  EXPECT_NE(std::string::npos, log.find("line 10 is longer"));
  EXPECT_EQ(log.find("line 10 is longer"), log.rfind("line 10 is longer"));
  EXPECT_EQ(std::string::npos, log.find("line 2 is longer"));
}

// A settings file start-up needs and cannot use stops it with a code and an
// ERROR line naming the file, having started nothing: Kestrum.cfg missing
// while voice activity is on (10008), oxa.cfg there but unreadable (here
// longer than any settings file is read: 10009). A second start-up while
// the engine runs reads neither.
TEST_F(StartupTest, SettingsFilesItCannotUseStopTheStartUp) {
  const std::string cfg = "[oxa]\nwoxa_param_bVadOn=1\nwoxa_param_bPostProcOn=1\n";
  const struct Case {
    const char* what;
    bool vadOn, withVadCfg, oversized;
    int code;
    const char* line;  // in the ERROR line, after the directory
  } cases[] = {
      {"no Kestrum.cfg, voice activity on", true, false, false, 10008,
       "/Kestrum.cfg is missing or not a regular file: voice activity detection is on"},
      {"no Kestrum.cfg, voice activity off", false, false, false, 0, ""},
      {"oxa.cfg that cannot be read", true, true, true, 10009,
       "/oxa.cfg is there but cannot be read (File too large)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    oxa_test::TempDir dir;
    dir.write("oxa.cfg", std::string(cfg).replace(cfg.find('1'), 1, c.vadOn ? "1" : "0"));
    if (c.withVadCfg) dir.write("Kestrum.cfg", "[vad]\n");
    if (c.oversized) ASSERT_EQ(0, ::truncate(dir.file("oxa.cfg").c_str(), (16 << 20) + 1));
    fake::reset();
    void* h = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(c.code, wOxaInitialize(&h, dir.path().c_str()));
    if (c.code == 0) {
      EXPECT_EQ(0, wOxaUninitialize(h));
      continue;
    }
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(0, VELM_OXA::OxaInterfaceImp::refcount());
    EXPECT_EQ(0, fake::count_calls("wVadInitialize"));
    EXPECT_EQ(fake::count_calls("wOxaFeaInitialize"), fake::count_calls("wOxaFeaUninitialize"));
    // A start-up that works ends the log the failed one opened.
    dir.write("oxa.cfg", "[oxa]\nwoxa_param_bVadOn=0\n");
    ASSERT_EQ(0, wOxaInitialize(&h, dir.path().c_str()));
    EXPECT_EQ(0, wOxaUninitialize(h));
    const std::string log = dir.read("oxa.log");
    EXPECT_NE(std::string::npos, log.find("[ERROR]")) << log;
    EXPECT_NE(std::string::npos, log.find(dir.path() + c.line)) << log;
  }
  // The running engine keeps its settings: an oxa.cfg it cannot read now is
  // not read at all.
  void* h = nullptr;
  dir_.write("oxa.cfg", cfg + "woxa_param_StepFrame=7\n");
  ASSERT_EQ(0, wOxaInitialize(&h, dir_.path().c_str()));
  ASSERT_EQ(0, ::truncate(dir_.file("oxa.cfg").c_str(), (16 << 20) + 1));
  void* again = nullptr;
  EXPECT_EQ(0, wOxaInitialize(&again, dir_.path().c_str()));
  EXPECT_EQ(h, again);
  EXPECT_EQ(7, CFG_OXA::get_inst().woxa_param_StepFrame);
  EXPECT_EQ(2, VELM_OXA::OxaInterfaceImp::refcount());
  EXPECT_EQ(0, wOxaUninitialize(again));
  EXPECT_EQ(0, wOxaUninitialize(h));
  CFG_OXA::get_inst() = CFG_OXA();
}

// A start-up while the engine runs leaves it exactly as it was, whatever
// its work directory holds: the same handle, one more reference, no module
// started, the engine's and the log's settings as they were. Another work
// directory gets a WARNING in the running engine's log; the settings of a
// directory are read when the engine starts again.
TEST_F(StartupTest, SecondStartUpLeavesTheRunningEngineAsItWas) {
  void* h = nullptr;
  dir_.write("oxa.cfg",
             "[oxa]\nwoxa_param_bVadOn=1\nwoxa_param_bPostProcOn=1\nwoxa_param_StepFrame=3\n"
             "[log]\nwlog_param_log_level=0\n");
  ASSERT_EQ(0, wOxaInitialize(&h, dir_.path().c_str()));
  const std::string settings = CFG_OXA::get_inst().dump();
  const int logLevel = CFG_LOG::get_inst().log_level;
  // Another directory: other settings, voice activity on without
  // Kestrum.cfg (refused on a first start-up), another log level; and the
  // running engine's own directory with its file changed.
  oxa_test::TempDir other;
  const std::string changed =
      "[oxa]\nwoxa_param_bVadOn=1\nwoxa_param_bPostProcOn=0\nwoxa_param_StepFrame=7\n"
      "woxa_param_reject_threshold=1000\n[log]\nwlog_param_log_level=2\n";
  other.write("oxa.cfg", changed);
  const struct Case {
    const char* what;
    std::string dir;
    bool warned;
  } cases[] = {{"another work directory", other.path(), true},
               {"the same directory, its file changed", dir_.path() + "/", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.warned) dir_.write("oxa.cfg", changed);
    fake::reset();
    void* again = nullptr;
    EXPECT_EQ(0, wOxaInitialize(&again, c.dir.c_str()));
    EXPECT_EQ(h, again);
    EXPECT_EQ(2, VELM_OXA::OxaInterfaceImp::refcount());
    EXPECT_TRUE(lifecycle().empty());
    EXPECT_EQ(settings, CFG_OXA::get_inst().dump());
    EXPECT_EQ(logLevel, CFG_LOG::get_inst().log_level);
    auto* mgr = static_cast<VELM_OXA::OxaInterfaceImp*>(static_cast<OxaInterface*>(h));
    EXPECT_TRUE(mgr->bVadInit_);
    EXPECT_TRUE(mgr->bPostProcInit_);
    EXPECT_EQ(0, wOxaUninitialize(again));
  }
  EXPECT_NE(0, ::access(other.file("oxa.log").c_str(), F_OK));
  EXPECT_EQ(0, wOxaUninitialize(h));
  const std::string log = dir_.read("oxa.log");
  for (const Case& c : cases)
    EXPECT_EQ(c.warned ? 1u : 0u, logtest::CountOf(log, "this start-up reads nothing of " + c.dir))
        << log;
  // Started again, the engine reads its directory.
  ASSERT_EQ(0, wOxaInitialize(&h, dir_.path().c_str()));
  EXPECT_EQ(7, CFG_OXA::get_inst().woxa_param_StepFrame);
  EXPECT_EQ(0, wOxaUninitialize(h));
  CFG_OXA::get_inst() = CFG_OXA();
}

}  // namespace
