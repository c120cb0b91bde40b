// Float products of the network executors: dense products with padded weight
// rows (Kp = K rounded up to 32), the sparse 8-frame product of the sparse DNN
// layers, and quantised (int8, int16) products with float results. Dense sums
// run from 0 in index order with one fused multiply-add per term.
// Cost: O(M * N * K) for the dense and quantised forms, O(entries * 8) sparse.
#pragma once

#include <cstdint>

namespace VELM_OXA {

// out[i*N + n] = sum_k A[i*K + k] * W[n*Kp + k], i < M, n < N.
void calc_mat2mat_float(unsigned long N, unsigned long K, const float* A, const float* W,
                        float* out, unsigned long M);
// The same plus bias[n] after the sum.
void calc_mat2mat_add_bias_float(unsigned long N, unsigned long K, const float* A, const float* W,
                                 const float* bias, float* out, unsigned long M);
// out[i*N + n] += sum_k A[i*K + k] * W[n*K + k] (weight rows not padded).
void calc_mat2mat_inc_mat_float(unsigned long N, unsigned long K, const float* A, const float* W,
                                float* out, unsigned long M);
// out[m*N + n] = sum_k A[n*K + k] * W[m*Kp + k] (weight row outer, result
// channel-major).
void calc_mat2mat_cldnn(unsigned long N, unsigned long K, const float* A, const float* W,
                        float* out, unsigned long M);

// Sparse layer, 8 interleaved frames (value k of frame f at k*8 + f). For each
// of the M units a run of (index byte, weight) entries closed by 255; the
// base position moves to the entry addressed by every eighth entry of a run.
// out[m*8 + f] = run sum of frame f + bias[m]. K and frames are not used.
void calc_mat2mat_8frame(unsigned long M, unsigned long K, const float* in, const float* W,
                         const uint8_t* index, const float* bias, float* out, unsigned long frames);

// out[m*N + n] = float(sum_k W[m][k] * A[n][k]) * scale, both with rows of Kp
// int8 (zeros past K); int32 lanes wrap around.
void neon_mat_mat_weight_8bit_in_8bit_out_float_1x4(unsigned long N, unsigned long M,
                                                    unsigned long K, const int8_t* W,
                                                    const int8_t* A, float* out, float scale);
// The same for int16 rows of exactly K values: lane j (terms k mod 4 = j)
// accumulates with saturation, the four lanes are then added with wrap-around.
void neon_mat_mat_weight_16bit_in_16bit_out_float_1x4(unsigned long N, unsigned long M,
                                                      unsigned long K, const int16_t* W,
                                                      const int16_t* A, float* out, float scale);

}  // namespace VELM_OXA
