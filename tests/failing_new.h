// A global operator new that fails one chosen allocation, for tests that show
// every allocation failure of a call is handled. It replaces the program's
// operator new and delete: include it in exactly one source file of a program
// and set failing_new::countdown() to the allocation that fails (0 the next
// one; -1 none). The countdown and the count of allocations are shared by
// every thread: with several threads allocating, the failing one is the N-th
// of the program, whichever thread makes it. The non-throwing forms (the
// standard library's temporary buffers) count and fail alike, with null.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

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
// Whether this allocation is the one to fail; disarms the countdown then.
inline bool fail_now() {
  count().fetch_add(1, std::memory_order_relaxed);
  long c = countdown().load();
  while (c >= 0) {
    if (countdown().compare_exchange_weak(c, c - 1)) return c == 0;
  }
  return false;
}
}  // namespace failing_new

// The replacements pair new with free by design.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
  if (failing_new::fail_now()) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (failing_new::fail_now()) return nullptr;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
