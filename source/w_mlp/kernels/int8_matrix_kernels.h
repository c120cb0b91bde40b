// Int8 weight x int8 input products with int32 results in the fixed-point
// LSTM convention: acc = exact int32 sum of int8 products over K = k rounded
// up to 32, stored as trunc(float(acc) * s +/- 0.5) (sign of acc), or added
// to the old output (the _inc forms). Used by the fixed-point LSTM and
// convolutional executors and the matrix thread pool.
//
// Layout: n weight rows of K int8 (row r at weights + r*K, zeros past k),
// m input vectors of K int8 (vector v at input + v*K), output of vector v and
// row r at output + v*stride + r (stride = n when not an argument).
// <B>x<R>: B input vectors share each weight row load, R rows per step. Any
// n and batch are accepted; exactly n rows of batch vectors are written.
// Cost: O(n * K * batch); weights are read once per group of B vectors.
#pragma once

#include <cstdint>

namespace VELM_OXA {

void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4(unsigned long n, unsigned long k,
                                                        const int8_t* weights, const int8_t* input,
                                                        int32_t* output, unsigned long batch,
                                                        float s);
void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4_inc(unsigned long n, unsigned long k,
                                                            const int8_t* weights,
                                                            const int8_t* input, int32_t* output,
                                                            unsigned long batch, float s);
// int arguments with an explicit output stride (the thread pool's form);
// negative counts compute nothing.
void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x2(int n, int k, const int8_t* weights,
                                                        const int8_t* input, int32_t* output,
                                                        int batch, float s, int stride);
void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x2(unsigned long n, unsigned long k,
                                                        const int8_t* weights, const int8_t* input,
                                                        int32_t* output, unsigned long batch,
                                                        float s);
void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x2_inc(unsigned long n, unsigned long k,
                                                            const int8_t* weights,
                                                            const int8_t* input, int32_t* output,
                                                            unsigned long batch, float s);
void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_5x2(unsigned long n, unsigned long k,
                                                        const int8_t* weights, const int8_t* input,
                                                        int32_t* output, unsigned long batch,
                                                        float s);
void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_6x1(int n, int k, const int8_t* weights,
                                                        const int8_t* input, int32_t* output,
                                                        int batch, float s, int stride);
void neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_6x1(unsigned long n, unsigned long k,
                                                        const int8_t* weights, const int8_t* input,
                                                        int32_t* output, unsigned long batch,
                                                        float s);

// Wrappers: s = scale_a * scale_b (input range times weight range).
void cal_neon_mat_x_mat_1x4(const int8_t* input, float scale_a, const int8_t* weights,
                            float scale_b, int32_t* output, unsigned long n, unsigned long k);
void cal_neon_mat_x_mat_1x4_inc(const int8_t* input, float scale_a, const int8_t* weights,
                                float scale_b, int32_t* output, unsigned long n, unsigned long k);
void cal_neon_mat_x_mat_4x2(const int8_t* input, float scale_a, const int8_t* weights,
                            float scale_b, int32_t* output, int n, int k, int m, int stride);
void cal_neon_mat_x_mat_4x2(const int8_t* input, float scale_a, const int8_t* weights,
                            float scale_b, int32_t* output, unsigned long n, unsigned long k,
                            unsigned long m);
void cal_neon_mat_x_mat_4x2_inc(const int8_t* input, float scale_a, const int8_t* weights,
                                float scale_b, int32_t* output, unsigned long n, unsigned long k,
                                unsigned long m);
void cal_neon_mat_x_mat_5x2(const int8_t* input, float scale_a, const int8_t* weights,
                            float scale_b, int32_t* output, unsigned long n, unsigned long k,
                            unsigned long m);
void cal_neon_mat_x_mat_6x1(const int8_t* input, float scale_a, const int8_t* weights,
                            float scale_b, int32_t* output, int n, int k, int m, int stride);
void cal_neon_mat_x_mat_6x1(const int8_t* input, float scale_a, const int8_t* weights,
                            float scale_b, int32_t* output, unsigned long n, unsigned long k,
                            unsigned long m);

// Raw products: output[r] = exact int32 sum over j < k of
// weights[r*row_stride + j] * input[j], for r < n (no scaling, no rounding,
// nothing read past k). Used by the wake/intent classifier.
void int8_rows_dot_32bit_1x4(unsigned long n, unsigned long k, const int8_t* weights,
                             unsigned long row_stride, const int8_t* input, int32_t* output);

// Language head product: out[v*n + o] = (sum_j in[v*k + j] * w[o*k + j], fused
// multiply-adds from 0 in index order) + bias[o]. in and out must differ.
void calculate_float_gemm(const float* in, const float* w, const float* bias, int m, int k, int n,
                          float* out);

}  // namespace VELM_OXA
