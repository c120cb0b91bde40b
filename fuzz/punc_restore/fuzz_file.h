// An in-memory file with a path, rewritten for every fuzz input, for
// loaders that take a path.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

class FuzzFile {
 public:
  explicit FuzzFile(const char* tag) {
    fd_ = memfd_create(tag, 0);
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  // Replaces the contents; the path then reads `size` bytes at `data`.
  const char* Set(const uint8_t* data, size_t size) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, off_t(done));
      if (n <= 0) std::abort();
      done += size_t(n);
    }
    return path_.c_str();
  }

 private:
  int fd_ = -1;
  std::string path_;
};
