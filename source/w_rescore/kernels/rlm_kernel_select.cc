// The one place where the recurrent model's kernels are chosen: NEON
// (OXA_SIMD=NEON) or the scalar references (OXA_SIMD=SCALAR).
#include "rlm_kernels.h"

namespace VELM_OXA {
namespace rlm_kern {

#if defined(OXA_SIMD_NEON)
namespace path = neon;
#else
namespace path = ref;
#endif

// NEON adds with saturation at no cost and has no use for the weight bound;
// the references use it to sum plainly where no lane can saturate.
void cal_neon_vec_x_mat_16_in_16_out_32(const int16_t* vec, const int16_t* mat, int n, int m,
                                        int stride, int32_t* out, int32_t wmax) {
#if defined(OXA_SIMD_NEON)
  (void)wmax;
  neon::rlm_vec_x_mat_16_in_16_out_32(vec, mat, n, m, stride, out);
#else
  ref::rlm_vec_x_mat_16_in_16_out_32_bounded(vec, mat, wmax, n, m, stride, out);
#endif
}

void cal_neon_vec_x_mat_32_in_16_out_32(const int32_t* vec, const int16_t* mat, int n, int m,
                                        int stride, int32_t* out, int32_t wmax) {
#if defined(OXA_SIMD_NEON)
  (void)wmax;
  neon::rlm_vec_x_mat_32_in_16_out_32(vec, mat, n, m, stride, out);
#else
  ref::rlm_vec_x_mat_32_in_16_out_32_bounded(vec, mat, wmax, n, m, stride, out);
#endif
}

int32_t dot_16_in_32(const int16_t* a, const int16_t* b, int n) {
  return path::rlm_dot_16(a, b, n);
}

}  // namespace rlm_kern
}  // namespace VELM_OXA
