// Sparse layer product over 8 interleaved frames: each weight is broadcast
// and multiplied into the two vectors of 4 frames at its input position.
#include "kernels_neon.h"
#include "simd/neon_intrinsics.h"

namespace VELM_OXA {
namespace neon {

void f32_sparse_8frame(size_t M, const float* in, const float* W, const uint8_t* index,
                       const float* bias, float* out) {
  size_t e = 0;
  for (size_t m = 0; m < M; ++m) {
    float32x4_t s0 = vdupq_n_f32(0.0f);
    float32x4_t s1 = vdupq_n_f32(0.0f);
    size_t base = 0;
    int count = 0;
    for (; index[e] != 255; ++e) {
      const size_t pos = base + index[e];
      const float32x4_t wv = vdupq_n_f32(W[e]);
      s0 = kern::fma_f32x4(s0, wv, vld1q_f32(in + pos * 8));
      s1 = kern::fma_f32x4(s1, wv, vld1q_f32(in + pos * 8 + 4));
      if (++count == 8) {
        base = pos;
        count = 0;
      }
    }
    ++e;  // the closing 255 and its weight slot
    const float32x4_t b = vdupq_n_f32(bias[m]);
    vst1q_f32(out + m * 8, vaddq_f32(s0, b));
    vst1q_f32(out + m * 8 + 4, vaddq_f32(s1, b));
  }
}

}  // namespace neon
}  // namespace VELM_OXA
