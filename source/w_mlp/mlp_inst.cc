// Network instance: start/stop bookkeeping, frame counting and the reads.
#include "mlp_inst.h"

#include <cstring>

#include "log/logging.h"
#include "mlp_inst_executor_factory.h"

namespace VELM_OXA {

// Puts one executor behind start and stop bookkeeping: start checks the resource table and binds a
// model, push_task numbers each vector and passes it on, flush_task ends the input, and the reads
// take queued output. model_bound_ gates push, flush and reset, while the reads need only an
// executor. A failed executor creation is just logged here and reported later by start. The
// executor works on this instance's configuration object, so stop assigns new values into it and
// keeps the address.
MlpInst::MlpInst() : cfg_(new CFG_OXA_MLP(CFG_OXA_MLP::get_inst())) {
  std::strcpy(sid_, "undefined");
  if (MlpInstExecutorFactory::create(cfg_->wmlp_param_mlp_inst_executor_type, cfg_.get(),
                                     &executor_) != 0 ||
      executor_ == nullptr)
    LOG(ERROR) << "MlpInst | MLP inst executor created FAIL.";
}

MlpInst::~MlpInst() {
  executor_.reset();  // before the configuration it points at
}

int MlpInst::start(const tagMlpResSet* set, int count) {
  int ret = 0;
  // The first failed check decides the code, and set is tested for null before its first entry is
  // read.
  if (started_) {
    ret = OxaErr_Mlp_AlreadyStart;
    LOG(ERROR) << "MlpInst::start | mlp inst is already start!" << error_ret(ret);
  } else if (count < 1 || count > 15 || set == nullptr) {
    ret = OxaErr_Mlp_InvParaVal;
    LOG(ERROR) << "MlpInst::start | nResCount out of Range" << error_ret(ret);
  } else if (set[0].pRes == nullptr) {
    ret = OxaErr_Mlp_ResMissing;
    LOG(ERROR) << "MlpInst::start | res is empty" << error_ret(ret);
  } else if (!executor_) {
    ret = OxaErr_Mlp_NotSupported;
    LOG(ERROR) << "MlpInst::start | no executor" << error_ret(ret);
  }
  if (ret != 0) return ret;
  // Only the first entry is bound, whatever count is. The flags change only after the executor
  // accepts, so a refused model leaves push_task refused too.
  ret = executor_->start(set[0].pRes);
  if (ret != 0) {
    LOG(ERROR) << "MlpInst::start | the executor refused the model" << error_ret(ret);
    return ret;
  }
  started_ = true;
  frame_count_ = 0;
  model_bound_ = true;
  return 0;
}

int MlpInst::stop() {
  started_ = false;
  if (executor_) executor_->stop();
  model_bound_ = false;
  *cfg_ = CFG_OXA_MLP::get_inst();
  frame_count_ = 0;
  return 0;
}

int MlpInst::check_ready(const char* what) const {
  int ret = 0;
  if (!executor_)
    ret = OxaErr_Mlp_NotSupported;
  else if (!model_bound_)
    ret = OxaErr_Mlp_ResMissing;
  if (ret != 0)
    LOG(ERROR) << "MlpInst::" << what << " | " << (executor_ ? "no model bound" : "no executor")
               << error_ret(ret);
  return ret;
}

int MlpInst::reset() {
  const int ret = check_ready("reset");
  if (ret != 0) return ret;
  executor_->reset();
  frame_count_ = 0;
  return 0;
}

int MlpInst::push_task(const float* frame, int dim) {
  int ret = check_ready("push_task");
  if (ret != 0) return ret;
  if (frame == nullptr) {
    ret = OxaErr_Mlp_InvPara;
    LOG(ERROR) << "MlpInst::push_task | frame is NULL" << error_ret(ret);
    return ret;
  }
  // The index is the count before this push, so the first vector gets 0; the count rises even when
  // forward returns an error.
  ret = executor_->forward(forward_tag_, frame, dim, frame_count_);
  ++frame_count_;
  return ret;
}

int MlpInst::flush_task() {
  int ret = check_ready("flush_task");
  if (ret != 0) return ret;
  // The model stays bound after a flush, and the next push is numbered from 0 again.
  if (frame_count_ >= 1) ret = executor_->flush(frame_count_);
  frame_count_ = 0;
  return ret;
}

int MlpInst::read_mlp_fea(short** out, int max) {
  if (max < 1 || !executor_) return 0;
  return executor_->read_scores(out, max);
}

int MlpInst::read_mlp_fea_intent(int** out, int max) {
  if (max < 1 || !executor_) return 0;
  return executor_->read_intents(out, max);
}

int MlpInst::get_mlp_out_size() const { return executor_ ? executor_->getOutputSize() : 0; }

void MlpInst::set_sid(const char* text) {
  if (text == nullptr) return;
  // strncpy writes no terminator when text fills the space, hence the explicit one in the last
  // byte.
  std::strncpy(sid_, text, sizeof(sid_) - 1);
  sid_[sizeof(sid_) - 1] = '\0';
}

}  // namespace VELM_OXA
