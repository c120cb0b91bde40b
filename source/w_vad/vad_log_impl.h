// The voice activity module's own logger: one process-wide instance
// (Log_Singleton) that formats a line per call, filters by level and text,
// writes to its file and/or standard output, rotates the file by size,
// prunes old copies and re-reads its configuration file every 11 seconds
// when it changed. Used by every part of the voice activity module and the
// audio quality check; separate from the engine's logger.
//
// File writes, rotation, head, tail and re-reading happen under one mutex;
// formatting happens before it. Opening and closing the singleton take no
// lock: one thread opens and closes it.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "vad_log_cfg.h"
#include "vad_log_io_file.h"

#define VAD_LOG_PRINTF(f, a) __attribute__((format(printf, f, a)))

class Log_Impl {
 public:
  // Longest line in bytes; longer ones are cut.
  static constexpr int kMaxLine = 20480;
  // Seconds between two looks at the configuration file.
  static constexpr int kCheckSeconds = 11;
  // Seconds of a steady clock; replaceable so tests can move time on.
  using Clock = int64_t (*)();

  Log_Impl();
  ~Log_Impl();
  Log_Impl(const Log_Impl&) = delete;
  Log_Impl& operator=(const Log_Impl&) = delete;

  // Takes `cfg` (when given), then opens the file when the file output is on:
  // its directory is created level by level (0755), the file opened and,
  // with `has_head`, the head "Created" written. 0, or the open's errno.
  int open(const Log_Cfg* cfg);
  // Writes the tail "End" (with `has_head`) and closes the file.
  void close();

  bool log_enable(int level) const {
    return output_.load(std::memory_order_relaxed) != 0 &&
           (level_.load(std::memory_order_relaxed) & level) != 0;
  }
  void log_crit(const char* fmt, ...) VAD_LOG_PRINTF(2, 3);
  void log_error(const char* fmt, ...) VAD_LOG_PRINTF(2, 3);
  void log_warn(const char* fmt, ...) VAD_LOG_PRINTF(2, 3);
  void log_info(const char* fmt, ...) VAD_LOG_PRINTF(2, 3);
  void log_verbose(const char* fmt, ...) VAD_LOG_PRINTF(2, 3);
  void log_perf(const char* fmt, ...) VAD_LOG_PRINTF(2, 3);
  void log_trace(const char* fmt, ...) VAD_LOG_PRINTF(2, 3);
  // Formats and writes at `level` when it is enabled.
  void log_v(int level, const char* fmt, va_list ap);

  // One line: subject (may be null), level bit, style (0: the configured one).
  void log_msg_i(const char* subject, int level, int style, const char* message);
  void log_msg_i(int level, const char* message) { log_msg_i(nullptr, level, 0, message); }

  void flush();
  // Raw bytes under the mutex; the count written, -1 without a file.
  int write(const void* data, int n);
  // A line of 80 copies of `ch` and a newline, then a flush.
  void write_bound(char ch);
  // n as "%8x" when len is more than 8.
  char* subject(int n, char* buf, int len) const;
  // Name of the level rounded up to a power of two ("CRT" .. "SPK", "UNK").
  static const char* level_str(int level);
  // XOR with the low byte of xor_byte (which nothing sets: it stays 0).
  int encrypt(void* buffer, int n) const;
  bool sub_output(int n) const;
  bool sub_output(const char*) const { return true; }

  void set_clock(Clock clock) { clock_ = clock; }
  // A copy of the settings in force.
  Log_Cfg config() const;

 private:
  void write_head(bool created);
  void write_tail(bool end);
  void back_file();
  void check_config();
  std::string cur_time(bool long_form) const;
  void open_file();
  void write_line_locked(const char* line, int len);

  mutable std::mutex mutex_;
  Log_Cfg cfg_;
  std::unique_ptr<Log_IO_FILE> io_;
  std::atomic<int32_t> output_{0};
  std::atomic<int32_t> level_{0};
  std::atomic<int32_t> style_{255};
  std::atomic<int32_t> console_level_{0};
  std::atomic<bool> flush_always_{false};
  std::atomic<int64_t> last_check_;
  Clock clock_;
};

// The one logger instance of the module and its open count.
class Log_Singleton {
 public:
  // -1 (and nothing changes) when an instance exists; otherwise makes it,
  // counts the open and returns the instance's open(cfg).
  static int open(const Log_Cfg* cfg);
  // Closes and deletes the instance once its open count falls below 1.
  static void close();
  // The instance, or null: every statement does nothing then.
  static Log_Impl* instance() { return instance_.load(std::memory_order_acquire); }

 private:
  static std::atomic<Log_Impl*> instance_;
  static int ref_count_;
};

// Scoped timer: at its end writes "<name>  <ms> msec." at the performance
// level when that level is enabled.
class Log_Perf_Helper {
 public:
  explicit Log_Perf_Helper(const char* name);
  ~Log_Perf_Helper();

 private:
  char name_[60];
  int64_t start_ns_;
};

// Writes "<name> | enter." and "<name> | leave." at the trace level.
class Log_Func_Tracer {
 public:
  explicit Log_Func_Tracer(const char* name);
  ~Log_Func_Tracer();

 private:
  const char* name_;
};
