// The tile loop behind the int8 -> int32 NEON kernels, included only by their
// sources: B input vectors times R weight rows, each weight row loaded once per
// 16 inputs for all B vectors. Each int8 x int8 product is exact in int16
// (vmull_s8) and adjacent pairs are added into int32 lanes (vpadalq_s16); with
// DOT (a source built for the dot-product instructions) each lane takes four
// products at once (sdot, vdotq_s32). Either way the sums are the exact int32
// sums of the scalar reference.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel_rounding.h"
#include "simd/neon_intrinsics.h"

namespace VELM_OXA {
namespace kern {

// w: row r0 (row stride K); x: vector v0 (stride K); y: &out[v0*stride + r0].
template <int B, int R, bool INC, bool DOT = false>
static inline void qs8_tile(size_t K, const int8_t* w, const int8_t* x, int32_t* y, size_t stride,
                            float s) {
  int32x4_t acc[B][R];
  for (int b = 0; b < B; ++b)
    for (int r = 0; r < R; ++r) acc[b][r] = vdupq_n_s32(0);
  for (size_t j = 0; j < K; j += 16) {
    int8x16_t xv[B];
    for (int b = 0; b < B; ++b) xv[b] = vld1q_s8(x + b * K + j);
    for (int r = 0; r < R; ++r) {
      const int8x16_t wv = vld1q_s8(w + r * K + j);
      if constexpr (DOT) {
        for (int b = 0; b < B; ++b) acc[b][r] = vdotq_s32(acc[b][r], wv, xv[b]);
      } else {
        const int8x8_t wlo = vget_low_s8(wv);
        for (int b = 0; b < B; ++b) {
          acc[b][r] = vpadalq_s16(acc[b][r], vmull_s8(wlo, vget_low_s8(xv[b])));
          acc[b][r] = vpadalq_s16(acc[b][r], vmull_high_s8(wv, xv[b]));
        }
      }
    }
  }
  for (int b = 0; b < B; ++b)
    for (int r = 0; r < R; ++r) {
      const int32_t a = vaddvq_s32(acc[b][r]);
      int32_t* o = y + b * stride + r;
      *o = INC ? round_scaled_inc(*o, a, s) : round_scaled(a, s);
    }
}

// All n rows of B vectors: R rows per step, the remaining rows one by one.
template <int B, int R, bool INC, bool DOT = false>
static inline void qs8_rows(size_t n, size_t K, const int8_t* w, const int8_t* x, int32_t* y,
                            size_t stride, float s) {
  size_t r = 0;
  for (; r + R <= n; r += R) qs8_tile<B, R, INC, DOT>(K, w + r * K, x, y + r, stride, s);
  for (; r < n; ++r) qs8_tile<B, 1, INC, DOT>(K, w + r * K, x, y + r, stride, s);
}

// The last `left` (< B) vectors.
template <int B, int R, bool INC, bool DOT = false>
static inline void qs8_tail(size_t left, size_t n, size_t K, const int8_t* w, const int8_t* x,
                            int32_t* y, size_t stride, float s) {
  if constexpr (B > 1) {
    if (left == B - 1)
      qs8_rows<B - 1, R, INC, DOT>(n, K, w, x, y, stride, s);
    else
      qs8_tail<B - 1, R, INC, DOT>(left, n, K, w, x, y, stride, s);
  }
}

template <int B, int R, bool INC, bool DOT = false>
static inline void qs8_gemm(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y,
                            size_t m, float s, size_t stride) {
  const size_t K = pad32(k);
  size_t v = 0;
  for (; v + B <= m; v += B)
    qs8_rows<B, R, INC, DOT>(n, K, w, x + v * K, y + v * stride, stride, s);
  if (v < m) qs8_tail<B, R, INC, DOT>(m - v, n, K, w, x + v * K, y + v * stride, stride, s);
}

}  // namespace kern
}  // namespace VELM_OXA
