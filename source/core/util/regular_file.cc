/*
 * Opens or accepts a path only when it names a regular file, so that a pipe, device or directory
 * is refused instead of being read.
 */
#include "util/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "log/logging.h"

namespace sp {

int open_regular(const char* path, int flags, mode_t mode) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // O_NONBLOCK keeps the open from hanging on a pipe that has no writer.
  const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return -1;
  struct stat st;
  // The test is made on the open descriptor, so the path cannot change in between. O_NONBLOCK is
  // then taken off unless the caller asked for it.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ((flags & O_NONBLOCK) == 0 &&
       ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
    ::close(fd);
    // Set after close, which may change errno; fopen_regular tests for this value.
    errno = EINVAL;
    return -1;
  }
  return fd;
}

std::FILE* fopen_regular(const char* path) {
  const int fd = open_regular(path, O_RDONLY);
  if (fd < 0) {
    if (errno == EINVAL && path != nullptr)
      LOG(WARNING) << "fopen_regular | not a regular file, read as missing: " << path;
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    // The caller reads the errno of fdopen (ENOMEM), not that of the close.
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return f;
}

bool is_regular_file(const char* path) {
  struct stat st;
  if (path == nullptr || ::stat(path, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  LOG(WARNING) << "is_regular_file | not a regular file, read as missing: " << path;
  return false;
}

}  // namespace sp
