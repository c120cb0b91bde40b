// Element steps of the convolution stack shared by the float and the
// fixed-point executors, on channel-major tensors (index (c*W + w)*H + t):
// max pooling, stacking of frequency positions into channels, the leaky
// rectifier, batch normalisation with the model's five vectors, and an
// out-of-place transposition. Cost: O(tensor size) each.
#pragma once

#include <cstddef>

#include "cldnn_stack_geometry.h"
#include "nn_templates.h"

namespace VELM_OXA {
namespace cldnn {

// out[(c*W' + w')*H' + t'] = the largest of `start` and the values of the
// pw x ph block at (w'*pw, t'*ph), cut at the tensor's edge.
template <class T>
CldnnShape PoolForward(const T* in, const CldnnShape& s, int pw, int ph, T start, T* out) {
  CldnnShape o;
  o.c = s.c;
  o.w = (s.w + pw - 1) / pw;
  o.h = (s.h + ph - 1) / ph;
  for (int c = 0; c < o.c; ++c)
    for (int w = 0; w < o.w; ++w)
      for (int t = 0; t < o.h; ++t) {
        T m = start;
        for (int dw = 0; dw < pw && w * pw + dw < s.w; ++dw)
          for (int dt = 0; dt < ph && t * ph + dt < s.h; ++dt) {
            const T v = in[(size_t(c) * s.w + size_t(w * pw + dw)) * s.h + size_t(t * ph + dt)];
            if (v > m) m = v;
          }
        out[(size_t(c) * o.w + w) * o.h + t] = m;
      }
  return o;
}

// Every (channel, width) position becomes a channel of width 1: first all
// positions with the even times, then all with the odd times; an odd last
// time is dropped.
template <class T>
CldnnShape ConcatFrForward(const T* in, const CldnnShape& s, T* out) {
  CldnnShape o;
  o.c = 2 * s.c * s.w;
  o.w = 1;
  o.h = s.h / 2;
  const size_t half = size_t(s.c) * s.w;
  for (size_t p = 0; p < half; ++p)
    for (int t = 0; t < o.h; ++t) {
      out[p * o.h + t] = in[p * s.h + 2 * t];
      out[(half + p) * o.h + t] = in[p * s.h + 2 * t + 1];
    }
  return o;
}

inline float leaky(float x, float slope) { return x > 0.0f ? x : x * slope; }

// rows x cols values to cols x rows: out[c*rows + r] = in[r*cols + c].
template <class T>
void transpose(const T* in, int rows, int cols, T* out) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) out[size_t(c) * rows + r] = in[size_t(r) * cols + c];
}

// Batch normalisation of `channels` channels of `per_channel` values, in
// place, with the vectors scale, shift, accumulated mean, accumulated
// variance and the accumulation factor f (the first value of the fifth):
// mean and variance are divided by f (multiplied by 1/f), epsilon 1e-8.
// `work` holds 2 * channels floats.
inline void BatchNormalize(const float* const bn[5], int channels, size_t per_channel, float* data,
                           float* work) {
  const float inv = 1.0f / bn[4][0];
  float* mean = work;
  float* var = work + channels;
  for (int c = 0; c < channels; ++c) {
    mean[c] = bn[2][c] * inv;
    var[c] = bn[3][c] * inv;
  }
  Batch_norm<float>(data, data, 1, channels, int(per_channel), bn[0], bn[1], mean, var, 1e-8f);
}

}  // namespace cldnn
}  // namespace VELM_OXA
