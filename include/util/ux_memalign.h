// Aligned raw buffers for the neural network and the voice activity models.
// The byte just before the returned buffer holds its distance (1 up to the
// alignment) from the start of the underlying malloc block; uxMemalignFree
// uses it to free the block.
#pragma once

#include <cstdint>

// Alignments above this are refused: the distance must fit one byte.
const int32_t kUxMemalignMax = 128;

// `size` bytes aligned to `alignment`, a power of two from 1 to kUxMemalignMax;
// null for any other alignment and when the allocation fails.
void* uxMemalign(uint64_t size, int32_t alignment);
// Frees a buffer from uxMemalign; null is ignored.
void uxMemalignFree(void* p);
