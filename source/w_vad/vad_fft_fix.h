// Kestrum::MVADFFTFix: the 40 log filter-bank energies of one 400-sample
// frame at 16 kHz for the voice activity front end. The band energies come
// from the engine's fixed-point filter bank (FFTFix32, the same arithmetic
// and tables); the logarithm is the module's own (mvad_simple_table_ln),
// which keeps values below zero and gives 0 for an empty band.
// Cost: one 512-point fixed-point FFT per frame, no allocation.
#pragma once

#include <cstdint>

#include "fft_fix32.h"

namespace Kestrum {

class MVADFFTFix {
 public:
  static constexpr int kBands = 40;
  // frame: 512 int32 entries, the first 400 the samples (all overwritten);
  // out: 40 values, ln((E + 2) / 4^e) in Q22 (0 for an empty band).
  void mvad_build_mfcc_filterbank(int32_t* frame, int32_t* out);
  // ln(x + 1) * 2^22 with x scaled by 2^-a, mantissa truncated to 10 bits;
  // 0 for x = 1.
  static int32_t mvad_simple_table_ln(uint32_t x, int8_t a);

 private:
  VELM_OXA::FFTFix32 fft_;
};

}  // namespace Kestrum
