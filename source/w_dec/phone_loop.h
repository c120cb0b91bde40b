// PhoneLoop: the decoder's filler path, a free loop over the acoustic
// outputs beside the network search, on the same frames of scores. Each
// output is a state of the loop that any state may enter at any frame; an
// entry costs a fixed penalty (nothing for the free outputs, the blank and
// silence), staying costs nothing. The loop's best score after the last
// frame bounds what any path of a network can score with the same outputs
// and the same entry costs, so the grammar's best path measured against it
// gives a confidence: a likelihood ratio per frame of speech that a voice
// unlike the model's lowers on both sides and speech outside the grammar
// only on the grammar's. Read by wDecGetResult (dec_result.cc).
//
// Per frame: O(outputs); the best after each frame is kept (8 bytes a
// frame, room for a 60 s utterance reserved at start), so nothing is
// allocated after start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VELM_OXA {

class PhoneLoop {
 public:
  // The cost of entering an output that is not free, in score units (1/256):
  // 4 natural units, so that the loop does not hop to every frame's best
  // output. With the scale below it was set once and measured on the held-out
  // voices' sentences in and outside the demo grammar (docs/engine.md,
  // "Rejecting what the grammar does not hold"); a change of either moves
  // every measured threshold.
  static const int32_t kEntryPenalty = 4 * 256;
  // The confidence scale: a ratio of r score units per frame of speech maps
  // to 1000 * exp(r / (kRatioScale * 256)).
  static const int32_t kRatioScale = 2;
  // The confidence of a result the loop did not measure.
  static const int32_t kNoConfidence = -1;
  // Frames the bests are reserved for at start: the longest utterance a
  // session passes (60 s) in 10 ms frames.
  static const int32_t kReservedFrames = 6000;

  // Readies the loop for `width` outputs per frame (nothing at 0 or below),
  // with `free` (outputs entered at no cost: the blank; ids outside the
  // width are ignored) and the entry penalty; then reset().
  void start(int32_t width, const std::vector<int32_t>& free, int32_t penalty);
  // Before the first frame of an utterance.
  void reset();
  // One frame of scores (at least `width` of them).
  void step(const int16_t* scores);

  int32_t width() const { return static_cast<int32_t>(score_.size()); }
  int32_t frames() const { return frames_; }
  bool is_free(int32_t output) const {
    return output >= 0 && output < width() && free_[static_cast<size_t>(output)] != 0;
  }
  int32_t penalty() const { return penalty_; }
  // The best loop path's score over the frames so far (0 before the first).
  int64_t best() const { return best_; }
  // The best loop path's score after frame `frame` (0 before the first
  // frame, best() from the last frame on).
  int64_t best_at(int32_t frame) const;

  // The ratio per frame of speech, in score units, of a path over the same
  // frames with acoustic score `acScore` and `entries` entries of outputs
  // that are not free, to the loop: (acScore - entries * penalty - best) /
  // speechFrames (at least 1 frame). Never above 0 for a path of these
  // outputs.
  double ratio(int64_t acScore, int64_t entries, int32_t speechFrames) const;
  // The same for a stretch of a path, frames `first` to `last`, that gains
  // `acScore` over them with `entries` entries: against what the loop
  // gains over the same frames (best_at(last) - best_at(first - 1)). Never
  // above 0 for a stretch of these outputs either, since the loop may enter
  // the stretch's outputs from its best path of the frame before.
  double span_ratio(int64_t acScore, int64_t entries, int32_t first, int32_t last) const;
  // The ratio mapped to 0..1000 (1000 where the path is the loop's best).
  static int32_t confidence(double ratio);

 private:
  std::vector<int64_t> score_;  // best loop path ending in each output
  std::vector<uint8_t> free_;
  std::vector<int64_t> bests_;  // best_ after each frame
  int64_t best_ = 0;
  int32_t frames_ = 0;
  int32_t penalty_ = 0;
};

}  // namespace VELM_OXA
