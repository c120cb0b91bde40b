// Start sequence and shared members of the LSTM executors.
#include "mlp_inst_executor_ublstm.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "int8_matrix_kernels.h"
#include "kernel_rounding.h"
#include "log/logging.h"
#include "mlp/w_mlp.h"
#include "res_loader/mlp_res_ubrnn_parser.h"
#include "util/saturate.h"

namespace VELM_OXA {

namespace {

// Carries input vectors through the steps common to both LSTM executors. forward normalises a
// vector into the hold; run_held sends the hold through the layers, whose outputs store_outputs
// puts in two rings, and a completed window then takes the backward pass and the fully connected
// batch, which fills the score queue. flush does the same for a segment's tail. start has to
// succeed first, since model_ gates forward, flush and run_held, and the rings are addressed by
// vector index through window_.
const float kQ15 = 1.0f / 32768.0f;  // Q15 to real

// Wraps instead of clamping: 40000 keeps its low 16 bits and becomes -25536.
inline int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// How outputs become scores: with add_pri, the prior pri[u] weighted by pf is
// added and the sum scaled.
struct ScoreRule {
  float pf;
  float scale;
  bool add_pri;
  const float* pri;
};

// Output u of the fixed-point stack (Q15), in 1/256, rounded half away from 0.
inline int32_t score_value(int32_t a, const ScoreRule& r, int u) {
  float y = r.add_pri ? (static_cast<float>(a) * kQ15 + r.pf * r.pri[u]) * r.scale
                      : static_cast<float>(a) * kQ15 * r.scale;
  y = y > 0.0f ? y + 0.5f : y - 0.5f;
  return sp::trunc_sat<int32_t>(y * 256.0f);
}

// Output u of the float stack in 1/256, plus one half; without the prior the
// scale is not applied.
inline int32_t score_value(float a, const ScoreRule& r, int u) {
  return sp::trunc_sat<int32_t>(r.add_pri ? 256.0f * (a + r.pf * r.pri[u]) * r.scale + 0.5f
                                          : 256.0f * a + 0.5f);
}

}  // namespace

template <class Model, class Act, class Acc>
MlpInstExecutorUblstm<Model, Act, Acc>::MlpInstExecutorUblstm(CFG_OXA_MLP* cfg, const char* name,
                                                              const char* kind)
    : MlpInstExecutorBase(cfg),
      window_(cfg->wmlp_param_ubbwd_window, cfg->wmlp_param_ubbwd_step),
      relu_slope_(cfg->wmlp_param_relu_scale),
      relu_layers_(static_cast<int>(cfg->wmlp_param_relu_layer)),
      name_(name),
      kind_(kind) {}

template <class Model, class Act, class Acc>
MlpInstExecutorUblstm<Model, Act, Acc>::~MlpInstExecutorUblstm() = default;

template <class Model, class Act, class Acc>
int MlpInstExecutorUblstm<Model, Act, Acc>::start(const void* model) {
  model_ = nullptr;
  if (!window_.valid()) {
    LOG(ERROR) << name_ << "::start | window " << window_.window() << " and step " << window_.step()
               << " cannot run" << error_ret(OxaErr_Mlp_InvParaVal);
    return OxaErr_Mlp_InvParaVal;
  }
  const Model* m =
      model ? dynamic_cast<const Model*>(static_cast<const MLPUBRnnMemResBase*>(model)) : nullptr;
  if (m == nullptr) {
    LOG(ERROR) << name_ << "::start | not a " << kind_ << " recurrent model"
               << error_ret(OxaErr_Mlp_ResMissing);
    return OxaErr_Mlp_ResMissing;
  }
  UblstmShape s;
  const char* why = "";
  if (!s.read(*m, &why)) {
    LOG(ERROR) << name_ << "::start | model refused: " << why << error_ret(OxaErr_Mlp_ResMissing);
    return OxaErr_Mlp_ResMissing;
  }
  bool sized;
  try {
    sized = try_delay_init(s);
  } catch (const std::bad_alloc&) {
    sized = false;
  }
  if (!sized) {
    LOG(ERROR) << name_ << "::start | out of memory" << error_ret(OxaErr_Mlp_InvCall);
    return OxaErr_Mlp_InvCall;
  }
  shape_ = s;
  model_ = m;
  // Layer N + 1 is left out; the fixed-point backward pass, for one, zeroes that cell state itself
  // for each window.
  for (int l = 0; l <= shape_.N; ++l) {
    cell_[l].zero();
    hidden_[l].zero();
  }
  clear_output();
  return 0;
}

template <class Model, class Act, class Acc>
bool MlpInstExecutorUblstm<Model, Act, Acc>::reserve_shared(const UblstmShape& s, int ring_row_len,
                                                            uint64_t score_vectors_per_block) {
  const size_t S = size_t(window_.step());
  const size_t W = size_t(window_.window());
  const size_t R = size_t(window_.ring_rows());
  const UblstmShape::Layer& b = s.layer[s.N + 1];
  bool ok = true;
  for (int l = 0; l <= s.N + 1 && ok; ++l)
    ok = cell_[l].reserve(size_t(s.layer[l].U)) && hidden_[l].reserve(size_t(s.layer[l].P));
  ok = ok && out_ring_.reserve(R * size_t(ring_row_len)) && proj_ring_.reserve(W * 4 * size_t(b.U));
  // One chunk buffer serves layers 0..N in turn, so it takes the largest of them, not the sum:
  // with U of 256 and 512 the gates need 8 * 2048 elements.
  size_t gates = 0, outs = 0;
  for (int l = 0; l <= s.N; ++l) {
    gates = std::max(gates, 4 * size_t(s.layer[l].U));
    outs = std::max(outs, size_t(s.layer[l].P));
  }
  ok = ok && held_.reserve(kChunk * size_t(s.layer[0].Kx)) &&
       chunk_gates_.reserve(kChunk * gates) && chunk_out_[0].reserve(kChunk * outs) &&
       chunk_out_[1].reserve(kChunk * outs);
  if (!ok) return false;
  held_n_ = 0;
  out_ring_.zero();
  ring_row_len_ = ring_row_len;
  head_out_.assign(2 * S, 0.0f);
  head_values_.clear();
  head_values_.reserve(2 * S);
  const int score_len = s.O + (s.head ? 2 : 0);
  // A pool of the right element length is kept across starts. Otherwise the queue is cleared
  // before the pool is replaced, as its entries point into the old one. With O = 3000 and the
  // head, an element is 3002 shorts.
  if (!score_pool_ || score_len != score_len_) {
    score_queue_.clear();
    score_pool_.reset(
        new FixElementMemPool<short>(score_vectors_per_block * score_len, score_len, 1));
    score_len_ = score_len;
  }
  return true;
}

template <class Model, class Act, class Acc>
void MlpInstExecutorUblstm<Model, Act, Acc>::clear_output() {
  score_queue_.clear();
  intent_queue_.clear();
  if (score_pool_) score_pool_->reset();
  if (intent_pool_) intent_pool_->reset();
  head_values_.clear();
}

template <class Model, class Act, class Acc>
Act* MlpInstExecutorUblstm<Model, Act, Acc>::hold_slot(int t) {
  // A hold covers consecutive indices only. With vectors 4 and 5 held, 6 goes into slot 2, while 9
  // first runs 4 and 5 and then opens a new hold at slot 0.
  if (held_n_ > 0 && t != held_t0_ + held_n_) run_held();
  if (held_n_ == 0) held_t0_ = t;
  return held_.get() + size_t(held_n_) * size_t(shape_.layer[0].Kx);
}

template <class Model, class Act, class Acc>
void MlpInstExecutorUblstm<Model, Act, Acc>::held(int t) {
  ++held_n_;
  // Running at kChunk empties the hold before hold_slot could hand out a slot past the end of
  // held_.
  if (window_.completes(t) || held_n_ == kChunk) run_held();
}

template <class Model, class Act, class Acc>
void MlpInstExecutorUblstm<Model, Act, Acc>::run_held() {
  if (held_n_ == 0 || model_ == nullptr) return;
  const int c = held_n_;
  held_n_ = 0;
  run_held_vectors(held_t0_, c);
  const int t = held_t0_ + c - 1;  // the last vector run
  // Only the last vector can complete a window, because held runs the hold at each vector that
  // does.
  if (window_.completes(t)) {
    win_bwd_without_x_lstm(t, false);
    fc_batch(window_.ring_row(window_.batch_start(t)), window_.step());
  }
}

template <class Model, class Act, class Acc>
void MlpInstExecutorUblstm<Model, Act, Acc>::store_outputs(int l, int t0, int c, const Act* y) {
  const int N = shape_.N;
  const size_t P = size_t(shape_.layer[l].P);
  if (l == N - 1) {
    // In runs of consecutive ring rows.
    const size_t G = 4 * size_t(shape_.layer[N + 1].U);
    for (int f = 0; f < c;) {
      const int row = window_.proj_row(t0 + f);
      // Cut where the ring ends: 5 vectors entering a 20-row ring at row 18 go as 2 and then 3, so
      // each product writes one unbroken block.
      const int run = std::min(c - f, window_.window() - row);
      project_backward(y + size_t(f) * P, run, proj_ring_.get() + size_t(row) * G);
      f += run;
    }
  }
  // Of the P values a vector occupies only P0 are copied; the fixed-point backward pass writes its
  // own P0 right behind them in the same row.
  if (l == N)
    for (int f = 0; f < c; ++f)
      std::memcpy(out_ring_.get() + size_t(window_.ring_row(t0 + f)) * size_t(ring_row_len_),
                  y + size_t(f) * P, sizeof(Act) * size_t(shape_.P0));
}

template <class Model, class Act, class Acc>
int MlpInstExecutorUblstm<Model, Act, Acc>::forward(int /*tag*/, const void* frame, int dim,
                                                    int t) {
  if (model_ == nullptr || frame == nullptr || t < 0) return 0;
  const int Kx = shape_.layer[0].Kx;
  Act* a = hold_slot(t);
  const int n = std::min(std::max(dim, 0), Kx);
  norm_fea(a, static_cast<const float*>(frame), n);
  // Slots are reused, so without this an older vector would show through: with Kx = 48 and dim =
  // 40, elements 40 to 47 become 0.
  std::fill(a + n, a + Kx, Act(0));
  held(t);
  return 0;
}

template <class Model, class Act, class Acc>
int MlpInstExecutorUblstm<Model, Act, Acc>::flush(int frames) {
  if (model_ == nullptr || frames < 1) return 0;
  // The rings must hold the last vectors before the backward pass reads them.
  run_held();
  const UblstmWindow::FlushPlan plan = window_.flush_plan(frames);
  const int n = win_bwd_without_x_lstm(frames - 1, true);
  const int S = window_.step();
  int done = 0;
  // Each batch runs S rows but scores only the valid ones: with S = 4, n = 10 and three batches in
  // the plan, they yield 4, 4 and 2 vectors.
  for (int b = 0; b < plan.batches && done < n; ++b) {
    const int first = plan.first + b * S;
    const int valid = std::min(S, n - done);
    // Rows past the last vector pushed hold older vectors: run them as zeros.
    for (int i = valid; i < S; ++i)
      std::fill_n(out_ring_.get() + size_t(window_.ring_row(first + i)) * size_t(ring_row_len_),
                  ring_row_len_, Act(0));
    fc_batch(window_.ring_row(first), valid);
    done += valid;
  }
  return 0;
}

template <class Model, class Act, class Acc>
void MlpInstExecutorUblstm<Model, Act, Acc>::run_head(const float* in) {
  const int S = window_.step();
  calculate_float_gemm(in, model_->lanHead_.pW_, model_->lanHead_.pB_, S, shape_.I, 2,
                       head_out_.data());
  // All 2 S values are kept even for a partial batch, 0.5 as 128; queue_scores reads the first 2 *
  // n_out and drops the others.
  for (int i = 0; i < 2 * S; ++i)
    head_values_.push_back(sp::trunc_sat<int32_t>(head_out_[size_t(i)] * 256.0f));
}

template <class Model, class Act, class Acc>
void MlpInstExecutorUblstm<Model, Act, Acc>::queue_scores(const Acc* acc, int cols, int n_out) {
  const ScoreRule rule = {cfg_->wmlp_param_acmodel_prior_factor, cfg_->wmlp_param_acmodel_scale,
                          cfg_->wmlp_is_need_add_pri, model_->pPri_};
  const int O = shape_.O;
  for (int i = 0; i < n_out; ++i) {
    short* v = score_pool_->Malloc();
    const Acc* a = acc + size_t(i) * cols;
    for (int u = 0; u < O; ++u) v[u] = low16(score_value(a[u], rule, u));
    if (shape_.head) {
      // Needs run_head to have run for this batch, or head_values_ is too short.
      v[O] = low16(head_values_[size_t(2 * i)]);
      v[O + 1] = low16(head_values_[size_t(2 * i + 1)]);
    }
    score_queue_.push_back(v);
  }
  head_values_.clear();
}

template <class Model, class Act, class Acc>
void MlpInstExecutorUblstm<Model, Act, Acc>::reset() {
  // The LSTM states outlive a reset, so held vectors must still pass through the layers; scores
  // this produces are discarded by the clearing that follows.
  run_held();
  clear_output();
}

template <class Model, class Act, class Acc>
void MlpInstExecutorUblstm<Model, Act, Acc>::stop() {
  model_ = nullptr;
  held_n_ = 0;
  clear_output();
}

template <class Model, class Act, class Acc>
int MlpInstExecutorUblstm<Model, Act, Acc>::getOutputSize() const {
  return model_ ? shape_.O : 0;
}

// The member bodies are visible only here, so another combination of types needs its own line.
template class MlpInstExecutorUblstm<MLPUBRnnMemResFix, int8_t, int32_t>;
template class MlpInstExecutorUblstm<MLPUBRnnMemResFloat, float, float>;

}  // namespace VELM_OXA
