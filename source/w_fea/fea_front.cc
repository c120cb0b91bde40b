#include "fea_front.h"

#include <cstring>

#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "static_feature_fb.h"

namespace VELM_OXA {

FeaFront::FeaFront(const CFG_OXA_FEA* cfg) : cfg_(cfg) {
  PerfLogRpt perf("FeaFront");
  if (cfg->wfea_param_feaType == 1) {
    front_ = new StaticFeatureFB(cfg);
  } else if (cfg->wfea_param_feaType != 2) {
    LOG(ERROR) << "FeaFront::FeaFront function | unknow ftr_type";
  }
}

FeaFront::~FeaFront() { delete front_; }

void FeaFront::start() {
  if (front_ != nullptr) front_->reset();
}

void FeaFront::stop() {
  if (front_ != nullptr) front_->reset();
}

int FeaFront::push_wav_build_fea(const char* pcm, int bytes, bool last) {
  PerfLogRpt perf("push_wav_build_fea");
  if (front_ == nullptr) return 0;
  int made = 0;
  if (pcm != nullptr && bytes > 1) {
    // Samples go through a small stack block: the caller's bytes need not
    // be aligned for int16.
    int16_t block[256];
    const int total = bytes / 2;
    for (int done = 0; done < total;) {
      const int n = total - done < 256 ? total - done : 256;
      std::memcpy(block, pcm + 2 * (size_t)done, 2 * (size_t)n);
      made |= front_->push_wav(block, n);
      done += n;
    }
  }
  if (last) front_->flush();
  return made;
}

int FeaFront::read_front_fea(float* out, bool last) {
  if (front_ == nullptr) return 0;
  return front_->read_front_fea(out, last);
}

}  // namespace VELM_OXA
