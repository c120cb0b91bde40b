// The byte substitution of the neural model header: the loaders undo it on a
// copy of the header before reading it.
#pragma once

#include <cstddef>
#include <cstdint>

// out[i] = de_table[in[i]] for n bytes; `out` may equal `in`.
void mlp_unscramble_header(const uint8_t* in, uint8_t* out, size_t n);
