// A global operator new that fails one chosen allocation, for tests that show
// every allocation failure of a call is handled. It replaces the program's
// operator new and delete: include it in exactly one source file of a program
// and set failing_new::countdown() to the allocation that fails (0 the next
// one; -1 none). failing_new::run() allocations in a row fail from there (1
// unless set; failing_new::kEvery for every one after it until disarm()).
// The countdown and the count of allocations are shared by every thread:
// with several threads allocating, the failing one is the N-th
// of the program, whichever thread makes it. The non-throwing forms (the
// standard library's temporary buffers) count and fail alike, with null.
//
// With FAILING_NEW_MALLOC defined before it is included, the C allocation
// functions (malloc, calloc, realloc and the aligned ones) count and fail
// alike, with null and ENOMEM, in a program built without a sanitizer or
// with AddressSanitizer (the other sanitizers own those functions; there
// only operator new fails): failing_new::fails_malloc() says which. They
// hand the rest to the C library's own allocator, or to AddressSanitizer's
// (its interceptors under their own names; free stays its own).
#pragma once

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define FAILING_NEW_SANITIZED 1
#elif __has_feature(address_sanitizer)
#define FAILING_NEW_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define FAILING_NEW_SANITIZED 1
#elif defined(__SANITIZE_ADDRESS__) && !defined(FAILING_NEW_ASAN)
#define FAILING_NEW_ASAN 1
#endif
#if defined(FAILING_NEW_MALLOC) && !defined(FAILING_NEW_SANITIZED) && defined(__GLIBC__)
#define FAILING_NEW_REPLACES_MALLOC 1
#ifdef FAILING_NEW_ASAN
// AddressSanitizer's allocator under the names of its interceptors.
#define FAILING_NEW_C_ALLOC(name) __interceptor_##name
#else
// The C library's allocator under its own names.
#define FAILING_NEW_C_ALLOC(name) __libc_##name
#endif
extern "C" {
void* FAILING_NEW_C_ALLOC(malloc)(std::size_t);
void* FAILING_NEW_C_ALLOC(calloc)(std::size_t, std::size_t);
void* FAILING_NEW_C_ALLOC(realloc)(void*, std::size_t);
#ifdef FAILING_NEW_ASAN
int __interceptor_posix_memalign(void**, std::size_t, std::size_t);
void* __interceptor_aligned_alloc(std::size_t, std::size_t);
void* __interceptor_memalign(std::size_t, std::size_t);
#else
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
#endif
}
#endif

namespace failing_new {
inline std::atomic<long>& countdown() {
  static std::atomic<long> n{-1};
  return n;
}
// Allocations asked for so far (failed ones included).
inline std::atomic<long>& count() {
  static std::atomic<long> n{0};
  return n;
}
// How many allocations in a row fail once the countdown reaches its one.
inline std::atomic<long>& run() {
  static std::atomic<long> n{1};
  return n;
}
const long kEvery = std::numeric_limits<long>::max();
// Failures of the current run still to come.
inline std::atomic<long>& run_left() {
  static std::atomic<long> n{0};
  return n;
}
// Whether this allocation is one to fail; disarms the countdown at the first.
inline bool fail_now() {
  count().fetch_add(1, std::memory_order_relaxed);
  long left = run_left().load();
  while (left > 0) {
    if (run_left().compare_exchange_weak(left, left - 1)) return true;
  }
  long c = countdown().load();
  while (c >= 0) {
    if (countdown().compare_exchange_weak(c, c - 1)) {
      if (c != 0) return false;
      run_left() = run().load() - 1;
      return true;
    }
  }
  return false;
}
// No further failure: the countdown and any run in progress end.
inline void disarm() {
  countdown() = -1;
  run_left() = 0;
}
// Whether the C allocation functions fail too.
constexpr bool fails_malloc() {
#ifdef FAILING_NEW_REPLACES_MALLOC
  return true;
#else
  return false;
#endif
}
// The allocator operator new takes its memory from.
inline void* raw_malloc(std::size_t n) {
#ifdef FAILING_NEW_REPLACES_MALLOC
  return FAILING_NEW_C_ALLOC(malloc)(n);
#else
  return std::malloc(n);
#endif
}
}  // namespace failing_new

#ifdef FAILING_NEW_REPLACES_MALLOC
#ifdef FAILING_NEW_ASAN
namespace failing_new {
// Set by the program's own initialisation. Before it AddressSanitizer is
// still starting (its shadow memory is not there yet for the counters):
// the C allocation functions hand on without counting.
inline bool started = false;
[[maybe_unused]] static const bool mark_started = (started = true);
}  // namespace failing_new
#define FAILING_NEW_C_ENTRY __attribute__((no_sanitize("address")))
// AddressSanitizer's start of every new thread reads the thread's attributes
// (pthread_getattr_np), which take memory, and stops the program when they
// cannot: those requests are the sanitizer's, not the program's, and are
// never failed. The program's own calls of it are wrapped alike.
namespace failing_new {
inline thread_local int reading_thread_attributes = 0;
}  // namespace failing_new
#define FAILING_NEW_C_FAIL_NOW() \
  (failing_new::started && failing_new::reading_thread_attributes == 0 && failing_new::fail_now())
extern "C" FAILING_NEW_C_ENTRY int pthread_getattr_np(pthread_t thread, pthread_attr_t* attr) {
  using Fn = int (*)(pthread_t, pthread_attr_t*);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_getattr_np"));
  ++failing_new::reading_thread_attributes;
  const int ret = real(thread, attr);
  --failing_new::reading_thread_attributes;
  return ret;
}
#else
#define FAILING_NEW_C_ENTRY
#define FAILING_NEW_C_FAIL_NOW() failing_new::fail_now()
#endif
extern "C" {
FAILING_NEW_C_ENTRY void* malloc(std::size_t n) noexcept {
  if (FAILING_NEW_C_FAIL_NOW()) {
    errno = ENOMEM;
    return nullptr;
  }
  return FAILING_NEW_C_ALLOC(malloc)(n);
}
FAILING_NEW_C_ENTRY void* calloc(std::size_t count, std::size_t n) noexcept {
  if (FAILING_NEW_C_FAIL_NOW()) {
    errno = ENOMEM;
    return nullptr;
  }
  return FAILING_NEW_C_ALLOC(calloc)(count, n);
}
FAILING_NEW_C_ENTRY void* realloc(void* p, std::size_t n) noexcept {
  // realloc(p, 0) frees: nothing to fail.
  if ((p == nullptr || n != 0) && FAILING_NEW_C_FAIL_NOW()) {
    errno = ENOMEM;
    return nullptr;
  }
  return FAILING_NEW_C_ALLOC(realloc)(p, n);
}
#ifdef FAILING_NEW_ASAN
FAILING_NEW_C_ENTRY int posix_memalign(void** out, std::size_t align, std::size_t n) noexcept {
  if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
  if (FAILING_NEW_C_FAIL_NOW()) return ENOMEM;
  return __interceptor_posix_memalign(out, align, n);
}
FAILING_NEW_C_ENTRY void* aligned_alloc(std::size_t align, std::size_t n) noexcept {
  if (FAILING_NEW_C_FAIL_NOW()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __interceptor_aligned_alloc(align, n);
}
FAILING_NEW_C_ENTRY void* memalign(std::size_t align, std::size_t n) noexcept {
  if (FAILING_NEW_C_FAIL_NOW()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __interceptor_memalign(align, n);
}
#else
void free(void* p) noexcept { __libc_free(p); }
int posix_memalign(void** out, std::size_t align, std::size_t n) noexcept {
  if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
  if (failing_new::fail_now()) return ENOMEM;
  void* p = __libc_memalign(align, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void* aligned_alloc(std::size_t align, std::size_t n) noexcept {
  if (failing_new::fail_now()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_memalign(align, n);
}
void* memalign(std::size_t align, std::size_t n) noexcept {
  if (failing_new::fail_now()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_memalign(align, n);
}
#endif
}
#endif

// The replacements pair new with free by design.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
  if (failing_new::fail_now()) throw std::bad_alloc();
  if (void* p = failing_new::raw_malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (failing_new::fail_now()) return nullptr;
  return failing_new::raw_malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
