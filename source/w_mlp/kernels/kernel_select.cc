// The one place where the build's kernel path is chosen: the exported kernel
// names call the NEON versions (OXA_SIMD=NEON) or the scalar references
// (OXA_SIMD=SCALAR).
#include <cmath>

#include "float_matrix_kernels.h"
#include "int8_matrix_kernels.h"
#include "kernel_rounding.h"
#include "kernels_neon.h"
#include "kernels_ref.h"

namespace VELM_OXA {
namespace {

#if defined(OXA_SIMD_NEON)
namespace path = neon;
#else
namespace path = ref;
#endif

// Int8 -> int32 family: n rows, k inputs, m vectors, output stride.
enum class Tile { k1x4, k1x4_inc, k4x2, k4x2_inc, k5x2, k6x1 };

void qs8_s32(Tile t, size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y, size_t m,
             float s, size_t stride) {
#if defined(OXA_SIMD_NEON)
  switch (t) {
    case Tile::k1x4:
      return neon::qs8_gemm_s32_1x4(n, k, w, x, y, m, s, stride);
    case Tile::k1x4_inc:
      return neon::qs8_gemm_s32_1x4_inc(n, k, w, x, y, m, s, stride);
    case Tile::k4x2:
      return neon::qs8_gemm_s32_4x2(n, k, w, x, y, m, s, stride);
    case Tile::k4x2_inc:
      return neon::qs8_gemm_s32_4x2_inc(n, k, w, x, y, m, s, stride);
    case Tile::k5x2:
      return neon::qs8_gemm_s32_5x2(n, k, w, x, y, m, s, stride);
    case Tile::k6x1:
      return neon::qs8_gemm_s32_6x1(n, k, w, x, y, m, s, stride);
  }
#else
  ref::qs8_gemm_s32(n, k, w, x, y, m, s, stride, t == Tile::k1x4_inc || t == Tile::k4x2_inc);
#endif
}

// Negative int counts compute nothing.
bool counts_ok(int n, int k, int batch, int stride) {
  return n >= 0 && k >= 0 && batch >= 0 && stride >= 0;
}

}  // namespace

void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4(unsigned long n, unsigned long k,
                                                        const int8_t* weights, const int8_t* input,
                                                        int32_t* output, unsigned long batch,
                                                        float s) {
  qs8_s32(Tile::k1x4, n, k, weights, input, output, batch, s, n);
}

void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4_inc(unsigned long n, unsigned long k,
                                                            const int8_t* weights,
                                                            const int8_t* input, int32_t* output,
                                                            unsigned long batch, float s) {
  qs8_s32(Tile::k1x4_inc, n, k, weights, input, output, batch, s, n);
}

void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x2(int n, int k, const int8_t* weights,
                                                        const int8_t* input, int32_t* output,
                                                        int batch, float s, int stride) {
  if (counts_ok(n, k, batch, stride))
    qs8_s32(Tile::k4x2, n, k, weights, input, output, batch, s, stride);
}

void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x2(unsigned long n, unsigned long k,
                                                        const int8_t* weights, const int8_t* input,
                                                        int32_t* output, unsigned long batch,
                                                        float s) {
  qs8_s32(Tile::k4x2, n, k, weights, input, output, batch, s, n);
}

void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x2_inc(unsigned long n, unsigned long k,
                                                            const int8_t* weights,
                                                            const int8_t* input, int32_t* output,
                                                            unsigned long batch, float s) {
  qs8_s32(Tile::k4x2_inc, n, k, weights, input, output, batch, s, n);
}

void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_5x2(unsigned long n, unsigned long k,
                                                        const int8_t* weights, const int8_t* input,
                                                        int32_t* output, unsigned long batch,
                                                        float s) {
  qs8_s32(Tile::k5x2, n, k, weights, input, output, batch, s, n);
}

void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_6x1(int n, int k, const int8_t* weights,
                                                        const int8_t* input, int32_t* output,
                                                        int batch, float s, int stride) {
  if (counts_ok(n, k, batch, stride))
    qs8_s32(Tile::k6x1, n, k, weights, input, output, batch, s, stride);
}

void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_6x1(unsigned long n, unsigned long k,
                                                        const int8_t* weights, const int8_t* input,
                                                        int32_t* output, unsigned long batch,
                                                        float s) {
  qs8_s32(Tile::k6x1, n, k, weights, input, output, batch, s, n);
}

void cal_neon_mat_x_mat_1x4(const int8_t* input, float scale_a, const int8_t* weights,
                            float scale_b, int32_t* output, unsigned long n, unsigned long k) {
  neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4(n, k, weights, input, output, 1,
                                                     scale_a * scale_b);
}

void cal_neon_mat_x_mat_1x4_inc(const int8_t* input, float scale_a, const int8_t* weights,
                                float scale_b, int32_t* output, unsigned long n, unsigned long k) {
  neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4_inc(n, k, weights, input, output, 1,
                                                         scale_a * scale_b);
}

void cal_neon_mat_x_mat_4x2(const int8_t* input, float scale_a, const int8_t* weights,
                            float scale_b, int32_t* output, int n, int k, int m, int stride) {
  neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x2(n, k, weights, input, output, m,
                                                     scale_a * scale_b, stride);
}

void cal_neon_mat_x_mat_4x2(const int8_t* input, float scale_a, const int8_t* weights,
                            float scale_b, int32_t* output, unsigned long n, unsigned long k,
                            unsigned long m) {
  neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x2(n, k, weights, input, output, m,
                                                     scale_a * scale_b);
}

void cal_neon_mat_x_mat_4x2_inc(const int8_t* input, float scale_a, const int8_t* weights,
                                float scale_b, int32_t* output, unsigned long n, unsigned long k,
                                unsigned long m) {
  neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x2_inc(n, k, weights, input, output, m,
                                                         scale_a * scale_b);
}

void cal_neon_mat_x_mat_5x2(const int8_t* input, float scale_a, const int8_t* weights,
                            float scale_b, int32_t* output, unsigned long n, unsigned long k,
                            unsigned long m) {
  neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_5x2(n, k, weights, input, output, m,
                                                     scale_a * scale_b);
}

void cal_neon_mat_x_mat_6x1(const int8_t* input, float scale_a, const int8_t* weights,
                            float scale_b, int32_t* output, int n, int k, int m, int stride) {
  neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_6x1(n, k, weights, input, output, m,
                                                     scale_a * scale_b, stride);
}

void cal_neon_mat_x_mat_6x1(const int8_t* input, float scale_a, const int8_t* weights,
                            float scale_b, int32_t* output, unsigned long n, unsigned long k,
                            unsigned long m) {
  neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_6x1(n, k, weights, input, output, m,
                                                     scale_a * scale_b);
}

void calculate_float_gemm(const float* in, const float* w, const float* bias, int m, int k, int n,
                          float* out) {
  for (int v = 0; v < m; ++v)
    for (int o = 0; o < n; ++o) {
      float acc = 0.0f;
      for (int j = 0; j < k; ++j) acc = std::fmaf(in[v * k + j], w[o * k + j], acc);
      out[v * n + o] = acc + bias[o];
    }
}

// Dense float products.
void calc_mat2mat_float(unsigned long N, unsigned long K, const float* A, const float* W,
                        float* out, unsigned long M) {
  path::f32_gemm_fma(N, K, W, kern::pad32(K), A, K, M, nullptr, out, N, false);
}

void calc_mat2mat_add_bias_float(unsigned long N, unsigned long K, const float* A, const float* W,
                                 const float* bias, float* out, unsigned long M) {
  path::f32_gemm_fma(N, K, W, kern::pad32(K), A, K, M, bias, out, N, false);
}

void calc_mat2mat_inc_mat_float(unsigned long N, unsigned long K, const float* A, const float* W,
                                float* out, unsigned long M) {
  path::f32_gemm_fma(N, K, W, K, A, K, M, nullptr, out, N, true);
}

void calc_mat2mat_cldnn(unsigned long N, unsigned long K, const float* A, const float* W,
                        float* out, unsigned long M) {
  path::f32_gemm_fma(N, K, A, K, W, kern::pad32(K), M, nullptr, out, N, false);
}

void calc_mat2mat_8frame(unsigned long M, unsigned long K, const float* in, const float* W,
                         const uint8_t* index, const float* bias, float* out,
                         unsigned long frames) {
  path::f32_sparse_8frame(M, in, W, index, bias, out);
}

void neon_mat_mat_weight_8bit_in_8bit_out_float_1x4(unsigned long N, unsigned long M,
                                                    unsigned long K, const int8_t* W,
                                                    const int8_t* A, float* out, float scale) {
  path::qs8_gemm_f32_1x4(N, M, K, W, A, out, scale);
}

void neon_mat_mat_weight_16bit_in_16bit_out_float_1x4(unsigned long N, unsigned long M,
                                                      unsigned long K, const int16_t* W,
                                                      const int16_t* A, float* out, float scale) {
  path::qs16_gemm_f32_1x4(N, M, K, W, A, out, scale);
}

void int8_rows_dot_32bit_1x4(unsigned long n, unsigned long k, const int8_t* weights,
                             unsigned long row_stride, const int8_t* input, int32_t* output) {
#if defined(OXA_SIMD_NEON)
  neon::qs8_dot_i32_1x4(n, k, weights, row_stride, input, output);
#else
  ref::qs8_dot_i32(n, k, weights, row_stride, input, output);
#endif
}

}  // namespace VELM_OXA
