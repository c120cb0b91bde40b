// Int8 x int8 product with a float result, four weight rows per pass so that
// each input row is loaded once for four rows; int32 lanes wrap around.
#include "kernel_rounding.h"
#include "kernels_neon.h"
#include "simd/neon_intrinsics.h"

namespace VELM_OXA {
namespace neon {
namespace {

template <int R>
inline void rows_pass(size_t N, size_t Kp, const int8_t* W, const int8_t* A, float* out,
                      float scale) {
  for (size_t n = 0; n < N; ++n) {
    const int8_t* a = A + n * Kp;
    int32x4_t acc[R];
    for (int r = 0; r < R; ++r) acc[r] = vdupq_n_s32(0);
    for (size_t k = 0; k < Kp; k += 16) {
      const int8x16_t av = vld1q_s8(a + k);
      for (int r = 0; r < R; ++r) {
        const int8x16_t wv = vld1q_s8(W + r * Kp + k);
        acc[r] = vpadalq_s16(acc[r], vmull_s8(vget_low_s8(wv), vget_low_s8(av)));
        acc[r] = vpadalq_s16(acc[r], vmull_high_s8(wv, av));
      }
    }
    for (int r = 0; r < R; ++r) out[r * N + n] = static_cast<float>(vaddvq_s32(acc[r])) * scale;
  }
}

}  // namespace

void qs8_gemm_f32_1x4(size_t N, size_t M, size_t K, const int8_t* W, const int8_t* A, float* out,
                      float scale) {
  const size_t Kp = kern::pad32(K);
  size_t m = 0;
  for (; m + 4 <= M; m += 4) rows_pass<4>(N, Kp, W + m * Kp, A, out + m * N, scale);
  for (; m < M; ++m) rows_pass<1>(N, Kp, W + m * Kp, A, out + m * N, scale);
}

}  // namespace neon
}  // namespace VELM_OXA
