// Helpers of the logger tests: running a body in a child process (the logger
// keeps process-wide state that each case wants fresh), temporary folders and
// small file utilities.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace logtest {

// Runs `body` in a forked child and expects it to finish without a failed
// check. The test process itself never logs, so every child starts with the
// logger untouched: not initialised, level 2, flags not yet frozen.
inline void InChild(const std::function<void()>& body) {
  EXPECT_EXIT(
      {
        ::testing::TestPartResultArray results;
        int failed = 0;
        {
          ::testing::ScopedFakeTestPartResultReporter reporter(
              ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
          unsetenv("TERM");  // plain standard error unless a case asks for colour
          body();
        }
        std::fflush(nullptr);
        // Failures go to standard error, which the parent shows.
        for (int i = 0; i < results.size(); ++i) {
          const ::testing::TestPartResult& r = results.GetTestPartResult(i);
          if (!r.failed()) continue;
          ++failed;
          std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(),
                       r.message());
        }
        std::fflush(nullptr);
        std::exit(failed ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Redirects file descriptor `fd` (1 or 2) into a temporary file until Get(),
// or with `terminal` into a pseudo-terminal that passes the bytes through
// unchanged, so that the writer sees a terminal. Death-test children cannot
// use gtest's own capturing, so this does it.
class Capture {
 public:
  explicit Capture(int fd, bool terminal = false) : fd_(fd), terminal_(terminal) {
    std::fflush(nullptr);
    saved_ = dup(fd_);
    int target;
    if (terminal_) {
      tmp_ = posix_openpt(O_RDWR | O_NOCTTY);
      grantpt(tmp_);
      unlockpt(tmp_);
      target = open(ptsname(tmp_), O_RDWR | O_NOCTTY);
      termios t;
      tcgetattr(target, &t);
      cfmakeraw(&t);
      tcsetattr(target, TCSANOW, &t);
    } else {
      char tmpl[] = "/tmp/oxa_log_capture_XXXXXX";
      tmp_ = mkstemp(tmpl);
      unlink(tmpl);
      target = tmp_;
    }
    dup2(target, fd_);
    if (target != tmp_) close(target);
  }
  ~Capture() {
    if (saved_ >= 0) Get();
  }
  // With the terminal's last descriptor closed, reading ends once the written
  // bytes are drained.
  std::string Get() {
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
    std::string out;
    if (!terminal_) lseek(tmp_, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(tmp_, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(tmp_);
    return out;
  }

 private:
  int fd_;
  bool terminal_;
  int saved_;
  int tmp_;
};

// Keeps an aborting death-test child from leaving a core file behind.
inline void NoCoreDump() {
  struct rlimit rl = {0, 0};
  setrlimit(RLIMIT_CORE, &rl);
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/oxa_log_test_XXXXXX";
    const char* p = mkdtemp(tmpl);
    path_ = p != nullptr ? p : "/tmp";
  }
  ~TempDir() {
    nftw(
        path_.c_str(),
        [](const char* f, const struct stat*, int, struct FTW*) { return std::remove(f); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Names in `dir`, sorted, without "." and "..".
inline std::set<std::string> ListDir(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
  }
  return names;
}

inline size_t CountOf(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

}  // namespace logtest
