/*
 * Formats log lines and delivers them to a file, standard output or both. An enabled statement is
 * formatted by log_v and passed to log_msg_i, which looks for changed settings, filters by text,
 * adds the prefix and hands file output to write_line_locked, where back_file rotates a full file.
 * Settings needed on each statement are mirrored from cfg_ into atomics, so they can be read
 * without the mutex that guards the file. Log_Singleton publishes the process-wide instance that
 * the scoped timer and tracer look up; since its close deletes that instance, no other thread may
 * still be logging then.
 */
#include "vad_log_impl.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "vad_log_util.h"

namespace {

// Monotonic time, so setting the wall clock neither delays nor hastens the next configuration
// check.
int64_t steady_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec;
}

int64_t steady_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

const char kRule[] = "=============================================================\n";

}  // namespace

// INT64_MIN stands for "never checked", so the first message looks at the configuration whatever
// the clock reads.
Log_Impl::Log_Impl()
    : cfg_("velm.log", "Running Information", 0), last_check_(INT64_MIN), clock_(steady_seconds) {}

Log_Impl::~Log_Impl() { close(); }

Log_Cfg Log_Impl::config() const {
  std::lock_guard<std::mutex> g(mutex_);
  return cfg_;
}

int Log_Impl::open(const Log_Cfg* cfg) {
  // Must come before the lock: close() takes the same non-recursive mutex.
  close();
  std::lock_guard<std::mutex> g(mutex_);
  if (cfg != nullptr) cfg_ = *cfg;
  cfg_.xor_byte = 0;
  // The mirrors are set before the file is opened, so if that fails log_enable can still say yes:
  // standard output goes on working while write_line_locked drops the file's share.
  output_ = cfg_.output;
  level_ = cfg_.level;
  style_ = cfg_.style;
  console_level_ = cfg_.console_level;
  flush_always_ = cfg_.flush_always;
  last_check_ = INT64_MIN;
  if ((cfg_.output & LOG_OUTPUT_FILE) == 0) return 0;
  // Directory part, made level by level; stops at the first failure.
  std::vector<std::string> dirs;
  VELM_LOG::path_to_dir_tree(cfg_.file_name, dirs);
  for (const std::string& d : dirs) {
    if (d == "." || d == ".." || VELM_LOG::is_dir_exist(d)) continue;
    // EEXIST is accepted because another process may create the directory between the test and
    // this call. After any other failure the file open below reports the error.
    if (::mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) break;
  }
  std::unique_ptr<Log_IO_FILE> io(new Log_IO_FILE);
  int rc = io->open(cfg_.file_name.c_str(), cfg_.mode);
  if (rc != 0) return rc;
  // Taken over only after a successful open, so a failed one leaves io_ null.
  io_ = std::move(io);
  if (cfg_.has_head) write_head(true);
  return 0;
}

// The tail has to be written while the file is still open. A second call finds io_ null and does
// nothing.
void Log_Impl::close() {
  std::lock_guard<std::mutex> g(mutex_);
  if (io_) {
    if (cfg_.has_head) write_tail(true);
    io_->close();
    io_.reset();
  }
}

// Each writer tests its level before touching the arguments, so a disabled statement costs no
// formatting.
#define LOG_IMPL_WRITER(fn, bit)            \
  void Log_Impl::fn(const char* fmt, ...) { \
    if (!log_enable(bit)) return;           \
    va_list ap;                             \
    va_start(ap, fmt);                      \
    log_v(bit, fmt, ap);                    \
    va_end(ap);                             \
  }
LOG_IMPL_WRITER(log_crit, LOG_LEVEL_CRIT)
LOG_IMPL_WRITER(log_error, LOG_LEVEL_ERROR)
LOG_IMPL_WRITER(log_warn, LOG_LEVEL_WARN)
LOG_IMPL_WRITER(log_info, LOG_LEVEL_INFO)
LOG_IMPL_WRITER(log_verbose, LOG_LEVEL_VERBOSE)
LOG_IMPL_WRITER(log_perf, LOG_LEVEL_PERF)
LOG_IMPL_WRITER(log_trace, LOG_LEVEL_TRACE)
#undef LOG_IMPL_WRITER

void Log_Impl::log_v(int level, const char* fmt, va_list ap) {
  if (!log_enable(level)) return;
  // Takes 20 KB of the calling thread's stack, and log_msg_i needs as much again for its line.
  // Text beyond 20479 bytes is cut.
  char msg[kMaxLine];
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  log_msg_i(nullptr, level, 0, msg);
}

// Finds the smallest bit not below the level: 5 gives bit 3 (8), hence "INF", and 256 gives bit 8,
// "SPK".
const char* Log_Impl::level_str(int level) {
  static const char* const kNames[] = {"CRT", "ERR", "WAN", "INF", "VBS",
                                       "DBG", "PRF", "TRC", "SPK"};
  if (level <= 1) return "CRT";
  if (level > 256) return "UNK";
  int bit = 0;
  while ((1 << bit) < level) ++bit;
  return kNames[bit];
}

// Uses localtime_r because several threads may format at once outside the mutex. Milliseconds are
// cut, not rounded: 7,900,000 ns prints as " 007".
std::string Log_Impl::cur_time(bool long_form) const {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tmv;
  localtime_r(&ts.tv_sec, &tmv);
  char buf[64];
  size_t n = strftime(buf, sizeof buf, long_form ? "%y/%m/%d-%H:%M:%S" : "%H:%M:%S", &tmv);
  std::snprintf(buf + n, sizeof buf - n, " %03d", (int)(ts.tv_nsec / 1000000));
  return buf;
}

void Log_Impl::check_config() {
  int64_t now = clock_();
  int64_t last = last_check_.load();
  // After a check at second 100, calls up to second 110 return here without touching the mutex;
  // one at 111 goes on.
  if (last != INT64_MIN && now - last < kCheckSeconds) return;
  // Of several threads that saw the same old time, only the one that swaps in the new time does
  // the check.
  if (!last_check_.compare_exchange_strong(last, now)) return;  // another thread checks
  std::lock_guard<std::mutex> g(mutex_);
  if (cfg_.cfg_file.empty()) return;
  time_t m = VELM_LOG::file_mtime(cfg_.cfg_file);
  if (m == cfg_.cfg_mtime) return;
  // Reading into a copy keeps the settings in force when the read fails. Only the fields assigned
  // below are taken over; the file name, size limits and text lists stay as opened, and log_msg_i
  // relies on that when it reads the lists without the lock.
  Log_Cfg copy = cfg_;
  if (copy.read_config(nullptr, nullptr) != 0) return;
  cfg_.cfg_mtime = copy.cfg_mtime;
  cfg_.output = copy.output;
  cfg_.level = copy.level;
  cfg_.style = copy.style;
  cfg_.flush_always = copy.flush_always;
  cfg_.console_level = copy.level;
  output_ = cfg_.output;
  level_ = cfg_.level;
  style_ = cfg_.style;
  flush_always_ = cfg_.flush_always;
  console_level_ = cfg_.console_level;
}

void Log_Impl::log_msg_i(const char* subj, int level, int style, const char* message) {
  // Comes first so that this very message is judged by the settings just read.
  check_config();
  if (style == 0) style = style_.load();
  if (!log_enable(level) || message == nullptr) return;
  {
    // The include and exclude lists change only at open.
    const Log_Cfg& c = cfg_;
    // An exclude match wins over any include. List entries match anywhere in the message, but a
    // subject only as a whole.
    for (const std::string& x : c.excludes) {
      if (std::strstr(message, x.c_str()) || (subj && x == subj)) return;
    }
    // An empty include list lets everything through; otherwise one match is enough.
    if (!c.includes.empty()) {
      bool hit = false;
      for (const std::string& x : c.includes) {
        if (std::strstr(message, x.c_str()) || (subj && x == subj)) hit = true;
      }
      if (!hit) return;
    }
  }
  // The extra byte holds the terminator of a line that is kMaxLine long.
  char line[kMaxLine + 1];
  int n = 0;
  auto put = [&](const char* fmt, auto... args) {
    if (n < kMaxLine) {
      int w = std::snprintf(line + n, (size_t)(kMaxLine + 1 - n), fmt, args...);
      // snprintf returns the length it wanted, not what fitted, hence the cap: with n at 20470, a
      // 100-byte message gives 20480, not 20570.
      if (w > 0) n = std::min(kMaxLine, n + w);
    }
  };
  bool prefix = false;
  if (style != LOG_STYLE_NONE) {
    // The long time wins when both time bits are set, as in the default style 255.
    if (style & LOG_STYLE_LONG_TIME) {
      put("[%s]", cur_time(true).c_str());
      prefix = true;
    } else if (style & LOG_STYLE_SHORT_TIME) {
      put("[%s]", cur_time(false).c_str());
      prefix = true;
    }
    if (style & LOG_STYLE_LEVEL) {
      put("[%s]", level_str(level));
      prefix = true;
    }
    if (style & LOG_STYLE_PROCESS) {
      put("[Px%04x]", (unsigned)getpid());
      prefix = true;
    }
    if (style & LOG_STYLE_THREAD) {
      put("[Tx%04x]", (unsigned)syscall(SYS_gettid));
      prefix = true;
    }
    if ((style & LOG_STYLE_SUBJECT) && subj != nullptr) {
      // Pads or cuts the subject to eight characters so that columns line up.
      put("[%-8.8s]", subj);
      prefix = true;
    }
    if (prefix) put(" ");
  }
  put("%s", message);
  if (style != LOG_STYLE_NONE && (style & LOG_STYLE_NEWLINE)) {
    // A message that brings its own line end does not get a second one.
    if (n == 0 || (line[n - 1] != '\n' && line[n - 1] != '\r')) {
      if (n < kMaxLine) {
        line[n++] = '\n';
        line[n] = 0;
      } else {
        // A full line gives up its last byte, so the next line still starts on its own row.
        line[kMaxLine - 1] = '\n';
      }
    }
  }
  int out = output_.load();
  if (out & LOG_OUTPUT_FILE) {
    std::lock_guard<std::mutex> g(mutex_);
    write_line_locked(line, n);
  }
  if ((out & LOG_OUTPUT_STDOUT) && (console_level_.load() & level)) std::printf("%s", line);
}

void Log_Impl::write_line_locked(const char* line, int len) {
  if (!io_ || !io_->is_open()) return;
  // Checked before writing, so the line that would pass the limit opens the next file. With a
  // limit of 20480 and 20000 bytes used, 480 more still fit and 481 rotate.
  if (cfg_.max_size >= 0 && io_->size() + len > cfg_.max_size) back_file();
  if (cfg_.xor_byte != 0) {
    std::vector<char> copy(line, line + len + 1);
    encrypt(copy.data(), len + 1);
    io_->write(copy.data(), len + 1);
  } else {
    // Wide-character output (charset 2) on this platform converts back to
    // the same multibyte text, so both are written as bytes.
    io_->write(line, len);
  }
  if (flush_always_.load()) io_->flush();
}

void Log_Impl::flush() {
  std::lock_guard<std::mutex> g(mutex_);
  if (io_) io_->flush();
}

// Skips level, text filter and prefix, and never starts a rotation.
int Log_Impl::write(const void* data, int n) {
  std::lock_guard<std::mutex> g(mutex_);
  if (!io_ || !io_->is_open()) return -1;
  if (cfg_.xor_byte != 0 && n > 0) {
    std::vector<char> copy((const char*)data, (const char*)data + n);
    encrypt(copy.data(), n);
    return io_->write(copy.data(), n);
  }
  return io_->write(data, n);
}

void Log_Impl::write_bound(char ch) {
  std::lock_guard<std::mutex> g(mutex_);
  if (!io_ || !io_->is_open()) return;
  std::string s(80, ch);
  s += '\n';
  io_->write(s.c_str());
  io_->flush();
}

// Eight hex digits and the terminator need 9 bytes; a smaller buffer is returned untouched. 255
// becomes "ff" after six spaces.
char* Log_Impl::subject(int n, char* buf, int len) const {
  if (buf != nullptr && len > 8) std::snprintf(buf, (size_t)len, "%8x", (unsigned)n);
  return buf;
}

// XOR undoes itself, so a second pass with the same byte restores the data.
int Log_Impl::encrypt(void* buffer, int n) const {
  if (cfg_.xor_byte != 0) {
    unsigned char k = (unsigned char)(cfg_.xor_byte & 0xFF);
    unsigned char* p = (unsigned char*)buffer;
    for (int i = 0; i < n; ++i) p[i] ^= k;
  }
  return n;
}

// Bit n of the filter decides: 5 (binary 101) passes 0 and 2 but not 1, and the default -1 passes
// all. Numbers outside 0 to 31 are not filtered.
bool Log_Impl::sub_output(int n) const {
  if (n > 31 || n < 0) return true;
  return ((uint32_t)cfg_.filter >> n) & 1u;
}

// The caller holds mutex_. Writes straight to io_, because going through write_line_locked could
// start a rotation inside back_file.
void Log_Impl::write_head(bool created) {
  if (!io_ || cfg_.style == LOG_STYLE_NONE) return;
  char buf[2048];
  int pid = (int)getpid();
  std::snprintf(buf, sizeof buf,
                "%s\tVelmora log file\n\tSubject :    %s\n\t%s-Time :    %s\n\tApplication: %s %s\n"
                "\tModule:      %s %s\n\tPID: %d (0x%04x) Version: %s\n%s",
                kRule, cfg_.title.c_str(), created ? "Created" : "Continued",
                cur_time(true).c_str(), "", " ", "", " ", pid, (unsigned)pid, "", kRule);
  io_->write(buf);
  io_->flush();
}

// Same locking rule as write_head. "End" marks a closed log, "Continue" one that goes on in the
// next file.
void Log_Impl::write_tail(bool end) {
  if (!io_ || cfg_.style == LOG_STYLE_NONE) return;
  char buf[1024];
  int pid = (int)getpid();
  std::snprintf(buf, sizeof buf, "%s\t%s %s-Time: %s\n\tPID: %d (0x%04x)\n%s", kRule,
                cfg_.title.c_str(), end ? "End" : "Continue", cur_time(true).c_str(), pid,
                (unsigned)pid, kRule);
  io_->write(buf);
  io_->flush();
}

// The caller holds mutex_ and has checked io_. For "../log/velm.log" the directory is "../log/"
// and the stem "velm", so the copy lies beside the live file as "velm_<time>.log".
void Log_Impl::back_file() {
  const std::string& name = cfg_.file_name;
  const std::string dir = VELM_LOG::pathname_to_path(name);
  std::string leaf = name.substr(dir.size());
  size_t dot = leaf.find_last_of('.');
  const std::string stem = dot == std::string::npos ? leaf : leaf.substr(0, dot);
  std::string backup;
  if (cfg_.overwrite) {
    backup = name;
  } else {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tmv;
    localtime_r(&ts.tv_sec, &tmv);
    char when[32];
    strftime(when, sizeof when, "%Y-%m-%d_%H-%M-%S", &tmv);
    backup = dir + stem + "_" + when + ".log";
    // Two rotations within one second must not overwrite the first copy.
    struct stat st;
    // Tries the plain name first, then "_001", "_002" and so on up to "_999".
    for (int k = 1; k < 1000 && ::lstat(backup.c_str(), &st) == 0; ++k) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "_%03d", k);
      backup = dir + stem + "_" + when + suffix + ".log";
    }
  }
  if (cfg_.max_count > 0) {
    std::vector<std::string> files;
    // The underscore in the pattern keeps the live "velm.log" out of the list.
    VELM_LOG::find_files(dir.empty() ? "./" : dir, (stem + "_*.log").c_str(), files);
    // The time in the name runs from year down to second, so sorting by name puts older copies
    // first.
    std::sort(files.begin(), files.end());
    if ((int64_t)files.size() >= cfg_.max_count) {
      std::remove(files.size() > 1 ? files[1].c_str() : files[0].c_str());
    }
  }
  // The order matters: the tail closes the old file's text before backup() is called, and the
  // "Continued" head follows it.
  if (cfg_.has_head) write_tail(false);
  io_->backup(backup.c_str());
  if (cfg_.has_head) write_head(false);
}

std::atomic<Log_Impl*> Log_Singleton::instance_{nullptr};
int Log_Singleton::ref_count_ = 0;

int Log_Singleton::open(const Log_Cfg* cfg) {
  if (instance_.load() != nullptr) return -1;
  // Counted and published once opened: an open that throws leaves no log.
  std::unique_ptr<Log_Impl> impl(new Log_Impl);
  // A failed file open still publishes the instance, so the caller gets the error code, yet a
  // further open returns -1 until close() is called.
  int rc = impl->open(cfg);
  ++ref_count_;
  instance_.store(impl.release(), std::memory_order_release);
  return rc;
}

void Log_Singleton::close() {
  Log_Impl* impl = instance_.load();
  if (impl == nullptr) return;
  if (ref_count_ == 1) impl->close();
  --ref_count_;
  if (ref_count_ < 1) {
    // Null is published before the delete, so later lookups find no logger instead of a freed one.
    instance_.store(nullptr, std::memory_order_release);
    delete impl;
    ref_count_ = 0;
  }
}

// Copies the name, cut to 59 characters, so the caller's string need not outlive the timer.
Log_Perf_Helper::Log_Perf_Helper(const char* name) : start_ns_(steady_ns()) {
  std::snprintf(name_, sizeof name_, "%s", name ? name : "");
}

// The level is tested at the end of the scope, so switching it on meanwhile is enough. 1,500,000
// ns prints as 1.500.
Log_Perf_Helper::~Log_Perf_Helper() {
  Log_Impl* log = Log_Singleton::instance();
  if (log == nullptr || !log->log_enable(LOG_LEVEL_PERF)) return;
  double ms = (double)(steady_ns() - start_ns_) / 1e6;
  log->log_perf("%s %s %.03f msec.", name_, "", ms);
}

// Keeps the pointer without copying, so the name must outlive the tracer, as a string literal
// does.
Log_Func_Tracer::Log_Func_Tracer(const char* name) : name_(name ? name : "") {
  Log_Impl* log = Log_Singleton::instance();
  if (log != nullptr && log->log_enable(LOG_LEVEL_TRACE)) log->log_trace("%s | enter.", name_);
}

// Looks the logger up again, since it may have been opened or closed within the scope; one of the
// two lines can therefore appear alone.
Log_Func_Tracer::~Log_Func_Tracer() {
  Log_Impl* log = Log_Singleton::instance();
  if (log != nullptr && log->log_enable(LOG_LEVEL_TRACE)) log->log_trace("%s | leave.", name_);
}
