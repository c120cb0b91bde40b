/*
 * Runs three kinds of quantised network, DNN, FSMN and LSTM, over int16 features and writes float
 * scores. prepare() sizes the work buffers from the model and has to come before forward() with
 * that model, which does not check sizes. forward() normalises the input in place, then takes it
 * through the layers, rescaling in between. The DNN carries nothing from one call to the next,
 * while the FSMN keeps a memory of past frames and the LSTM its cell, output and history, so their
 * calls must follow the order of the input until a reset.
 */
#include "vad_executors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "util/saturate.h"
#include "vad_fixpoint.h"
#include "vad_kernels.h"
#include "vad_mlp_header.h"

namespace Kestrum {

namespace {

template <class T>
void grow(std::vector<T>& v, size_t n) {
  // Buffers never shrink and resize keeps the old contents, so the state buffers are cleared
  // separately by the resets.
  if (v.size() < n) v.resize(n);
}

// Normalises `windows` windows of `frames` x 40 values, `stride` apart.
void normalise(int16_t* in, int windows, int stride, int frames, int dim, const float* mean,
               const float* var, float s) {
  // Values are replaced where they lie, so passing the same buffer to forward() twice would
  // normalise it twice.
  for (int w = 0; w < windows; ++w) {
    for (int f = 0; f < frames; ++f) {
      int16_t* x = in + (size_t)w * stride + (size_t)f * dim;
      for (int k = 0; k < dim; ++k) x[k] = vad_normalise(x[k], mean[k], var[k], s);
    }
  }
}

}  // namespace

void DnnExecutor::prepare(const MlpDnnMemRes& m) {
  int d = 0;
  // The widest side among the layers bounds a row, and four rows are held whatever the number of
  // windows: a side of 512 makes 2048 entries per buffer.
  for (int l = 0; l < m.layer_num; ++l) d = std::max(d, std::max(m.layer_cols[l], m.layer_rows[l]));
  grow(acc_, 4 * (size_t)d);
  grow(v16_, 4 * (size_t)d);
  grow(a8_[0], 4 * (size_t)d);
  grow(a8_[1], 4 * (size_t)d);
}

void DnnExecutor::forward(int16_t* in, int windows, float* out, const MlpDnnMemRes& m) {
  const int L = m.layer_num;
  normalise(in, windows, m.input_dim, m.frame_num, m.feature_dim, m.mean, m.var,
            std::ldexp(1.0f, m.feature_q));
  const int n0 = m.layer_cols[0];
  fixPointCalc::cal_neon_in_int16_weight_int16_out_int32_4x2(
      in, m.input_dim, n0, static_cast<const int16_t*>(m.weights[0]), acc_.data());
  {
    const float fac = vad_q_factor(m.q_bias[0].q_from, m.q_bias[0].q_to);
    const int32_t* b = static_cast<const int32_t*>(m.bias[0]);
    for (int f = 0; f < 4; ++f) {
      for (int j = 0; j < n0; ++j) {
        const int32_t v =
            sp::trunc_sat<int32_t>(std::fmaf((float)acc_[(size_t)f * n0 + j], fac, (float)b[j]));
        a8_[0][(size_t)f * n0 + j] = vad_table_sigmoid(v, m.q_act[0].q_from, m.q_act[0].q_to);
      }
    }
  }
  // a8_[cur] holds a layer's input and the other buffer takes its output; they swap after each
  // layer. Scores come only from the last turn of the loop, so the model needs at least two
  // layers.
  int cur = 0;
  for (int l = 1; l < L; ++l) {
    const int k = m.layer_cols[l - 1];
    const int n = l == L - 1 ? m.output_dim : m.layer_cols[l];
    fixPointCalc::cal_neon_in_int8_weight_int8_out_int16_4x2(
        a8_[cur].data(), k, n, static_cast<const int8_t*>(m.weights[l]), v16_.data());
    const float fac = vad_q_factor(m.q_bias[l].q_from, m.q_bias[l].q_to);
    const int16_t* b = static_cast<const int16_t*>(m.bias[l]);
    for (int f = 0; f < 4; ++f) {
      for (int j = 0; j < n; ++j) {
        // Values outside int16 wrap rather than stop at the limit: 40000 becomes -25536.
        const int16_t v = (int16_t)(uint16_t)(uint32_t)sp::trunc_sat<int32_t>(
            std::fmaf((float)v16_[(size_t)f * n + j], fac, (float)b[j]));
        if (l < L - 1) {
          a8_[1 - cur][(size_t)f * n + j] =
              vad_table_sigmoid(v, m.q_act[l].q_from, m.q_act[l].q_to);
        } else if (f < windows) {
          // The last layer has no sigmoid: a v of 512 with q_from 10 gives 0.5. Two places are
          // kept per window, so output_dim must be 2 for rows not to overlap.
          out[f * 2 + j] = (float)v / std::ldexp(1.0f, m.q_act[l].q_from);
        }
      }
    }
    cur = 1 - cur;
  }
}

void FsmnExecutor::prepare(const MlpFsmnMemRes& m) {
  int d = 0;
  for (int l = 0; l < 5; ++l) d = std::max(d, std::max(m.layer_cols[l], m.layer_rows[l]));
  grow(acc_, 4 * (size_t)d);
  grow(v16_, 4 * (size_t)d);
  grow(a8_[0], 4 * (size_t)d);
  grow(a8_[1], 4 * (size_t)d);
  width_ = m.layer_rows[2];
  grow(mem_, (size_t)kMemFrames * width_);
  reset();
}

void FsmnExecutor::reset() { std::fill(mem_.begin(), mem_.end(), 0); }

void FsmnExecutor::forward(int16_t* in, int windows, float* out, const MlpFsmnMemRes& m) {
  const int* R = m.layer_rows;
  const int* C = m.layer_cols;
  float S[12];
  for (int i = 0; i < 6; ++i) {
    // Interleaves the pairs: S[2] is entry 1's a and S[3] its b. dnn2, for instance, scales by
    // S[3] * S[2] over S[5], the b of the next entry.
    S[2 * i] = m.layer_scale[i].a;
    S[2 * i + 1] = m.layer_scale[i].b;
  }
  normalise(in, windows, m.input_dim, m.frame_num, m.feature_dim, m.mean, m.var,
            std::ldexp(1.0f, m.feature_q));
  // dnn1: int32 products, int32 bias, to int8 with ReLU.
  fixPointCalc::cal_neon_in_int16_weight_int16_out_int32_4x2(
      in, R[0], C[0], static_cast<const int16_t*>(m.weights[0]), acc_.data());
  {
    const double sc = (double)S[1] * S[0] * 127.0 / ((double)S[3] * 1073676288.0);
    const int32_t* b = static_cast<const int32_t*>(m.bias[0]);
    for (int i = 0; i < 4 * C[0]; ++i) {
      // Added as unsigned so that overflow wraps, where signed overflow would be undefined. The
      // remainder repeats the bias for each of the four rows.
      const int32_t v = (int32_t)((uint32_t)acc_[(size_t)i] + (uint32_t)b[i % C[0]]);
      const int8_t q = vad_clamp_fsmn((double)v * sc);
      a8_[0][(size_t)i] = q < 0 ? 0 : q;
    }
  }
  // dnn2.
  fixPointCalc::cal_neon_in_int8_weight_int8_out_int16_4x2(
      a8_[0].data(), R[1], C[1], static_cast<const int8_t*>(m.weights[1]), v16_.data());
  {
    const double sc = (double)S[3] * S[2] * 127.0 / ((double)S[5] * 16129.0);
    const int16_t* b = static_cast<const int16_t*>(m.bias[1]);
    for (int i = 0; i < 4 * C[1]; ++i) {
      const int8_t q = vad_clamp_fsmn(((double)v16_[(size_t)i] + b[i % C[1]]) * sc);
      a8_[1][(size_t)i] = q < 0 ? 0 : q;
    }
  }
  // fsmn2: the batch's frames enter the memory, the oldest leave.
  const int w = width_;
  const int shift = std::min(windows, kMemFrames);
  // The ranges can overlap, hence memmove. Only rows of real windows are stored, so the spare rows
  // of a short batch do not enter the memory.
  std::memmove(mem_.data(), mem_.data() + (size_t)shift * w, (size_t)(kMemFrames - shift) * w);
  std::memcpy(mem_.data() + (size_t)(kMemFrames - shift) * w, a8_[1].data(), (size_t)shift * w);
  {
    const int taps = C[2];
    const int8_t* V = static_cast<const int8_t*>(m.weights[2]);
    const double sc = (double)S[5] * S[4] / ((double)S[7] * 127.0);
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < w; ++k) {
        // The sum wraps at 16 bits and is read as signed at the end: three products of 16129 make
        // 48387, read as -17149.
        uint16_t s = 0;
        // Row j sums frames j to j + taps - 1 with separate weights per column; with 10 taps, row
        // 3 takes frames 3 to 12. Frames past the end of the memory add nothing.
        for (int t = 0; t < taps && j + t < kMemFrames; ++t)
          s = (uint16_t)(s + (uint16_t)((int)mem_[(size_t)(j + t) * w + k] *
                                        (int)V[(size_t)t * w + k]));
        a8_[0][(size_t)j * w + k] = vad_clamp_fsmn((double)(int16_t)s * sc);
      }
    }
  }
  // dnn3.
  fixPointCalc::cal_neon_in_int8_weight_int8_out_int16_4x2(
      a8_[0].data(), R[3], C[3], static_cast<const int8_t*>(m.weights[3]), v16_.data());
  {
    const double sc = (double)S[7] * S[6] * 127.0 / ((double)S[9] * 16129.0);
    const int16_t* b = static_cast<const int16_t*>(m.bias[3]);
    for (int i = 0; i < 4 * C[3]; ++i) {
      const int8_t q = vad_clamp_fsmn(((double)v16_[(size_t)i] + b[i % C[3]]) * sc);
      a8_[1][(size_t)i] = q < 0 ? 0 : q;
    }
  }
  // softmax layer: two floats per window.
  fixPointCalc::cal_neon_in_int8_weight_int8_out_int16_4x2(
      a8_[1].data(), R[4], 2, static_cast<const int8_t*>(m.weights[4]), v16_.data());
  const int16_t* b = static_cast<const int16_t*>(m.bias[4]);
  const float sc = S[9] * S[8] / 16129.0f;
  for (int f = 0; f < windows; ++f) {
    for (int j = 0; j < 2; ++j) out[f * 2 + j] = (float)((int)v16_[(size_t)f * 2 + j] + b[j]) * sc;
  }
}

void LstmExecutor::prepare(const MlpLstmMemRes& m) {
  const RnnLayer& L = m.layers[0];
  const size_t cells = (size_t)L.x_block_cols;
  for (int g = 0; g < 4; ++g) {
    grow(zx_[g], cells);
    grow(zr_[g], cells);
  }
  grow(c_, cells);
  grow(tanh_c_, cells);
  grow(h8_, cells);
  grow(r_, (size_t)L.p_cols);
  grow(r8_, (size_t)L.p_cols);
  grow(history_, (size_t)m.fc_rows);
  grow(hist8_, (size_t)m.fc_rows);
  grow(z_, (size_t)m.fc_cols);
  grow(y_, (size_t)m.softmax_cols);
  reset_state();
}

void LstmExecutor::reset_state() {
  ready_ = false;
  steps_ = 0;
  for (auto* v : {&c_, &tanh_c_, &r_, &history_}) std::fill(v->begin(), v->end(), 0.0f);
}

// ready_ and steps_ stay, so a forward() that already gave scores goes on giving them. Of the
// history only the front, where the oldest outputs lie, is cleared, up to 192 values.
void LstmExecutor::clear_recurrent() {
  for (auto* v : {&c_, &tanh_c_, &r_}) std::fill(v->begin(), v->end(), 0.0f);
  std::fill(history_.begin(), history_.begin() + std::min<size_t>(history_.size(), 192), 0.0f);
}

bool LstmExecutor::forward(int16_t* in, float* out, const MlpLstmMemRes& m) {
  const RnnLayer& L = m.layers[0];
  const int cells = L.x_block_cols;
  normalise(in, 1, 0, m.frames_per_step, m.feature_dim, m.mean, m.var, 2048.0f);
  // Gate order of the arrays: i, f, o, g.
  const int16_t* wx[4] = {L.w_x_i, L.w_x_f, L.w_x_o, L.w_x_g};
  const int8_t* wr[4] = {L.w_r_i, L.w_r_f, L.w_r_o, L.w_r_g};
  const float* bias[4] = {L.bias_i, L.bias_f, L.bias_o, L.bias_g};
  // Inputs are summed in whole groups of four: with x_rows of 43 the last three take no part.
  const int k4 = L.x_rows & ~3;
  const float sx = L.scale_5 * L.scale_x * 0x1p-30f;
  for (int g = 0; g < 4; ++g) {
    for (int j = 0; j < cells; ++j) {
      const int16_t* w = wx[g] + (size_t)j * L.x_rows;
      // Two products of -32768 by itself already exceed int32.
      int64_t s = 0;
      for (int k = 0; k < k4; ++k) s += (int32_t)in[k] * (int32_t)w[k];
      zx_[g][(size_t)j] = (float)s * sx + bias[g][j];
    }
  }
  const float m6 = 128.0f / L.scale_6;
  // r_ is still the previous step's output here; the projection further down replaces it.
  for (int k = 0; k < L.p_cols; ++k) r8_[(size_t)k] = vad_float_to_int8(r_[(size_t)k], m6);
  for (int g = 0; g < 4; ++g) {
    fixPointCalc::cal_neon_in_int8_weight_int8_out_int16_8x1__(
        r8_.data(), cells, L.r_rows, wr[g], zr_[g].data(), L.scale_6 * L.scale_r);
  }
  float* zi = zr_[0].data();
  float* zf = zr_[1].data();
  float* zo = zr_[2].data();
  float* zg = zr_[3].data();
  for (int j = 0; j < cells; ++j) {
    // Order matters: the input and forget gates look through the peepholes at tanh_c_ from the
    // previous step, the output gate at the value just computed from the new cell.
    zi[j] = std::fmaf(tanh_c_[(size_t)j], L.peephole_i[j], zi[j]);
    zf[j] = std::fmaf(tanh_c_[(size_t)j], L.peephole_f[j], zf[j]);
    const float i = vad_sigmoid(zx_[0][(size_t)j] + zi[j]);
    const float f = vad_sigmoid(zx_[1][(size_t)j] + zf[j]);
    const float g = vad_tanh(zx_[3][(size_t)j] + zg[j]);
    c_[(size_t)j] = std::fmaf(f, c_[(size_t)j], i * g);
    tanh_c_[(size_t)j] = vad_tanh(c_[(size_t)j]);
    float o = std::fmaf(tanh_c_[(size_t)j], L.peephole_o[j], zo[j]);
    o = vad_sigmoid(o + zx_[2][(size_t)j]);
    h8_[(size_t)j] = vad_float_to_int8(tanh_c_[(size_t)j] * o, 128.0f / L.scale_7);
  }
  fixPointCalc::cal_neon_in_int8_weight_int8_out_int16_8x1__(h8_.data(), L.p_cols, L.p_rows, L.w_p,
                                                             r_.data(), L.scale_7 * L.scale_p);
  // Output stage over the last H steps.
  const int P = L.p_cols;
  const int H = m.fc_rows / P;
  ++steps_;
  std::memmove(history_.data(), history_.data() + P, sizeof(float) * (size_t)(H - 1) * P);
  std::memcpy(history_.data() + (size_t)(H - 1) * P, r_.data(), sizeof(float) * (size_t)P);
  // Until half the history is filled, rounded up, `out` is left alone: with H of 5 the first two
  // steps after reset_state() return false and the third writes. Places not yet filled are still
  // zero.
  if (steps_ < (H + 1) / 2) return ready_;
  ready_ = true;
  const float m2 = 128.0f / m.fc_scale2;
  for (int k = 0; k < m.fc_rows; ++k)
    hist8_[(size_t)k] = vad_float_to_int8(history_[(size_t)k], m2);
  fixPointCalc::cal_neon_in_int8_weight_int8_out_int16_8x1__(
      hist8_.data(), m.fc_cols, m.fc_rows, m.fc_weight, z_.data(), m.fc_scale2 * m.fc_scale);
  for (int k = 0; k < m.fc_cols; ++k) {
    const float v = z_[(size_t)k] + m.fc_bias[k];
    z_[(size_t)k] = v > 0.0f ? v : 0.0f;
  }
  const int rows4 = m.softmax_rows & ~3;
  for (int u = 0; u < m.softmax_cols; ++u) {
    const float* w = m.softmax_weight + (size_t)u * m.softmax_rows;
    float acc = 0.0f;
    for (int k = 0; k < rows4; ++k) acc += z_[(size_t)k] * w[k];
    y_[(size_t)u] = acc + m.softmax_bias[u];
  }
  // Eight floats are copied whatever softmax_cols is, so it must be at least 8 and `out` must have
  // room for them.
  std::memcpy(out, y_.data(), sizeof(float) * 8);
  return ready_;
}

}  // namespace Kestrum
