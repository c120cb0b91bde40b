// A plain reference of the convolution stack of the convolutional
// executors, written from its description with loops only: direct
// convolution sums (no column matrices), batch normalisation, the leaky
// rectifier (requantised to int8 for the fixed-point model), max pooling,
// frequency stacking; the output as rows of the last convolution's channels.
// The float stack is evaluated in double, the fixed-point one with exact
// integer sums and the float steps in the stack's order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "cldnn_stack_geometry.h"
#include "res_loader/mlp_res_cldnn_parser.h"

namespace cldnn_ref {

using VELM_OXA::CldnnShape;
using VELM_OXA::CldnnStackGeometry;

const int kConvs[4] = {0, 1, 2, 4};  // positions of the four convolutions

// Sums of one convolution over a channel-major tensor (weights: rows of kp).
template <class W>
std::vector<double> conv_sums(const std::vector<double>& in, const CldnnShape& s, int k,
                              const CldnnStackGeometry& g, const W* w, CldnnShape* o) {
  const int kp = g.padded_rows(k);
  o->c = g.out_channels(k);
  o->w = (s.w + 2 * g.pad_w(k) - g.kernel_w(k)) / g.stride_w(k) + 1;
  o->h = (s.h + 2 * g.pad_h(k) - g.kernel_h(k)) / g.stride_h(k) + 1;
  std::vector<double> out(o->size());
  for (int oc = 0; oc < o->c; ++oc)
    for (int x = 0; x < o->w; ++x)
      for (int t = 0; t < o->h; ++t) {
        double sum = 0;
        int r = 0;
        for (int c = 0; c < s.c; ++c)
          for (int dx = 0; dx < g.kernel_w(k); ++dx)
            for (int dt = 0; dt < g.kernel_h(k); ++dt, ++r) {
              const int xi = x * g.stride_w(k) + dx - g.pad_w(k);
              const int ti = t * g.stride_h(k) + dt - g.pad_h(k);
              if (xi < 0 || xi >= s.w || ti < 0 || ti >= s.h) continue;
              sum += double(w[size_t(oc) * kp + r]) * in[(size_t(c) * s.w + xi) * s.h + ti];
            }
        out[(size_t(oc) * o->w + x) * o->h + t] = sum;
      }
  return out;
}

// The first fixed-point convolution's sums as its product defines them: the
// terms of kernel row r go to lane r mod 4, each lane saturating to the int32
// range, and the four lanes are added with wrap-around.
inline std::vector<double> conv_sums_q16(const std::vector<double>& in, const CldnnShape& s,
                                         const CldnnStackGeometry& g, const int16_t* w,
                                         CldnnShape* o) {
  const int k = 0, kp = g.padded_rows(k);
  o->c = g.out_channels(k);
  o->w = (s.w + 2 * g.pad_w(k) - g.kernel_w(k)) / g.stride_w(k) + 1;
  o->h = (s.h + 2 * g.pad_h(k) - g.kernel_h(k)) / g.stride_h(k) + 1;
  std::vector<double> out(o->size());
  for (int oc = 0; oc < o->c; ++oc)
    for (int x = 0; x < o->w; ++x)
      for (int t = 0; t < o->h; ++t) {
        int64_t lane[4] = {0, 0, 0, 0};
        int r = 0;
        for (int c = 0; c < s.c; ++c)
          for (int dx = 0; dx < g.kernel_w(k); ++dx)
            for (int dt = 0; dt < g.kernel_h(k); ++dt, ++r) {
              const int xi = x * g.stride_w(k) + dx - g.pad_w(k);
              const int ti = t * g.stride_h(k) + dt - g.pad_h(k);
              if (xi < 0 || xi >= s.w || ti < 0 || ti >= s.h) continue;
              int64_t& l = lane[r % 4];
              l += int64_t(w[size_t(oc) * kp + r]) * int64_t(in[(size_t(c) * s.w + xi) * s.h + ti]);
              l = std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, l));
            }
        const uint32_t sum =
            uint32_t(lane[0]) + uint32_t(lane[1]) + uint32_t(lane[2]) + uint32_t(lane[3]);
        out[(size_t(oc) * o->w + x) * o->h + t] = double(int32_t(sum));
      }
  return out;
}

// Batch normalisation j as the model defines it, then the leaky rectifier.
template <class T>
void bn_leaky(std::vector<T>* x, const CldnnShape& s, float* const bn[5], float slope) {
  const size_t n = size_t(s.w) * s.h;
  for (int c = 0; c < s.c; ++c) {
    const T mean = T(bn[2][c]) * (T(1) / T(bn[4][0]));
    const T var = T(bn[3][c]) * (T(1) / T(bn[4][0]));
    for (size_t i = 0; i < n; ++i) {
      T& v = (*x)[size_t(c) * n + i];
      v = std::fma(T(bn[0][c]), (v - mean) / std::sqrt(var + T(1e-8)), T(bn[1][c]));
      v = v > 0 ? v : v * T(slope);
    }
  }
}

template <class T>
std::vector<T> pool(const std::vector<T>& in, const CldnnShape& s, int pw, int ph, T start,
                    CldnnShape* o) {
  const CldnnShape i = s;
  o->c = i.c;
  o->w = (i.w + pw - 1) / pw;
  o->h = (i.h + ph - 1) / ph;
  std::vector<T> out(o->size(), start);
  for (int c = 0; c < i.c; ++c)
    for (int w = 0; w < i.w; ++w)
      for (int t = 0; t < i.h; ++t) {
        T& m = out[(size_t(c) * o->w + w / pw) * o->h + t / ph];
        m = std::max(m, in[(size_t(c) * i.w + w) * i.h + t]);
      }
  return out;
}

template <class T>
std::vector<T> stack(const std::vector<T>& in, const CldnnShape& s, CldnnShape* o) {
  const CldnnShape i = s;
  o->c = 2 * i.c * i.w;
  o->w = 1;
  o->h = i.h / 2;
  std::vector<T> out(o->size());
  for (int p = 0; p < i.c * i.w; ++p)
    for (int t = 0; t < o->h; ++t)
      for (int odd = 0; odd < 2; ++odd)
        out[(size_t(odd) * i.c * i.w + p) * o->h + t] = in[size_t(p) * i.h + 2 * t + odd];
  return out;
}

// Time-major window rows (40 values each) to the 1 x 40 x rows tensor.
template <class T>
std::vector<double> window_tensor(const std::vector<std::vector<T>>& rows) {
  std::vector<double> x(40 * rows.size());
  for (size_t t = 0; t < rows.size(); ++t)
    for (int b = 0; b < 40; ++b) x[size_t(b) * rows.size() + t] = double(rows[t][size_t(b)]);
  return x;
}

template <class T>
std::vector<std::vector<T>> to_rows(const std::vector<T>& x, const CldnnShape& s) {
  std::vector<std::vector<T>> rows(size_t(s.h), std::vector<T>(size_t(s.c)));
  for (int r = 0; r < s.h; ++r)
    for (int c = 0; c < s.c; ++c) rows[size_t(r)][size_t(c)] = x[size_t(c) * s.h + r];
  return rows;
}

// The float stack over a window of normalised frames.
inline std::vector<std::vector<double>> float_rows(const MLPCldnnMemResFloat& m,
                                                   const CldnnStackGeometry& g,
                                                   const std::vector<std::vector<float>>& window) {
  std::vector<double> x = window_tensor(window);
  CldnnShape s{1, 40, int(window.size())}, o;
  for (int j = 0; j < 4; ++j) {
    const int k = kConvs[j];
    if (k == 4) x = stack(x, s, &s);
    x = conv_sums(x, s, k, g, m.conv_[k].pW_, &o);
    s = o;
    for (int c = 0; c < s.c; ++c)
      for (size_t i = 0; i < size_t(s.w) * s.h; ++i)
        x[size_t(c) * s.w * s.h + i] += m.conv_[k].pB_[c];
    bn_leaky(&x, s, m.bn_[j].pBn_, m.fReluSlope_);
    if (k == 0) x = pool(x, s, g.pool_w(), g.pool_h(), -1e300, &s);
  }
  return to_rows(x, s);
}

// near(y) clamped to int8.
inline int8_t near8(float y) {
  const float t = y > 0 ? y + 0.5f : y - 0.5f;
  return int8_t(std::min(127.0f, std::max(-128.0f, std::trunc(t))));
}

// The fixed-point stack over a window of int16 frames.
inline std::vector<std::vector<int8_t>> fix_rows(const MLPCldnnMemResFixpoint& m,
                                                 const CldnnStackGeometry& g,
                                                 const std::vector<std::vector<int16_t>>& window) {
  CldnnShape s{1, 40, int(window.size())}, o;
  std::vector<int8_t> q;
  for (int j = 0; j < 4; ++j) {
    const int k = kConvs[j];
    std::vector<double> sums;
    if (k == 0) {
      sums = conv_sums_q16(window_tensor(window), s, g, m.pW16_, &o);
    } else {
      if (k == 4) q = stack(q, s, &s);
      sums = conv_sums(std::vector<double>(q.begin(), q.end()), s, k, g, m.conv_[k].pW_, &o);
    }
    s = o;
    const float scale = m.fConvScale_[j][0] * m.fConvScale_[j][1] *
                        (k == 0 ? std::ldexp(1.0f, -30) : std::ldexp(1.0f, -14));
    std::vector<float> f(sums.size());
    for (int c = 0; c < s.c; ++c)
      for (size_t i = 0; i < size_t(s.w) * s.h; ++i) {
        const size_t at = size_t(c) * s.w * s.h + i;
        f[at] = float(int32_t(sums[at])) * scale + m.conv_[k].pB_[c];
      }
    bn_leaky(&f, s, m.bn_[j].pBn_, m.fReluSlope_);
    const float requant = 128.0f / (j < 3 ? m.fConvScale_[j + 1][0] : m.fScale_[0][0]);
    q.resize(f.size());
    for (size_t i = 0; i < f.size(); ++i) q[i] = near8(f[i] * requant);
    if (k == 0) q = pool(q, s, g.pool_w(), g.pool_h(), int8_t(1), &s);
  }
  return to_rows(q, s);
}

}  // namespace cldnn_ref
