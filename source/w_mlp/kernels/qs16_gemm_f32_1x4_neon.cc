// Int16 x int16 product with a float result, four weight rows per pass. Lane j
// holds the terms k mod 4 = j, each added with saturation in index order
// (vqaddq_s32); the four lanes are then added with wrap-around.
#include "kernel_rounding.h"
#include "kernels_neon.h"
#include "simd/neon_intrinsics.h"

namespace VELM_OXA {
namespace neon {
namespace {

template <int R>
inline void rows_pass(size_t N, size_t K, const int16_t* W, const int16_t* A, float* out,
                      float scale) {
  for (size_t n = 0; n < N; ++n) {
    const int16_t* a = A + n * K;
    int32x4_t acc[R];
    for (int r = 0; r < R; ++r) acc[r] = vdupq_n_s32(0);
    size_t k = 0;
    for (; k + 8 <= K; k += 8) {
      const int16x8_t av = vld1q_s16(a + k);
      for (int r = 0; r < R; ++r) {
        const int16x8_t wv = vld1q_s16(W + r * K + k);
        acc[r] = vqaddq_s32(acc[r], vmull_s16(vget_low_s16(wv), vget_low_s16(av)));
        acc[r] = vqaddq_s32(acc[r], vmull_high_s16(wv, av));
      }
    }
    if (k + 4 <= K) {
      const int16x4_t av = vld1_s16(a + k);
      for (int r = 0; r < R; ++r)
        acc[r] = vqaddq_s32(acc[r], vmull_s16(vld1_s16(W + r * K + k), av));
      k += 4;
    }
    for (int r = 0; r < R; ++r) {
      int32_t lane[4];
      vst1q_s32(lane, acc[r]);
      // A row length that is not a multiple of 4 ends in a partial group.
      for (size_t j = k; j < K; ++j)
        lane[j % 4] = kern::sat_add(lane[j % 4], int32_t(W[r * K + j]) * int32_t(a[j]));
      const int32_t sum =
          kern::wrap_add(kern::wrap_add(lane[0], lane[1]), kern::wrap_add(lane[2], lane[3]));
      out[r * N + n] = static_cast<float>(sum) * scale;
    }
  }
}

}  // namespace

void qs16_gemm_f32_1x4(size_t N, size_t M, size_t K, const int16_t* W, const int16_t* A, float* out,
                       float scale) {
  size_t m = 0;
  for (; m + 4 <= M; m += 4) rows_pass<4>(N, K, W + m * K, A, out + m * N, scale);
  for (; m < M; ++m) rows_pass<1>(N, K, W + m * K, A, out + m * N, scale);
}

}  // namespace neon
}  // namespace VELM_OXA
