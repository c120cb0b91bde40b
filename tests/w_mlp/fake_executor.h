// A test executor: each pushed vector becomes one score vector (and, when
// intents are on, one intent vector) holding the vector's index and its first
// value times the instance's acoustic scale; it records the calls it gets.
#pragma once

#include <string>
#include <vector>

#include "mlp_inst_executor_base.h"

namespace VELM_OXA {

// The model object a FakeExecutor binds.
struct FakeModel {
  int output_size;
};

class FakeExecutor : public MlpInstExecutorBase {
 public:
  explicit FakeExecutor(CFG_OXA_MLP* cfg)
      : MlpInstExecutorBase(cfg), window_(cfg->wmlp_param_ubbwd_window) {
    live().push_back(this);
  }
  ~FakeExecutor() override {
    for (auto& p : live())
      if (p == this) p = nullptr;
  }

  int start(const void* model) override {
    model_ = static_cast<const FakeModel*>(model);
    if (!score_pool_)
      score_pool_.reset(
          new FixElementMemPool<short>(16 * (model_->output_size + 2), model_->output_size + 2, 1));
    if (!intent_pool_) intent_pool_.reset(new FixElementMemPool<int>(16, 1, 1));
    calls += "start;";
    return 0;
  }
  void reset() override { calls += "reset;"; }
  void stop() override {
    model_ = nullptr;
    score_queue_.clear();
    intent_queue_.clear();
    calls += "stop;";
  }
  int flush(int frames) override {
    calls += "flush" + std::to_string(frames) + ";";
    return 0;
  }
  int forward(int tag, const void* frame, int dim, int index) override {
    short* v = score_pool_->Malloc();
    v[0] = static_cast<short>(index);
    v[1] = static_cast<short>(static_cast<const float*>(frame)[0] * cfg_->wmlp_param_acmodel_scale);
    score_queue_.push_back(v);
    if (cfg_->wmlp_param_do_intent) {
      int* i = intent_pool_->Malloc();
      *i = index;
      intent_queue_.push_back(i);
    }
    calls += "forward" + std::to_string(tag) + "/" + std::to_string(dim) + "/" +
             std::to_string(index) + ";";
    return 0;
  }
  int getOutputSize() const override { return model_ ? model_->output_size : 0; }

  int window() const { return window_; }
  static MlpInstExecutorBase* make(CFG_OXA_MLP* cfg) { return new FakeExecutor(cfg); }
  // Executors made so far (null once destroyed).
  static std::vector<FakeExecutor*>& live() {
    static std::vector<FakeExecutor*> v;
    return v;
  }

  std::string calls;

 private:
  const FakeModel* model_ = nullptr;
  int window_;
};

}  // namespace VELM_OXA
