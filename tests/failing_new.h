// A global operator new that fails one chosen allocation, for tests that show
// every allocation failure of a call is handled. It replaces the program's
// operator new and delete: include it in exactly one source file of a program
// and set failing_new::countdown() to the allocation that fails (0 the next
// one; -1 none).
#pragma once

#include <cstdlib>
#include <new>

namespace failing_new {
inline long& countdown() {
  static long n = -1;
  return n;
}
}  // namespace failing_new

// The replacements pair new with free by design.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
  long& c = failing_new::countdown();
  if (c >= 0 && c-- == 0) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
