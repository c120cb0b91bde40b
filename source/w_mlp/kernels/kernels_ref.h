// Scalar reference versions of the product kernels: plain loops that define
// the results. Always compiled; the NEON versions are tested against them and
// the SCALAR build (OXA_SIMD=SCALAR) runs them in place of NEON.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VELM_OXA {
namespace ref {

// Int8 x int8 -> int32 (scaled and rounded, or added to y when inc), see
// int8_matrix_kernels.h; every tile shape of the NEON family equals this.
void qs8_gemm_s32(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y, size_t m,
                  float s, size_t stride, bool inc);

// Raw int32 dot products: y[r] = exact (wrapping) sum over j < k of
// w[r*w_stride + j] * x[j], for r < n; nothing is read past k.
void qs8_dot_i32(size_t n, size_t k, const int8_t* w, size_t w_stride, const int8_t* x, int32_t* y);

// Dense float core: out[v*out_stride + r] = (inc ? out : 0) + (sum_{k<K}
// vecs[v*vec_stride + k] * rows[r*row_stride + k] with fmaf in index order)
// (+ bias[r] after the sum when bias is given), for r < nrows, v < nvecs.
void f32_gemm_fma(size_t nrows, size_t K, const float* rows, size_t row_stride, const float* vecs,
                  size_t vec_stride, size_t nvecs, const float* bias, float* out, size_t out_stride,
                  bool inc);

void f32_sparse_8frame(size_t M, const float* in, const float* W, const uint8_t* index,
                       const float* bias, float* out);

void qs8_gemm_f32_1x4(size_t N, size_t M, size_t K, const int8_t* W, const int8_t* A, float* out,
                      float scale);
void qs16_gemm_f32_1x4(size_t N, size_t M, size_t K, const int16_t* W, const int16_t* A, float* out,
                       float scale);

}  // namespace ref
}  // namespace VELM_OXA
