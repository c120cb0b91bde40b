// Kestrum::StaticFeatureFB40: the voice activity networks' front end. Frames
// 16 kHz samples into 25 ms windows every 10 ms, turns each into 40 log
// filter-bank values in Q11 (MVADFFTFix) and keeps up to 128 frames in a
// ring, from which a network builder reads its input windows and drops the
// frames it no longer needs. Frames live in a pool and return to it when
// dropped, so steady operation allocates nothing. Cost: one FFT per frame.
#pragma once

#include <cstdint>
#include <memory>

#include "util/fix_element_mem_pool.h"
#include "util/fix_size_vec.h"
#include "vad_fft_fix.h"

namespace Kestrum {

// One feature frame: 40 values, band 0 first, no mean normalisation.
struct StaticFeatureFBNoCMN {
  int16_t v[40];
};

class StaticFeatureFB40 {
 public:
  static constexpr int kRing = 128;

  StaticFeatureFB40();
  ~StaticFeatureFB40();
  StaticFeatureFB40(const StaticFeatureFB40&) = delete;
  StaticFeatureFB40& operator=(const StaticFeatureFB40&) = delete;

  // Takes n samples; true when at least one frame was made.
  bool push_wav(const int16_t* samples, int n);
  // Frames made since the last reset (the next frame's index).
  int get_ftr_num() const { return frames_made_; }
  // Frame i: a negative i (or one already dropped) gives the oldest kept
  // frame, one at or past get_ftr_num() the newest; never null.
  const StaticFeatureFBNoCMN* get_static_ftr_at(int i) const;
  // Drops the oldest kept frame ("container should not empty" when none).
  void pop_frame();
  int kept() const { return (int)ring_.size(); }
  void reset();
  // A partial window is not completed.
  void flush() {}
  // Only 16000 is supported: 400-sample frames every 160 samples.
  void set_sample_rate(int rate);

 private:
  void make_frame();

  int32_t frame_len_ = 400;
  int32_t frame_shift_ = 160;
  int16_t samples_[400];
  int64_t total_ = 0;
  std::unique_ptr<int32_t[]> frame_;  // 512 entries; owned so a failing constructor frees it
  FixElementMemPool<StaticFeatureFBNoCMN> pool_;
  FixSizeVec<StaticFeatureFBNoCMN*> ring_;
  int32_t frames_made_ = 0;
  MVADFFTFix fft_;
  StaticFeatureFBNoCMN zero_{};
};

}  // namespace Kestrum
