// The log file of the voice activity module's logger: a stdio stream opened
// in append mode, with size queries and the move aside that rotation uses.
// Without an open stream every operation does nothing and returns 0.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class Log_IO_FILE {
 public:
  Log_IO_FILE() = default;
  ~Log_IO_FILE() { close(); }
  Log_IO_FILE(const Log_IO_FILE&) = delete;
  Log_IO_FILE& operator=(const Log_IO_FILE&) = delete;

  // Opens (creating with permissions 0664) in append mode, wrapped in a stream
  // of the mode (0 "a+t", 1 "a+b", 2 "wt", 3 "wb"); the write modes do not
  // empty an existing file. Mode 0 ends a non-empty file with a newline
  // first when it lacks one. 0, or errno.
  int open(const char* name, int mode);
  void close();
  bool is_open() const { return file_ != nullptr; }
  int write(const char* text);
  int write(const void* data, int n);
  int flush();
  int64_t size() const;
  // Empties the file when `name` is its own name (ignoring case); otherwise
  // closes it, renames it to `name` and opens the original name again (mode 0).
  int backup(const char* name);
  const std::string& name() const { return name_; }

 private:
  FILE* file_ = nullptr;
  std::string name_;
};
