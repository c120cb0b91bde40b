// 32-byte aligned model blocks.
#include "mlp_aligned_block.h"

#include <cstdlib>
#include <cstring>

char* mlp_aligned_alloc(uint64_t bytes) {
  if (bytes == 0) bytes = 32;
  if (bytes > (uint64_t(1) << 40)) return nullptr;
  void* p = nullptr;
  if (posix_memalign(&p, 32, size_t(bytes)) != 0) return nullptr;
  std::memset(p, 0, size_t(bytes));
  return static_cast<char*>(p);
}

void mlp_aligned_free(void* block) { std::free(block); }
