// Opening the files the engine reads and writes by name (configuration files,
// resource files, the log file) only when they are regular files. The kind is
// checked on the opened descriptor, which is opened without blocking, so a
// FIFO, device or directory in a file's place is never waited on or read: it
// is taken for a missing file.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>

namespace sp {

// open(2) of `path` with `flags` and `mode`; -1 when it does not open or is
// not a regular file (errno then ENOENT or the like from open, or EINVAL for
// another kind of file). O_NONBLOCK is held only while the kind is checked;
// the descriptor returned blocks as usual. O_CLOEXEC and O_NOCTTY are added.
int open_regular(const char* path, int flags, mode_t mode = 0);

// A stream reading the regular file at `path` (as fopen with "rb"); null when
// it does not open, and then, for a file of another kind, one WARNING naming
// the path.
std::FILE* fopen_regular(const char* path);

// Closes a stream it owns on every way out, an exception included:
//   sp::unique_file f(sp::fopen_regular(path));
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using unique_file = std::unique_ptr<std::FILE, FileCloser>;

// Whether `path` names a regular file now (stat(2), which never blocks), for
// readers that open by name themselves; a file of another kind gets the
// WARNING of fopen_regular.
bool is_regular_file(const char* path);

}  // namespace sp
