// Fixed-point 40-band log filter bank of one 400-sample frame at 16 kHz:
// mean removal, pre-emphasis, Hamming window, block scaling, a 512-point real
// FFT computed as a 256-point complex FFT, power spectrum, 40 triangular mel
// bands (the stored layout, or one laid over warped frequencies by
// HertzWarp) and a table-driven natural logarithm in Q22. Used by the filter-bank
// front end once per frame. Cost: O(512 log 512) integer operations, no
// allocation after construction.
#pragma once

#include <cstdint>
#include <memory>

namespace VELM_OXA {

class FFTFix32 {
 public:
  static const int kFrameLen = 400;
  static const int kFftLen = 512;
  static const int kBands = 40;

  FFTFix32();
  ~FFTFix32();
  FFTFix32(const FFTFix32&) = delete;
  FFTFix32& operator=(const FFTFix32&) = delete;

  // Keeps `rate` when the current rate is 16000 or `rate` is 8000.
  void set_sample_rate(short rate);
  short sample_rate() const { return sample_rate_; }

  // frame: 512 entries, the first 400 the samples (all are overwritten);
  // bands: 40 Q22 natural logarithms, never negative. Computes nothing at a
  // rate other than 16000.
  void build_mfcc_filterbank(int32_t* frame, int32_t* bands);
  void mfcc_static_filterbank_16k(int32_t* frame, int32_t* bands);
  void mfcc_filterbank_16k(int16_t* re, int16_t* im, int32_t* bands, int exponent);
  void mfcc_static_filterbank_8k(int32_t* frame, int32_t* bands) {}
  void mfcc_filterbank_8k(int16_t* re, int16_t* im, int32_t* bands, int exponent) {}

  // Lays the bands over the FFT bins by `band_of` and `weight_of` (255
  // entries each, as the stored mel layout, which null restores). The
  // tables are read at every frame and must outlive their use here.
  void set_band_layout(const uint8_t* band_of, const int16_t* weight_of);

  // The 40 band energies of one frame before the logarithm (wrapping 32-bit
  // sums, scaled by 4^e) and the exponent e. frame: as build_mfcc_filterbank.
  // The voice activity front end takes its own logarithm of them.
  int band_energies_16k(int32_t* frame, int32_t* energies);

  // ln(x + 1) * 2^22 with x scaled by 2^-e; mantissa truncated to 10 bits.
  static int32_t simple_table_ln(uint32_t x, int8_t e);
  // Left shifts that bring x XOR (x >> 31) to 2^30 or above (0 for 0, 31 for -1).
  static int norm_l(int32_t x);

 private:
  // Mean removal, pre-emphasis, window, scaling and the first FFT stage into
  // re_/im_; returns the starting exponent.
  int prepare_16k(int32_t* frame);
  // The remaining FFT stages, the real split and the band sums; returns the
  // final exponent.
  int spectrum_bands_16k(int16_t* re, int16_t* im, int32_t* bands, int exponent);

  // Owned, so that a constructor that fails half-way frees the first.
  std::unique_ptr<int16_t[]> re_;
  std::unique_ptr<int16_t[]> im_;
  short sample_rate_;
  const uint8_t* band_of_;
  const int16_t* weight_of_;
};

}  // namespace VELM_OXA
