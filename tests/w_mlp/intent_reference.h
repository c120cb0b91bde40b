// A plain reference of the wake/intent classifier for the tests: loops over
// the float model given to the model writer, quantised as the writer does,
// so that comparing with the classifier also checks the loader's
// rearrangements, the row strides and the gate order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "intent_test_model.h"

namespace intent_test {

// Computes the wake/intent classifier step by step in plain loops, with integer sums and float
// scales. RefClassifier quantises each weight matrix once with Q8, whose range is the largest
// magnitude, or 1 for an all-zero matrix so that scaling never divides by zero. pre_build turns
// score vectors into int8 bottleneck frames; build joins these into a window and runs convolution,
// LSTM layers, hidden layer and softmax. Window tail, cell state and output history carry over
// between build calls, so steps must come in stream order. The rounding helpers differ in small
// ways that decide the last bit.
inline float range_of(const FloatMat& m) {
  float r = 0.0f;
  for (float v : m.v) r = std::max(r, std::fabs(v));
  return r > 0.0f ? r : 1.0f;
}

struct Q8 {  // a quantised matrix, element (column c, row r) as the writer holds it
  std::vector<int8_t> q;
  int rows = 0;
  float range = 1.0f;
  explicit Q8(const FloatMat& m) : q(m.v.size()), rows(m.rows), range(range_of(m)) {
    for (size_t i = 0; i < q.size(); ++i) q[i] = mlp_writer::mlp_quant8(m.v[i], range);
  }
  Q8() = default;
  int at(int c, int r) const { return q[size_t(c) * rows + r]; }
};

// Casting NaN or an out-of-range float to int32_t is undefined in C++, so NaN becomes 0 and large
// values stick at the limits.
inline int32_t trunc_sat(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}
// Rounds half away from zero: the fused multiply-add puts in the signed 0.5 before the single
// float rounding, then the cast truncates. With s = 0.5, acc = 5 gives 2.5 + 0.5 = 3 and acc = -5
// gives -3.
inline int32_t nearp(int64_t acc, float s) {
  return trunc_sat(std::fmaf(float(acc), s, acc > 0 ? 0.5f : -0.5f));
}
inline int32_t nearf(float x, float s) {
  return trunc_sat(std::fmaf(x, s, x > 0.0f ? 0.5f : -0.5f));
}
inline int8_t c8(int32_t v) { return int8_t(std::min(127, std::max(-128, v))); }
inline int32_t sat(float v) {
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return trunc_sat(v > 0.0f ? v + 0.5f : v - 0.5f);
}
inline float half(float v) {
  if (v >= 2147483648.0f) return 2147483648.0f;
  if (v <= -2147483648.0f) return -2147483648.0f;
  return v >= 0.0f ? v + 0.5f : v - 0.5f;
}
inline float th(float x) { return 2.0f / (std::exp(-2.0f * x) + 1.0f) - 1.0f; }
inline float sg(float x) { return 1.0f / (std::exp(-x) + 1.0f); }

class RefClassifier {
 public:
  // Keeps a reference to m, which must outlive this object. The per-layer arrays allow at most 2
  // layers, and the four softmax windows need 4 * n to fit in post_.
  RefClassifier(const MlpFloatModel& m, int layers, int n) : m_(m), layers_(layers), n_(n) {
    fc2_ = Q8(m.vars.at("fc2_weight"));
    conv_ = Q8(m.vars.at("conv0KWS_weight"));
    fc1_ = Q8(m.vars.at("fc1_weight"));
    so_ = Q8(m.vars.at("softmax_weight"));
    d_ = m.vars.at("max_d").v;
    for (int l = 0; l < layers; ++l) {
      const std::string b = "lstmp" + std::to_string(l + 1) + "_";
      wx_[l] = Q8(m.vars.at(b + "w_gifo_x_"));
      wr_[l] = Q8(m.vars.at(b + "w_gifo_r_"));
      wp_[l] = Q8(m.vars.at(b + "w_projection_"));
      c_[l].assign(2048, 0.0f);
      h_[l].assign(2048, 0);
      out_[l].assign(2048, 0);
    }
    post_.assign(size_t(std::max(256, m.vars.at("softmax_bias").cols)), 0.0f);
    clear();
  }
  void clear() {
    for (int l = 0; l < layers_; ++l) {
      std::fill(c_[l].begin(), c_[l].end(), 0.0f);
      std::fill(h_[l].begin(), h_[l].end(), 0);
    }
    std::fill(saved_, saved_ + 128, 0);
    std::fill(hist_, hist_ + 640, 0);
    steps_ = 0;
    ready_ = false;
    running_ = false;
  }

  // The bottleneck frame of one intent vector.
  std::vector<int8_t> pre_build(const std::vector<int>& in, int n) const {
    const int K = fc2_.rows, M = m_.vars.at("fc2_weight").cols;
    // A length of 9004 means four frames packed in one vector; any other length is read as one
    // frame.
    const int frames = n == 9004 ? 4 : 1;
    const float r_in = d_[2], r_dc = d_[0];
    // Inputs carry 15 fractional bits. With r_in = 4 the factor is 1/1024, so 32768 (1.0) becomes
    // 32, which is 1.0 again as 32 / 128 * 4.
    const float fq = 128.0f / (32768.0f * r_in), fo = 128.0f / (r_dc * 32768.0f);
    const std::vector<float>& bias = m_.vars.at("fc2_bias").v;
    std::vector<int8_t> out(size_t(frames * M));
    for (int s = 0; s < frames; ++s) {
      for (int r = 0; r < M; ++r) {
        int64_t acc = 0;
        for (int k = 0; k < K; ++k) acc += fc2_.at(r, k) * int64_t(c8(nearp(in[s * K + k], fq)));
        // The product of two 8-bit scales leaves 14 fractional bits; the doubling below brings the
        // sum to the 15 bits of the scaled bias.
        const int32_t a = nearp(acc, r_in * fc2_.range);
        const int32_t b = sat(std::fmaf(bias[r], 32768.0f, 2.0f * float(a)));
        out[size_t(s * M + r)] = c8(nearp(b, fo));
      }
    }
    return out;
  }

  // The window is 8 frames of 64 bytes: the last two of the previous cur, four of cur and the
  // first two of next. A null cur or next counts as zeros, but the saved tail of the previous call
  // still enters the window. The result stays true from the third step until clear().
  bool build(const int8_t* cur, const int8_t* next) {
    std::memcpy(win_, saved_, 128);
    if (cur) {
      std::memcpy(win_ + 128, cur, 256);
      std::memcpy(saved_, cur + 128, 128);
    } else {
      std::memset(win_ + 128, 0, 256);
      std::memset(saved_, 0, 128);
    }
    if (next) {
      std::memcpy(win_ + 384, next, 128);
    } else {
      std::memset(win_ + 384, 0, 128);
    }
    forward();
    return ready_;
  }

  const int8_t* window() const { return win_; }
  const float* posteriors() const { return post_.data(); }
  // Set to false by the caller to restart the recurrent state at the next build; forward sets it
  // back to true.
  bool running_ = false;

 private:
  void forward() {
    const std::vector<float>& cb = m_.vars.at("conv0KWS_bias").v;
    const std::vector<float>* bn[5];
    for (int k = 0; k < 5; ++k) bn[k] = &m_.vars.at("bn0KWS_weight" + std::to_string(k)).v;
    const float inv_f = 1.0f / (*bn[4])[0];
    float x[256];
    for (int t = 0; t < 4; ++t) {
      for (int c = 0; c < 64; ++c) {
        int64_t acc = 0;
        // Each output spans 5 frames from frame t, so it is centred on current frame t; the last
        // one, 192 + 320, ends exactly at byte 512.
        for (int j = 0; j < 320; ++j) acc += conv_.at(c, j) * int64_t(win_[64 * t + j]);
        const float v =
            half(std::fmaf(float(nearp(acc, d_[0] * conv_.range)), 1.0f / 16384, cb[c]));
        // Mean and variance are stored as sums, which the factor in the fifth batch-norm entry
        // scales back.
        const float mean = (*bn[2])[c] * inv_f, var = (*bn[3])[c] * inv_f * 1.0068f;
        x[64 * t + c] = std::fmaf((*bn[0])[c], (v - mean) / std::sqrt(var + 1e-9f), (*bn[1])[c]);
      }
    }
    std::vector<int8_t> in(256);
    for (int i = 0; i < 256; ++i) {
      const float y = x[i] > 0.0f ? x[i] : x[i] * 0.1f;
      // d_[4] is the input range of the first LSTM layer, so this scale must match Dx in lstm for
      // layer 0.
      in[i] = c8(nearf(y, 128.0f / d_[4]));
    }
    for (int l = 0; l < layers_; ++l) {
      lstm(l, in);
      // The first step after a restart still runs the layer, then drops its state and result.
      // steps_ and hist_ are kept, so a stream already past three steps still gets posteriors from
      // its history below.
      if (!running_) {
        std::fill(h_[l].begin(), h_[l].end(), 0);
        std::fill(c_[l].begin(), c_[l].end(), 0.0f);
        std::fill(out_[0].begin(), out_[0].end(), 0);
        std::fill(post_.begin(), post_.end(), 0.0f);
      }
      in.assign(out_[l].begin(), out_[l].end());
    }
    ++steps_;
    running_ = true;
    // The history holds 5 steps of 128 bytes, oldest first, and the newest goes in at byte 512.
    std::memmove(hist_, hist_ + 128, 512);
    std::memcpy(hist_ + 512, out_[layers_ - 1].data(), 128);
    // At the third step the first one has reached the middle slot of the history, with two zero
    // slots before it.
    if (steps_ < 3) return;
    ready_ = true;
    const float r_in2 = d_[3 * layers_ + 3];
    const std::vector<float>& b1 = m_.vars.at("fc1_bias").v;
    const int M1 = int(b1.size());
    std::vector<int8_t> q1(static_cast<size_t>(M1));
    for (int r = 0; r < M1; ++r) {
      int64_t acc = 0;
      for (int j = 0; j < 640; ++j) acc += fc1_.at(r, j) * int64_t(hist_[j]);
      const int32_t b =
          sat(std::fmaf(b1[r], 32768.0f, 2.0f * float(nearp(acc, d_[1] * fc1_.range))));
      // The lower bound of 0 is the hidden layer's ReLU, applied after quantisation.
      q1[size_t(r)] = std::max<int8_t>(0, c8(nearp(b, 128.0f / (r_in2 * 32768.0f))));
    }
    const std::vector<float>& bs = m_.vars.at("softmax_bias").v;
    for (size_t o = 0; o < bs.size(); ++o) {
      int64_t acc = 0;
      for (int j = 0; j < M1; ++j) acc += so_.at(int(o), j) * int64_t(q1[size_t(j)]);
      post_[o] = half(std::fmaf(float(nearp(acc, r_in2 * so_.range)), 1.0f / 16384, bs[o]));
    }
    for (int w = 0; w < 4; ++w) {
      float* p = post_.data() + w * n_;
      float mx = -1e10f, sum = 0.0f;
      // Subtracting the window's maximum keeps every exponent at or below 0, so exp cannot
      // overflow and sum is at least 1.
      for (int i = 0; i < n_; ++i) mx = std::max(mx, p[i]);
      for (int i = 0; i < n_; ++i) sum += (p[i] = std::exp(p[i] - mx));
      for (int i = 0; i < n_; ++i) p[i] /= sum;
    }
  }

  void lstm(int l, const std::vector<int8_t>& in) {
    const std::string b = "lstmp" + std::to_string(l + 1) + "_";
    const std::vector<float>& bias = m_.vars.at(b + "bias_").v;
    const FloatMat& pi = m_.vars.at(b + "peephole_i_c_");
    const FloatMat& pf = m_.vars.at(b + "peephole_f_c_");
    const FloatMat& po = m_.vars.at(b + "peephole_o_c_");
    const int U = m_.vars.at(b + "peephole_i_c_").cols, P = wp_[l].q.size() / size_t(U);
    const int width = wx_[l].rows;
    const float Dh = d_[3 + 3 * l], Dx = d_[4 + 3 * l], Dc = d_[5 + 3 * l];
    static const int kStored[4] = {1, 2, 3, 0};  // i, f, o, g in the stored g, i, f, o
    float g[4][2048];
    for (int k = 0; k < 4; ++k) {
      for (int j = 0; j < U; ++j) {
        // Gate k reads its own block of U columns: with U = 128, the forget gate (k = 1) of cell 5
        // uses column 2 * 128 + 5 = 261.
        const int r = kStored[k] * U + j;
        int64_t ax = 0, ar = 0;
        for (int i = 0; i < width; ++i) ax += wx_[l].at(r, i) * int64_t(in[size_t(i)]);
        for (int i = 0; i < P; ++i) ar += wr_[l].at(r, i) * int64_t(h_[l][size_t(i)]);
        // The input sum is rounded on its own, while the recurrent sum joins with its half still
        // attached and the total is truncated once. With ar = 0 an input part of -3 becomes -2.5
        // and then -2, so rounding both parts separately would give other results.
        const int32_t z = trunc_sat(float(nearp(ax, Dx * wx_[l].range)) +
                                    std::fmaf(float(ar), Dh * wr_[l].range, ar < 0 ? -0.5f : 0.5f));
        g[k][j] = std::fmaf(float(z), 1.0f / 16384, bias[size_t(r)]);
      }
    }
    auto peep = [](const FloatMat& p, int j) {
      // Peephole weights are used as whole numbers clamped to int8, with no range scale: 1.5 acts
      // as 2 and 0.3 as 0.
      return float(std::min(127L, std::max(-128L, std::lround(p.v[size_t(j)]))));
    };
    std::vector<int8_t> cell(static_cast<size_t>(U));
    for (int j = 0; j < U; ++j) {
      float& c = c_[l][size_t(j)];
      const float tc = th(c);
      // Input and forget gates look at the old cell, the output gate at the new one, so c may be
      // overwritten only at the end.
      const float i = sg(g[0][j] + peep(pi, j) * tc), f = sg(g[1][j] + peep(pf, j) * tc);
      const float c2 = std::fmaf(c, f, th(g[3][j]) * i);
      const float o = sg(g[2][j] + peep(po, j) * th(c2));
      cell[size_t(j)] = c8(nearf(o * th(c2), 128.0f / Dc));
      c = c2;
    }
    for (int p = 0; p < P; ++p) {
      int64_t acc = 0;
      for (int j = 0; j < U; ++j) acc += wp_[l].at(p, j) * int64_t(cell[size_t(j)]);
      // Rounds twice, first to 14 fractional bits and then to int8 in range Dh. h_ feeds the gates
      // of the next step, so it is written only after all gates are done.
      out_[l][size_t(p)] = h_[l][size_t(p)] =
          c8(nearp(nearp(acc, Dc * wp_[l].range), 128.0f / (Dh * 16384.0f)));
    }
  }

  const MlpFloatModel& m_;
  int layers_, n_;
  Q8 fc2_, conv_, fc1_, so_, wx_[2], wr_[2], wp_[2];
  std::vector<float> d_, c_[2], post_;
  std::vector<int8_t> h_[2], out_[2];
  int8_t saved_[128] = {}, hist_[640] = {}, win_[512] = {};
  int steps_ = 0;
  bool ready_ = false;
};

}  // namespace intent_test
