// Log statements: the record, its line header, the end of a record and the
// routing of a finished line to the log file and standard error.
#include "log/logging.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "log/glog_cfg.h"
#include "log/log_destination.h"
#include "log/log_line_header.h"
#include "log/raw_logging.h"
#include "log/utilites_helper.h"

const char LogSeverityNames[NUM_SEVERITIES][8] = {"INFO", "WARNING", "ERROR", "FATAL"};

int FormatLogLineHeader(char* buf, size_t size, int severity, const struct tm& t, int ms, int pid) {
  int n = std::snprintf(buf, size, "[%s][%04d/%02d/%02d-%02d:%02d:%02d %03d][Tx%05d] ",
                        LogSeverityNames[severity], t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                        t.tm_hour, t.tm_min, t.tm_sec, ms, pid);
  if (n < 0) return 0;
  return static_cast<size_t>(n) < size ? n : static_cast<int>(size) - 1;
}

// ---------------------------------------------------------------- controller

// Constant-initialised, so a statement needs no guard to read it.
std::atomic<int> GlobalLogController::level_(2);

GlobalLogController::GlobalLogController() : fatal_msg_exclusive_(true) {}

GlobalLogController& GlobalLogController::get_inst() {
  // Never destroyed, so statements in late static destructors stay safe; made
  // in static storage, so the first statement needs no memory.
  alignas(GlobalLogController) static unsigned char storage[sizeof(GlobalLogController)];
  static GlobalLogController* inst = new (storage) GlobalLogController;
  return *inst;
}

// -------------------------------------------------------------------- record

struct LogMessage::LogMessageData {
  LogMessageData() : stream_(message_text_, static_cast<int>(kMaxLogMessageLen - 2)) {}

  int preserved_errno_ = 0;
  char message_text_[kMaxLogMessageLen];
  LogStream stream_;
  char severity_ = 0;
  int line_ = 0;
  SendMethod send_method_ = nullptr;
  void* sink_ = nullptr;  // no sinks are used
  time_t timestamp_ = 0;
  struct tm tm_time_ = {};
  size_t num_prefix_chars_ = 0;
  size_t num_chars_to_log_ = 0;
  size_t num_chars_to_syslog_ = 0;
  const char* basename_ = nullptr;
  const char* fullname_ = nullptr;
  bool has_been_flushed_ = false;
  bool first_fatal_ = false;

 private:
  LogMessageData(const LogMessageData&) = delete;
  LogMessageData& operator=(const LogMessageData&) = delete;
};

namespace {

// Static storage of the two FATAL records: they are remade for each FATAL
// statement and never freed (the process ends right after).
alignas(LogMessage::LogMessageData) unsigned char fatal_exclusive_storage[sizeof(
    LogMessage::LogMessageData)];
alignas(LogMessage::LogMessageData) unsigned char fatal_shared_storage[sizeof(
    LogMessage::LogMessageData)];

// The record kept for a statement made when memory runs out, so that the
// line saying so can still be written; one statement holds it at a time.
alignas(
    LogMessage::LogMessageData) unsigned char reserve_storage[sizeof(LogMessage::LogMessageData)];
std::atomic<bool> reserve_taken(false);

const char* const_basename(const char* filepath) {
  const char* base = std::strrchr(filepath, '/');
  return base ? base + 1 : filepath;
}

const char kBeforeInitWarning[] = "WARNING: Logging before InitLogging() is written to STDERR\n";
bool before_init_warned = false;  // guarded by the log lock

}  // namespace

LogMessage::LogMessageData* LogMessage::FatalLogMessageDataExclusive() {
  return new (fatal_exclusive_storage) LogMessageData;
}

LogMessage::LogMessage(const char* file, int line, LogSeverity severity)
    : allocated_(nullptr), data_(nullptr) {
  Init(file, line, severity, &LogMessage::SendToLog);
}

LogMessage::LogMessageData* LogMessage::Reserve() {
  return reinterpret_cast<LogMessageData*>(reserve_storage);
}

void LogMessage::Init(const char* file, int line, LogSeverity severity, SendMethod send_method) {
  const int saved_errno = errno;
  try {
    Start(file, line, severity, send_method, saved_errno);
  } catch (...) {
    // The logger's first use needs memory (its [log] settings) and none was
    // left: the statement is dropped; a FATAL one still ends the process.
    if (severity == OXA_FATAL) std::abort();
    Release();
    Drop();
  }
  errno = saved_errno;
}

void LogMessage::Drop() {
  data_ = nullptr;
  dropped_ = new (dropped_storage_) LogStream(nullptr, 0);
}

void LogMessage::Release() {
  if (allocated_ != nullptr) {
    delete allocated_;
  } else if (data_ == Reserve()) {
    data_->~LogMessageData();
    reserve_taken.store(false, std::memory_order_release);
  }
  allocated_ = nullptr;
  data_ = nullptr;
}

void LogMessage::Start(const char* file, int line, LogSeverity severity, SendMethod send_method,
                       int saved_errno) {
  GlobalLogController& ctl = GlobalLogController::get_inst();
  const GlogCfg& cfg = GlogCfg::get_inst();  // made here, so the flush needs no memory
  if (severity == OXA_FATAL) {
    MutexLock l(&ctl.fatal_msg_lock_);
    if (ctl.fatal_msg_exclusive_) {
      ctl.fatal_msg_exclusive_ = false;
      data_ = FatalLogMessageDataExclusive();
      data_->first_fatal_ = true;
    } else {
      data_ = new (fatal_shared_storage) LogMessageData;
      data_->first_fatal_ = false;
    }
    allocated_ = nullptr;
  } else {
    // Out of memory, the kept record takes the line; while another statement
    // holds it, the line is dropped. (The throwing form pairs with the delete
    // of a program that replaces only those two.)
    try {
      allocated_ = new LogMessageData;
    } catch (const std::bad_alloc&) {
      allocated_ = nullptr;
    }
    data_ = allocated_;
    if (data_ == nullptr) {
      if (reserve_taken.exchange(true, std::memory_order_acquire)) return Drop();
      data_ = new (reserve_storage) LogMessageData;
    }
  }

  data_->stream_.fill('0');
  data_->preserved_errno_ = saved_errno;
  data_->severity_ = static_cast<char>(severity);
  data_->line_ = line;
  data_->send_method_ = send_method;
  data_->sink_ = nullptr;

  struct timeval tv;
  gettimeofday(&tv, nullptr);
  data_->timestamp_ = tv.tv_sec;
  localtime_r(&data_->timestamp_, &data_->tm_time_);
  int ms = static_cast<int>(tv.tv_usec / 1000);
  RawLogging::get_inst().SetLastTime(data_->tm_time_, ms);

  data_->basename_ = const_basename(file);
  data_->fullname_ = file;
  data_->has_been_flushed_ = false;

  if (line != -1 && cfg.log_prefix) {
    char head[128];
    int n = FormatLogLineHeader(head, sizeof head, severity, data_->tm_time_, ms,
                                UtilitesHelper::CurrentPid());
    data_->stream_.write(head, n);
  }
  data_->num_prefix_chars_ = data_->stream_.pcount();
}

std::ostream& LogMessage::stream() {
  if (data_ == nullptr) return *dropped_;
  return data_->stream_;
}

void LogMessage::Flush() {
  if (data_ == nullptr) return;
  if (data_->has_been_flushed_ || data_->severity_ < GlogCfg::get_inst().minloglevel) return;

  data_->num_chars_to_log_ = data_->stream_.pcount();
  data_->num_chars_to_syslog_ = data_->num_chars_to_log_ - data_->num_prefix_chars_;

  bool append_newline =
      data_->num_chars_to_log_ == 0 || data_->message_text_[data_->num_chars_to_log_ - 1] != '\n';
  char original_final_char = '\0';
  if (append_newline) {
    original_final_char = data_->message_text_[data_->num_chars_to_log_];
    data_->message_text_[data_->num_chars_to_log_++] = '\n';
  }

  {
    GlobalLogController& ctl = GlobalLogController::get_inst();
    MutexLock l(&ctl.log_mutex_);
    (this->*(data_->send_method_))();
  }

  if (append_newline) data_->message_text_[data_->num_chars_to_log_ - 1] = original_final_char;
  // The statement leaves errno as it found it, whatever the writing did.
  errno = data_->preserved_errno_;
  data_->has_been_flushed_ = true;
}

void LogMessage::SendToLog() {
  const size_t n = data_->num_chars_to_log_;
  const char* text = data_->message_text_;
  if (!(n > 0 && text[n - 1] == '\n')) {
    RawLogging::RawLog__(OXA_FATAL, __FILE__, __LINE__, "Check %s failed: %s",
                         "data_->num_chars_to_log_ > 0 && data_->message_text_[n - 1] == '\\n'",
                         "");
  }
  const GlogCfg& cfg = GlogCfg::get_inst();
  const int severity = data_->severity_;
  const bool initialized = UtilitesHelper::get_inst().IsLoggingInitialized();

  if (!initialized && !before_init_warned) {
    before_init_warned = true;
    std::fwrite(kBeforeInitWarning, 1, sizeof kBeforeInitWarning - 1, stderr);
  }

  if (cfg.logtostderr || !initialized) {
    ColoredWriteToStderr(severity, text, n);
  } else {
    // A destination or file that cannot be made for want of memory misses
    // this line; standard error still gets it.
    try {
      LogDestination& dest = LogDestination::get_inst();
      for (int i = severity; i >= 0; --i) {
        dest.log_destination(i)->logger_->Write(i > cfg.logbuflevel, data_->timestamp_, text,
                                                static_cast<int>(n));
      }
    } catch (...) {
    }
    if (severity >= cfg.stderrthreshold || cfg.alsologtostderr)
      ColoredWriteToStderr(severity, text, n);
  }

  if (severity == OXA_FATAL) {
    if (!cfg.logtostderr) {
      LogDestination& dest = LogDestination::get_inst();
      for (int i = 0; i < NUM_SEVERITIES; ++i) {
        if (LogDestinationData* d = dest.existing(i)) d->logger_->Write(true, 0, "", 0);
      }
    }
    GlobalLogController::get_inst().log_mutex_.Unlock();
    static const char kTrace[] = "*** Check failure stack trace: ***\n";
    ssize_t w = write(STDERR_FILENO, kTrace, sizeof kTrace - 1);
    (void)w;
    std::abort();
  }
}

LogMessage::~LogMessage() {
  Flush();
  Release();
  if (dropped_ != nullptr) dropped_->~LogStream();
}

// ------------------------------------------------------------ set-up, tear-down

int InitLogging(const char* program_name) {
  GlobalLogController& ctl = GlobalLogController::get_inst();
  UtilitesHelper& u = UtilitesHelper::get_inst();
  MutexLock l(&ctl.log_mutex_);
  if (u.program_name_ != nullptr) return 0;
  u.program_name_ = program_name != nullptr ? program_name : "";
  u.init_thread_ = pthread_self();
  return 1;
}

void ShutdownLogging() {
  GlobalLogController& ctl = GlobalLogController::get_inst();
  UtilitesHelper& u = UtilitesHelper::get_inst();
  if (!u.IsLoggingInitialized()) {
    LOG(FATAL) << "ShutdownLogging | called without InitLogging.";
  }
  MutexLock l(&ctl.log_mutex_);
  u.program_name_ = nullptr;
  LogDestination::get_inst().DeleteDestinations();
}
