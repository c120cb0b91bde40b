// The raw fallback logger: formats one message into a stack buffer and writes
// it to file descriptor 2 with a single call, without allocating and without
// the log lock. Used where the ordinary statement cannot be.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

class RawLogging {
 public:
  static RawLogging& get_inst();

  // Writes "<S>mmdd hh:mm:ss.<ms> <pid> <file>:<line>] RAW: <message>" when
  // the severity reaches standard error; FATAL ends the process.
  static void RawLog__(int severity, const char* file, int line, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // Formats into *buffer of *room bytes; on success advances both and
  // returns true, otherwise changes neither and returns false.
  static bool DoRawLog(char** buffer, int* room, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

  // Time of the most recent record, copied in by every statement.
  void SetLastTime(const struct tm& t, int ms);

 private:
  RawLogging();
  ~RawLogging() = delete;

  // Month, day, hour, minute, second and milliseconds, packed so that any
  // thread may store them without a lock.
  std::atomic<uint64_t> last_time_;
  std::atomic<bool> crashed_;
};
