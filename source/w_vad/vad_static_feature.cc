/*
 * Cuts a sample stream into overlapping windows and queues one feature frame for each. push_wav
 * fills a circular sample buffer and calls make_frame at each window end; readers then use
 * get_static_ftr_at and release frames with pop_frame.
 */
#include "vad_static_feature.h"

#include "vad_log.h"

namespace Kestrum {

StaticFeatureFB40::StaticFeatureFB40() : frame_(new int32_t[512]()), pool_(32, 1, 1) {
  ring_.resize(kRing);
  reset();
  set_sample_rate(16000);
}

StaticFeatureFB40::~StaticFeatureFB40() {}

void StaticFeatureFB40::set_sample_rate(int) {
  frame_len_ = 400;
  frame_shift_ = 160;
}

void StaticFeatureFB40::reset() {
  total_ = 0;
  frames_made_ = 0;
  ring_.clear();
  pool_.reset();
  frame_len_ = 400;
  frame_shift_ = 160;
}

bool StaticFeatureFB40::push_wav(const int16_t* samples, int n) {
  bool made = false;
  for (int i = 0; i < n; ++i) {
    samples_[total_ % frame_len_] = samples[i];
    ++total_;
    // With length 400 and shift 160, frames end at sample counts 400, 560, 720 and so on, however
    // the input is split across calls.
    if (total_ >= frame_len_ && (total_ - frame_len_) % frame_shift_ == 0) {
      make_frame();
      made = true;
    }
  }
  return made;
}

void StaticFeatureFB40::make_frame() {
  const int64_t first = total_ - frame_len_;
  // Unrolls the circular buffer, oldest sample first: at total_ 560, first is 160 and copying
  // starts at slot 160.
  for (int i = 0; i < frame_len_; ++i) frame_[i] = samples_[(first + i) % frame_len_];
  int32_t out[MVADFFTFix::kBands];
  fft_.mvad_build_mfcc_filterbank(frame_.get(), out);
  if ((int)ring_.size() >= kRing) {
    VAD_LOGE("FixSizeVec::push_back function | container is full");
    return;
  }
  StaticFeatureFBNoCMN* f = pool_.Malloc();
  for (int k = 0; k < MVADFFTFix::kBands; ++k) f->v[k] = (int16_t)(out[k] >> 11);
  ring_.push_back(f);
  ++frames_made_;
}

const StaticFeatureFBNoCMN* StaticFeatureFB40::get_static_ftr_at(int i) const {
  if (ring_.empty()) return &zero_;
  int64_t idx = i;
  // Indices count from the last reset. With 10 frames made and 3 dropped, 1 gives frame 3 and 12
  // gives frame 9.
  if (idx < ring_.pop_count()) idx = ring_.pop_count();
  if (idx >= ring_.push_count()) idx = ring_.push_count() - 1;
  return ring_[idx];
}

void StaticFeatureFB40::pop_frame() {
  if (ring_.empty()) {
    VAD_LOGE("FixSizeVec::pop_front | container should not empty");
    return;
  }
  pool_.Free(ring_.front());
  ring_.pop_front();
}

}  // namespace Kestrum
