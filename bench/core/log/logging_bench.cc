// Cost of a log statement: one below the level (a comparison, nothing made)
// and one written to an INFO log file, from one and from four threads.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <stdlib.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "log/log_destination.h"
#include "log/logging.h"

namespace {

// A temporary folder for the log files, removed at exit.
struct LogDir {
  LogDir() {
    char tmpl[] = "/tmp/oxa_log_bench_XXXXXX";
    const char* p = mkdtemp(tmpl);
    path = p != nullptr ? p : ".";
  }
  ~LogDir() {
    nftw(
        path.c_str(),
        [](const char* f, const struct stat*, int, struct FTW*) { return std::remove(f); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
  std::string path;
};

void BM_DisabledStatement(benchmark::State& state) {
  // Level 2 until set up: INFO statements are below it.
  int i = 0;
  for (auto _ : state) {
    LOG(INFO) << "bench | disabled " << i++;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DisabledStatement);

void BM_EnabledLineToFile(benchmark::State& state) {
  static LogDir dir;
  static std::once_flag once;
  std::call_once(once, [] {
    InitLogging("logging_bench");
    LogDestination::SetLogDestination(OXA_INFO, (dir.path + "/oxa.log").c_str());
  });
  int i = 0;
  for (auto _ : state) {
    LOG(INFO) << "bench | enabled line " << i++ << " of thread " << state.thread_index();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnabledLineToFile)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
