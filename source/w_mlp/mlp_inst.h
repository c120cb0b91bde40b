// The object behind a network handle: a copy of the module configuration, a
// frame counter, a session id and one executor (made from the configuration
// value wmlp_param_mlp_inst_executor_type when the instance is made; none for
// kinds without one). Push, flush and reset need an executor with a model
// bound by start; without them they are refused with a module code.
#pragma once

#include <memory>

#include "cfg_oxa_mlp.h"
#include "mlp/w_mlp.h"
#include "mlp_inst_executor_base.h"

namespace VELM_OXA {

class MlpInst {
 public:
  MlpInst();
  ~MlpInst();

  // 0; OxaErr_Mlp_AlreadyStart when started, OxaErr_Mlp_InvParaVal for a
  // count outside 1..15 or no table, OxaErr_Mlp_ResMissing when the first
  // entry has no model, OxaErr_Mlp_NotSupported without an executor, or the
  // executor's code when it refuses the model (the instance stays stopped).
  int start(const tagMlpResSet* set, int count);
  // Unbinds the model and restores the configuration from the singleton; 0.
  int stop();
  int reset();
  // The executor's forward result for the next input vector.
  int push_task(const float* frame, int dim);
  // The executor's flush result, or 0 when nothing was pushed.
  int flush_task();
  // Queued vectors, oldest first (see MlpInstExecutorBase::read_scores).
  int read_mlp_fea(short** out, int max);
  int read_mlp_fea_intent(int** out, int max);

  int get_mlp_out_size() const;
  // Keeps at most 255 characters.
  void set_sid(const char* text);
  const char* get_sid() const { return sid_; }

  CFG_OXA_MLP& config() { return *cfg_; }
  bool has_executor() const { return executor_ != nullptr; }
  int frame_count() const { return frame_count_; }

 private:
  MlpInst(const MlpInst&) = delete;
  MlpInst& operator=(const MlpInst&) = delete;

  // 0 when push, flush and reset may reach the executor.
  int check_ready(const char* what) const;

  std::unique_ptr<CFG_OXA_MLP> cfg_;  // made before the executor, which points at it
  bool started_ = false;
  int forward_tag_ = 0;
  char sid_[256];
  std::unique_ptr<MlpInstExecutorBase> executor_;
  int frame_count_ = 0;
  bool model_bound_ = false;  // between a start and the next stop
};

}  // namespace VELM_OXA
