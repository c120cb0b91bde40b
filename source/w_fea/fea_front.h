// Front-end wrapper of a feature instance: makes the front end that
// wfea_param_feaType names (1, the 40-band filter bank, is the only one) and
// feeds it PCM bytes. An instance with another type has no front end; the
// feature instance checks has_front_end() before every call.
#pragma once

#include "cfg_oxa_fea.h"
#include "static_feature_base.h"

namespace VELM_OXA {

class FeaFront {
 public:
  explicit FeaFront(const CFG_OXA_FEA* cfg);
  ~FeaFront();
  FeaFront(const FeaFront&) = delete;
  FeaFront& operator=(const FeaFront&) = delete;

  bool has_front_end() const { return front_ != nullptr; }
  StaticFeatureBase* front_end() { return front_; }

  void start();
  void stop();
  // bytes / 2 little-endian samples (an odd last byte is ignored); with
  // `last`, every held-back frame is then normalised. Returns push_wav's result.
  int push_wav_build_fea(const char* pcm, int bytes, bool last);
  int read_front_fea(float* out, bool last);

 private:
  const CFG_OXA_FEA* cfg_;
  StaticFeatureBase* front_ = nullptr;
};

}  // namespace VELM_OXA
