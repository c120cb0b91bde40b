/*
 * Turns a warp factor into two source bands and a share for each output band, so the per-frame
 * pass only reads tables.
 */
#include "band_warp.h"

#include <cmath>

namespace VELM_OXA {

void BandWarp::set(float factor) {
  active_ = std::isfinite(factor) && factor > 0.0f && factor != 1.0f;
  factor_ = active_ ? factor : 1.0f;
  const double alpha = static_cast<double>(factor_);
  const double top = kBands - 1;
  // A factor of 0.8 leaves the knee at 31.2, which reads band 24.96; the upper line then climbs
  // from there to 39.
  const double knee = 0.8 * top * (1.0 / alpha < 1.0 ? 1.0 / alpha : 1.0);
  for (int i = 0; i < kBands; ++i) {
    const double x = i;
    const double src =
        x <= knee ? x * alpha : knee * alpha + (x - knee) * (top - knee * alpha) / (top - knee);
    double f = std::floor(src);
    if (f < 0.0) f = 0.0;
    if (f > top) f = top;
    const int lo = static_cast<int>(f);
    lo_[i] = lo;
    // The last band is its own upper neighbour, which keeps apply() inside the input.
    hi_[i] = lo + 1 < kBands ? lo + 1 : kBands - 1;
    w_[i] = static_cast<float>(src - lo);
  }
}

void BandWarp::apply(const float* in, float* out) const {
  for (int i = 0; i < kBands; ++i) {
    const float a = in[lo_[i]] * (1.0f - w_[i]);
    const float b = in[hi_[i]] * w_[i];
    out[i] = a + b;
  }
}

}  // namespace VELM_OXA
