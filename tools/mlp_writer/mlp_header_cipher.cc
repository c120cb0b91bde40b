// Model header scrambling and whole-file cipher.
#include "mlp_writer/mlp_header_cipher.h"

#include "res/de_table.h"
#include "res/res_decrypt.h"

namespace mlp_writer {

// Protects model bytes by table substitution for the header and a cipher for whole sections.
// Substitution reads each byte before writing it, so both pointers may be the same.
void mlp_scramble_header(const uint8_t* in, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = en_table[in[i]];
}

bool mlp_encrypt_section(const std::string& key, std::vector<uint8_t>* bytes) {
  return iDecryptDoProcessV20190001(key.data(), uint32_t(key.size()), bytes->data(), bytes->size(),
                                    bytes->data()) == 0;
}

}  // namespace mlp_writer
