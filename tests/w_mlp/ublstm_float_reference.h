// A plain reference of the float LSTM network, written from its description
// with loops only: sums from 0 with one fused multiply-add per term in index
// order (the float kernels' rule), whole segments at a time, each vector's
// backward output from its own window, the fully connected stack one vector
// at a time; states carried from segment to segment as a reset does.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "res_loader/mlp_res_ubrnn_parser.h"
#include "ublstm_fix_point_reference.h"

namespace ublstm_test {

// Float counterpart with the same configuration and windows, but without int8 steps. Results
// depend on the order of the float operations, so regrouping a sum can change the last bits. The
// model is held by reference and must outlive the object.
class FloatReference {
 public:
  FloatReference(const MLPUBRnnMemResFloat& m, const FixConfig& c) : m_(m), c_(c) {
    N_ = m.nLstmLayers_;
    for (int l = 0; l <= N_; ++l) {
      cell_.emplace_back(static_cast<size_t>(m.layers_[l].nCellX_), 0.0f);
      h_.emplace_back(static_cast<size_t>(m.layers_[l].nDimR_), 0.0f);
    }
  }

  // Appends to `scores` without clearing it. cell_ and h_ carry over, so segments must be given in
  // the order they were pushed.
  void segment(const std::vector<std::vector<float>>& x,
               std::vector<std::vector<int16_t>>* scores) {
    const int T = int(x.size());
    const int L = N_ + 1;
    const int P0 = m_.layers_[N_].nDimProjNoAlign_;
    std::vector<std::vector<float>> yf(static_cast<size_t>(T)), yb(static_cast<size_t>(T));
    std::vector<std::vector<float>> xb(static_cast<size_t>(T));
    for (int f = 0; f < T; ++f) {
      std::vector<float> in(static_cast<size_t>(m_.layers_[0].nDimX_), 0.0f);
      for (size_t i = 0; i < x[size_t(f)].size() && i < in.size(); ++i) {
        const int d = int(i) % m_.nInputDim_;
        in[i] = (x[size_t(f)][i] - m_.pMean_[d]) * m_.pVar_[d];
      }
      for (int l = 0; l <= N_; ++l) {
        in = layer(l, in);
        // Needs at least one unidirectional layer, otherwise xb stays empty and backward() has no
        // input.
        if (l == N_ - 1) {
          const RnnLayer<float, float>& b = m_.layers_[L];
          xb[size_t(f)] = prod(b.pWx_[0], 4 * b.nCellX_, b.nDimX_, b.nDimX_, in);
        }
        if (l == N_) yf[size_t(f)].assign(in.begin(), in.begin() + P0);
      }
    }
    // For T = 18, W = 10 and S = 4, first is 12: windows 0 to 9, 4 to 13 and 8 to 17 serve vectors
    // 0 to 11, and the flush covers 12 to 17.
    const int first = T < c_.W ? 0 : c_.S + (T - c_.W) / c_.S * c_.S;
    for (int f = 0; f < T; ++f) {
      const int st = f < first ? f - f % c_.S : first;
      const int end = f < first ? st + c_.W - 1 : T - 1;
      yb[size_t(f)] = backward(xb, st, end, f);
    }
    for (int f = 0; f < T; ++f) {
      // Holds exactly 2 * P0 values with no padding, which is why fc() takes the input count from
      // the vector and only the stride from the layer.
      std::vector<float> row(yf[size_t(f)]);
      row.insert(row.end(), yb[size_t(f)].begin(), yb[size_t(f)].end());
      scores->push_back(fc(row));
    }
  }

 private:
  static float sigm(float v) { return 1.0f / (std::exp(-v) + 1.0f); }
  static float tanh_(float v) { return 2.0f / (std::exp(-2.0f * v) + 1.0f) - 1.0f; }

  // rows weight rows of stride Kp, the first K inputs.
  static std::vector<float> prod(const float* w, int rows, int K, int Kp,
                                 const std::vector<float>& x) {
    // Stride and input count differ because weight rows can be longer than the values used: with K
    // = 8 and Kp = 16, row 2 reads weights 32 to 39.
    std::vector<float> y(static_cast<size_t>(rows), 0.0f);
    for (int r = 0; r < rows; ++r) {
      float acc = 0.0f;
      for (int k = 0; k < K; ++k) acc = std::fma(x[size_t(k)], w[size_t(r) * Kp + k], acc);
      y[size_t(r)] = acc;
    }
    return y;
  }

  // Overwrites the first U entries of g with the cell outputs. This works in place because step j
  // reads only entry j of each block. The entries above U keep gate sums, so the projection must
  // read just nCellX_ values.
  void cells(const RnnLayer<float, float>& r, std::vector<float>* g, std::vector<float>* c) const {
    const int U = r.nCellX_;
    std::vector<float>& G = *g;
    for (int j = 0; j < U; ++j) {
      float& cj = (*c)[size_t(j)];
      const float tc = tanh_(cj);
      const float i = sigm(G[size_t(U + j)] + tc * r.pPeepI_[j] + r.pBias_[1][j]);
      // The parentheses make the bias the last term added, as in the input gate.
      const float f = sigm(r.pBias_[2][j] + (G[size_t(2 * U + j)] + tc * r.pPeepF_[j]));
      const float cn = cj * f + i * tanh_(G[size_t(j)] + r.pBias_[0][j]);
      const float o = sigm(r.pBias_[3][j] + (G[size_t(3 * U + j)] + r.pPeepO_[j] * tanh_(cn)));
      G[size_t(j)] = tanh_(cn) * o;
      cj = cn;
    }
  }

  std::vector<float> layer(int l, const std::vector<float>& in) {
    const RnnLayer<float, float>& r = m_.layers_[l];
    const int U4 = 4 * r.nCellX_;
    // Both products start from 0 and are added afterwards; continuing one accumulator through both
    // would round differently.
    std::vector<float> g = prod(r.pWx_[0], U4, r.nDimX_, r.nDimX_, in);
    std::vector<float> rec = prod(r.pWr_[0], U4, r.nDimR_, r.nDimR_, h_[size_t(l)]);
    for (int k = 0; k < U4; ++k) g[size_t(k)] += rec[size_t(k)];
    cells(r, &g, &cell_[size_t(l)]);
    std::vector<float> y = prod(r.pWproj_, r.nDimProj_, r.nCellX_, r.nDimProjIn_, g);
    h_[size_t(l)] = y;
    return y;
  }

  std::vector<float> backward(const std::vector<std::vector<float>>& xb, int st, int end,
                              int want) const {
    const RnnLayer<float, float>& r = m_.layers_[N_ + 1];
    const int U4 = 4 * r.nCellX_;
    const int P0 = r.nDimProjNoAlign_;
    // The recurrent state has only P0 values, so prod() gets P0 as the count and nDimR_ as the
    // stride.
    std::vector<float> h(static_cast<size_t>(P0), 0.0f), c(static_cast<size_t>(r.nCellX_), 0.0f);
    std::vector<float> result;
    for (int g = end; g >= st; --g) {
      std::vector<float> a = prod(r.pWr_[0], U4, P0, r.nDimR_, h);
      for (int k = 0; k < U4; ++k) a[size_t(k)] = a[size_t(k)] + xb[size_t(g)][size_t(k)];
      cells(r, &a, &c);
      h = prod(r.pWproj_, P0, r.nCellX_, r.nDimProjIn_, a);
      if (g == want) result = h;
    }
    return result;
  }

  std::vector<int16_t> fc(std::vector<float> x) const {
    const int F = m_.nDnnLayers_;
    std::vector<float> hidden;
    for (int j = 0; j < F; ++j) {
      const DnnLayer<float, float>& d = m_.dnn_[j];
      std::vector<float> y = prod(d.pW_, d.nCols_, int(x.size()), d.nRows_, x);
      for (int k = 0; k < d.nCols_; ++k) y[size_t(k)] += d.pB_[k];
      if (j < F - 1 && j < c_.relu_layers)
        for (float& v : y)
          if (v < 0) v *= c_.relu_slope;
      // Taken before x is replaced, so after the loop it is the input of the last layer, which is
      // what the head reads. With a single layer that is the joined row itself.
      hidden = x;
      x = y;
    }
    const int O = m_.nOutputDim_;
    std::vector<int16_t> s(static_cast<size_t>(O));
    for (int u = 0; u < O; ++u) {
      // The half is added whatever the sign, and to_i32() truncates towards zero: 3.7 becomes 4,
      // while -3.7 becomes -3. Without the prior, the scale is not applied either, unlike in
      // FixReference.
      const float v =
          c_.add_prior ? 256.0f * (x[size_t(u)] + c_.prior_factor * m_.pPri_[u]) * c_.scale + 0.5f
                       : 256.0f * x[size_t(u)] + 0.5f;
      s[size_t(u)] = int16_t(uint16_t(uint32_t(FixReference::to_i32(v))));
    }
    if (m_.nLanHeads_ >= 1) {
      const DnnLayer<float, float>& hd = m_.lanHead_;
      // Head values are truncated without the half and appended after the O scores.
      for (int o = 0; o < 2; ++o) {
        float y = 0.0f;
        for (int k = 0; k < hd.nRows_; ++k)
          y = std::fma(hidden[size_t(k)], hd.pW_[size_t(o) * hd.nRows_ + k], y);
        y += hd.pB_[o];
        s.push_back(int16_t(uint16_t(uint32_t(FixReference::to_i32(y * 256.0f)))));
      }
    }
    return s;
  }

  const MLPUBRnnMemResFloat& m_;
  FixConfig c_;
  int N_;
  // One entry per layer 0 to N_, updated by layer(); backward() uses local state instead.
  std::vector<std::vector<float>> cell_, h_;
};

}  // namespace ublstm_test
