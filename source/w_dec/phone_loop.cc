// The decoder's filler path: the loop's step, the ratio and its map.
#include "phone_loop.h"

#include <cmath>
#include <limits>

namespace VELM_OXA {

namespace {

// Far below any reachable score, with room to add a frame without wrapping.
const int64_t kNone = std::numeric_limits<int64_t>::min() / 4;

}  // namespace

void PhoneLoop::start(int32_t width, const std::vector<int32_t>& free, int32_t penalty) {
  const size_t n = width > 0 ? static_cast<size_t>(width) : 0;
  score_.assign(n, kNone);
  free_.assign(n, 0);
  for (int32_t f : free)
    if (f >= 0 && static_cast<size_t>(f) < n) free_[static_cast<size_t>(f)] = 1;
  penalty_ = penalty > 0 ? penalty : 0;
  // The session ends an utterance at 60 s: 6000 frames of 10 ms at most, so
  // the bests after each frame never grow while decoding.
  if (n > 0) bests_.reserve(kReservedFrames);
  reset();
}

void PhoneLoop::reset() {
  for (int64_t& s : score_) s = kNone;
  bests_.clear();
  best_ = 0;
  frames_ = 0;
}

void PhoneLoop::step(const int16_t* scores) {
  if (scores == nullptr || score_.empty()) return;
  // Every output is entered from the best loop path of the frame before
  // (before the first frame: the start, 0), or stays.
  const int64_t from = best_;
  int64_t best = kNone;
  const size_t n = score_.size();
  for (size_t k = 0; k < n; ++k) {
    const int64_t enter = from - (free_[k] != 0 ? 0 : penalty_);
    const int64_t v = (score_[k] > enter ? score_[k] : enter) + scores[k];
    score_[k] = v;
    if (v > best) best = v;
  }
  best_ = best;
  bests_.push_back(best);
  ++frames_;
}

int64_t PhoneLoop::best_at(int32_t frame) const {
  if (frame < 0 || bests_.empty()) return 0;
  const size_t f = static_cast<size_t>(frame);
  return f < bests_.size() ? bests_[f] : best_;
}

double PhoneLoop::ratio(int64_t acScore, int64_t entries, int32_t speechFrames) const {
  const double frames = speechFrames > 1 ? static_cast<double>(speechFrames) : 1.0;
  const double own =
      static_cast<double>(acScore) - static_cast<double>(entries) * static_cast<double>(penalty_);
  return (own - static_cast<double>(best_)) / frames;
}

double PhoneLoop::span_ratio(int64_t acScore, int64_t entries, int32_t first, int32_t last) const {
  const double frames = last > first ? static_cast<double>(last - first + 1) : 1.0;
  const double own =
      static_cast<double>(acScore) - static_cast<double>(entries) * static_cast<double>(penalty_);
  const double loop = static_cast<double>(best_at(last)) - static_cast<double>(best_at(first - 1));
  return (own - loop) / frames;
}

int32_t PhoneLoop::confidence(double ratio) {
  if (std::isnan(ratio)) return 0;
  if (ratio >= 0.0) return 1000;
  const double c = 1000.0 * std::exp(ratio / (kRatioScale * 256.0));
  return static_cast<int32_t>(std::lround(c));
}

}  // namespace VELM_OXA
