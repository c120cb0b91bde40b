// NEON versions of the product kernels (AArch64 natively, x86_64 through
// SIMDe). Results equal the scalar references of kernels_ref.h bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VELM_OXA {
namespace neon {

// Int8 x int8 -> int32 family: <B vectors>x<R rows> tiles with tails.
void qs8_gemm_s32_1x4(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y, size_t m,
                      float s, size_t stride);
void qs8_gemm_s32_1x4_inc(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y,
                          size_t m, float s, size_t stride);
void qs8_gemm_s32_4x2(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y, size_t m,
                      float s, size_t stride);
void qs8_gemm_s32_4x2_inc(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y,
                          size_t m, float s, size_t stride);
void qs8_gemm_s32_5x2(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y, size_t m,
                      float s, size_t stride);
void qs8_gemm_s32_6x1(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y, size_t m,
                      float s, size_t stride);

// All m vectors with the tile for their count (the path kernel_select.cc
// names "neon"), and with the dot-product instructions ("neon_dot": on
// AArch64 only where the CPU has them).
void qs8_gemm_s32(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y, size_t m,
                  float s, size_t stride, bool inc);
void qs8_gemm_s32_dot(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y, size_t m,
                      float s, size_t stride, bool inc);

// Raw int32 dot products (see ref::qs8_dot_i32), 4 rows per pass.
void qs8_dot_i32_1x4(size_t n, size_t k, const int8_t* w, size_t w_stride, const int8_t* x,
                     int32_t* y);

// Dense float core (see ref::f32_gemm_fma), four rows per pass.
void f32_gemm_fma(size_t nrows, size_t K, const float* rows, size_t row_stride, const float* vecs,
                  size_t vec_stride, size_t nvecs, const float* bias, float* out, size_t out_stride,
                  bool inc);

void f32_sparse_8frame(size_t M, const float* in, const float* W, const uint8_t* index,
                       const float* bias, float* out);

void qs8_gemm_f32_1x4(size_t N, size_t M, size_t K, const int8_t* W, const int8_t* A, float* out,
                      float scale);
void qs16_gemm_f32_1x4(size_t N, size_t M, size_t K, const int16_t* W, const int16_t* A, float* out,
                       float scale);

}  // namespace neon
}  // namespace VELM_OXA
