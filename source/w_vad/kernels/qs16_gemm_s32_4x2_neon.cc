// int16 x int16 -> int32, four input rows by two weight rows per pass.
// vmull_s16 gives exact products; lane sums wrap like the reference's.
#include "simd/neon_intrinsics.h"
#include "vad_kernels.h"

namespace Kestrum {
namespace neon {

namespace {
inline int32_t lanes_sum(int32x4_t v) {
  int32_t t[4];
  vst1q_s32(t, v);
  return (int32_t)((uint32_t)t[0] + (uint32_t)t[1] + (uint32_t)t[2] + (uint32_t)t[3]);
}
}  // namespace

void qs16_gemm_s32_4x2(const int16_t* x, int k, const int16_t* w, int n, int32_t* y) {
  const int k4 = k & ~3;
  for (int j = 0; j < n; j += 2) {
    const bool two = j + 1 < n;
    const int16_t* w0 = w + (size_t)j * k;
    const int16_t* w1 = two ? w0 + k : w0;
    int32x4_t a[4][2];
    for (int f = 0; f < 4; ++f) a[f][0] = a[f][1] = vdupq_n_s32(0);
    for (int i = 0; i < k4; i += 4) {
      const int16x4_t b0 = vld1_s16(w0 + i);
      const int16x4_t b1 = vld1_s16(w1 + i);
      for (int f = 0; f < 4; ++f) {
        const int16x4_t xv = vld1_s16(x + (size_t)f * k + i);
        a[f][0] = vaddq_s32(a[f][0], vmull_s16(xv, b0));
        a[f][1] = vaddq_s32(a[f][1], vmull_s16(xv, b1));
      }
    }
    for (int f = 0; f < 4; ++f) {
      uint32_t s0 = (uint32_t)lanes_sum(a[f][0]), s1 = (uint32_t)lanes_sum(a[f][1]);
      for (int i = k4; i < k; ++i) {
        s0 += (uint32_t)((int32_t)x[f * k + i] * (int32_t)w0[i]);
        s1 += (uint32_t)((int32_t)x[f * k + i] * (int32_t)w1[i]);
      }
      y[f * n + j] = (int32_t)s0;
      if (two) y[f * n + j + 1] = (int32_t)s1;
    }
  }
}

}  // namespace neon
}  // namespace Kestrum
