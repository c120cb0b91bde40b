// Minimal logger: header line, 2998-byte cap, stderr output.
#include "log/logging.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sstream>

GlobalLogController::GlobalLogController() : level_(2) {}

GlobalLogController& GlobalLogController::get_inst() {
  static GlobalLogController inst;
  return inst;
}

struct LogMessage::LogMessageData {
  int saved_errno = 0;
  LogSeverity severity = 0;
  std::ostringstream stream;
  bool flushed = false;
};

static const char* const kNames[NUM_SEVERITIES] = {"INFO", "WARNING", "ERROR", "FATAL"};

LogMessage::LogMessage(const char* file, int line, LogSeverity severity)
    : allocated_(new LogMessageData), data_(allocated_) {
  data_->saved_errno = errno;
  data_->severity = severity;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t sec = tv.tv_sec;
  struct tm tm;
  localtime_r(&sec, &tm);
  char head[96];
  std::snprintf(head, sizeof head, "[%s][%04d/%02d/%02d-%02d:%02d:%02d %03d][Tx%05d] ",
                kNames[severity], tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, static_cast<int>(tv.tv_usec / 1000),
                static_cast<int>(getpid()));
  data_->stream.fill('0');
  data_->stream << head;
}

std::ostream& LogMessage::stream() { return data_->stream; }

void LogMessage::Flush() {
  if (data_->flushed) return;
  std::string s = data_->stream.str();
  if (s.size() > 2998) s.resize(2998);
  if (s.empty() || s.back() != '\n') s.push_back('\n');
  static std::mutex mu;
  {
    std::lock_guard<std::mutex> lock(mu);
    std::fwrite(s.data(), 1, s.size(), stderr);
  }
  data_->flushed = true;
  if (data_->saved_errno != 0) errno = data_->saved_errno;
  if (data_->severity == OXA_FATAL) std::abort();
}

LogMessage::~LogMessage() {
  Flush();
  delete allocated_;
}
