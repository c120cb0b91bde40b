// The log file of one severity: creates it with its directories, writes the
// header of a new file, appends lines, flushes by policy, and rotates it by
// size (or after a fork) to <stem>-YYYYMMDD-HHMMSS-PID.log, keeping the
// newest wlog_param_log_count rotated files. The file is opened without
// following a link, only when it is a regular file, and made 0600; the
// pruning removes only regular files of the rotated names. Owned by
// LogDestination.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <list>
#include <string>

#include "log/log_mutex.h"

namespace base {

// The file object's interface.
class Logger {
 public:
  virtual ~Logger() {}
  virtual void Write(bool flush_now, time_t timestamp, const char* text, int length) = 0;
  virtual void Flush() = 0;
  virtual uint64_t LogSize() = 0;
};

}  // namespace base

class LogFileObject : public base::Logger {
 public:
  explicit LogFileObject(int severity);
  ~LogFileObject() override;

  // Appends one line. Only the object whose severity equals the logger's
  // level writes; one without a base name does nothing at all.
  void Write(bool flush_now, time_t timestamp, const char* text, int length) override;
  void Flush() override;
  // Bytes written into the open file since it was opened, header included.
  uint64_t LogSize() override;

  // Selects the file path; a different path closes the open file.
  void SetBasename(const char* basename);
  // Creates the missing directories of the base name and opens the file
  // (a regular file, not through a link; created 0600).
  bool CreateLogfile();

  // Collects into `found` the paths of entries of `directory` whose names
  // match `pattern` ('?' one character, '*' any run), descending into
  // matching directories. Returns 0, the error number when the directory
  // cannot be opened, or -1 when an entry's status cannot be read.
  static int find_files_new(const char* directory, const char* pattern,
                            std::list<std::string>& found, bool unused = false);
  // The name matching of find_files_new.
  static bool WildcardMatch(const char* pattern, const char* name);

 private:
  LogFileObject(const LogFileObject&) = delete;
  LogFileObject& operator=(const LogFileObject&) = delete;
  void FlushUnlocked();
  void Rotate(time_t timestamp, bool forked);
  void WriteHeader(time_t timestamp);

  Mutex lock_;
  bool base_filename_selected_;
  std::string base_filename_;
  FILE* file_;
  int severity_;
  uint64_t bytes_since_flush_;
  uint64_t file_length_;
  unsigned int rollover_attempt_;
  int64_t next_flush_time_;   // microseconds since the epoch
  int64_t next_create_time_;  // a file not made is tried again from then on
};
