/*
 * Allocates aligned memory and stores the shift from malloc's block in the byte before the
 * returned pointer, where uxMemalignFree reads it; the two must be used as a pair.
 */
#include "util/ux_memalign.h"

#include <cstdlib>

void* uxMemalign(uint64_t size, int32_t alignment) {
  int32_t a = alignment;
  if (a <= 0 || a > kUxMemalignMax) return nullptr;
  while (a % 2 == 0) a /= 2;
  if (a != 1) return nullptr;
  if (size > UINT64_MAX - static_cast<uint64_t>(alignment)) return nullptr;
  unsigned char* block = static_cast<unsigned char*>(std::malloc(size + alignment));
  if (block == nullptr) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(block);
  // Never 0, so p[-1] is inside the block: with alignment 16, a remainder of 0 gives 16.
  uintptr_t distance = alignment - (start % static_cast<uintptr_t>(alignment));  // 1..alignment
  unsigned char* p = block + distance;
  p[-1] = static_cast<unsigned char>(distance);
  return p;
}

void uxMemalignFree(void* p) {
  if (p == nullptr) return;
  unsigned char* q = static_cast<unsigned char*>(p);
  std::free(q - q[-1]);
}
