// Frequency warp of the 40 log filter-bank bands, as a vocal tract longer or
// shorter than the model's speakers moves the formants: band i takes the
// value at the fractional band src(i) = i x a up to a knee at
// 0.8 x 39 x min(1, 1/a), then the line from there to band 39, so both ends
// stay in place; the value there is interpolated between the two
// neighbouring bands. The same warp as the training recipe's perturbation,
// in the same order of operations: the band positions and shares in double
// precision, once per factor; per frame two float products and a sum per
// band, so every build gives the same bits.
#pragma once

namespace VELM_OXA {

// The factors a session may set (wfea_param_warp_factor).
constexpr float kMinWarpFactor = 0.8f;
constexpr float kMaxWarpFactor = 1.2f;

class BandWarp {
 public:
  static const int kBands = 40;

  // Takes a factor: 1 (or one that is not a finite positive number) leaves
  // the bands as they are. Factors are expected from 0.8 to 1.2.
  void set(float factor);
  bool active() const { return active_; }
  float factor() const { return factor_; }
  // out[i] = in[lo(i)] x (1 - w(i)) + in[hi(i)] x w(i); `out` must not be `in`.
  void apply(const float* in, float* out) const;

 private:
  bool active_ = false;
  float factor_ = 1.0f;
  int lo_[kBands] = {};
  int hi_[kBands] = {};
  float w_[kBands] = {};
};

}  // namespace VELM_OXA
