// One severity's log file: creation, header, writing, flushing, rotation and
// pruning of rotated files.
#include "log/log_file_object.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif

#include "log/glog_cfg.h"
#include "log/log_destination.h"
#include "log/logging.h"
#include "log/utilites_helper.h"
#include "util/regular_file.h"

namespace {

// Set when a write found the disk full; shared by all file objects.
std::atomic<bool> stop_writing(false);

// A closed file object tries to open its file again at this counter value.
const unsigned int kRolloverRetry = 31;
const uint64_t kFlushBytes = 1000000;

int64_t NowMicros() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

inline bool IsSep(char c) { return c == '/' || c == '\\'; }

// The path as opened: every backslash made a slash.
std::string OpenPath(const std::string& base) {
  std::string p = base;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

// Appends `name` to `dir` with one slash between them.
std::string JoinPath(const std::string& dir, const char* name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// `n` digits at `s`.
bool Digits(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// True when `name` is a rotated file of `stem`, as Rotate names them:
// stem-YYYYMMDD-HHMMSS-PID.log.
bool IsRotatedName(const std::string& stem, const char* name) {
  const size_t len = std::strlen(name);
  const size_t fixed = stem.size() + 1 + 8 + 1 + 6 + 1;  // up to the process id
  if (len < fixed + 1 + 4 || std::strncmp(name, stem.c_str(), stem.size()) != 0) return false;
  const char* p = name + stem.size();
  if (p[0] != '-' || !Digits(p + 1, 8) || p[9] != '-' || !Digits(p + 10, 6) || p[16] != '-')
    return false;
  const size_t pidLen = len - fixed - 4;
  return pidLen <= 10 && Digits(name + fixed, pidLen) && std::strcmp(name + len - 4, ".log") == 0;
}

// Keeps the newest `keep` rotated files of `stem` in `dir` and removes the
// others: regular files of the rotated names only, never a link, a directory
// or a file of any other name.
void PruneRotated(const std::string& dir, const std::string& stem, int keep) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> rotated;
  while (struct dirent* e = readdir(d)) {
    if (!IsRotatedName(stem, e->d_name)) continue;
    const std::string path = OpenPath(JoinPath(dir, e->d_name));
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) rotated.push_back(path);
  }
  closedir(d);
  // The names sort by time of rotation.
  std::sort(rotated.begin(), rotated.end());
  const size_t kept = static_cast<size_t>(std::max(keep, 0));
  for (size_t i = 0; i + kept < rotated.size(); ++i) std::remove(rotated[i].c_str());
}

}  // namespace

LogFileObject::LogFileObject(int severity)
    : base_filename_selected_(false),
      file_(nullptr),
      severity_(severity),
      bytes_since_flush_(0),
      file_length_(0),
      rollover_attempt_(kRolloverRetry),
      next_flush_time_(0),
      next_create_time_(0) {}

LogFileObject::~LogFileObject() {
  MutexLock l(&lock_);
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

void LogFileObject::SetBasename(const char* basename) {
  MutexLock l(&lock_);
  base_filename_selected_ = true;
  if (base_filename_ != basename) {
    if (file_ != nullptr) {
      std::fclose(file_);
      file_ = nullptr;
      rollover_attempt_ = kRolloverRetry;
    }
    base_filename_ = basename;
  }
}

void LogFileObject::Flush() {
  MutexLock l(&lock_);
  FlushUnlocked();
}

void LogFileObject::FlushUnlocked() {
  if (file_ != nullptr) std::fflush(file_);
  bytes_since_flush_ = 0;
  next_flush_time_ = NowMicros() + static_cast<int64_t>(GlogCfg::get_inst().logbufsecs) * 1000000;
}

uint64_t LogFileObject::LogSize() {
  MutexLock l(&lock_);
  return file_length_;
}

bool LogFileObject::CreateLogfile() {
  const std::string path = OpenPath(base_filename_);
  size_t last = base_filename_.find_last_of("/\\");
  if (last != std::string::npos) {
    const std::string dir = base_filename_.substr(0, last);
    struct stat st;
    if (!(stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
      size_t start = 0;
      if (dir.size() > 2) {
        if (dir[0] == '/') {
          start = 1;
        } else if (dir[0] == '\\' && dir[1] == '\\') {
          start = 2;
        } else if (dir[1] == ':') {
          start = 3;
        }
      }
      for (size_t i = start; i <= dir.size(); ++i) {
        if (i < dir.size() && !IsSep(dir[i])) continue;
        if (i == 0) continue;
        std::string prefix = OpenPath(dir.substr(0, i));
        struct stat ps;
        if (stat(prefix.c_str(), &ps) != 0) {
          if (mkdir(prefix.c_str(), 0755) != 0) {
            std::printf("log can't create dir:%s\n", dir.c_str());
            break;
          }
        } else if (!S_ISDIR(ps.st_mode)) {
          std::printf("log can't create dir:%s\n", dir.c_str());
          break;
        }
      }
    }
  }
  // A link is not followed and only a regular file is written; a new file is
  // readable by its owner alone.
  const int fd = sp::open_regular(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  file_ = fdopen(fd, "a");
  if (file_ == nullptr) close(fd);
  return file_ != nullptr;
}

bool LogFileObject::WildcardMatch(const char* pattern, const char* name) {
  const char* p = pattern;
  const char* n = name;
  while (*p != '\0') {
    if (*p == '*') {
      ++p;
      if (*p == '\0') return true;
      size_t lit = std::strcspn(p, "*?");
      if (lit == 0) continue;
      // Move to the first place where the literal behind the star occurs;
      // there is no going back after that.
      const char* hit = nullptr;
      for (const char* s = n; *s != '\0'; ++s) {
        if (std::strncmp(s, p, lit) == 0) {
          hit = s;
          break;
        }
      }
      if (hit == nullptr) return false;
      n = hit;
      continue;
    }
    if (*n == '\0') return false;
    if (*p != '?' && *p != *n) return false;
    ++p;
    ++n;
  }
  return *n == '\0';
}

int LogFileObject::find_files_new(const char* directory, const char* pattern,
                                  std::list<std::string>& found, bool unused) {
  DIR* dir = opendir(directory);
  if (dir == nullptr) return errno;
  int rc = 0;
  const std::string base = directory;
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (!WildcardMatch(pattern, e->d_name)) continue;
    std::string path = OpenPath(JoinPath(base, e->d_name));
    struct stat st;
    // Links are not followed, so a link cannot lead the search in a circle.
    if (lstat(path.c_str(), &st) != 0) {
      rc = -1;
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      rc = find_files_new(path.c_str(), pattern, found, unused);
      if (rc != 0) break;
    } else {
      found.push_back(path);
    }
  }
  closedir(dir);
  return rc;
}

void LogFileObject::Rotate(time_t timestamp, bool forked) {
  if (file_ != nullptr) {
#if defined(__GLIBC__)
    // After a fork the buffer holds the parent's unwritten lines, which the
    // parent writes itself: drop them here instead of writing them twice.
    if (forked) __fpurge(file_);
#endif
    std::fclose(file_);
    file_ = nullptr;
  }
  struct tm t;
  localtime_r(&timestamp, &t);
  char time_text[64];
  std::snprintf(time_text, sizeof time_text, "%04d%02d%02d-%02d%02d%02d-%d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                UtilitesHelper::get_inst().pid());

  // Separators made '/', except a leading pair of backslashes.
  std::string path = base_filename_;
  size_t keep = (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') ? 2 : 0;
  for (size_t i = keep; i < path.size(); ++i) {
    if (path[i] == '\\') path[i] = '/';
  }
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = stem.rfind('.');
  if (dot != std::string::npos) stem.resize(dot);

  const std::string rotated = dir + stem + "-" + time_text + ".log";
  std::rename(OpenPath(base_filename_).c_str(), rotated.c_str());

  PruneRotated(dir, stem, GlogCfg::get_inst().log_count);

  bytes_since_flush_ = 0;
  file_length_ = 0;
  rollover_attempt_ = kRolloverRetry;
}

void LogFileObject::WriteHeader(time_t timestamp) {
  struct tm t;
  localtime_r(&timestamp, &t);
  const std::string rule(60, '=');
  char created[64];
  std::snprintf(created, sizeof created, "%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string header = rule + "\n" + "Log file created at: " + created + "\n" +
                       "Running on machine: " + LogDestination::get_inst().hostname() + "\n" +
                       "Log line format: [IWEF]mmdd hh:mm:ss.mmm threadid: msg\n" + rule + "\n";
  std::fwrite(header.data(), 1, header.size(), file_);
  file_length_ += header.size();
  bytes_since_flush_ += header.size();
}

void LogFileObject::Write(bool flush_now, time_t timestamp, const char* text, int length) {
  MutexLock l(&lock_);
  if (base_filename_.empty()) return;

  const GlogCfg& cfg = GlogCfg::get_inst();
  const uint64_t limit_mib = cfg.max_log_size > 0 ? static_cast<uint64_t>(cfg.max_log_size) : 1;
  UtilitesHelper& helper = UtilitesHelper::get_inst();
  const int pid = UtilitesHelper::CurrentPid();
  const bool forked = pid != helper.pid();
  if ((file_length_ >> 20) >= limit_mib || forked) {
    if (forked) helper.set_pid(pid);
    Rotate(timestamp, forked);
  }

  const int level = GlobalLogController::get_inst().level();
  if (file_ == nullptr) {
    // A file that could not be made (a full disk, a folder in the way) is
    // tried again at every 32nd line, and at the first line once the flush
    // interval has passed: a quiet log resumes soon after the disk does.
    const int64_t now = NowMicros();
    if (rollover_attempt_ != kRolloverRetry && now < next_create_time_) {
      ++rollover_attempt_;
      return;
    }
    rollover_attempt_ = 0;
    next_create_time_ = now + static_cast<int64_t>(cfg.logbufsecs) * 1000000;
    if (!CreateLogfile()) return;
    if (severity_ == level) WriteHeader(timestamp);
  }

  const int64_t now = NowMicros();
  if (stop_writing.load(std::memory_order_relaxed)) {
    if (now >= next_flush_time_) stop_writing.store(false, std::memory_order_relaxed);
    return;
  }

  if (severity_ == level && length > 0) {
    errno = 0;
    std::fwrite(text, 1, static_cast<size_t>(length), file_);
    if (cfg.stop_logging_if_full_disk && errno == ENOSPC) {
      stop_writing.store(true, std::memory_order_relaxed);
      return;
    }
    file_length_ += static_cast<uint64_t>(length);
    bytes_since_flush_ += static_cast<uint64_t>(length);
  }

  if (flush_now || bytes_since_flush_ >= kFlushBytes || now >= next_flush_time_) FlushUnlocked();
}
