// Model header unscrambling through the shared substitution table.
#include "mlp_header_scramble.h"

#include "res/de_table.h"

void mlp_unscramble_header(const uint8_t* in, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = de_table[in[i]];
}
