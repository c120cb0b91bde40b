// The writer's side of the model file's protection: scrambling of the model
// header (the inverse of the loaders' substitution).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mlp_writer {

// out[i] = en_table[in[i]], the inverse of the loaders' de_table.
void mlp_scramble_header(const uint8_t* in, uint8_t* out, size_t n);

}  // namespace mlp_writer
