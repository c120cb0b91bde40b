#include "fea_front.h"

#include <cstdlib>
#include <cstring>

#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "static_feature_fb.h"
#include "util/quiet_noise.h"

namespace VELM_OXA {

namespace {
const int kBlock = 256;        // samples handed to the front end at a time
const int kSamplesPerMs = 16;  // the front end works at 16 kHz
const int kMsPerFrame = 10;    // its frame shift
}  // namespace

FeaFront::FeaFront(const CFG_OXA_FEA* cfg) : cfg_(cfg) {
  PerfLogRpt perf("FeaFront");
  if (cfg->wfea_param_feaType == 1) {
    front_ = new StaticFeatureFB(cfg);
  } else if (cfg->wfea_param_feaType != 2) {
    LOG(ERROR) << "FeaFront::FeaFront function | unknow ftr_type";
  }
  begin_utterance();
}

FeaFront::~FeaFront() { delete front_; }

void FeaFront::start() {
  if (front_ != nullptr) front_->reset();
  begin_utterance();
  lead_in_frames_ = 0;
  last_spread_ = LevelSpread::kNone;
}

void FeaFront::stop() {
  if (front_ != nullptr) front_->reset();
  begin_utterance();
  lead_in_frames_ = 0;
  last_spread_ = LevelSpread::kNone;
}

int32_t FeaFront::level_spread() const {
  return level_.heard() ? level_.spread_tenths() : last_spread_;
}

void FeaFront::begin_utterance() {
  const int ms = cfg_->wfea_param_edge_pad;
  pad_ms_ = ms < 0 ? 0 : ms > kMaxEdgePadMs ? kMaxEdgePadMs : ms;
  holding_ = pad_ms_ > 0;
  held_ = 0;
  written_ = 0;
  last_loud_ = -1;
  level_.reset();
}

int FeaFront::push_wav_build_fea(const char* pcm, int bytes, bool last) {
  PerfLogRpt perf("push_wav_build_fea");
  if (front_ == nullptr) return 0;
  int made = 0;
  if (pcm != nullptr && bytes > 1) {
    // Samples go through a small stack block: the caller's bytes need not
    // be aligned for int16.
    int16_t block[kBlock];
    const int total = bytes / 2;
    for (int done = 0; done < total;) {
      const int n = total - done < kBlock ? total - done : kBlock;
      std::memcpy(block, pcm + 2 * (size_t)done, 2 * (size_t)n);
      level_.add(block, n);
      made |= feed(block, n);
      done += n;
    }
  }
  if (last) {
    made |= end_utterance();
    front_->flush();
  }
  return made;
}

int FeaFront::feed(const int16_t* samples, int count) {
  if (pad_ms_ <= 0) return front_->push_wav(samples, count);
  for (int i = 0; i < count; ++i)
    if (std::abs(samples[i]) > kLoudLevel) last_loud_ = written_ + i;
  written_ += count;
  int made = 0;
  if (holding_) {
    const int take = count < kEdgeSamples - held_ ? count : kEdgeSamples - held_;
    std::memcpy(hold_ + held_, samples, sizeof(int16_t) * (size_t)take);
    held_ += take;
    samples += take;
    count -= take;
    // A loud sample decides the lead-in at once; quiet ones wait for 50 ms.
    if (held_ < kEdgeSamples && last_loud_ < 0) return 0;
    made |= release_held();
  }
  if (count > 0) made |= front_->push_wav(samples, count);
  return made;
}

// Decides the lead-in on the held samples, then passes them on after it.
int FeaFront::release_held() {
  bool loud = false;
  for (int i = 0; i < held_ && !loud; ++i) loud = std::abs(hold_[i]) > kLoudLevel;
  holding_ = false;
  int made = 0;
  lead_in_frames_ = 0;
  if (loud) {
    made |= push_quiet();
    lead_in_frames_ = pad_ms_ / kMsPerFrame;
  }
  if (held_ > 0) made |= front_->push_wav(hold_, held_);
  held_ = 0;
  return made;
}

int FeaFront::push_quiet() {
  QuietNoise noise;
  int16_t block[kBlock];
  int made = 0;
  for (int left = pad_ms_ * kSamplesPerMs; left > 0;) {
    const int n = left < kBlock ? left : kBlock;
    noise.fill(block, n);
    made |= front_->push_wav(block, n);
    left -= n;
  }
  return made;
}

// An utterance shorter than 50 ms has its lead-in decided here; a loud
// sample among the last 50 ms gets the lead-out. The next utterance starts.
int FeaFront::end_utterance() {
  last_spread_ = level_.spread_tenths();
  int made = 0;
  if (pad_ms_ > 0) {
    if (holding_) made |= release_held();
    if (last_loud_ >= 0 && last_loud_ >= written_ - kEdgeSamples) made |= push_quiet();
  }
  begin_utterance();
  return made;
}

int FeaFront::read_front_fea(float* out, bool last) {
  if (front_ == nullptr) return 0;
  return front_->read_front_fea(out, last);
}

}  // namespace VELM_OXA
