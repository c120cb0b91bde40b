// Statements made while memory has run out: none throws, whether the logger
// has run before or this is its first statement, writes a file or standard
// error only, is nested in another statement or ends a scope that an
// allocation failure unwinds. This program replaces operator new
// (failing_new.h).
#include <gtest/gtest.h>

#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "../../failing_new.h"
#include "log/log_destination.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "log_test_util.h"

namespace {

using logtest::InChild;
using logtest::TempDir;

// Every allocation fails from the next one on, until memory is given back.
void TakeMemory() {
  failing_new::run() = failing_new::kEvery;
  failing_new::countdown() = 0;
}
void GiveMemoryBack() {
  failing_new::disarm();
  failing_new::run() = 1;
}

// Streamed into a statement, makes a statement of its own.
struct Nested {};
std::ostream& operator<<(std::ostream& os, Nested) {
  LOG(ERROR) << "unit | inner";
  return os << "done";
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(LoggingWithoutMemory, StatementsNeitherThrowNorStopLaterLines) {
  struct Case {
    const char* name;
    bool warm;  // the logger has written a line before memory ran out
    bool file;  // it writes a log file (ERROR lines also go to standard error)
  };
  const Case cases[] = {
      {"first statement, standard error", false, false},
      {"first statement, file", false, true},
      {"warm, standard error", true, false},
      {"warm, file", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string log = dir / "oxa.log";
    InChild([&] {
      if (c.file) {
        InitLogging("logging_alloc_test");
        LogDestination::SetLogDestination(OXA_INFO, log.c_str());
      }
      if (c.warm) LOG(ERROR) << "unit | warm";
      logtest::Capture cap(2);
      bool threw = false;
      TakeMemory();
      try {
        LOG(ERROR) << "unit | no memory " << 42;
        LOG(ERROR) << "unit | outer " << Nested();
      } catch (...) {
        threw = true;
      }
      GiveMemoryBack();
      LOG(ERROR) << "unit | after";
      const std::string out = cap.Get();
      EXPECT_FALSE(threw);
      // A logger that has run writes from the record kept for this; a
      // statement made while that record is taken is dropped.
      if (c.warm) {
        EXPECT_TRUE(Has(out, "unit | no memory 42\n")) << out;
        EXPECT_TRUE(Has(out, "unit | outer done\n")) << out;
        EXPECT_FALSE(Has(out, "unit | inner")) << out;
      }
      EXPECT_TRUE(Has(out, "unit | after\n")) << out;
      if (c.warm && c.file) {
        const std::string written = logtest::ReadFile(log);
        EXPECT_TRUE(Has(written, "unit | no memory 42\n")) << written;
        EXPECT_TRUE(Has(written, "unit | after\n")) << written;
      }
      if (c.file) ShutdownLogging();
    });
  }
}

// The scope's exit lines are written while the allocation failure that ends
// it unwinds, at the level that writes them.
TEST(LoggingWithoutMemory, PerfLogRptEndsAScopeThatAnAllocationFailureLeaves) {
  InChild([] {
    LogDestination::SetLogDestination(OXA_INFO, "");
    LOG(INFO) << "unit | warm";
    logtest::Capture cap(2);
    bool caught = false;
    try {
      PerfLogRpt perf("build");
      TakeMemory();
      std::vector<int> grown(1000);
      grown[0] = 1;
    } catch (const std::bad_alloc&) {
      caught = true;
    }
    GiveMemoryBack();
    const std::string out = cap.Get();
    EXPECT_TRUE(caught);
    EXPECT_TRUE(Has(out, "~PerfLogRpt | build leave.\n")) << out;
    EXPECT_TRUE(Has(out, "~PerfLogRpt | Elapsed time: ")) << out;
  });
}

}  // namespace
