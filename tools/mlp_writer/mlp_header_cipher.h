// The writer's side of the model file's protection: the scrambling of the
// model header (inverse of the loaders' substitution) and the whole-file
// cipher that "MLP_XN" resources carry when the resource manager deciphers
// them (wres_is_encrypt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mlp_writer {

// out[i] = en_table[in[i]], the inverse of the loaders' de_table.
void mlp_scramble_header(const uint8_t* in, uint8_t* out, size_t n);

// Enciphers a whole section in place under `key` (8 to 32 bytes; the
// resource manager's model key setting). False for a bad key or an empty
// section. The loaders' decipher step is the same operation.
bool mlp_encrypt_section(const std::string& key, std::vector<uint8_t>* bytes);

}  // namespace mlp_writer
