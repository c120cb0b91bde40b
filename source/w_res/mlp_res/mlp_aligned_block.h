// 32-byte aligned, zero-filled memory blocks that hold a model's copied
// variables. Used by the model objects of this module only.
#pragma once

#include <cstdint>

// A zero-filled block of at least `bytes` bytes, 32-byte aligned; NULL when
// the allocation fails. Free with mlp_aligned_free.
char* mlp_aligned_alloc(uint64_t bytes);
void mlp_aligned_free(void* block);
