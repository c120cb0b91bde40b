// int8 x int8 -> int16, four input rows by two weight rows per pass.
// vmull_s8 gives exact 16-bit products; lane sums wrap in 16 bits like the
// reference's, whatever the grouping.
#include "simd/neon_intrinsics.h"
#include "vad_kernels.h"

namespace Kestrum {
namespace neon {

namespace {
inline uint16_t lanes_sum(int16x8_t v) {
  int16_t t[8];
  vst1q_s16(t, v);
  uint16_t s = 0;
  for (int l = 0; l < 8; ++l) s = (uint16_t)(s + (uint16_t)t[l]);
  return s;
}
}  // namespace

void qs8_gemm_s16_4x2(const int8_t* x, int k, const int8_t* w, int n, int16_t* y) {
  const int k8 = k & ~7;
  for (int j = 0; j < n; j += 2) {
    const bool two = j + 1 < n;
    const int8_t* w0 = w + (size_t)j * k;
    const int8_t* w1 = two ? w0 + k : w0;
    int16x8_t a[4][2];
    for (int f = 0; f < 4; ++f) a[f][0] = a[f][1] = vdupq_n_s16(0);
    for (int i = 0; i < k8; i += 8) {
      const int8x8_t b0 = vld1_s8(w0 + i);
      const int8x8_t b1 = vld1_s8(w1 + i);
      for (int f = 0; f < 4; ++f) {
        const int8x8_t xv = vld1_s8(x + (size_t)f * k + i);
        a[f][0] = vaddq_s16(a[f][0], vmull_s8(xv, b0));
        a[f][1] = vaddq_s16(a[f][1], vmull_s8(xv, b1));
      }
    }
    for (int f = 0; f < 4; ++f) {
      uint16_t s0 = lanes_sum(a[f][0]), s1 = lanes_sum(a[f][1]);
      for (int i = k8; i < k; ++i) {
        s0 = (uint16_t)(s0 + (uint16_t)((int)x[f * k + i] * (int)w0[i]));
        s1 = (uint16_t)(s1 + (uint16_t)((int)x[f * k + i] * (int)w1[i]));
      }
      y[f * n + j] = (int16_t)s0;
      if (two) y[f * n + j + 1] = (int16_t)s1;
    }
  }
}

}  // namespace neon
}  // namespace Kestrum
