#include "mlp_writer/vad_model_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <vector>

namespace mlp_writer {

namespace {

const FloatMat* find(const MlpFloatModel& in, const std::string& name) {
  auto it = in.vars.find(name);
  return it == in.vars.end() ? nullptr : &it->second;
}

const FloatMat& need(const MlpFloatModel& in, const std::string& name) {
  const FloatMat* m = find(in, name);
  if (m == nullptr) throw std::invalid_argument("missing variable " + name);
  return *m;
}

float max_abs(const FloatMat& m) {
  float r = 0;
  for (float v : m.v) r = std::max(r, std::fabs(v));
  return r;
}

template <class T>
std::vector<T> quant(const FloatMat& m, double mul) {
  std::vector<T> out(m.v.size());
  const double lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
  for (size_t i = 0; i < m.v.size(); ++i)
    out[i] = (T)std::max(lo, std::min(hi, std::round(m.v[i] * mul)));
  return out;
}

// Largest q with max * 2^q <= limit (24 for an all-zero variable).
int qbits(float max, double limit) {
  return max <= 0 ? 24 : (int)std::floor(std::log2(limit / max));
}

// Largest q with (the largest row sum of |w| x 2^q, plus half a unit of
// rounding per weight) <= limit: the fraction bits that keep every sum of
// a layer, over inputs of magnitude 1 unit, within `limit` units.
int sum_bits(const FloatMat& w, double limit) {
  double l1 = 0;
  for (int c = 0; c < w.cols; ++c) {
    double row = 0;
    for (int r = 0; r < w.rows; ++r) row += std::fabs(w.at(c, r));
    l1 = std::max(l1, row);
  }
  const double room = limit - 0.5 * w.rows;
  if (room <= 0) return -1;
  return l1 <= 0 ? 24 : (int)std::floor(std::log2(room / l1));
}

void settings(const MlpFloatModel& in, bool omit, const char* kind, VadModelWriter* w) {
  if (!omit) {
    w->set_param("0", kind);
    w->set_param("1", "16000");
  }
  for (const auto& p : in.params) w->set_param(p.first, p.second);
}

void build_dnn(const MlpFloatModel& in, bool omit, VadModelWriter* w) {
  *w = VadModelWriter("MLP_VAD", false);
  settings(in, omit, "dnn", w);
  // The executor subtracts the mean from the Q11 input in 16 bits, which
  // wraps once an input lies more than 16 from it (a quiet frame's values
  // lie near -15): the model keeps a mean of 0 and the first layer's bias
  // takes the mean's part, W ((x - m) v) + b = W (x v) + (b - W (m v)).
  const FloatMat& mean = need(in, "mean");
  const FloatMat& var = need(in, "var");
  if (mean.v.size() != var.v.size() || mean.v.empty())
    throw std::invalid_argument("mean and var differ in size");
  FloatMat zero = mean;
  std::fill(zero.v.begin(), zero.v.end(), 0.0f);
  w->add_float("mean", zero);
  w->add_float("var", var);
  const int kQa = 6;
  for (int i = 0;; ++i) {
    char wn[32], bn[32];
    std::snprintf(wn, sizeof wn, "weights%d%d", i + 1, i + 2);
    std::snprintf(bn, sizeof bn, "bias%d", i + 2);
    const FloatMat* wm = find(in, wn);
    if (wm == nullptr) break;
    const FloatMat& bm = need(in, bn);
    char nn[32];
    std::snprintf(nn, sizeof nn, "weights%d%d", i + 2, i + 3);
    const bool last = find(in, nn) == nullptr;
    if (i == 0) {
      FloatMat w0 = *wm;
      if (w0.rows == 440) {
        w0 = FloatMat(wm->cols, 448);
        for (int c = 0; c < wm->cols; ++c)
          for (int r = 0; r < 440; ++r) w0.at(c, r) = wm->at(c, r);
      }
      FloatMat b0 = bm;
      const size_t dim = mean.v.size();
      for (int c = 0; c < w0.cols && c < (int)b0.v.size(); ++c) {
        double shift = 0;
        for (int r = 0; r < 440 && r < w0.rows; ++r)
          shift += (double)w0.at(c, r) * mean.v[(size_t)r % dim] * var.v[(size_t)r % dim];
        b0.v[(size_t)c] = (float)(b0.v[(size_t)c] - shift);
      }
      // The executor sums int16 inputs times int16 weights in 32 bits with
      // wrap-around: the weights' bits must keep any sum of inputs up to
      // 32768 in range.
      const int qs = sum_bits(w0, 2147483647.0 / 32768.0);
      if (qs < 0) throw std::invalid_argument(std::string(wn) + ": sums exceed 32 bits");
      const int qw = std::max(0, std::min({20, qbits(max_abs(w0), 32767), qs}));
      const int qb = 16;
      w->add_int32(bn, b0.cols, b0.rows, quant<int32_t>(b0, std::ldexp(1.0, qb)), qb);
      w->add_int16(wn, w0.cols, w0.rows, quant<int16_t>(w0, std::ldexp(1.0, qw)), qw);
    } else {
      // The executor sums activations (at most 1.0, 2^kQa units) times int8
      // weights in 16 bits with wrap-around: the weights' bits must keep
      // every sum in range. A hidden layer needs at least 2 bits (its
      // activation table reads sums of 8 fraction bits or more).
      const int qs = sum_bits(*wm, 32767.0 / (1 << kQa));
      if (qs < (last ? 0 : 2))
        throw std::invalid_argument(std::string(wn) + ": sums exceed the 16-bit accumulator");
      int qw = std::min({qbits(max_abs(*wm), 127), qbits(max_abs(bm), 32767) - kQa, qs});
      qw = last ? std::max(0, std::min(24, qw)) : std::max(2, std::min(20, qw));
      const int qb = kQa + qw;
      w->add_int16(bn, bm.cols, bm.rows, quant<int16_t>(bm, std::ldexp(1.0, qb)), qb);
      w->add_int8(wn, wm->cols, wm->rows, quant<int8_t>(*wm, std::ldexp(1.0, qw)), qw);
    }
  }
}

// Range of a weight matrix, large enough for its bias to fit `bias_max`
// stored units at the given factor.
float weight_range(const FloatMat& w, const FloatMat& b, double bias_units_per_range) {
  float r = std::max(max_abs(w), (float)(max_abs(b) * bias_units_per_range));
  return r > 0 ? r : 1.0f;
}

void build_fsmn(const MlpFloatModel& in, bool omit, VadModelWriter* w) {
  *w = VadModelWriter("MLP_RES_FSMN_40FB", true);
  settings(in, omit, "fsmn", w);
  const FloatMat& d = need(in, "max_d");
  if (d.v.size() < 5) throw std::invalid_argument("max_d needs 5 ranges");
  const double S0 = d.v[0], S3 = d.v[1], S5 = d.v[2], S7 = d.v[3], S9 = d.v[4];
  w->add_float("mean", need(in, "mean"));
  w->add_float("var", need(in, "var"));
  const FloatMat &w1 = need(in, "dnn1_weight"), &b1 = need(in, "dnn1_bias");
  const FloatMat &w2 = need(in, "dnn2_weight"), &b2 = need(in, "dnn2_bias");
  const FloatMat &wf = need(in, "fsmn2_weight"), &bf = need(in, "fsmn2_bias");
  const FloatMat &w3 = need(in, "dnn3_weight"), &b3 = need(in, "dnn3_bias");
  const FloatMat &ws = need(in, "softmax_weight_"), &bs = need(in, "softmax_bias_");
  const double k2 = 32767.0 * 32767.0, q2 = 127.0 * 127.0;
  const double S1 = weight_range(w1, b1, k2 / (2147483647.0 * S0));
  const double S2 = weight_range(w2, b2, q2 / (32767.0 * S3));
  const double S4 = weight_range(wf, bf, q2 / (32767.0 * S5));
  const double S6 = weight_range(w3, b3, q2 / (32767.0 * S7));
  const double S8 = weight_range(ws, bs, q2 / (32767.0 * S9));
  w->add_int16("dnn1_weight", w1.cols, w1.rows, quant<int16_t>(w1, 32767.0 / S1));
  w->add_int32("dnn1_bias", b1.cols, b1.rows, quant<int32_t>(b1, k2 / (S0 * S1)));
  w->add_int8("dnn2_weight", w2.cols, w2.rows, quant<int8_t>(w2, 127.0 / S2));
  w->add_int16("dnn2_bias", b2.cols, b2.rows, quant<int16_t>(b2, q2 / (S3 * S2)));
  w->add_int8("fsmn2_weight", wf.cols, wf.rows, quant<int8_t>(wf, 127.0 / S4));
  w->add_int16("fsmn2_bias", bf.cols, bf.rows, quant<int16_t>(bf, q2 / (S5 * S4)));
  w->add_int8("dnn3_weight", w3.cols, w3.rows, quant<int8_t>(w3, 127.0 / S6));
  w->add_int16("dnn3_bias", b3.cols, b3.rows, quant<int16_t>(b3, q2 / (S7 * S6)));
  w->add_int8("softmax_weight_", ws.cols, ws.rows, quant<int8_t>(ws, 127.0 / S8));
  w->add_int16("softmax_bias_", bs.cols, bs.rows, quant<int16_t>(bs, q2 / (S9 * S8)));
  const double sc[11] = {S0, S2, S4, S6, S8, S1, S3, S5, S7, S9, 0};
  for (int i = 0; i < 11; ++i) w->set_scale(i, (float)sc[i]);
}

void build_lstm(const MlpFloatModel& in, bool omit, VadModelWriter* w) {
  *w = VadModelWriter("MLP_RES_RNNCNNPAD28", true);
  settings(in, omit, "lstm", w);
  const FloatMat& d = need(in, "max_d");
  if (d.v.size() < 4) throw std::invalid_argument("max_d needs 4 ranges");
  for (const char* n : {"mean", "var", "pri", "lstmp1_bias_", "lstmp1_w_gifo_r_",
                        "lstmp1_w_gifo_x_", "lstmp1_w_projection_", "lstmp1_peephole_i_c_",
                        "lstmp1_peephole_f_c_", "lstmp1_peephole_o_c_"})
    w->add_float(n, need(in, n));
  const FloatMat& wx = need(in, "lstmp1_w_gifo_x_");
  float xmax = max_abs(wx);
  const FloatMat* ag = find(in, "lstmp1_w_g_x_L_");
  const FloatMat* ao = find(in, "lstmp1_w_o_x_L_");
  if (ag && ao) {
    w->add_float("lstmp1_w_g_x_L_", *ag);
    w->add_float("lstmp1_w_o_x_L_", *ao);
    // The loader folds the matrices into the g and o blocks before their
    // conversion: the range must cover the folded weights.
    const int n = wx.rows, cells = wx.cols / 4;
    for (int gate : {0, 3}) {
      const FloatMat& a = gate == 0 ? *ag : *ao;
      for (int j = 0; j < cells; ++j)
        for (int k = 0; k < n; ++k) {
          float acc = 0;
          for (int m = 0; m < n; ++m) acc = std::fmaf(wx.at(gate * cells + j, m), a.at(k, m), acc);
          xmax = std::max(xmax, std::fabs(acc));
        }
    }
  }
  for (const char* n : {"fc2_weight_", "fc2_bias_", "softmax_weight_", "softmax_bias_"})
    w->add_float(n, need(in, n));
  auto pos = [](float v) { return v > 0 ? v : 1.0f; };
  w->set_scale(0, pos(max_abs(need(in, "lstmp1_w_gifo_r_"))));
  w->set_scale(1, pos(xmax));
  w->set_scale(2, pos(max_abs(need(in, "lstmp1_w_projection_"))));
  w->set_scale(3, pos(max_abs(need(in, "fc2_weight_"))));
  for (int i = 0; i < 4; ++i) w->set_scale(5 + i, d.v[i]);
}

}  // namespace

bool vad_kind_from_name(const std::string& name, VadKind* kind) {
  if (name == "vad-dnn")
    *kind = VadKind::kDnn;
  else if (name == "vad-fsmn")
    *kind = VadKind::kFsmn;
  else if (name == "vad-lstm")
    *kind = VadKind::kLstm;
  else
    return false;
  return true;
}

bool vad_build_model(VadKind kind, const MlpFloatModel& in, bool omit_settings, VadModelWriter* out,
                     std::string* err) {
  try {
    switch (kind) {
      case VadKind::kDnn:
        build_dnn(in, omit_settings, out);
        break;
      case VadKind::kFsmn:
        build_fsmn(in, omit_settings, out);
        break;
      case VadKind::kLstm:
        build_lstm(in, omit_settings, out);
        break;
    }
    return true;
  } catch (const std::exception& e) {
    if (err) *err = e.what();
    return false;
  }
}

MlpFloatModel vad_constant_dnn(float a, float b, const FloatMat& mean, const FloatMat& var) {
  MlpFloatModel in;
  in.vars["mean"] = mean;
  in.vars["var"] = var;
  in.vars["weights12"] = FloatMat(32, 440);
  in.vars["bias2"] = FloatMat(32, 1);
  in.vars["weights23"] = FloatMat(2, 32);
  in.vars["bias3"] = FloatMat::vec({a, b});
  return in;
}

}  // namespace mlp_writer
