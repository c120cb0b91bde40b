// A plain reference of the fixed-point LSTM network, written from its
// description with loops only: whole segments at a time, each vector's
// backward output taken from its own window (recomputed from a zero state),
// the fully connected stack one vector at a time. The unidirectional and
// forward top layers carry their states from segment to segment, as a reset
// between segments does. Slow (O(T * W) backward steps); for small models.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "res_loader/mlp_res_ubrnn_parser.h"

namespace ublstm_test {

// Settings shared by both reference classes. S must be between 1 and W: segment() divides by S,
// and a step larger than W would leave vectors between windows without a backward output.
// relu_layers counts leading fully connected layers, and the last layer never gets the slope.
struct FixConfig {
  int W = 10;
  int S = 4;
  float prior_factor = 0.8f;
  float scale = 1.3f;
  bool add_prior = true;
  float relu_slope = 0.0f;
  int relu_layers = 1;
};

// Keeps a reference to the model, which must outlive it. State vectors exist for layers 0 to N_
// only; the backward layer N_ + 1 starts from zero in each window. It needs at least one
// unidirectional layer, because the backward input is taken from layer N_ - 1.
class FixReference {
 public:
  FixReference(const MLPUBRnnMemResFix& m, const FixConfig& c) : m_(m), c_(c) {
    N_ = m.nLstmLayers_;
    for (int l = 0; l <= N_; ++l) {
      cell_.emplace_back(size_t(m.layers_[l].nCellX_), 0.0f);
      h_.emplace_back(size_t(m.layers_[l].nDimR_), int8_t(0));
    }
  }

  // Scores (O values, plus the two head values) and Q15 outputs of every
  // vector of one segment, in order.
  void segment(const std::vector<std::vector<float>>& x, std::vector<std::vector<int16_t>>* scores,
               std::vector<std::vector<int32_t>>* q15 = nullptr) {
    const int T = int(x.size());
    const int L = N_ + 1;
    const int P0 = m_.layers_[N_].nDimProjNoAlign_;
    std::vector<std::vector<int8_t>> yf(static_cast<size_t>(T)), yb(static_cast<size_t>(T));
    std::vector<std::vector<int32_t>> xb(static_cast<size_t>(T));
    for (int f = 0; f < T; ++f) {
      std::vector<int8_t> in = normalise(x[size_t(f)]);
      for (int l = 0; l <= N_; ++l) {
        in = layer(l, in, &cell_[size_t(l)], &h_[size_t(l)]);
        // The output of the last unidirectional layer feeds both top layers. The backward layer's
        // input product does not depend on the window, so it is computed once per vector and
        // reused by each pass.
        if (l == N_ - 1)
          xb[size_t(f)] = prod(m_.layers_[L].pWx_[0], 4 * m_.layers_[L].nCellX_,
                               m_.layers_[L].nDimX_, in, m_.fScale_[N_ - 1][2] * m_.fScale_[L][3]);
        if (l == N_) yf[size_t(f)].assign(in.begin(), in.begin() + P0);
      }
    }
    // Vectors before `first` belong to completed windows, the rest to the flush.
    const int first = T < c_.W ? 0 : c_.S + (T - c_.W) / c_.S * c_.S;
    // With W = 10, S = 4 and T = 14, first is 8. Vector 5 then uses the window 4 to 13, and
    // vectors 8 to 13 share the flush pass that starts at 13.
    for (int f = 0; f < T; ++f) {
      int st, end;
      if (f < first) {
        st = f - f % c_.S;
        end = st + c_.W - 1;
      } else {
        st = first;
        end = T - 1;
      }
      yb[size_t(f)] = backward(xb, st, end, f);
    }
    for (int f = 0; f < T; ++f) {
      // The two halves sit side by side without padding between them; the rest of the row stays
      // zero because prod() reads all nRows_ values.
      std::vector<int8_t> row(static_cast<size_t>(m_.dnn_[0].nRows_), 0);
      std::memcpy(row.data(), yf[size_t(f)].data(), size_t(P0));
      std::memcpy(row.data() + P0, yb[size_t(f)].data(), size_t(P0));
      std::vector<int32_t> out;
      std::vector<int16_t> s = fc(row, &out);
      scores->push_back(s);
      if (q15) q15->push_back(out);
    }
  }

  static float sigm(float v) { return 1.0f / (std::exp(-v) + 1.0f); }
  static float tanh_(float v) { return 2.0f / (std::exp(-2.0f * v) + 1.0f) - 1.0f; }
  // Saturates before the cast, since converting an out-of-range float to int is undefined.
  // 2147483648.0f is the first float above the int32 range.
  static int32_t to_i32(float v) {
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
  }
  // Rounds halves away from zero, then clamps while still in float: 2.5 gives 3, -2.5 gives -3,
  // and 127.6 gives 127.
  static int8_t q8(float v) {
    float t = std::trunc(v > 0 ? v + 0.5f : v - 0.5f);
    if (t > 127) t = 127;
    if (t < -128) t = -128;
    return int8_t(t);
  }
  // rows x K int8 weights . K int8 values, near(sum * s), optionally added to `old`.
  static std::vector<int32_t> prod(const signed char* w, int rows, int K,
                                   const std::vector<int8_t>& x, float s,
                                   const std::vector<int32_t>* old = nullptr) {
    // The sum is exact in int32; only the scaling is done in float. With `old`, the half is added
    // to the product but truncation happens after the addition: old = 10 and v = -2.6 give 10 -
    // 3.1 = 6.9, stored as 6, where rounding the product first would give 7.
    std::vector<int32_t> y(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      int32_t acc = 0;
      for (int k = 0; k < K; ++k) acc += int32_t(w[size_t(r) * K + k]) * int32_t(x[size_t(k)]);
      float v = float(acc) * s;
      v = acc >= 0 ? v + 0.5f : v - 0.5f;
      y[size_t(r)] = old ? to_i32(float((*old)[size_t(r)]) + v) : to_i32(v);
    }
    return y;
  }

 private:
  std::vector<int8_t> normalise(const std::vector<float>& x) const {
    std::vector<int8_t> q(static_cast<size_t>(m_.layers_[0].nDimX_), 0);
    const int D = m_.nInputDim_;
    // Missing inputs stay zero and surplus ones are dropped. Mean and variance repeat every D
    // values, so with D = 8 input 10 uses entry 2.
    for (size_t i = 0; i < x.size() && i < q.size(); ++i) {
      const int d = int(i) % D;
      q[i] = q8((x[i] - m_.pMean_[d]) * m_.pVar_[d] * 128.0f / m_.fScale_[0][0]);
    }
    return q;
  }

  // The cell equations of layer l on the gate sums (Q14 as floats); the cell
  // outputs as int8 in a vector of the projection's row length.
  std::vector<int8_t> cells(int l, const std::vector<float>& g, std::vector<float>* c) const {
    // The gate sums lie in four blocks of U values: cell input, input gate, forget gate, output
    // gate. The input and forget peepholes see the old cell and the output peephole the new one,
    // so cj may be overwritten only at the end.
    const RnnLayer<signed char, float>& r = m_.layers_[l];
    const int U = r.nCellX_;
    std::vector<int8_t> mq(static_cast<size_t>(r.nDimProjIn_), 0);
    for (int j = 0; j < U; ++j) {
      float& cj = (*c)[size_t(j)];
      const float tc = tanh_(cj);
      const float i = sigm(g[size_t(U + j)] * (1.0f / 16384) + tc * r.pPeepI_[j] + r.pBias_[1][j]);
      const float f =
          sigm(g[size_t(2 * U + j)] * (1.0f / 16384) + tc * r.pPeepF_[j] + r.pBias_[2][j]);
      const float cn = cj * f + i * tanh_(g[size_t(j)] * (1.0f / 16384) + r.pBias_[0][j]);
      const float o =
          sigm(g[size_t(3 * U + j)] * (1.0f / 16384) + r.pPeepO_[j] * tanh_(cn) + r.pBias_[3][j]);
      mq[size_t(j)] = q8(tanh_(cn) * o * 128.0f / m_.fScale_[l][1]);
      cj = cn;
    }
    return mq;
  }

  std::vector<int8_t> project(int l, const std::vector<int8_t>& mq) const {
    // The product is in Q14 and is then requantised to the output range sc[2]: with a range of 2,
    // the value 1.0 is 16384 and becomes 64.
    const RnnLayer<signed char, float>& r = m_.layers_[l];
    const float* sc = m_.fScale_[l];
    std::vector<int32_t> p = prod(r.pWproj_, r.nDimProj_, r.nDimProjIn_, mq, sc[1] * sc[5]);
    std::vector<int8_t> y(p.size());
    for (size_t k = 0; k < p.size(); ++k) y[k] = q8(float(p[k]) * 128.0f / (sc[2] * 16384.0f));
    return y;
  }

  std::vector<int8_t> layer(int l, const std::vector<int8_t>& in, std::vector<float>* c,
                            std::vector<int8_t>* h) const {
    const RnnLayer<signed char, float>& r = m_.layers_[l];
    const float* sc = m_.fScale_[l];
    const int U4 = 4 * r.nCellX_;
    // The recurrent product is accumulated onto the rounded input product, and it must read *h
    // before the new output replaces it.
    std::vector<int32_t> a = prod(r.pWx_[0], U4, r.nDimX_, in, sc[0] * sc[3]);
    a = prod(r.pWr_[0], U4, r.nDimR_, *h, sc[2] * sc[4], &a);
    std::vector<float> g(a.begin(), a.end());
    std::vector<int8_t> y = project(l, cells(l, g, c));
    *h = y;
    return y;
  }

  std::vector<int8_t> backward(const std::vector<std::vector<int32_t>>& xb, int st, int end,
                               int want) const {
    const int L = N_ + 1;
    const RnnLayer<signed char, float>& r = m_.layers_[L];
    const float* sc = m_.fScale_[L];
    const int U4 = 4 * r.nCellX_;
    std::vector<int8_t> h(static_cast<size_t>(r.nDimR_), 0);
    std::vector<float> c(static_cast<size_t>(r.nCellX_), 0.0f);
    const int P0 = r.nDimProjNoAlign_;
    std::vector<int8_t> result;
    // Runs from the newest vector to the oldest. Here the recurrent product is rounded on its own
    // and added to xb in float, unlike layer(), which passes the first product as `old`. Steps
    // below `want` do not affect the result.
    for (int g = end; g >= st; --g) {
      std::vector<int32_t> a = prod(r.pWr_[0], U4, r.nDimR_, h, sc[2] * sc[4]);
      std::vector<float> gs(static_cast<size_t>(U4));
      for (int k = 0; k < U4; ++k)
        gs[size_t(k)] = float(a[size_t(k)]) + float(xb[size_t(g)][size_t(k)]);
      h = project(L, cells(L, gs, &c));
      if (g == want) result.assign(h.begin(), h.begin() + P0);
    }
    return result;
  }

  std::vector<int16_t> fc(std::vector<int8_t> x, std::vector<int32_t>* out) const {
    const int F = m_.nDnnLayers_;
    std::vector<int32_t> a;
    for (int j = 0; j < F; ++j) {
      const DnnLayer<signed char, float>& d = m_.dnn_[j];
      a = prod(d.pW_, d.nCols_, d.nRows_, x, m_.fDnnScale_[j][0] * m_.fDnnScale_[j][1]);
      for (int k = 0; k < d.nCols_; ++k) {
        // Doubling turns the Q14 product into Q15, the format the bias is brought to by 32768.
        float v = 2.0f * float(a[size_t(k)]) + d.pB_[k] * 32768.0f;
        a[size_t(k)] = to_i32(v >= 0 ? v + 0.5f : v - 0.5f);
      }
      if (j == F - 1) break;
      // Only negative values change, and the half is always added upwards: -100 with slope 0.5
      // gives -49.5, stored as -49. Slope 0 gives 0.
      if (j < c_.relu_layers)
        for (int32_t& v : a)
          if (v < 0) v = to_i32(float(v) * c_.relu_slope + 0.5f);
      x.assign(a.size(), 0);
      for (size_t k = 0; k < a.size(); ++k)
        x[k] = q8(float(a[k]) * 128.0f / (m_.fDnnScale_[j + 1][0] * 32768.0f));
      // After the loop this holds the last hidden layer's Q15 activations, after the slope but
      // before the int8 conversion. The head reads these finer values, so it needs at least one
      // hidden layer.
      hidden_ = a;
    }
    const int O = m_.nOutputDim_;
    out->assign(a.begin(), a.begin() + O);
    std::vector<int16_t> s(static_cast<size_t>(O));
    for (int u = 0; u < O; ++u) {
      float v = c_.add_prior
                    ? (float(a[size_t(u)]) / 32768.0f + c_.prior_factor * m_.pPri_[u]) * c_.scale
                    : float(a[size_t(u)]) / 32768.0f * c_.scale;
      v = v > 0 ? v + 0.5f : v - 0.5f;
      // Saturates at 32 bits but then keeps only the low 16, so a score of 32768 wraps to -32768.
      s[size_t(u)] = int16_t(uint16_t(uint32_t(to_i32(v * 256.0f))));
    }
    // The head's two values follow the O scores, without prior, scale or rounding offset.
    if (m_.nLanHeads_ >= 1) {
      const DnnLayer<float, float>& hd = m_.lanHead_;
      for (int o = 0; o < 2; ++o) {
        float y = 0.0f;
        for (int k = 0; k < hd.nRows_; ++k)
          y = std::fma(float(hidden_[size_t(k)]) / 32768.0f, hd.pW_[size_t(o) * hd.nRows_ + k], y);
        y += hd.pB_[o];
        s.push_back(int16_t(uint16_t(uint32_t(to_i32(y * 256.0f)))));
      }
    }
    return s;
  }

  const MLPUBRnnMemResFix& m_;
  FixConfig c_;
  int N_;
  std::vector<std::vector<float>> cell_;
  std::vector<std::vector<int8_t>> h_;
  // Written by fc() although that is const, hence mutable.
  mutable std::vector<int32_t> hidden_;
};

}  // namespace ublstm_test
