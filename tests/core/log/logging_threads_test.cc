/*
 * Has four threads write lines to one log file, shuts the logger down so that buffered lines reach
 * it, then reads it back. Each worker line carries its thread, its number and a text that follows
 * from both, so a mixed, lost or reordered line shows.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/log_destination.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "log_test_util.h"

namespace {

// Lines of concurrent statements never interleave and none is lost. This
// program has the process to itself, so it sets the logger up directly.
TEST(LoggingThreads, ConcurrentLinesStayWhole) {
  logtest::TempDir dir;
  const std::string path = dir / "oxa.log";
  InitLogging("logging_threads_test");
  LogDestination::SetLogDestination(OXA_INFO, path.c_str());

  const int kThreads = 4, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        PerfLogRpt perf("worker");
        LOG(INFO) << "worker | t" << t << " n" << i << " "
                  << std::string(100 + (i * 37) % 900, 'a' + t);
      }
    });
  }
  for (auto& th : threads) th.join();
  ShutdownLogging();

  std::istringstream in(logtest::ReadFile(path));
  std::string line;
  std::regex re(
      R"(\[INFO\]\[\d{4}/\d\d/\d\d-\d\d:\d\d:\d\d \d{3}\]\[Tx\d{5,}\] worker \| t(\d) n(\d+) ([a-z]+))");
  std::map<int, int> next;
  int perf_lines = 0;
  for (int i = 0; i < 5; ++i) std::getline(in, line);  // file header
  while (std::getline(in, line)) {
    if (line.find("PerfLogRpt | ") != std::string::npos) {
      ++perf_lines;
      continue;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, re)) << line.substr(0, 200);
    int t = std::stoi(m[1]), n = std::stoi(m[2]);
    EXPECT_EQ(n, next[t]);
    next[t] = n + 1;
    EXPECT_EQ(m[3].str(), std::string(100 + (n * 37) % 900, 'a' + t));
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines);
  // Each PerfLogRpt writes one line on entry and two on exit: 3 * 4 * 300 = 3600.
  EXPECT_EQ(perf_lines, 3 * kThreads * kLines);
}

}  // namespace
