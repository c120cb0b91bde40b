// The raw fallback logger.
#include "log/raw_logging.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "log/glog_cfg.h"
#include "log/logging.h"
#include "log/utilites_helper.h"

namespace {

// Formats a line in a stack buffer and writes it straight to standard error, without taking the
// log mutex. Header, message and newline go through one cursor, which moves forward as the room
// left shrinks. The header's time comes from an atomic word that ordinary log statements refresh
// through SetLastTime.
bool VADoRawLog(char** buffer, int* room, const char* format, va_list ap) {
  int n = std::vsnprintf(*buffer, static_cast<size_t>(*room), format, ap);
  // With room for 10, a text of 10 characters fails because the NUL needs a byte; cursor and room
  // then stay unchanged.
  if (n < 0 || n >= *room) return false;
  *room -= n;
  *buffer += n;
  return true;
}

uint64_t Pack(const struct tm& t, int ms) {
  // One word keeps the fields consistent for a concurrent reader. 13 December gives 12 in bits 48
  // up and 13 in bits 40 up; the year is left out.
  return (static_cast<uint64_t>(t.tm_mon + 1) << 48) | (static_cast<uint64_t>(t.tm_mday) << 40) |
         (static_cast<uint64_t>(t.tm_hour) << 32) | (static_cast<uint64_t>(t.tm_min) << 24) |
         (static_cast<uint64_t>(t.tm_sec) << 16) | static_cast<uint64_t>(ms & 0xFFFF);
}

}  // namespace

RawLogging::RawLogging() : last_time_(0), crashed_(false) {}

RawLogging& RawLogging::get_inst() {
  // In static storage: a line written when memory runs out needs none.
  alignas(RawLogging) static unsigned char storage[sizeof(RawLogging)];
  static RawLogging* inst = new (storage) RawLogging;
  return *inst;
}

void RawLogging::SetLastTime(const struct tm& t, int ms) {
  last_time_.store(Pack(t, ms), std::memory_order_relaxed);
}

bool RawLogging::DoRawLog(char** buffer, int* room, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  bool ok = VADoRawLog(buffer, room, format, ap);
  va_end(ap);
  return ok;
}

void RawLogging::RawLog__(int severity, const char* file, int line, const char* format, ...) {
  const GlogCfg& cfg = GlogCfg::get_inst();
  if (!(cfg.logtostderr || severity >= cfg.stderrthreshold || cfg.alsologtostderr ||
        !UtilitesHelper::get_inst().IsLoggingInitialized())) {
    return;
  }
  RawLogging& raw = get_inst();
  // This is the time of the last recorded statement, not of this call; before the first one all
  // fields print as zero.
  uint64_t t = raw.last_time_.load(std::memory_order_relaxed);
  const char* base = std::strrchr(file, '/');
  base = base ? base + 1 : file;

  char buffer[3000];
  char* buf = buffer;
  int size = sizeof buffer;
  DoRawLog(&buf, &size,
           "%c%02d%02d %02d:%02d:%02d.%06d %5u %s:%d] RAW: ", LogSeverityNames[severity][0],
           static_cast<int>((t >> 48) & 0xFF), static_cast<int>((t >> 40) & 0xFF),
           static_cast<int>((t >> 32) & 0xFF), static_cast<int>((t >> 24) & 0xFF),
           static_cast<int>((t >> 16) & 0xFF), static_cast<int>(t & 0xFFFF),
           static_cast<unsigned>(getpid()), base, line);

  char* msg_start = buf;
  int msg_size = size;
  va_list ap;
  va_start(ap, format);
  bool ok = VADoRawLog(&buf, &size, format, ap);
  va_end(ap);
  if (ok) ok = DoRawLog(&buf, &size, "\n");
  if (!ok) {
    // Going back to the end of the header overwrites the cut message, so the notice still carries
    // its time and place.
    buf = msg_start;
    size = msg_size;
    DoRawLog(&buf, &size, "RAW_LOG ERROR: The Message was too long!\n");
  }
  // The room left, taken from the whole, gives the bytes used, without the NUL.
  ssize_t w = write(STDERR_FILENO, buffer, sizeof buffer - static_cast<size_t>(size));
  (void)w;
  if (severity == OXA_FATAL) {
    raw.crashed_ = true;
    std::abort();
  }
}
