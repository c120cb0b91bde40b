// int8 x int8 -> float, one input row by one weight row per pass over the
// first k rounded down to 8 values; exact 32-bit sums, then one float
// conversion and one multiply, as in the reference.
#include "simd/neon_intrinsics.h"
#include "vad_kernels.h"

namespace Kestrum {
namespace neon {

void qs8_gemm_f32_8x1(const int8_t* x, int k, const int8_t* w, int n, float scale, float* y) {
  const int k8 = k & ~7;
  const float s = scale * 0x1p-14f;
  for (int j = 0; j < n; ++j) {
    const int8_t* wr = w + (size_t)j * k;
    int32x4_t acc = vdupq_n_s32(0);
    for (int i = 0; i < k8; i += 8)
      acc = vpadalq_s16(acc, vmull_s8(vld1_s8(x + i), vld1_s8(wr + i)));
    int32_t t[4];
    vst1q_s32(t, acc);
    const int32_t sum =
        (int32_t)((uint32_t)t[0] + (uint32_t)t[1] + (uint32_t)t[2] + (uint32_t)t[3]);
    y[j] = (float)sum * s;
  }
}

}  // namespace neon
}  // namespace Kestrum
