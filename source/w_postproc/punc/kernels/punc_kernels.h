// Integer matrix kernels of the BiLSTM punctuation computation. Each exists
// as a scalar reference (namespace ref) and a NEON version (namespace neon);
// the unqualified names in punc_kern call the build's choice (OXA_SIMD).
// Sums are exact modulo 2^32: both versions add in unsigned arithmetic, so
// the grouping of terms cannot change a result. See README.md.
#pragma once

#include <cstdint>

namespace VELM_OXA {
namespace punc_kern {

// out[r] = sum over j < 4*floor(cols/4) of W[r][j] * x[j] for r < rows;
// W rows are cols values apart, each product is a 32-bit product of two
// int16 values.
#define OXA_PUNC_K16(name)                                                              \
  void name(unsigned long rows, unsigned long cols, const int16_t* W, const int16_t* x, \
            int32_t* out)
// out[r] = sum over j < c16 of W[r][j] * x[j] for r < rows, where c16 is
// cols rounded up to a multiple of 16 (the row stride of W and the number
// of input bytes read); x unsigned, W signed.
#define OXA_PUNC_K1X4(name) \
  void name(unsigned long rows, unsigned long cols, const int8_t* W, const uint8_t* x, int32_t* out)
// Four input vectors X + f*cols (f = 0..3): out[f*rows + r] = sum over
// j < c16 of W[r][j] * X_f[j]; W rows c16 apart.
#define OXA_PUNC_K4X1(name) \
  void name(unsigned long rows, unsigned long cols, const int8_t* W, const uint8_t* X, int32_t* out)

namespace ref {
OXA_PUNC_K16(mat_vec_16bit);
OXA_PUNC_K1X4(mat_vec_8bit_1x4);
OXA_PUNC_K4X1(mat_vec_8bit_4x1);
}  // namespace ref

namespace neon {
OXA_PUNC_K16(mat_vec_16bit);
OXA_PUNC_K1X4(mat_vec_8bit_1x4);
OXA_PUNC_K4X1(mat_vec_8bit_4x1);
}  // namespace neon

// The build's kernels (kernel_select.cc).
OXA_PUNC_K16(calc_neon_vec_mat_weight_16bit_in_16bit_out_32bit);
OXA_PUNC_K1X4(neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4);
OXA_PUNC_K4X1(neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x1);

#undef OXA_PUNC_K16
#undef OXA_PUNC_K1X4
#undef OXA_PUNC_K4X1

inline unsigned long Cols16(unsigned long cols) { return (cols + 15) & ~15ul; }

}  // namespace punc_kern
}  // namespace VELM_OXA
