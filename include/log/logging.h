// The engine's process-wide logger: the LOG(severity) statement, the record it
// fills and the controller that holds the level. Every module logs through
// this header.
//
//   LOG(INFO) << "wOxaStart | " << "started.";
//   LOG(ERROR) << "wOxaStart | no model" << error_ret(code);  // "... Error: ret = <code>"
//
// A statement below the current level costs one integer comparison: no
// record is made and none of the streamed text is evaluated. A line reads
//   [ERROR][2026/12/13-01:23:45 067][Tx01234] wOxaStart | text
// and holds at most 2998 bytes before its newline. Where lines go (log file,
// standard error) is set up by LogDestination::SetLogDestination; see
// log/log_destination.h and log/cfg_log.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <ctime>
#include <locale>
#include <ostream>
#include <streambuf>

#include "log/log_mutex.h"

typedef int LogSeverity;
const LogSeverity OXA_INFO = 0;
const LogSeverity OXA_WARNING = 1;
const LogSeverity OXA_ERROR = 2;
const LogSeverity OXA_FATAL = 3;
const int NUM_SEVERITIES = 4;

// "INFO", "WARNING", "ERROR", "FATAL".
extern const char LogSeverityNames[NUM_SEVERITIES][8];

// Process-wide logger state: the level and the locks around sending a line.
class GlobalLogController {
 public:
  static GlobalLogController& get_inst();

  // -1 turns logging off; a statement of severity s runs when level <= s.
  int level() const { return level_.load(std::memory_order_relaxed); }
  static bool Enabled(LogSeverity s) {
    int lv = level_.load(std::memory_order_relaxed);
    return lv != -1 && lv <= s;
  }

 private:
  friend class LogDestination;
  friend class LogMessage;
  friend int InitLogging(const char* program_name);
  friend void ShutdownLogging();
  GlobalLogController();
  ~GlobalLogController() = delete;

  Mutex log_mutex_;                // held while a finished line is sent
  Mutex fatal_msg_lock_;           // held while a FATAL statement picks its record
  bool fatal_msg_exclusive_;       // true until the first FATAL statement
  static std::atomic<int> level_;  // written under log_mutex_
};

namespace base_logging {

// Stream buffer over a fixed character array. Text beyond the put area is
// dropped without putting the stream into a failed state.
class LogStreamBuf : public std::streambuf {
 public:
  LogStreamBuf(char* buf, int len) { setp(buf, buf + len); }
  int_type overflow(int_type ch) override { return ch; }
  size_t pcount() const { return static_cast<size_t>(pptr() - pbase()); }
  char* pbase() const { return std::streambuf::pbase(); }
};

}  // namespace base_logging

// One log statement. Made only when the statement passes the level; the
// destructor ends the record and sends the line.
class LogMessage {
 public:
  // Size of a record's text buffer; at most kMaxLogMessageLen - 2 bytes of
  // header and text are kept, leaving room for the newline and a zero.
  static const size_t kMaxLogMessageLen = 3000;

  class LogStream : public std::ostream {
   public:
    // Numbers are written in the C locale, whatever the host application set.
    LogStream(char* buf, int len) : std::ostream(nullptr), streambuf_(buf, len) {
      rdbuf(&streambuf_);
      imbue(std::locale::classic());
    }
    size_t pcount() const { return streambuf_.pcount(); }
    char* pbase() const { return streambuf_.pbase(); }

   private:
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;
    base_logging::LogStreamBuf streambuf_;
  };

  typedef void (LogMessage::*SendMethod)();

  // Never throws: a record that cannot be had (no memory, the kept record in
  // use) drops the statement, whose text then goes nowhere.
  LogMessage(const char* file, int line, LogSeverity severity);
  ~LogMessage();

  std::ostream& stream();
  // Ends the record now; the destructor then only frees it.
  void Flush();
  // The send method of every engine statement; runs with the log lock held.
  void SendToLog();

  struct LogMessageData;
  static LogMessageData* FatalLogMessageDataExclusive();

 private:
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  void Init(const char* file, int line, LogSeverity severity, SendMethod send_method);
  void Start(const char* file, int line, LogSeverity severity, SendMethod send_method,
             int saved_errno);
  // Gives the record back (freed, or the kept one made free again).
  void Release();
  // Makes the statement one that writes nothing.
  void Drop();
  static LogMessageData* Reserve();

  LogMessageData* allocated_;
  LogMessageData* data_;  // null when the statement is dropped
  // The stream of a dropped statement, made in place: it keeps no text.
  LogStream* dropped_ = nullptr;
  alignas(LogStream) char dropped_storage_[sizeof(LogStream)];
};

// Lets the statement macro be an expression of type void.
class LogMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

#define LOG(severity)                             \
  !::GlobalLogController::Enabled(OXA_##severity) \
      ? (void)0                                   \
      : ::LogMessageVoidify() & ::LogMessage(__FILE__, __LINE__, OXA_##severity).stream()

// The ending of a failure line: " Error: ret = " and the code, which is
// written as its own type writes itself.
template <class Code>
struct LogErrorRet {
  Code code;
};
template <class Code>
LogErrorRet<Code> error_ret(Code code) {
  return LogErrorRet<Code>{code};
}
template <class Code>
std::ostream& operator<<(std::ostream& os, const LogErrorRet<Code>& r) {
  return os << " Error: ret = " << r.code;
}

// Marks the logger initialised: stores `program_name` (not copied) and the
// calling thread. Returns 1 when it did so, 0 when the logger already was.
int InitLogging(const char* program_name);

// Takes the logger down: deletes the destinations (closing their files) and
// marks it not initialised. The level stays. Must follow InitLogging.
void ShutdownLogging();
