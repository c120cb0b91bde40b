#include "hertz_warp.h"

#include <cmath>

namespace VELM_OXA {

namespace {

const int kBands = 40;
const double kBinHz = HertzWarp::kNyquist / 256.0;

double mel(double hz) { return 1127.0 * std::log(1.0 + hz / 700.0); }

}  // namespace

double HertzWarp::map(double hz, double factor) {
  const double knee = kKneeShare * kNyquist * (factor > 1.0 ? 1.0 / factor : 1.0);
  if (hz <= knee) return hz * factor;
  const double at_knee = knee * factor;
  return at_knee + (hz - knee) * (kNyquist - at_knee) / (kNyquist - knee);
}

void HertzWarp::layout(double factor, uint8_t* band_of, int16_t* weight_of) {
  // Edge i of the layout (0..41) lies at i / 41 of the mel scale up to
  // kNyquist; band b spans edges b to b + 2 and peaks at edge b + 1.
  const double top = mel(kNyquist);
  for (int k = 1; k <= kBins; ++k) {
    const double m = mel(map(kBinHz * k, factor));
    int b = static_cast<int>(std::floor(m * (kBands + 1) / top));
    if (b < 0) b = 0;
    if (b > kBands) b = kBands;
    // The position between edges b and b + 1, checked against the edges
    // themselves so that rounding of the division cannot pick a neighbour.
    while (b > 0 && top * b / (kBands + 1) > m) --b;
    while (b < kBands && top * (b + 1) / (kBands + 1) <= m) ++b;
    const double lo = top * b / (kBands + 1);
    const double hi = top * (b + 1) / (kBands + 1);
    long w = std::lround(32768.0 * (hi - m) / (hi - lo));
    if (w > 32767) w = 32767;
    if (w < 0) w = 0;
    band_of[k - 1] = static_cast<uint8_t>(b);
    weight_of[k - 1] = static_cast<int16_t>(w);
  }
}

void HertzWarp::set(float factor) {
  active_ = std::isfinite(factor) && factor > 0.0f && factor != 1.0f;
  factor_ = active_ ? factor : 1.0f;
  if (active_ && factor_ != computed_) {
    layout(static_cast<double>(factor_), band_of_, weight_of_);
    computed_ = factor_;
  }
}

}  // namespace VELM_OXA
