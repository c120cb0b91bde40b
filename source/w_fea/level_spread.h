// LevelSpread: how far an utterance's loud stretches stand above its quiet
// ones, a measure of its signal-to-noise ratio that needs no model of speech
// or noise. Each 10 ms frame of samples gets its energy in dB (of the mean
// square sample plus one, so that digital silence is 0 dB and full scale
// about 90 dB) into half-dB bins; the spread is the 95th percentile's bin
// less the 10th's. Between a speaker's pauses the quietest tenth of the
// frames is the background, the loudest twentieth the voice: a quiet room
// gives 40 dB and more, speech 10 dB over a kettle about 18 dB, at 5 dB
// about 14 dB. Frames below 10 dB (a deviation of about 3 units) are not
// counted: digital silence, and the quiet noise a caller pads a tight cut
// with (util/quiet_noise.h, about 7 dB), are no room's background.
//
// The sample count per frame is fixed (160, 10 ms at 16 kHz); a last part
// frame is left out. O(1) per sample, no allocation. The training tools
// compute the same spread from a file (am_train/evaluation/am_level.py).
#pragma once

#include <cstdint>

namespace VELM_OXA {

class LevelSpread {
 public:
  static constexpr int kFrame = 160;     // samples a frame
  static constexpr int kBinsPerDb = 2;   // half-dB bins
  static constexpr int kBins = 200;      // 0 to 100 dB; full scale is 90.3 dB
  static constexpr int kFloorBin = 20;   // 10 dB: quieter frames are not counted
  static constexpr int kMinFrames = 10;  // fewer counted give no spread
  static constexpr int32_t kNone = -1;   // no spread measured

  LevelSpread() { reset(); }
  void reset();
  void add(const int16_t* samples, int count);
  // The frames counted (at kFloorBin or above).
  int32_t frames() const { return frames_; }
  // Whether any sample came since the reset.
  bool heard() const { return heard_; }
  // The spread in tenths of a dB (0 or more), or kNone below kMinFrames.
  int32_t spread_tenths() const;

  // The bin of a frame whose squared samples sum to `sum_squares`.
  static int bin_of(int64_t sum_squares);

 private:
  // The bin holding the rank-th frame (1-based) in increasing energy.
  int bin_at(int32_t rank) const;

  int64_t sum_ = 0;  // squares of the frame being filled
  int fill_ = 0;     // its samples
  int32_t frames_ = 0;
  bool heard_ = false;
  uint32_t bins_[kBins];
};

}  // namespace VELM_OXA
