// Small templates of the executors: the Q-format bias addition of the
// fixed-point LSTM (matrix_add_vec), in-place transposition, batch
// normalisation and the column building of the convolutional front end.
// Cost: O(rows * cols) each; im2col O(outH * outW * Kp).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "util/saturate.h"

namespace VELM_OXA {

namespace internal {
// x with q fractional bits brought to q_out bits, in float.
template <typename T>
inline float to_q(T x, int q, int q_out) {
  return q < q_out ? static_cast<float>(x) * std::ldexp(1.0f, q_out - q)
                   : static_cast<float>(x) / std::ldexp(1.0f, q - q_out);
}
}  // namespace internal

// out[r*cols + c] = round(in[r*cols + c] (q_in) + bias[c] (q_bias)) with q_out
// fractional bits, saturated to the int32 range; half away from zero (NaN
// gives 0). In and out may be the same array.
template <typename TIn, typename TBias, typename TOut>
void matrix_add_vec(const TIn* in, const TBias* bias, int q_in, int q_bias, int q_out, TOut* out,
                    int rows, int cols) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const long i = static_cast<long>(r) * cols + c;
      const float v = internal::to_q(in[i], q_in, q_out) + internal::to_q(bias[c], q_bias, q_out);
      out[i] = static_cast<TOut>(sp::round_sat<int32_t>(v));
    }
}

// In place: afterwards data[c*rows + r] holds what was data[r*cols + c].
// Returns false (data unchanged) when the temporary buffer cannot be had.
template <typename T>
bool Transpose(int rows, int cols, T* data) {
  if (rows <= 0 || cols <= 0) return true;
  const size_t total = static_cast<size_t>(rows) * cols;
  T* tmp = static_cast<T*>(std::malloc(total * sizeof(T)));
  if (!tmp) return false;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      tmp[static_cast<size_t>(c) * rows + r] = data[static_cast<size_t>(r) * cols + c];
  std::memcpy(data, tmp, total * sizeof(T));
  std::free(tmp);
  return true;
}

// out = fmaf(gamma[c], (in - mean[c]) / sqrtf(var[c] + eps), beta[c]) at
// index (n*C + c)*S + s. In and out may be the same array.
template <typename T>
void Batch_norm(const T* in, T* out, int N, int C, int S, const T* gamma, const T* beta,
                const T* mean, const T* var, T eps) {
  for (int n = 0; n < N; ++n)
    for (int c = 0; c < C; ++c) {
      const T sd = std::sqrt(var[c] + eps);
      for (int s = 0; s < S; ++s) {
        const long i = (static_cast<long>(n) * C + c) * S + s;
        out[i] = std::fma(gamma[c], (in[i] - mean[c]) / sd, beta[c]);
      }
    }
}

// C planes of H x W -> one row of Kp values per output position (y, x), in
// the order of the kernel's rows (c, h_off, w_off with w_off fastest); values
// outside the plane are 0, and so is the padding past K = C*kH*kW.
template <typename T>
void im2col_cpu_ali(const T* data, int C, int H, int W, int kH, int kW, int padH, int padW,
                    int strideH, int strideW, T* col) {
  const int K = C * kH * kW;
  const int Kp = (K + 31) & ~31;
  const int outH = (H + 2 * padH - kH) / strideH + 1;
  const int outW = (W + 2 * padW - kW) / strideW + 1;
  if (outH <= 0 || outW <= 0) return;
  if (K != Kp) std::memset(col, 0, sizeof(T) * static_cast<size_t>(outH) * outW * Kp);
  for (int r = 0; r < K; ++r) {
    const int w_off = r % kW;
    const int h_off = (r / kW) % kH;
    const int c = r / (kW * kH);
    for (int y = 0; y < outH; ++y) {
      const int h = y * strideH - padH + h_off;
      for (int x = 0; x < outW; ++x) {
        const int w = x * strideW - padW + w_off;
        const bool inside = h >= 0 && h < H && w >= 0 && w < W;
        col[(static_cast<size_t>(y) * outW + x) * Kp + r] =
            inside ? data[(static_cast<size_t>(c) * H + h) * W + w] : T(0);
      }
    }
  }
}

}  // namespace VELM_OXA
