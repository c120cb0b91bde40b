// Dense float product, vectorised across four output rows: a 4x4 block of the
// rows is transposed so that each lane keeps the sum of one row, taken with one
// fused multiply-add per term in index order (the scalar reference's order).
#include <cmath>

#include "kernels_neon.h"
#include "simd/neon_intrinsics.h"

namespace VELM_OXA {
namespace neon {
namespace {

// Multiplies weight rows by input vectors, with f32_gemm_fma cutting the rows into fours and the
// vectors into fours and then ones, so V is 4 or 1. Each sum starts at 0 and takes its terms in
// index order in the block and in the leftover loop alike; bias comes after the sum, and the old
// output last. The result of vector v and row r lands at out + v * out_stride + r, so a block
// writes four neighbouring floats per vector.
template <int V>
inline void rows4_block(size_t K, const float* w0, size_t row_stride, const float* a,
                        size_t vec_stride, const float* bias, float* out, size_t out_stride,
                        bool inc) {
  const float* w1 = w0 + row_stride;
  const float* w2 = w1 + row_stride;
  const float* w3 = w2 + row_stride;
  float32x4_t acc[V];
  for (int v = 0; v < V; ++v) acc[v] = vdupq_n_f32(0.0f);
  size_t k = 0;
  for (; k + 4 <= K; k += 4) {
    // The transposes and combines turn four row pieces into columns: t0 holds w0[k], w1[k], w2[k],
    // w3[k], t1 the same at k + 1, up to t3 at k + 3.
    const float32x4x2_t p01 = vtrnq_f32(vld1q_f32(w0 + k), vld1q_f32(w1 + k));
    const float32x4x2_t p23 = vtrnq_f32(vld1q_f32(w2 + k), vld1q_f32(w3 + k));
    const float32x4_t t0 = vcombine_f32(vget_low_f32(p01.val[0]), vget_low_f32(p23.val[0]));
    const float32x4_t t1 = vcombine_f32(vget_low_f32(p01.val[1]), vget_low_f32(p23.val[1]));
    const float32x4_t t2 = vcombine_f32(vget_high_f32(p01.val[0]), vget_high_f32(p23.val[0]));
    const float32x4_t t3 = vcombine_f32(vget_high_f32(p01.val[1]), vget_high_f32(p23.val[1]));
    for (int v = 0; v < V; ++v) {
      const float32x4_t x = vld1q_f32(a + v * vec_stride + k);
      // These four steps depend on each other and must stay in the order t0 to t3, since
      // regrouping the terms would change the rounding.
      acc[v] = kern::fma_f32x4(acc[v], t0, vdupq_laneq_f32(x, 0));
      acc[v] = kern::fma_f32x4(acc[v], t1, vdupq_laneq_f32(x, 1));
      acc[v] = kern::fma_f32x4(acc[v], t2, vdupq_laneq_f32(x, 2));
      acc[v] = kern::fma_f32x4(acc[v], t3, vdupq_laneq_f32(x, 3));
    }
  }
  for (; k < K; ++k) {
    // Columns past the last multiple of four are gathered singly, so nothing beyond K is read.
    // With K = 6 the block loop takes 0 to 3 and this loop 4 and 5.
    const float col[4] = {w0[k], w1[k], w2[k], w3[k]};
    const float32x4_t t = vld1q_f32(col);
    for (int v = 0; v < V; ++v)
      acc[v] = kern::fma_f32x4(acc[v], t, vdupq_n_f32(a[v * vec_stride + k]));
  }
  for (int v = 0; v < V; ++v) {
    float32x4_t r = acc[v];
    if (bias) r = vaddq_f32(r, vld1q_f32(bias));
    float* o = out + v * out_stride;
    if (inc) r = vaddq_f32(vld1q_f32(o), r);
    vst1q_f32(o, r);
  }
}

}  // namespace

void f32_gemm_fma(size_t nrows, size_t K, const float* rows, size_t row_stride, const float* vecs,
                  size_t vec_stride, size_t nvecs, const float* bias, float* out, size_t out_stride,
                  bool inc) {
  size_t r = 0;
  // With nrows = 10 this loop takes rows 0 to 3 and 4 to 7, and the scalar loop below takes rows 8
  // and 9.
  for (; r + 4 <= nrows; r += 4) {
    const float* w = rows + r * row_stride;
    const float* b = bias ? bias + r : nullptr;
    size_t v = 0;
    for (; v + 4 <= nvecs; v += 4)
      rows4_block<4>(K, w, row_stride, vecs + v * vec_stride, vec_stride, b,
                     out + v * out_stride + r, out_stride, inc);
    for (; v < nvecs; ++v)
      rows4_block<1>(K, w, row_stride, vecs + v * vec_stride, vec_stride, b,
                     out + v * out_stride + r, out_stride, inc);
  }
  // Rows left over (fewer than four): one sum at a time in the same order.
  for (; r < nrows; ++r) {
    const float* w = rows + r * row_stride;
    for (size_t v = 0; v < nvecs; ++v) {
      const float* a = vecs + v * vec_stride;
      float acc = 0.0f;
      for (size_t k = 0; k < K; ++k) acc = std::fmaf(a[k], w[k], acc);
      if (bias) acc = acc + bias[r];
      float* o = out + v * out_stride + r;
      *o = inc ? *o + acc : acc;
    }
  }
}

}  // namespace neon
}  // namespace VELM_OXA
