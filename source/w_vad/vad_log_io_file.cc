/*
 * Keeps one append-only log stream on top of a POSIX descriptor. Writes collect in the stdio
 * buffer until flush() or close(), while open() and backup() also work on the descriptor itself,
 * so buffered text has to be settled before the file is cut or moved. Opening first closes the
 * previous stream.
 */
#include "vad_log_io_file.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
const char* const kModes[] = {"a+", "a+", "w", "w"};
}

int Log_IO_FILE::open(const char* name, int mode) {
  close();
  if (mode < 0 || mode > 3) mode = 0;
  // O_APPEND makes even the "w" streams add at the end, since fdopen() does not truncate. O_RDWR
  // is needed by the pread() below.
  int fd = ::open(name, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0664);
  if (fd < 1) {
    int err = errno ? errno : EBADF;
    if (fd == 0) ::close(fd);
    return err;
  }
  file_ = ::fdopen(fd, kModes[mode]);
  if (file_ == nullptr) {
    int err = errno;
    ::close(fd);
    return err;
  }
  name_ = name;
  if (mode == 0) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      char last = 0;
      if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') write("\n");
    }
  }
  return 0;
}

void Log_IO_FILE::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

int Log_IO_FILE::write(const char* text) { return write(text, (int)std::strlen(text)); }

int Log_IO_FILE::write(const void* data, int n) {
  if (file_ == nullptr || n <= 0) return 0;
  std::fseek(file_, 0, SEEK_END);
  return (int)std::fwrite(data, 1, (size_t)n, file_);
}

int Log_IO_FILE::flush() { return file_ ? std::fflush(file_) : 0; }

int64_t Log_IO_FILE::size() const {
  if (file_ == nullptr) return 0;
  std::fseek(file_, 0, SEEK_END);
  long p = std::ftell(file_);
  return p < 0 ? 0 : p;
}

int Log_IO_FILE::backup(const char* name) {
  if (file_ == nullptr) return 0;
  if (strcasecmp(name, name_.c_str()) == 0) {
    // Without this flush, text still buffered would reach the file after it was emptied.
    std::fflush(file_);
    return ::ftruncate(::fileno(file_), 0) == 0 ? 0 : errno;
  }
  std::string own = name_;
  close();
  int rc = std::rename(own.c_str(), name) == 0 ? 0 : errno;
  // The original name is reopened even when the rename failed, so logging continues; the rename
  // error is returned first.
  int rc2 = open(own.c_str(), 0);
  return rc ? rc : rc2;
}
