// Scalar reference kernels: the plain loops that define every product.
#include "kernels_ref.h"

#include <cmath>

#include "kernel_rounding.h"

namespace VELM_OXA {
namespace ref {

using kern::pad32;
using kern::wrap_add;

void qs8_gemm_s32(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y, size_t m,
                  float s, size_t stride, bool inc) {
  // The sum runs over the padded length K, so both operands must be readable that far, and padding
  // adds nothing only where one side is zero.
  const size_t K = pad32(k);
  for (size_t v = 0; v < m; ++v) {
    const int8_t* xv = x + v * K;
    for (size_t r = 0; r < n; ++r) {
      const int8_t* wr = w + r * K;
      int32_t acc = 0;
      // Wrapping addition gives the same bits in any order, which lets the vector versions split
      // the sum into lanes.
      for (size_t j = 0; j < K; ++j) acc = wrap_add(acc, int32_t(wr[j]) * int32_t(xv[j]));
      int32_t* o = y + v * stride + r;
      *o = inc ? kern::round_scaled_inc(*o, acc, s) : kern::round_scaled(acc, s);
    }
  }
}

void qs8_dot_i32(size_t n, size_t k, const int8_t* w, size_t w_stride, const int8_t* x,
                 int32_t* y) {
  for (size_t r = 0; r < n; ++r) {
    const int8_t* wr = w + r * w_stride;
    int32_t acc = 0;
    for (size_t j = 0; j < k; ++j) acc = wrap_add(acc, int32_t(wr[j]) * int32_t(x[j]));
    y[r] = acc;
  }
}

void f32_gemm_fma(size_t nrows, size_t K, const float* rows, size_t row_stride, const float* vecs,
                  size_t vec_stride, size_t nvecs, const float* bias, float* out, size_t out_stride,
                  bool inc) {
  for (size_t v = 0; v < nvecs; ++v) {
    const float* a = vecs + v * vec_stride;
    for (size_t r = 0; r < nrows; ++r) {
      const float* w = rows + r * row_stride;
      float acc = 0.0f;
      // Float rounding depends on order: a faster version may run rows side by side but must keep
      // k ascending within each.
      for (size_t k = 0; k < K; ++k) acc = std::fmaf(a[k], w[k], acc);
      if (bias) acc = acc + bias[r];
      float* o = out + v * out_stride + r;
      *o = inc ? *o + acc : acc;
    }
  }
}

void f32_sparse_8frame(size_t M, const float* in, const float* W, const uint8_t* index,
                       const float* bias, float* out) {
  // Never reset per row: index and W are one continuous stream.
  size_t e = 0;
  for (size_t m = 0; m < M; ++m) {
    float sum[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    size_t base = 0;
    int count = 0;
    for (; index[e] != 255; ++e) {
      // Offsets count from base, which moves only after every eighth entry: if the eighth lands on
      // position 200, a ninth index of 5 means 205. An offset can reach 254 at most, as 255 ends
      // the row.
      const size_t pos = base + index[e];
      for (int f = 0; f < 8; ++f) sum[f] = std::fmaf(W[e], in[pos * 8 + f], sum[f]);
      if (++count == 8) {
        base = pos;
        count = 0;
      }
    }
    ++e;  // the closing 255 and its weight slot
    // A row with no entries yields just its bias; bias is required here.
    for (int f = 0; f < 8; ++f) out[m * 8 + f] = sum[f] + bias[m];
  }
}

void qs8_gemm_f32_1x4(size_t N, size_t M, size_t K, const int8_t* W, const int8_t* A, float* out,
                      float scale) {
  const size_t Kp = pad32(K);
  for (size_t m = 0; m < M; ++m)
    for (size_t n = 0; n < N; ++n) {
      int32_t acc = 0;
      for (size_t k = 0; k < Kp; ++k)
        acc = wrap_add(acc, int32_t(W[m * Kp + k]) * int32_t(A[n * Kp + k]));
      // Output is grouped by weight row, not by input vector.
      out[m * N + n] = static_cast<float>(acc) * scale;
    }
}

void qs16_gemm_f32_1x4(size_t N, size_t M, size_t K, const int16_t* W, const int16_t* A, float* out,
                       float scale) {
  for (size_t m = 0; m < M; ++m)
    for (size_t n = 0; n < N; ++n) {
      int32_t lane[4] = {0, 0, 0, 0};
      // Saturation makes order matter, so the four-lane split is part of the result: in one lane
      // 2^30 + 2^30 - 2^30 ends at 2^30 - 1.
      for (size_t k = 0; k < K; ++k)
        lane[k % 4] = kern::sat_add(lane[k % 4], int32_t(W[m * K + k]) * int32_t(A[n * K + k]));
      int32_t acc = wrap_add(wrap_add(lane[0], lane[1]), wrap_add(lane[2], lane[3]));
      out[m * N + n] = static_cast<float>(acc) * scale;
    }
}

}  // namespace ref
}  // namespace VELM_OXA
