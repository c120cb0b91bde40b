// Fixed-point LSTM executor.
#include "mlp_inst_executor_ublstm_fix_point.h"

#include <algorithm>
#include <cstring>

#include "float_activations.h"
#include "int8_matrix_kernels.h"
#include "kernel_rounding.h"
#include "nn_templates.h"
#include "res_loader/mlp_res_ubrnn_parser.h"
#include "util/saturate.h"

namespace VELM_OXA {

namespace {

// Supplies the int8 arithmetic of the LSTM executor. Products go through mat_mul_int8 and yield
// int32 sums, which are turned to real values for the cell update or requantised to int8 with the
// range their next reader expects. For a window, run_held_vectors drives the forward layers, then
// win_bwd_without_x_lstm the backward one, then fc_batch the final layers. They share buf_a_ and
// buf_b_ as scratch, so nothing in these may be relied on from one call to the next.
const float kQ14 = 1.0f / 16384.0f;  // Q14 to real
const float kQ15 = 1.0f / 32768.0f;  // Q15 to real

inline int8_t* bytes(int32_t* p) { return reinterpret_cast<int8_t*>(p); }

// The cell update of one LSTMP layer over its U cells. The Q14 gate sums are
// acc (blocks g, i, f, o of U words), plus `add` when given; the int8 cell
// outputs (range r_m) go to the first U bytes of acc.
void cell_update(int32_t* acc, const int32_t* add, const RnnLayer<signed char, float>& r, float* c,
                 float r_m, int U) {
  int8_t* m = bytes(acc);
  const float* bg = r.pBias_[0];
  const float* bi = r.pBias_[1];
  const float* bf = r.pBias_[2];
  const float* bo = r.pBias_[3];
  // Writing over acc works because byte j lies in word j / 4, which was read at or before step j:
  // byte 5 falls in word 1, done with since step 1.
  for (int j = 0; j < U; ++j) {
    float ag, ai, af, ao;
    if (add != nullptr) {
      ag = static_cast<float>(acc[j]) + static_cast<float>(add[j]);
      ai = static_cast<float>(acc[U + j]) + static_cast<float>(add[U + j]);
      af = static_cast<float>(acc[2 * U + j]) + static_cast<float>(add[2 * U + j]);
      ao = static_cast<float>(acc[3 * U + j]) + static_cast<float>(add[3 * U + j]);
    } else {
      ag = static_cast<float>(acc[j]);
      ai = static_cast<float>(acc[U + j]);
      af = static_cast<float>(acc[2 * U + j]);
      ao = static_cast<float>(acc[3 * U + j]);
    }
    // The i and f gates look at the old cell value, the o gate at the new one, so c[j] is stored
    // last.
    const float tc = tansion(c[j]);
    const float i = sigmoid(ai * kQ14 + tc * r.pPeepI_[j] + bi[j]);
    const float f = sigmoid(af * kQ14 + tc * r.pPeepF_[j] + bf[j]);
    const float cn = c[j] * f + i * tansion(ag * kQ14 + bg[j]);
    const float tcn = tansion(cn);
    const float o = sigmoid(ao * kQ14 + r.pPeepO_[j] * tcn + bo[j]);
    // With r_m = 1, a product of 0.5 gives 64 and 1.0 gives 128, clamped to 127.
    m[j] = sp::round_sat<int8_t>(tcn * o * 128.0f / r_m);
    c[j] = cn;
  }
}

// P projections (Q14) requantised to the int8 layer output (range r_r).
void requantise_projection(const int32_t* proj, int P, float r_r, int8_t* out) {
  const float d = r_r * 16384.0f;
  for (int k = 0; k < P; ++k)
    out[k] = sp::round_sat<int8_t>(static_cast<float>(proj[k]) * 128.0f / d);
}

}  // namespace

MlpInstExecutorUblstmFixPoint::MlpInstExecutorUblstmFixPoint(CFG_OXA_MLP* cfg)
    : MlpInstExecutorUblstm(cfg, "MlpInstExecutorUblstmFixPoint", "fixed-point"),
      do_intent_(cfg->wmlp_param_do_intent) {}

MlpInstExecutorUblstmFixPoint::~MlpInstExecutorUblstmFixPoint() = default;

bool MlpInstExecutorUblstmFixPoint::try_delay_init(const UblstmShape& s) {
  const size_t S = size_t(window_.step());
  const size_t W = size_t(window_.window());
  const UblstmShape::Layer& b = s.layer[s.N + 1];
  // Words of each work buffer: a layer's input bytes, its gates and
  // projections; the backward layer's state, gates and projections; S
  // vectors of every fully connected layer.
  size_t words = 0;
  for (int l = 0; l <= s.N; ++l) {
    const UblstmShape::Layer& d = s.layer[l];
    words = std::max(words, size_t(d.Kx + 3) / 4);
    words = std::max(words, 4 * size_t(d.U) + size_t(d.P));
  }
  // Kr is counted in words here, matching the offset at which the backward pass starts its gates.
  words = std::max(words, size_t(b.Kr) + 4 * size_t(b.U) + size_t(b.P));
  for (int j = 0; j < s.F; ++j) words = std::max(words, S * size_t(s.fc_out[j]));
  const uint64_t per_block = W + 2 * S;
  if (!buf_a_.reserve(words) || !buf_b_.reserve(words) ||
      !reserve_shared(s, s.ring_row_len(), per_block))
    return false;
  head_in_.assign(s.head ? S * size_t(s.I) : 0, 0.0f);
  // An element holds S vectors of O ints, so a new product of the two makes a new pool, and the
  // queue into the old pool is cleared first.
  if (do_intent_ && (!intent_pool_ || int(S) * s.O != intent_len_)) {
    intent_queue_.clear();
    intent_len_ = int(S) * s.O;
    intent_pool_.reset(new FixElementMemPool<int>(per_block * intent_len_, intent_len_, 1));
  }
  return true;
}

void MlpInstExecutorUblstmFixPoint::norm_fea(int8_t* out, const float* in, int n) const {
  const float* mean = model_->pMean_;
  const float* inv = model_->pVar_;
  const float rx = model_->fScale_[0][0];
  const int D = shape_.D;
  for (int i = 0; i < n; ++i) {
    const int d = i % D;
    // A normalised value of 1.0 with rx = 4 gives 32. Indexing by i % D repeats the vectors when
    // the input is longer than D values.
    out[i] = sp::round_sat<int8_t>((in[i] - mean[d]) * inv[d] * 128.0f / rx);
  }
}

void MlpInstExecutorUblstmFixPoint::Relu(unsigned long rows, unsigned long cols, int* data,
                                         float slope) {
  const unsigned long n = rows * cols;
  for (unsigned long i = 0; i < n; ++i)
    if (data[i] < 0) data[i] = sp::trunc_sat<int32_t>(static_cast<float>(data[i]) * slope + 0.5f);
}

void MlpInstExecutorUblstmFixPoint::cal_neon_mat_x_mat(const int8_t* a, float scale_a,
                                                       const int8_t* b, float scale_b, int* c,
                                                       unsigned long n, unsigned long k,
                                                       unsigned long m) {
  cal_neon_mat_x_mat_4x2(a, scale_a, b, scale_b, c, n, k, m);
}

void MlpInstExecutorUblstmFixPoint::mat_mul_int8(const int8_t* input, float scale_a,
                                                 const int8_t* weights, float scale_b, int32_t* out,
                                                 int m, int n, int k, bool accumulate) {
  if (thread_pool_) {
    thread_pool_->mul_thr_sgemm_int8(input, weights, out, m, n, k, scale_a, scale_b, accumulate);
    return;
  }
  // Without a pool, accumulate is honoured for a single row only; lstm_recur, the one caller here
  // passing true, has one row.
  if (m == 1) {
    if (accumulate)
      cal_neon_mat_x_mat_1x4_inc(input, scale_a, weights, scale_b, out, n, k);
    else
      cal_neon_mat_x_mat_1x4(input, scale_a, weights, scale_b, out, n, k);
  } else {
    cal_neon_mat_x_mat(input, scale_a, weights, scale_b, out, n, k, m);
  }
}

void MlpInstExecutorUblstmFixPoint::lstm_recur(int32_t* out, int8_t* h, float* c, int layer) {
  const RnnLayer<signed char, float>& r = model_->layers_[layer];
  const float* sc = model_->fScale_[layer];  // R_x, R_m, R_r, R_Wx, R_Wr, R_Wp
  const UblstmShape::Layer& d = shape_.layer[layer];
  const int U = d.U;
  // out arrives holding the input projection, and accumulating adds the recurrent part to it.
  mat_mul_int8(h, sc[2], r.pWr_[0], sc[4], out, 1, 4 * U, d.Kr, true);
  cell_update(out, nullptr, r, c, sc[1], U);
  // Bytes from U on still hold gate sums; they are cleared because the next product reads Kc
  // bytes.
  std::memset(bytes(out) + U, 0, size_t(d.Kc - U));
  int32_t* proj = out + 4 * U;
  mat_mul_int8(bytes(out), sc[1], r.pWproj_, sc[5], proj, 1, d.P, d.Kc, false);
  requantise_projection(proj, d.P, sc[2], bytes(out));
  std::memcpy(h, out, size_t(d.P));
}

void MlpInstExecutorUblstmFixPoint::run_held_vectors(int t0, int c) {
  const UblstmShape& s = shape_;
  const int N = s.N;
  const int8_t* in = held_.get();
  for (int l = 0; l <= N; ++l) {
    const RnnLayer<signed char, float>& r = model_->layers_[l];
    const float* sc = model_->fScale_[l];
    const UblstmShape::Layer& d = s.layer[l];
    const size_t G = 4 * size_t(d.U);
    // The input projections of all c vectors at once, then the recurrence.
    int32_t* gates = chunk_gates_.get();
    mat_mul_int8(in, sc[0], r.pWx_[0], sc[3], gates, c, int(G), d.Kx, false);
    // Layer l reads the outputs of layer l - 1 while writing its own, so two buffers alternate.
    int8_t* y = chunk_out_[l & 1].get();
    int32_t* out = buf_b_.get();
    // One vector at a time and in order, since each needs the hidden and cell state left by the
    // one before. The copy gives lstm_recur the P words of room it needs behind the gates.
    for (int f = 0; f < c; ++f) {
      std::memcpy(out, gates + size_t(f) * G, sizeof(int32_t) * G);
      lstm_recur(out, hidden_[l].get(), cell_[l].get(), l);
      std::memcpy(y + size_t(f) * size_t(d.P), out, size_t(d.P));
    }
    store_outputs(l, t0, c, y);
    in = y;
  }
}

void MlpInstExecutorUblstmFixPoint::project_backward(const int8_t* x, int m, int32_t* out) {
  const int N = shape_.N;
  const UblstmShape::Layer& b = shape_.layer[N + 1];
  mat_mul_int8(x, model_->fScale_[N - 1][2], model_->layers_[N + 1].pWx_[0],
               model_->fScale_[N + 1][3], out, m, 4 * b.U, b.Kx, false);
}

int MlpInstExecutorUblstmFixPoint::win_bwd_without_x_lstm(int t, bool flush) {
  const UblstmWindow::Span sp = window_.backward_span(t, flush);
  if (sp.k0 < 0) return sp.n;
  const int L = shape_.N + 1;
  const RnnLayer<signed char, float>& r = model_->layers_[L];
  const float* sc = model_->fScale_[L];
  const UblstmShape::Layer& d = shape_.layer[L];
  const int U = d.U;
  int8_t* hb = bytes(buf_a_.get());
  int32_t* gates = buf_a_.get() + d.Kr;
  int32_t* proj = gates + 4 * U;
  float* cb = cell_[L].get();
  // Each pass starts from a zero state at the newest vector; nothing carries over from the window
  // before.
  std::memset(hb, 0, size_t(d.Kr));
  std::memset(cb, 0, sizeof(float) * size_t(U));
  for (int k = sp.k0; k >= 0; --k) {
    // k counts from the oldest vector: with t = 39 and k0 = 19, k runs from 19 to 0 and f from 39
    // to 20.
    const int f = t - sp.k0 + k;
    mat_mul_int8(hb, sc[2], r.pWr_[0], sc[4], gates, 1, 4 * U, d.Kr, false);
    // Handed over as add and not summed in place, because a later window that overlaps this one
    // reads the same rows again.
    const int32_t* x = proj_ring_.get() + size_t(window_.proj_row(f)) * 4 * size_t(U);
    cell_update(gates, x, r, cb, sc[1], U);
    std::memset(bytes(gates) + U, 0, size_t(d.Kc - U));
    mat_mul_int8(bytes(gates), sc[1], r.pWproj_, sc[5], proj, 1, d.P, d.Kc, false);
    requantise_projection(proj, d.P, sc[2], hb);
    if (k < sp.n)
      std::memcpy(
          out_ring_.get() + size_t(window_.ring_row(f)) * size_t(ring_row_len_) + size_t(shape_.P0),
          hb, size_t(shape_.P0));
  }
  return sp.n;
}

void MlpInstExecutorUblstmFixPoint::fc_batch(int first_row, int n_out) {
  const UblstmShape& s = shape_;
  const int S = window_.step();
  // The S rows are read as one block, so first_row + S must stay within the ring.
  const int8_t* x = out_ring_.get() + size_t(first_row) * size_t(ring_row_len_);
  int32_t* acc = buf_a_.get();
  int8_t* xb = bytes(buf_b_.get());
  for (int j = 0; j < s.F - 1; ++j) {
    const int cols = s.fc_out[j];
    const DnnLayer<signed char, float>& layer = model_->dnn_[j];
    mat_mul_int8(x, model_->fDnnScale_[j][0], layer.pW_, model_->fDnnScale_[j][1], acc, S, cols,
                 s.fc_in[j], false);
    matrix_add_vec(acc, layer.pB_, 14, 0, 15, acc, S, cols);
    if (j < relu_layers_) Relu(S, cols, acc, relu_slope_);
    // acc is Q15 by now: 16384 with a next range of 1 gives 16384 * 128 / 32768 = 64.
    const float d = model_->fDnnScale_[j + 1][0] * 32768.0f;
    for (size_t i = 0; i < size_t(S) * size_t(cols); ++i)
      xb[i] = sp::round_sat<int8_t>(static_cast<float>(acc[i]) * 128.0f / d);
    // From here on the input is in buf_b_ and the sums go to buf_a_, so a product never overwrites
    // its own input.
    x = xb;
  }
  // The head takes the outputs of the layer before the last, so it has to run before the last
  // product overwrites acc.
  if (s.head) {
    for (size_t i = 0; i < size_t(S) * size_t(s.I); ++i)
      head_in_[i] = static_cast<float>(acc[i]) * kQ15;
    run_head(head_in_.data());
  }
  const int F = s.F - 1;
  const int cols = s.fc_out[F];
  const int O = s.O;
  mat_mul_int8(x, model_->fDnnScale_[F][0], model_->dnn_[F].pW_, model_->fDnnScale_[F][1], acc, S,
               cols, s.fc_in[F], false);
  matrix_add_vec(acc, model_->dnn_[F].pB_, 14, 0, 15, acc, S, cols);
  // Unscaled Q15 sums are kept for all S rows, even those past n_out; cols is the stride, O the
  // part copied.
  if (do_intent_ && intent_pool_) {
    int* v = intent_pool_->Malloc();
    for (int i = 0; i < S; ++i)
      std::memcpy(v + size_t(i) * O, acc + size_t(i) * cols, sizeof(int) * size_t(O));
    intent_queue_.push_back(v);
  }
  queue_scores(acc, cols, n_out);
}

}  // namespace VELM_OXA
