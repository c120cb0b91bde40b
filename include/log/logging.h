// The engine's process-wide logger: the LOG(severity) statement and the line
// record it fills. Every module logs through this header.
//
//   LOG(INFO) << "wOxaStart | " << "started.";
//
// A statement below the current level costs one integer comparison: no
// record is made and none of the streamed text is evaluated.
#pragma once

#include <ostream>

typedef int LogSeverity;
const LogSeverity OXA_INFO = 0;
const LogSeverity OXA_WARNING = 1;
const LogSeverity OXA_ERROR = 2;
const LogSeverity OXA_FATAL = 3;
const int NUM_SEVERITIES = 4;

// Process-wide logger state (level and locks).
class GlobalLogController {
 public:
  static GlobalLogController& get_inst();
  // -1 turns logging off; a statement of severity s runs when level <= s.
  int level() const { return level_; }
  static bool Enabled(LogSeverity s) {
    int lv = get_inst().level_;
    return lv != -1 && lv <= s;
  }

 private:
  friend class LogDestination;
  friend class LogMessage;
  GlobalLogController();
  volatile int level_;
};

// One log statement's record. Made only when the statement passes the level.
class LogMessage {
 public:
  LogMessage(const char* file, int line, LogSeverity severity);
  ~LogMessage();
  std::ostream& stream();
  // Ends the record now; the destructor then only frees it.
  void Flush();

  struct LogMessageData;

 private:
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  LogMessageData* allocated_;
  LogMessageData* data_;
};

// Lets the statement macro be an expression of type void.
class LogMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

#define LOG(severity)                                                  \
  !::GlobalLogController::Enabled(OXA_##severity) ? (void)0            \
                                                  : ::LogMessageVoidify() & \
                                                        ::LogMessage(__FILE__, __LINE__, OXA_##severity).stream()
