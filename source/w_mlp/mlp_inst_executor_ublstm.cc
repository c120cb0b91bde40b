// Start sequence and shared members of the LSTM executors.
#include "mlp_inst_executor_ublstm.h"

#include <algorithm>
#include <new>

#include "log/logging.h"
#include "mlp/w_mlp.h"
#include "res_loader/mlp_res_ubrnn_parser.h"

namespace VELM_OXA {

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
  if (held_n_ > 0 && t != held_t0_ + held_n_) run_held();
  if (held_n_ == 0) held_t0_ = t;
  return held_.get() + size_t(held_n_) * size_t(shape_.layer[0].Kx);
}

template <class Model, class Act, class Acc>
void MlpInstExecutorUblstm<Model, Act, Acc>::held(int t) {
  ++held_n_;
  if (window_.completes(t) || held_n_ == kChunk) run_held();
}

template <class Model, class Act, class Acc>
void MlpInstExecutorUblstm<Model, Act, Acc>::run_held() {
  if (held_n_ == 0 || model_ == nullptr) return;
  const int c = held_n_;
  held_n_ = 0;
  run_held_vectors(held_t0_, c);
}

template <class Model, class Act, class Acc>
void MlpInstExecutorUblstm<Model, Act, Acc>::reset() {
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

template class MlpInstExecutorUblstm<MLPUBRnnMemResFix, int8_t, int32_t>;
template class MlpInstExecutorUblstm<MLPUBRnnMemResFloat, float, float>;

}  // namespace VELM_OXA
