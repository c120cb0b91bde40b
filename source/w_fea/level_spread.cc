/*
 * Audio may arrive in pieces of any size: the running sum and fill count outlive each call, a
 * completed frame becomes one histogram count, and the spread is read from two ranks of that
 * histogram.
 */
#include "level_spread.h"

#include <cmath>
#include <cstring>

namespace VELM_OXA {

void LevelSpread::reset() {
  sum_ = 0;
  fill_ = 0;
  frames_ = 0;
  heard_ = false;
  std::memset(bins_, 0, sizeof bins_);
}

int LevelSpread::bin_of(int64_t sum_squares) {
  const double mean = static_cast<double>(sum_squares) / kFrame;
  const int bin = static_cast<int>(std::floor(kBinsPerDb * 10.0 * std::log10(mean + 1.0)));
  return bin < 0 ? 0 : bin >= kBins ? kBins - 1 : bin;
}

void LevelSpread::add(const int16_t* samples, int count) {
  if (samples == nullptr || count <= 0) return;
  heard_ = true;
  for (int i = 0; i < count; ++i) {
    const int64_t s = samples[i];
    sum_ += s * s;
    if (++fill_ < kFrame) continue;
    const int bin = bin_of(sum_);
    if (bin >= kFloorBin) {
      ++bins_[bin];
      ++frames_;
    }
    // Also done for a frame too quiet to count, whose energy would otherwise run into the next
    // one.
    sum_ = 0;
    fill_ = 0;
  }
}

int LevelSpread::bin_at(int32_t rank) const {
  int64_t seen = 0;
  for (int b = 0; b < kBins; ++b) {
    seen += bins_[b];
    if (seen >= rank) return b;
  }
  return kBins - 1;
}

int32_t LevelSpread::spread_tenths() const {
  if (frames_ < kMinFrames) return kNone;
  // Ranks of the 10th and 95th percentiles: the ceilings of 0.1 n and 0.95 n.
  const int32_t low = (frames_ + 9) / 10;
  // With 10 counted frames low is 1 and high is 209 / 20 = 10: the quietest against the loudest.
  const int32_t high = (19 * frames_ + 19) / 20;
  return (bin_at(high) - bin_at(low)) * (10 / kBinsPerDb);
}

}  // namespace VELM_OXA
