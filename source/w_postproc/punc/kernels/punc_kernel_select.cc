// The one place where the punctuation kernels' path is chosen: NEON
// (OXA_SIMD=NEON) or the scalar references (OXA_SIMD=SCALAR).
#include "punc_kernels.h"

namespace VELM_OXA {
namespace punc_kern {

#if defined(OXA_SIMD_NEON)
namespace path = neon;
#else
namespace path = ref;
#endif

// The path alias is resolved at compile time, so this call carries no run-time test, and callers
// use one name in either build.
void calc_neon_vec_mat_weight_16bit_in_16bit_out_32bit(unsigned long rows, unsigned long cols,
                                                       const int16_t* W, const int16_t* x,
                                                       int32_t* out) {
  path::mat_vec_16bit(rows, cols, W, x, out);
}

// The input is read in whole blocks of 16: with 20 columns, x must have 32 readable bytes, and the
// last 12 enter the sums unless their weights are zero.
void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4(unsigned long rows, unsigned long cols,
                                                        const int8_t* W, const uint8_t* x,
                                                        int32_t* out) {
  path::mat_vec_8bit_1x4(rows, cols, W, x, out);
}

// Results are grouped by input vector: with 3 rows, out[7] is row 1 of vector 2.
void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x1(unsigned long rows, unsigned long cols,
                                                        const int8_t* W, const uint8_t* X,
                                                        int32_t* out) {
  path::mat_vec_8bit_4x1(rows, cols, W, X, out);
}

}  // namespace punc_kern
}  // namespace VELM_OXA
