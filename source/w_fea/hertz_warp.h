// Warp of the spectrum in hertz, as a vocal tract longer or shorter than the
// model's speakers moves every formant by the same ratio: the 40 triangular
// mel bands of FFTFix32 are laid over warped frequencies. The map g of
// 0..8000 Hz multiplies a frequency by the factor r up to a knee at
// 0.8 x 8000 x min(1, 1/r), then follows the line from there to 8000 Hz, so
// 0 and 8000 Hz stay in place and g rises everywhere. FFT bin k at f_k is
// shared between two neighbouring bands as the unwarped layout shares a bin
// at g(f_k): below the knee the band centred at c reads the spectrum at
// c / r, which is what the unwarped bands read from the audio resampled with
// every frequency multiplied by r (r > 1: a voice heard as if its formants
// were higher). The layout is computed in double precision once per factor;
// a frame costs the same as with the unwarped layout.
#pragma once

#include <cstdint>

namespace VELM_OXA {

// wfea_param_warp_type: which warp wfea_param_warp_factor names.
enum WarpType {
  kWarpTypeBands = 0,  // BandWarp, after the filter bank (the default)
  kWarpTypeHertz = 1,  // HertzWarp, the filter bank's triangles moved
};

class HertzWarp {
 public:
  static const int kBins = 255;  // FFT bins 1..255 of 512 at 16 kHz
  static constexpr double kNyquist = 8000.0;
  static constexpr double kKneeShare = 0.8;

  // g(hz) for `factor` r: r x hz up to the knee, then the line to kNyquist.
  static double map(double hz, double factor);
  // The band layout of FFTFix32 for `factor`: band_of[k - 1] is the band b
  // of bin k (0..40), weight_of[k - 1] the Q15 share of the bin that goes to
  // band b - 1 (the rest goes to band b). Factor 1 gives the stored layout
  // up to rounding.
  static void layout(double factor, uint8_t* band_of, int16_t* weight_of);

  // Takes a factor: 1 (or one that is not a finite positive number) leaves
  // the bands unwarped. The layout is computed only when the factor changes.
  void set(float factor);
  bool active() const { return active_; }
  float factor() const { return factor_; }
  const uint8_t* band_of() const { return band_of_; }
  const int16_t* weight_of() const { return weight_of_; }

 private:
  bool active_ = false;
  float factor_ = 1.0f;
  float computed_ = 1.0f;  // the factor the layout below holds (1: none yet)
  uint8_t band_of_[kBins] = {};
  int16_t weight_of_[kBins] = {};
};

}  // namespace VELM_OXA
