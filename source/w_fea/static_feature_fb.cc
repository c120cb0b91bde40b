/*
 * Samples pass through a ring of 400 until a window is complete; the frame then becomes 40 scaled
 * band values, joins the normaliser's running sum and waits in the raw ring until the normaliser
 * lets it out. Reading stacks normalised frames and frees each raw frame together with its
 * normalised twin, so the two rings move in step. A flush has to come before the last reads, or
 * frames still held back are missing from them.
 */
#include "static_feature_fb.h"

#include <cstdio>

#include "log/perf_log_rpt.h"

namespace VELM_OXA {

int StaticFeatureFB::try_get_buf_size_by_cmn_type(int cmn_type) {
  if ((cmn_type >= 0 && cmn_type <= 3) || cmn_type == FrontFeaCMN::kTypeTightStart) return 256;
  if (cmn_type == 4) return 25600;
  return -1;
}

namespace {
int ring_capacity(const CFG_OXA_FEA* cfg) {
  const int r = StaticFeatureFB::try_get_buf_size_by_cmn_type(cfg->wfea_param_cmn_type);
  return r > 0 ? r : 256;  // an unknown type runs unnormalised, without delay
}
}  // namespace

// The rings get their size here from the configured type. A later reset reads the type again for
// the normaliser but does not resize them.
StaticFeatureFB::StaticFeatureFB(const CFG_OXA_FEA* cfg)
    : frames_per_vector_(cfg->wftr_param_mlp_in),
      cfg_(cfg),
      frame_(new int32_t[FFTFix32::kFftLen]()),
      raw_pool_(ring_capacity(cfg), 1, 1),
      cmn_(cfg) {
  PerfLogRpt perf("StaticFeatureFB");
  raw_.resize(ring_capacity(cfg));
  normalised_.resize(ring_capacity(cfg));
  fft_.set_sample_rate(16000);
  for (int16_t& s : samples_) s = 0;
  reset();
}

StaticFeatureFB::~StaticFeatureFB() {}

// Framing set here lasts until the next reset, which goes back to 400/160.
void StaticFeatureFB::set_sample_rate(int rate) {
  if (rate == 16000) {
    window_ = 400;
    shift_ = 160;
  } else if (rate == 8000) {
    window_ = 200;
    shift_ = 80;
  }
  fft_.set_sample_rate((short)rate);
}

int StaticFeatureFB::push_wav(const int16_t* samples, int count) {
  int made = 0;
  for (int i = 0; i < count; ++i) {
    samples_[received_ % 400] = samples[i];
    ++received_;
    if (received_ < window_) continue;
    // The first frame ends at sample 400, the following ones at 560, 720 and so on.
    if (received_ != window_ && received_ - received_at_last_frame_ != shift_) continue;
    const int64_t first = received_ - window_;
    for (int n = 0; n < window_; ++n) frame_[n] = samples_[(first + n) % 400];
    received_at_last_frame_ = received_;
    build_filter_bank40(frame_.get());
    made = 1;
  }
  return made;
}

void StaticFeatureFB::build_filter_bank40(int32_t* frame) {
  int32_t bands[kDims] = {};
  fft_.build_mfcc_filterbank(frame, bands);
  // A full ring drops the frame (logged once by the ring) and takes nothing
  // more from the pool, so a segment longer than the ring holds no more
  // memory than the ring.
  if (raw_.size() >= raw_.capacity()) {
    raw_.push_back(nullptr);
    return;
  }
  StaticFeatureFBResult* raw = raw_pool_.Malloc();
  if (warp_.active()) {
    float v[kDims];
    // The factor is 2^-22: a fixed-point band of 4194304 becomes 1.0.
    for (int b = 0; b < kDims; ++b) v[b] = (float)bands[b] * 2.384185791015625e-07f;
    warp_.apply(v, raw->v);
  } else {
    for (int b = 0; b < kDims; ++b) raw->v[b] = (float)bands[b] * 2.384185791015625e-07f;
  }
  // The normaliser must find the new frame in its sum, in the ring and in the count before it
  // emits, since its mean after n frames covers this one. A dropped frame enters neither sum nor
  // count.
  cmn_.add_to_sum(raw->v);
  raw_.push_back(raw);
  ++frame_count_;
  cmn_.emit(raw_, frame_count_, false, &normalised_);
}

const StaticFeatureFBResult* StaticFeatureFB::get_static_ftr_at(int index) const {
  return raw_[index];
}

int StaticFeatureFB::get_ftr_num() const { return (int)normalised_.push_count(); }

void StaticFeatureFB::flush() { cmn_.emit(raw_, frame_count_, true, &normalised_); }

void StaticFeatureFB::reset() {
  window_ = 400;
  shift_ = 160;
  received_ = 0;
  received_at_last_frame_ = 0;
  read_pos_ = 0;
  frame_count_ = 0;
  // The pools take back their vectors as a whole, so both rings are emptied too; their pointers
  // would otherwise refer to reclaimed elements.
  raw_pool_.reset();
  raw_.clear();
  normalised_.clear();
  cmn_.reset();
  const bool hertz = cfg_->wfea_param_warp_type == kWarpTypeHertz;
  warp_.set(hertz ? 1.0f : cfg_->wfea_param_warp_factor);
  hertz_warp_.set(hertz ? cfg_->wfea_param_warp_factor : 1.0f);
  if (hertz_warp_.active()) {
    fft_.set_band_layout(hertz_warp_.band_of(), hertz_warp_.weight_of());
  } else {
    fft_.set_band_layout(nullptr, nullptr);
  }
}

void StaticFeatureFB::pop_frame() {
  if (!raw_.empty()) raw_pool_.Free(raw_.front());
  raw_.pop_front();
}

int StaticFeatureFB::read_front_fea(float* out, bool last) {
  const int m = frames_per_vector_;
  if (m < 1) return 0;
  // Without `last` one full vector stays behind: with m = 4 and 12 frames, reads succeed at 0 and
  // 4 but not at 8, where 12 - 4 is no longer above the position. With `last` the read at 8
  // succeeds.
  const int64_t available = normalised_.push_count() - (last ? 0 : m);
  if (available <= read_pos_) return 0;
  for (int i = 0; i < m; ++i) {
    // Past the newest frame the ring gives the newest one: the padding.
    const float* f = normalised_[(int64_t)read_pos_ + i];
    for (int b = 0; b < kDims; ++b) out[i * kDims + b] = f[b];
  }
  // Moves by m even after padding, so the position passes the frame count and the next read
  // returns 0.
  read_pos_ += m;
  for (int i = 0; i < m && !normalised_.empty(); ++i) {
    pop_frame();
    cmn_.release(normalised_.front());
    normalised_.pop_front();
  }
  return 1;
}

void StaticFeatureFB::dump(const char* path, const float* values, int count) {
  FILE* f = std::fopen(path, "a");
  if (f == nullptr) return;
  for (int i = 0; i < count; ++i) std::fprintf(f, "%.3f ", values[i]);
  std::fprintf(f, "\n");
  std::fclose(f);
}

}  // namespace VELM_OXA
