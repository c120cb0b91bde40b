// Destinations of finished lines: the per-severity file objects and the
// (coloured) standard error.
#include "log/log_destination.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "log/glog_cfg.h"

namespace {

bool TerminalSupportsColor() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || term[0] == '\0') return false;
  static const char* const kColorTerms[] = {
      "xterm", "xterm-color", "xterm-256color", "screen-256color", "screen", "linux", "cygwin"};
  for (const char* t : kColorTerms) {
    if (std::strcmp(term, t) == 0) return true;
  }
  return false;
}

// The colour digit of a severity's escape sequence, or null for no colour.
const char* SeverityToColor(int severity) {
  switch (severity) {
    case OXA_WARNING:
      return "3";  // yellow
    case OXA_ERROR:
    case OXA_FATAL:
      return "1";  // red
    default:
      return nullptr;
  }
}

}  // namespace

// Colour codes only reach a terminal: standard error redirected to a file or a
// pipe gets plain lines whatever TERM says.
void ColoredWriteToStderr(int severity, const char* text, size_t length) {
  const char* color = nullptr;
  if (GlogCfg::get_inst().colorlogtostderr &&
      LogDestination::get_inst().terminal_supports_color() && isatty(fileno(stderr)) == 1) {
    color = SeverityToColor(severity);
  }
  if (color == nullptr) {
    std::fwrite(text, 1, length, stderr);
    return;
  }
  std::fprintf(stderr, "\033[0;3%sm", color);
  std::fwrite(text, 1, length, stderr);
  std::fprintf(stderr, "\033[m");
}

LogDestination::LogDestination()
    : destinations_(), terminal_supports_color_(TerminalSupportsColor()) {}

LogDestination& LogDestination::get_inst() {
  // In static storage: a line written when memory runs out needs none.
  alignas(LogDestination) static unsigned char storage[sizeof(LogDestination)];
  static LogDestination* inst = new (storage) LogDestination;
  return *inst;
}

LogDestinationData* LogDestination::log_destination(LogSeverity severity) {
  if (destinations_[severity] == nullptr)
    destinations_[severity] = new LogDestinationData(severity);
  return destinations_[severity];
}

void LogDestination::SetLogDestination(LogSeverity severity, const char* path) {
  GlobalLogController& ctl = GlobalLogController::get_inst();
  MutexLock l(&ctl.log_mutex_);
  ctl.level_.store(severity, std::memory_order_relaxed);
  if (severity != -1) {
    get_inst().log_destination(severity)->fileobject_.SetBasename(path != nullptr ? path : "");
  }
}

const std::string& LogDestination::hostname() {
  if (hostname_.empty()) {
    struct utsname buf;
    if (uname(&buf) == 0 && buf.nodename[0] != '\0') {
      hostname_ = buf.nodename;
    } else {
      hostname_ = "(unknown)";
    }
  }
  return hostname_;
}

void LogDestination::DeleteDestinations() {
  for (int i = 0; i < NUM_SEVERITIES; ++i) {
    delete destinations_[i];
    destinations_[i] = nullptr;
  }
}
