/*
 * Reads configuration files whole, within a size limit, and lets living scopes stand in for files
 * on disk. A config_file_scope registers a path with a text, or with none for a missing file, in a
 * mutex-guarded list until it is destroyed. config_file_present searches that list first, while
 * read_config_file goes straight to disk, so a caller that wants held texts must ask
 * held_config_file before it.
 */
#include "util/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <vector>

#include "log/logging.h"
#include "util/regular_file.h"

namespace sp {

struct config_file_scope::held_file {
  std::string path;
  std::shared_ptr<const std::string> text;  // null: read as missing
};

namespace {

std::mutex& held_lock() {
  static std::mutex mu;
  return mu;
}

// The files living scopes hold, the newest last.
std::vector<std::shared_ptr<const config_file_scope::held_file>>& held() {
  static std::vector<std::shared_ptr<const config_file_scope::held_file>> files;
  return files;
}

// Closes a descriptor on every way out, keeping the errno of the failure.
struct fd_closer {
  int fd;
  ~fd_closer() {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
};

}  // namespace

// A missing file and one that is not regular both give kMissing with ENOENT; other failures give
// kFailed. text holds content only on kRead.
config_read read_config_file(const char* path, std::string* text, int* err) {
  text->clear();
  *err = 0;
  if (path == nullptr) {
    *err = ENOENT;
    return config_read::kMissing;
  }
  // Opened without blocking, so that a FIFO in the file's place is never
  // waited on: its kind is checked on the descriptor.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *err = errno;
    return *err == ENOENT ? config_read::kMissing : config_read::kFailed;
  }
  fd_closer closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *err = errno;
    return config_read::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    LOG(WARNING) << "fopen_regular | not a regular file, read as missing: " << path;
    *err = ENOENT;
    return config_read::kMissing;
  }
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > kMaxConfigFileBytes) {
    *err = EFBIG;
    return config_read::kFailed;
  }
  text->reserve(static_cast<size_t>(st.st_size));
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any data came, so it is tried again.
      if (errno == EINTR) continue;
      *err = errno;
      text->clear();
      return config_read::kFailed;
    }
    if (n == 0) break;
    // The file may have grown since it was measured.
    if (text->size() + static_cast<size_t>(n) > kMaxConfigFileBytes) {
      *err = EFBIG;
      text->clear();
      return config_read::kFailed;
    }
    text->append(buf, static_cast<size_t>(n));
  }
  return config_read::kRead;
}

config_file_scope::config_file_scope(const char* path, const std::string* text) {
  std::shared_ptr<held_file> file = std::make_shared<held_file>();
  file->path = path != nullptr ? path : "";
  // Copied, so the caller's string may change or go away while the scope lives.
  if (text != nullptr) file->text = std::make_shared<const std::string>(*text);
  mine_ = file;
  std::lock_guard<std::mutex> hold(held_lock());
  held().push_back(mine_);
}

config_file_scope::~config_file_scope() {
  std::lock_guard<std::mutex> hold(held_lock());
  auto& files = held();
  // Scopes need not end in reverse order of creation: the entry is found by pointer, so another
  // scope's entry for the same path stays.
  for (size_t i = files.size(); i-- > 0;) {
    if (files[i] == mine_) {
      files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
}

bool held_config_file(const char* path, std::shared_ptr<const std::string>* text) {
  if (path == nullptr) return false;
  std::lock_guard<std::mutex> hold(held_lock());
  const auto& files = held();
  // Newest first, so a later scope hides an earlier one for the same path. Paths are compared as
  // text: a.cfg and ./a.cfg differ.
  for (size_t i = files.size(); i-- > 0;) {
    if (files[i]->path == path) {
      *text = files[i]->text;
      return true;
    }
  }
  return false;
}

bool config_file_present(const char* path) {
  std::shared_ptr<const std::string> text;
  // A held path is decided here without touching the disk, even when its text is null.
  if (held_config_file(path, &text)) return text != nullptr;
  std::FILE* f = fopen_regular(path);
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

}  // namespace sp
