/*
 * Puts PerfLogRpt objects in short scopes and compares what their construction and destruction
 * write to standard error with full patterns. InitLogging is not called, so the first output in a
 * child may begin with the one-time warning, which Lines strips before the match.
 */
#include "log/perf_log_rpt.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>

#include "log/log_destination.h"
#include "log/logging.h"
#include "log_test_util.h"

namespace {

using logtest::InChild;

const char kHead[] = R"(\[INFO\]\[[^\]]+\]\[Tx\d+\] )";

// Lines on standard error (the logger is left uninitialised) without the
// one-time warning.
std::string Lines(const std::string& err) {
  const std::string warn = "WARNING: Logging before InitLogging() is written to STDERR\n";
  // Text shorter than the warning, an empty one included, compares unequal and comes back as it
  // is.
  return err.compare(0, warn.size(), warn) == 0 ? err.substr(warn.size()) : err;
}

TEST(PerfLogRpt, ThreeLinesAtLevelZeroOnly) {
  InChild([] {
    LogDestination::SetLogDestination(OXA_INFO, "");
    logtest::Capture cap_err1(2);
    {
      PerfLogRpt perf("wOxaStart");
      struct timespec ts = {0, 30 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
    std::string out = Lines(cap_err1.Get());
    std::smatch m;
    std::string h = kHead;
    ASSERT_TRUE(std::regex_match(out, m,
                                 std::regex(h + R"(PerfLogRpt \| wOxaStart enter\.\n)" + h +
                                            R"(~PerfLogRpt \| wOxaStart leave\.\n)" + h +
                                            R"(~PerfLogRpt \| Elapsed time: (\d+)ms\.\n)")))
        << out;
    long elapsed = std::stol(m[1]);
    // The sleep is 30 million nanoseconds, so 30 ms is the least that may be reported; the upper
    // bound is wide to allow for a busy machine.
    EXPECT_GE(elapsed, 30);
    EXPECT_LT(elapsed, 10000);

    for (int level : {1, 2, -1}) {
      LogDestination::SetLogDestination(level, "");
      logtest::Capture cap_err2(2);
      { PerfLogRpt perf("quiet"); }
      EXPECT_EQ(cap_err2.Get(), "") << level;
    }
  });
}

// The level is read at each line: a scope that sets the logger up writes the
// exit lines but no entry line. A null name cuts its line after " | ".
TEST(PerfLogRpt, LevelChangeInsideScopeAndNullName) {
  InChild([] {
    logtest::Capture cap_err3(2);
    {
      PerfLogRpt perf("wOxaInitialize");
      // Until this call the starting level of 2 holds back the INFO entry line; the destructor
      // then finds level 0 and writes its two lines.
      LogDestination::SetLogDestination(OXA_INFO, "");
    }
    std::string out = Lines(cap_err3.Get());
    std::string h = kHead;
    EXPECT_TRUE(std::regex_match(out, std::regex(h + R"(~PerfLogRpt \| wOxaInitialize leave\.\n)" +
                                                 h + R"(~PerfLogRpt \| Elapsed time: \d+ms\.\n)")))
        << out;

    // Level 0 from the scope above still holds, so the entry line appears this time. The
    // elapsed-time line does not contain the name and stays complete.
    logtest::Capture cap_err4(2);
    { PerfLogRpt perf(nullptr); }
    out = Lines(cap_err4.Get());
    EXPECT_TRUE(
        std::regex_match(out, std::regex(h + R"(PerfLogRpt \| \n)" + h + R"(~PerfLogRpt \| \n)" +
                                         h + R"(~PerfLogRpt \| Elapsed time: \d+ms\.\n)")))
        << out;
  });
}

}  // namespace
