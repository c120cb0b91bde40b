// Opens of the engine's settings files that fail, for tests that show a
// settings file that is there but cannot be read is never taken for a
// missing one. It replaces open, open64 and fdopen for the program: include
// it in exactly one source file of a program.
//
// Each open of a path that ends in "/oxa.cfg" or "/Kestrum.cfg", and each
// fdopen of a descriptor open on such a file, is one event of
// failing_open::count(); with failing_open::countdown() at N the N-th event
// from then on fails (0 the next one; -1 none): an open with
// failing_open::open_errno() (EMFILE unless set), an fdopen with ENOMEM.
// Every other open and fdopen is the C library's. The countdown is shared by
// every thread.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace failing_open {

inline std::atomic<long>& countdown() {
  static std::atomic<long> n{-1};
  return n;
}
// Events so far (failed ones included).
inline std::atomic<long>& count() {
  static std::atomic<long> n{0};
  return n;
}
inline std::atomic<int>& open_errno() {
  static std::atomic<int> e{EMFILE};
  return e;
}
inline void disarm() { countdown() = -1; }

// Whether `path` names a settings file of the engine.
inline bool watched(const char* path) {
  if (path == nullptr) return false;
  const size_t n = std::strlen(path);
  for (const char* name : {"/oxa.cfg", "/Kestrum.cfg"}) {
    const size_t k = std::strlen(name);
    if (n >= k && std::strcmp(path + n - k, name) == 0) return true;
  }
  return false;
}

// Whether this event is the one to fail; disarms the countdown at it.
inline bool fail_now() {
  count().fetch_add(1, std::memory_order_relaxed);
  long c = countdown().load();
  while (c >= 0) {
    if (countdown().compare_exchange_weak(c, c - 1)) return c == 0;
  }
  return false;
}

inline int open_file(const char* path, int flags, mode_t mode) {
  if (watched(path) && fail_now()) {
    errno = open_errno().load();
    return -1;
  }
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

using fdopen_fn = FILE* (*)(int, const char*);
// The C library's fdopen, looked up before main (the lookup may allocate).
inline fdopen_fn real_fdopen() {
  static const fdopen_fn fn = reinterpret_cast<fdopen_fn>(dlsym(RTLD_NEXT, "fdopen"));
  return fn;
}
[[maybe_unused]] static const fdopen_fn kResolved = real_fdopen();

}  // namespace failing_open

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  return failing_open::open_file(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  return failing_open::open_file(path, flags, mode);
}

extern "C" FILE* fdopen(int fd, const char* mode) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n > 0) {
    target[n] = '\0';
    if (failing_open::watched(target) && failing_open::fail_now()) {
      errno = ENOMEM;
      return nullptr;
    }
  }
  return failing_open::real_fdopen()(fd, mode);
}
