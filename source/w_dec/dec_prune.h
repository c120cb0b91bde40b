// DecPrune: the search's per-frame pruning. While a frame's arcs are
// updated it counts their best scores in a histogram of 2048 one-unit bins
// below the previous frame's best, keeps the best arc and a running exit
// threshold (the arc predict score); at the frame's end it derives the
// threshold of the next frame: never below the best minus the beam, raised
// one unit at a time until fewer than about HistogramThreshold arcs lie
// above it. O(1) per arc, at most 2048 steps per frame, no allocation after
// construction.
#pragma once

#include <cstdint>
#include <memory>

#include "dec_records.h"

namespace VELM_OXA {

class DecPrune {
 public:
  static const int kBins = 2048;

  DecPrune();

  // Both: no best arc, no thresholds, `beam` (score units x 256) and the
  // states per arc. The histogram and the predict score are left as they are.
  void start(int32_t beam, int32_t nState);
  void reset(int32_t beam, int32_t nState) { start(beam, nState); }
  void stop();

  // One arc after its states were updated in this frame; `predictDelta` is
  // in whole score units.
  void update_prune_score_by_arc(const tagArc* arc, int32_t predictDelta);
  // End of a frame: the next frame's threshold from this frame's arcs.
  void update_prune_score(int32_t beam, int32_t histThreshold);
  // The path of the best state of the frame's best arc, or null.
  tagPath* update_max_path() const;

  int32_t get_prune_score() const { return nPruneScore; }
  int32_t get_arc_predict_score() const { return nArcPredictScore; }
  int32_t get_last_node_min_score() const { return nLastNodeMinScore; }
  tagArc* get_max_score_arc() const { return pMaxScoreArc; }

  int32_t nMaxArcScore;
  int32_t nLastMaxScore;      // best arc score of the previous frame
  int32_t nLastNodeMinScore;  // previous frame's best minus the beam
  std::unique_ptr<uint32_t[]> pHistogram;
  tagArc* pMaxScoreArc;
  int32_t nArcPredictScore;
  int32_t nBeam;
  int32_t nPruneScore;  // applied throughout the next frame
  int32_t nState;

 private:
  DecPrune(const DecPrune&) = delete;
  DecPrune& operator=(const DecPrune&) = delete;
};

// Saturates a 64-bit intermediate score to the int32 range.
inline int32_t dec_clamp_score(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// A configured amount in whole score units as a score (x 256), kept within
// +/- 2^24 so that sums of scores and such amounts stay within 32 bits.
inline int32_t dec_score_units(int64_t units) {
  const int64_t kLimit = int64_t{1} << 24;
  const int64_t v = units * 256;
  return static_cast<int32_t>(v > kLimit ? kLimit : v < -kLimit ? -kLimit : v);
}

// A configured fractional amount in score units as a score (x 256, to the
// nearest whole score, halves away from zero), within the same limits; not
// a number counts as 0.
inline int32_t dec_score_units_frac(float units) {
  const double v = static_cast<double>(units) * 256.0;
  const double kLimit = static_cast<double>(int64_t{1} << 24);
  if (!(v == v)) return 0;
  if (v >= kLimit) return static_cast<int32_t>(kLimit);
  if (v <= -kLimit) return -static_cast<int32_t>(kLimit);
  return static_cast<int32_t>(v < 0 ? -static_cast<int64_t>(-v + 0.5)
                                    : static_cast<int64_t>(v + 0.5));
}

// The largest bonus per word crossed (wdec_param_word_bonus), in score units.
constexpr float kDecMaxWordBonus = 50.0f;

// The largest bonus the search takes under a beam of `beam` units: half the
// beam, at most kDecMaxWordBonus. A path that crosses one word more than
// another gains the bonus over it; a bonus nearer the beam prunes the paths
// that have yet to cross their next word, and with them, at the end of the
// audio, every path that reached the end of a sentence, which leaves no
// result.
inline float dec_max_word_bonus(int32_t beam) {
  const float half = beam > 0 ? static_cast<float>(beam) / 2.0f : 0.0f;
  return half < kDecMaxWordBonus ? half : kDecMaxWordBonus;
}

// The bonus per word crossed as a score: the setting held to 0 to
// kDecMaxWordBonus (a value read from oxa.cfg is not checked there).
inline int32_t dec_word_bonus(float units) {
  if (!(units > 0.0f)) return 0;
  return dec_score_units_frac(units < kDecMaxWordBonus ? units : kDecMaxWordBonus);
}

}  // namespace VELM_OXA
