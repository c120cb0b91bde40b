// Model header scrambling.
#include "mlp_writer/mlp_header_cipher.h"

namespace mlp_writer {

// TEMPORARY until the shared substitution table lands: identity.
void mlp_scramble_header(const uint8_t* in, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = in[i];
}

}  // namespace mlp_writer
