/*
 * Fills the log band energies of one frame: the filter bank writes the sums, then each is replaced
 * by its logarithm, corrected by the exponent the bank returned.
 */
#include "vad_fft_fix.h"

#include "dsp/fbank_tables.h"

namespace Kestrum {

void MVADFFTFix::mvad_build_mfcc_filterbank(int32_t* frame, int32_t* out) {
  const int e = fft_.band_energies_16k(frame, out);
  const int8_t a = (int8_t)(2 * e);
  for (int k = 0; k < kBands; ++k) out[k] = mvad_simple_table_ln((uint32_t)out[k] + 1u, a);
}

int32_t MVADFFTFix::mvad_simple_table_ln(uint32_t x, int8_t a) {
  if (x == 1) return 0;
  uint32_t y = x + 1u;
  // A band sum of 2^32 - 2 wraps to 0 here; it is taken as the largest value.
  if (y == 0) y = 0xFFFFFFFFu;
  int c = a;
  if (y < (1u << 16)) {
    y <<= 16;
    c += 16;
  }
  if (y < (1u << 24)) {
    y <<= 8;
    c += 8;
  }
  if (y < (1u << 28)) {
    y <<= 4;
    c += 4;
  }
  if (y < (1u << 30)) {
    y <<= 2;
    c += 2;
  }
  if (y < (1u << 31)) {
    y <<= 1;
    c += 1;
  }
  // c is now a plus y's leading zeros: x = 3, a = 0 gives c = 29, so 2 * ln 2 plus table entry 0.
  return (int32_t)((31 - c) * 2907270 +
                   128 * (int32_t)VELM_OXA::g_s16SimpleLnTable[(y >> 21) ^ 1024u]);
}

}  // namespace Kestrum
