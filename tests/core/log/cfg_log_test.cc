/*
 * Checks how settings travel from a configuration file into CFG_LOG, from there into the flags of
 * GlogCfg, and finally into where log lines land. Each case that logs does so in a forked child,
 * because these singletons live as long as the process and a earlier case would otherwise leave
 * its state behind. Inside a child the order matters: CFG_LOG is loaded first, then InitLogging,
 * then SetLogDestination, then the LOG statements. Output is judged by capturing standard error
 * and by reading the log file after ShutdownLogging.
 */
#include "log/cfg_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "log/glog_cfg.h"
#include "log/log_destination.h"
#include "log/logging.h"
#include "log/utilites_helper.h"
#include "log_test_util.h"

namespace {

using logtest::InChild;
using logtest::ReadFile;
using logtest::TempDir;

// Holds the full set of built-in values, so one call shows that a load which supplied nothing
// usable has changed no field.
void ExpectDefaults(const CFG_LOG& c) {
  EXPECT_EQ(c.normal_none, 0);
  EXPECT_EQ(c.log_level, 1);
  EXPECT_FALSE(c.log_to_stderr);
  EXPECT_TRUE(c.log_to_stderr_color);
  EXPECT_EQ(c.stderr_threshold, 2);
  EXPECT_EQ(c.log_file, "./log/oxa.log");
  EXPECT_EQ(c.logbufsecs, 2);
  EXPECT_EQ(c.max_log_size, 2);
  EXPECT_EQ(c.log_count, 10);
  EXPECT_EQ(c.normal_count, 0);
}

TEST(CfgLog, ParameterNames) {
  EXPECT_STREQ(log_param_str[1], "wlog_param_log_level");
  EXPECT_STREQ(log_param_str[5], "wlog_param_log_file");
  EXPECT_STREQ(log_param_str[9], "wlog_param_normal_count");
  EXPECT_STREQ(log_param_str[11], "wlog_param_special_count");
}

TEST(CfgLog, DefaultsWithoutFileAndValueForms) {
  // Declared outside InChild: the child leaves through std::exit, which does not destroy this
  // local, so the parent removes the directory once the child is done.
  TempDir dir;
  // The level 3 under [oxa] is a decoy; reading 8 later proves that only the log section counts.
  // The upper-case section, key and TRUE check that case is ignored.
  logtest::WriteFile(dir / "oxa.cfg",
                     "[oxa]\nwlog_param_log_level=3\n"
                     "[LOG]\n"
                     "WLOG_PARAM_LOG_LEVEL=010\n"  // base 0: octal
                     "wlog_param_log_to_stderr=TRUE\n"
                     "wlog_param_log_to_stderr_color=0\n"
                     "wlog_param_stderr_threshold=0x3\n"
                     "wlog_param_log_file=\"/var/x/oxa.log\"\n"
                     "wlog_param_logbufsecs=7\n"
                     "wlog_param_max_log_size=0x10\n"  // 16 MiB
                     "wlog_param_log_count=\n"         // empty: stays 10
                     "wlog_param_normal_count=-5\n");
  InChild([&] {
    CFG_LOG& c = CFG_LOG::get_inst();
    ExpectDefaults(c);
    c.init((dir / "missing.cfg").c_str());
    ExpectDefaults(c);
    // An empty working directory keeps a stray oxa.cfg out of the null-path case. The chdir
    // affects the child alone.
    ASSERT_EQ(mkdir((dir / "cwd").c_str(), 0755), 0);
    ASSERT_EQ(chdir((dir / "cwd").c_str()), 0);
    logtest::WriteFile("oxa.cfg", "[log]\nwlog_param_log_count=\n");  // a null path reads ./oxa.cfg
    c.init(nullptr);
    ExpectDefaults(c);
    // Apart from log_count, the values expected below differ from the defaults, so none of those
    // checks can pass on a field that was left unset.
    c.init((dir / "oxa.cfg").c_str());
    EXPECT_EQ(c.log_level, 8);
    EXPECT_TRUE(c.log_to_stderr);
    EXPECT_FALSE(c.log_to_stderr_color);
    EXPECT_EQ(c.stderr_threshold, 3);
    // The quotes around the value in the file are not part of the result.
    EXPECT_EQ(c.log_file, "/var/x/oxa.log");
    EXPECT_EQ(c.logbufsecs, 7);
    EXPECT_EQ(c.max_log_size, 16);
    EXPECT_EQ(c.log_count, 10);
    EXPECT_EQ(c.normal_count, -5);
  });
}

// The flags are copied from the configuration at their first use, never again.
TEST(CfgLog, FlagsFreezeAtFirstUse) {
  TempDir dir;
  logtest::WriteFile(dir / "a.cfg",
                     "[log]\nwlog_param_stderr_threshold=3\nwlog_param_log_count=4\n");
  // Differs from a.cfg in both copied settings, so the checks can tell which file a flag came
  // from.
  logtest::WriteFile(
      dir / "b.cfg",
      "[log]\nwlog_param_stderr_threshold=0\nwlog_param_log_count=9\nwlog_param_log_level=0\n");
  InChild([&] {
    CFG_LOG::get_inst().init((dir / "a.cfg").c_str());
    logtest::Capture cap_err1(2);
    LOG(ERROR) << "unit | freezes";  // first statement: the flags are made
    cap_err1.Get();
    CFG_LOG::get_inst().init((dir / "b.cfg").c_str());
    // The second init does reach CFG_LOG; only the copies in GlogCfg keep the values of a.cfg.
    EXPECT_EQ(CFG_LOG::get_inst().stderr_threshold, 0);
    EXPECT_EQ(CFG_LOG::get_inst().log_level, 0);
    EXPECT_EQ(GlogCfg::get_inst().stderrthreshold, 3);
    EXPECT_EQ(GlogCfg::get_inst().log_count, 4);

    // The copied threshold holds: an initialised logger sends ERROR to the
    // file only.
    InitLogging("cfg_log_test");
    LogDestination::SetLogDestination(CFG_LOG::get_inst().log_level, (dir / "oxa.log").c_str());
    logtest::Capture cap_err2(2);
    LOG(ERROR) << "unit | file only";
    // ERROR is severity 2, below the frozen threshold 3. With the 0 from b.cfg the line would show
    // up here.
    EXPECT_EQ(cap_err2.Get(), "");
  });
}

// Without configuration: level 1 to the file, ERROR also to standard error.
TEST(CfgLog, SetUpWithDefaults) {
  TempDir dir;
  const std::string path = dir / "work/oxa.log";
  InChild([&] {
    const CFG_LOG& c = CFG_LOG::get_inst();
    EXPECT_EQ(InitLogging("cfg_log_test"), 1);
    // A repeated call returns 0 and leaves the logger initialised.
    EXPECT_EQ(InitLogging("cfg_log_test"), 0);
    LogDestination::SetLogDestination(c.log_level, path.c_str());
    logtest::Capture cap_err3(2);
    LOG(INFO) << "unit | info";
    LOG(WARNING) << "unit | warning";
    LOG(ERROR) << "unit | error";
    std::string err = cap_err3.Get();
    // Shutting down before the read matters, as lines may still sit in the buffer until then.
    ShutdownLogging();
    std::string file = ReadFile(path);
    EXPECT_EQ(file.find("unit | info"), std::string::npos);
    EXPECT_NE(file.find("[WARNING]"), std::string::npos);
    EXPECT_NE(file.find("unit | warning"), std::string::npos);
    EXPECT_NE(file.find("unit | error"), std::string::npos);
    // WARNING is severity 1: enough for the file at level 1, too low for the standard error
    // threshold of 2.
    EXPECT_EQ(err.find("warning"), std::string::npos);
    EXPECT_NE(err.find("unit | error"), std::string::npos);

    // Shut down: the level stays, lines go to standard error after the
    // one-time warning, and the file is left alone.
    EXPECT_EQ(GlobalLogController::get_inst().level(), 1);
    EXPECT_FALSE(UtilitesHelper::get_inst().IsLoggingInitialized());
    logtest::Capture cap_err4(2);
    LOG(WARNING) << "unit | after";
    LOG(WARNING) << "unit | after2";
    err = cap_err4.Get();
    // rfind with position 0 matches only at the very start, so the warning must precede the first
    // line.
    EXPECT_EQ(err.rfind("WARNING: Logging before InitLogging() is written to STDERR\n", 0), 0u)
        << err;
    EXPECT_EQ(logtest::CountOf(err, "Logging before"), 1u);
    EXPECT_NE(err.find("unit | after2"), std::string::npos);
    EXPECT_EQ(ReadFile(path), file);

    // Initialised anew, the next set-up opens the file again and appends.
    EXPECT_EQ(InitLogging("cfg_log_test"), 1);
    LogDestination::SetLogDestination(1, path.c_str());
    LOG(WARNING) << "unit | again";
    ShutdownLogging();
    std::string file2 = ReadFile(path);
    // The earlier content must be an unchanged prefix of the new file, which rules out truncation.
    EXPECT_EQ(file2.compare(0, file.size(), file), 0);
    EXPECT_NE(file2.find("unit | again"), std::string::npos);
  });
}

TEST(CfgLog, LevelOffAndStderrOnly) {
  TempDir dir;
  logtest::WriteFile(dir / "oxa.cfg",
                     "[log]\nwlog_param_log_to_stderr=true\nwlog_param_log_level=0\n");
  InChild([&] {
    InitLogging("cfg_log_test");
    // Level -1 silences everything, even the ERROR line that would meet the default threshold of
    // 2.
    LogDestination::SetLogDestination(-1, "");
    logtest::Capture cap_err5(2);
    LOG(INFO) << "a";
    LOG(ERROR) << "b";
    EXPECT_EQ(cap_err5.Get(), "");
    ShutdownLogging();
  });
  // A second child is needed because the first has already frozen its flags.
  InChild([&] {
    CFG_LOG::get_inst().init((dir / "oxa.cfg").c_str());
    InitLogging("cfg_log_test");
    LogDestination::SetLogDestination(CFG_LOG::get_inst().log_level, (dir / "log/oxa.log").c_str());
    logtest::Capture cap_err6(2);
    LOG(INFO) << "unit | one";
    LOG(ERROR) << "unit | two";
    std::string err = cap_err6.Get();
    // INFO appears although it is below the threshold, and ERROR, which also meets the threshold,
    // is not printed twice.
    EXPECT_EQ(logtest::CountOf(err, "unit | one"), 1u);
    EXPECT_EQ(logtest::CountOf(err, "unit | two"), 1u);
    // The path is given but not used: not even its directory is made, while the destination object
    // for severity 0 exists.
    EXPECT_FALSE(logtest::Exists(dir / "log"));
    EXPECT_NE(LogDestination::get_inst().existing(0), nullptr);
  });
}

// EXPECT_DEATH forks by itself, so InChild is not used. The bar in the pattern is escaped because
// it would otherwise mean alternation.
TEST(CfgLogDeathTest, ShutdownWithoutInit) {
  EXPECT_DEATH(
      {
        logtest::NoCoreDump();
        ShutdownLogging();
      },
      "ShutdownLogging \\| called without InitLogging");
}

}  // namespace
