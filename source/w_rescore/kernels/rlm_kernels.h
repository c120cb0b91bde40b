// Fixed-point products of the recurrent language model: Q11 activations (or
// a Q11 state) times Q11 int16 weight rows. Per row, four 32-bit lanes each
// add every fourth product with signed saturation; the lanes are then summed
// with wrap-around and the sum divided by 2048, rounding toward zero. Rows
// are `stride` weights apart. Inputs go in steps of four: the last n % 4
// are not used (with n below 4 every result is 0), so the model keeps its
// sizes multiples of 4. Only the inputs used and m rows are read, exactly m
// results written.
//
// Each kernel exists twice (see README.md): a scalar reference (namespace
// ref) that defines the result bit for bit, and a NEON version (namespace
// neon; SIMDe off Arm); tests compare the two in every build. The model calls
// the names in rlm_kern, which rlm_kernel_select.cc points at one of them.
#pragma once

#include <cstdint>

namespace VELM_OXA {
namespace rlm_kern {

namespace ref {
// out[r] = (Σ_j vec[j] · mat[r·stride + j]) / 2048 for r < m (16 × 16 → 32).
void rlm_vec_x_mat_16_in_16_out_32(const int16_t* vec, const int16_t* mat, int n, int m, int stride,
                                   int32_t* out);
// The same with int32 inputs; each product keeps its low 32 bits.
void rlm_vec_x_mat_32_in_16_out_32(const int32_t* vec, const int16_t* mat, int n, int m, int stride,
                                   int32_t* out);
// (Σ_j a[j] · b[j]) / 2048 over n values (n a multiple of 4).
int32_t rlm_dot_16(const int16_t* a, const int16_t* b, int n);
// The same two products, given wmax >= |w| for every weight read (values
// outside 0..32768 count as 32768): the results are those above, but when
// max|vec| · wmax · n / 4 <= INT32_MAX no lane can saturate and the rows are
// summed plainly (vectorised). A wmax below a weight read gives wrong results.
void rlm_vec_x_mat_16_in_16_out_32_bounded(const int16_t* vec, const int16_t* mat, int32_t wmax,
                                           int n, int m, int stride, int32_t* out);
void rlm_vec_x_mat_32_in_16_out_32_bounded(const int32_t* vec, const int16_t* mat, int32_t wmax,
                                           int n, int m, int stride, int32_t* out);
}  // namespace ref

namespace neon {
void rlm_vec_x_mat_16_in_16_out_32(const int16_t* vec, const int16_t* mat, int n, int m, int stride,
                                   int32_t* out);
void rlm_vec_x_mat_32_in_16_out_32(const int32_t* vec, const int16_t* mat, int n, int m, int stride,
                                   int32_t* out);
int32_t rlm_dot_16(const int16_t* a, const int16_t* b, int n);
}  // namespace neon

// The products the model runs (NEON, or the references with OXA_SIMD=SCALAR).
// `wmax` bounds |w| over the weights read (see the bounded references); the
// results do not depend on it as long as it is a true bound.
void cal_neon_vec_x_mat_16_in_16_out_32(const int16_t* vec, const int16_t* mat, int n, int m,
                                        int stride, int32_t* out, int32_t wmax = 32768);
void cal_neon_vec_x_mat_32_in_16_out_32(const int32_t* vec, const int16_t* mat, int n, int m,
                                        int stride, int32_t* out, int32_t wmax = 32768);
int32_t dot_16_in_32(const int16_t* a, const int16_t* b, int n);
// The largest |w| over n weights: the `wmax` of a weight matrix.
int32_t weight_bound(const int16_t* w, int64_t n);

}  // namespace rlm_kern
}  // namespace VELM_OXA
