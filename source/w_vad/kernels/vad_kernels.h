// Matrix kernels of the voice activity networks: one declaration per kernel,
// a scalar reference (namespace ref, vad_kernels_ref.cc) that defines every
// result bit for bit, a NEON version in its own file (namespace neon), and
// the names the executors call (namespace fixPointCalc), chosen in one place
// (vad_kernel_select.cc). See README.md.
#pragma once

#include <cstdint>

namespace Kestrum {

// qs16_gemm_s32_4x2: four input rows of k int16 (x, rows k apart) times n
// weight rows of k int16 (w, one output per row): y[f * n + j] = sum over
// i < k of x[f * k + i] * w[j * k + i], wrapping 32-bit sums.
// qs8_gemm_s16_4x2: the same with int8 operands and wrapping 16-bit sums.
// qs8_gemm_f32_8x1: one input row: y[j] = float(sum over i < (k & ~7) of
// x[i] * w[j * k + i]) * (scale * 2^-14), sums in 32 bits.
namespace ref {
void qs16_gemm_s32_4x2(const int16_t* x, int k, const int16_t* w, int n, int32_t* y);
void qs8_gemm_s16_4x2(const int8_t* x, int k, const int8_t* w, int n, int16_t* y);
void qs8_gemm_f32_8x1(const int8_t* x, int k, const int8_t* w, int n, float scale, float* y);
}  // namespace ref

namespace neon {
void qs16_gemm_s32_4x2(const int16_t* x, int k, const int16_t* w, int n, int32_t* y);
void qs8_gemm_s16_4x2(const int8_t* x, int k, const int8_t* w, int n, int16_t* y);
void qs8_gemm_f32_8x1(const int8_t* x, int k, const int8_t* w, int n, float scale, float* y);
}  // namespace neon

namespace fixPointCalc {
// in: 4 rows of K; W: N rows of K; out: 4 rows of N.
void cal_neon_in_int16_weight_int16_out_int32_4x2(const int16_t* in, int K, int N, const int16_t* W,
                                                  int32_t* out);
void cal_neon_in_int8_weight_int8_out_int16_4x2(const int8_t* in, int K, int N, const int8_t* W,
                                                int16_t* out);
void cal_neon_in_int8_weight_int8_out_int16_8x1__(const int8_t* x, int N, int K, const int8_t* W,
                                                  float* y, float scale);
}  // namespace fixPointCalc

}  // namespace Kestrum
