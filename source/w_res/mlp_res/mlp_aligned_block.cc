// 32-byte aligned model blocks, allocated as the engine's aligned buffers.
#include "mlp_aligned_block.h"

#include <cstring>

#include "util/ux_memalign.h"

char* mlp_aligned_alloc(uint64_t bytes) {
  if (bytes == 0) bytes = 32;
  if (bytes > (uint64_t(1) << 40)) return nullptr;
  char* p = static_cast<char*>(uxMemalign(bytes, 32));
  if (p != nullptr) std::memset(p, 0, size_t(bytes));
  return p;
}

void mlp_aligned_free(void* block) { uxMemalignFree(block); }
