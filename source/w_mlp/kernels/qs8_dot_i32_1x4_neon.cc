// Int8 x int8 -> raw int32 dot products of one input vector with n weight
// rows, 4 rows per pass; any k, any row stride, nothing read past k.
#include "kernel_rounding.h"
#include "kernels_neon.h"
#include "simd/neon_intrinsics.h"

namespace VELM_OXA {
namespace neon {

namespace {

template <int R>
inline void dot_rows(size_t k, const int8_t* w, size_t w_stride, const int8_t* x, int32_t* y) {
  int32x4_t acc[R];
  for (int r = 0; r < R; ++r) acc[r] = vdupq_n_s32(0);
  size_t j = 0;
  for (; j + 16 <= k; j += 16) {
    const int8x16_t xv = vld1q_s8(x + j);
    const int8x8_t xlo = vget_low_s8(xv);
    for (int r = 0; r < R; ++r) {
      const int8x16_t wv = vld1q_s8(w + r * w_stride + j);
      acc[r] = vpadalq_s16(acc[r], vmull_s8(vget_low_s8(wv), xlo));
      acc[r] = vpadalq_s16(acc[r], vmull_high_s8(wv, xv));
    }
  }
  for (int r = 0; r < R; ++r) {
    int32_t s = vaddvq_s32(acc[r]);
    const int8_t* wr = w + r * w_stride;
    for (size_t t = j; t < k; ++t) s = kern::wrap_add(s, int32_t(wr[t]) * int32_t(x[t]));
    y[r] = s;
  }
}

}  // namespace

void qs8_dot_i32_1x4(size_t n, size_t k, const int8_t* w, size_t w_stride, const int8_t* x,
                     int32_t* y) {
  size_t r = 0;
  for (; r + 4 <= n; r += 4) dot_rows<4>(k, w + r * w_stride, w_stride, x, y + r);
  for (; r < n; ++r) dot_rows<1>(k, w + r * w_stride, w_stride, x, y + r);
}

}  // namespace neon
}  // namespace VELM_OXA
