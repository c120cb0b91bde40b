// Scoped timer: entry, exit and elapsed-time lines.
#include "log/perf_log_rpt.h"

#include <ctime>

#include "log/logging.h"

namespace {

// Milliseconds of a monotonic clock, in 64 bits.
int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

PerfLogRpt::PerfLogRpt(const char* name) : name_(name), start_ms_(0), end_ms_(0) {
  LOG(INFO) << "PerfLogRpt"
            << " | " << name_ << " enter.";
  start_ms_ = NowMs();
  end_ms_ = 0;
}

PerfLogRpt::~PerfLogRpt() {
  end_ms_ = NowMs();
  LOG(INFO) << "~PerfLogRpt"
            << " | " << name_ << " leave.";
  LOG(INFO) << "~PerfLogRpt"
            << " | "
            << "Elapsed time: " << static_cast<uint64_t>(end_ms_ - start_ms_) << "ms.";
}
