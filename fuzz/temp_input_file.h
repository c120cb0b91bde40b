// For fuzz targets whose reader takes a file path: the input written to a
// fresh temporary file, removed again with the holder.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class TempInputFile {
 public:
  TempInputFile(const uint8_t* data, size_t size) {
    char path[] = "/tmp/oxa_fuzz_input_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = write(fd, data + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
    path_ = path;
  }
  ~TempInputFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  TempInputFile(const TempInputFile&) = delete;
  TempInputFile& operator=(const TempInputFile&) = delete;

  // False when no file could be made.
  bool ok() const { return !path_.empty(); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};
