// Scoped timer of the engine's entry points and costly steps: logs an entry
// line when made and, on every way out of the scope, an exit line and the
// elapsed milliseconds. All three are INFO lines (written at level 0 only).
//
//   PerfLogRpt perf("wOxaStart");
#pragma once

#include <cstdint>

class PerfLogRpt {
 public:
  // `name` is not copied: pass a literal.
  explicit PerfLogRpt(const char* name);
  ~PerfLogRpt();

 private:
  PerfLogRpt(const PerfLogRpt&) = delete;
  PerfLogRpt& operator=(const PerfLogRpt&) = delete;
  const char* name_;
  int64_t start_ms_;
  int64_t end_ms_;
};
