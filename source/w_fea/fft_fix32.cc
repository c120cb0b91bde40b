#include "fft_fix32.h"

#include "dsp/fbank_tables.h"

namespace VELM_OXA {

namespace {

// 32-bit two's complement arithmetic: sums and products wrap instead of
// overflowing, which is what the fixed-point scheme is defined on.
inline int32_t wadd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t wsub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
inline int32_t wmul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }

// One radix-2 stage over the 256 complex points with span `span`. Halving
// stages round the butterfly outputs to the nearest value (ties upward).
void fft_stage(int16_t* re, int16_t* im, int span, bool halve) {
  const int16_t* cos_tab = g_pwFFTCosTable_16K;
  const int step = 256 / span;
  // Twiddle-major order: each twiddle is loaded once per stage.
  for (int j = 0; j < span; ++j) {
    const int32_t c = cos_tab[j * step];
    const int32_t s = cos_tab[j * step + 128];
    for (int ia = j; ia < 256; ia += 2 * span) {
      const int ib = ia + span;
      const int32_t br = re[ib], bi = im[ib];
      const int32_t ar = re[ia], ai = im[ia];
      const int32_t tr = wadd(wsub(wmul(br, c), wmul(bi, s)), 16384) >> 15;
      const int32_t ti = wadd(wadd(wmul(br, s), wmul(bi, c)), 16384) >> 15;
      if (halve) {
        re[ia] = (int16_t)(wadd(wadd(ar, tr), 1) >> 1);
        im[ia] = (int16_t)(wadd(wadd(ai, ti), 1) >> 1);
        re[ib] = (int16_t)(wadd(wsub(ar, tr), 1) >> 1);
        im[ib] = (int16_t)(wadd(wsub(ai, ti), 1) >> 1);
      } else {
        re[ia] = (int16_t)wadd(ar, tr);
        im[ia] = (int16_t)wadd(ai, ti);
        re[ib] = (int16_t)wsub(ar, tr);
        im[ib] = (int16_t)wsub(ai, ti);
      }
    }
  }
}

}  // namespace

FFTFix32::FFTFix32()
    : re_(new int16_t[kFftLen]()),
      im_(new int16_t[kFftLen]()),
      sample_rate_(16000),
      band_of_(g_pucFBIndexOfFreqSample_16K),
      weight_of_(g_pwFBWeightOfFreqSample_16K) {}

FFTFix32::~FFTFix32() {}

void FFTFix32::set_sample_rate(short rate) {
  if (sample_rate_ == 16000 || rate == 8000) sample_rate_ = rate;
}

void FFTFix32::set_band_layout(const uint8_t* band_of, const int16_t* weight_of) {
  const bool given = band_of != nullptr && weight_of != nullptr;
  band_of_ = given ? band_of : g_pucFBIndexOfFreqSample_16K;
  weight_of_ = given ? weight_of : g_pwFBWeightOfFreqSample_16K;
}

void FFTFix32::build_mfcc_filterbank(int32_t* frame, int32_t* bands) {
  if (sample_rate_ == 16000) mfcc_static_filterbank_16k(frame, bands);
}

void FFTFix32::mfcc_static_filterbank_16k(int32_t* x, int32_t* bands) {
  mfcc_filterbank_16k(re_.get(), im_.get(), bands, prepare_16k(x));
}

int FFTFix32::band_energies_16k(int32_t* frame, int32_t* energies) {
  return spectrum_bands_16k(re_.get(), im_.get(), energies, prepare_16k(frame));
}

int FFTFix32::prepare_16k(int32_t* x) {
  // 1. Zero fill and mean removal.
  for (int n = kFrameLen; n < kFftLen; ++n) x[n] = 0;
  int32_t sum = 0;
  for (int n = 0; n < kFrameLen; ++n) sum = wadd(sum, x[n]);
  const int32_t mean = sum / kFrameLen;
  for (int n = 0; n < kFrameLen; ++n) x[n] = wsub(x[n], mean);

  // 2. Pre-emphasis and window, from the end so d[n - 1] is still unchanged.
  const int16_t* win = g_sHamWindow_16K;
  uint32_t peak = 32768;
  for (int n = kFrameLen - 1; n >= 1; --n) {
    const int32_t t = wsub(wmul(32768, x[n]), wmul(31785, x[n - 1]));
    const int32_t w = win[n];
    const int32_t y = wadd(wmul(wmul(t >> 16, w), 2), wmul(t & 0xFFFF, w) >> 15);
    x[n] = y;
    // 3. Block scaling peak over samples 1..399.
    peak |= y < 0 ? 0u - (uint32_t)y : (uint32_t)y;
  }
  x[0] = wmul(x[0], win[0]);

  int s = 0;
  while (peak < (1u << 30)) {
    peak <<= 1;
    ++s;
  }
  const int sh = 17 - s;
  const int32_t r = (int32_t)1 << (16 - s);
  const int exponent = s - 2;

  // 4. Bit reversal with the span-1 butterflies.
  const uint8_t* rev = g_ucReverseTable_16K;
  for (int m = 0; m < 128; ++m) {
    const int p = rev[m];
    re_[2 * m] = (int16_t)(wadd(wadd(x[p], r), x[p + 256]) >> sh);
    re_[2 * m + 1] = (int16_t)(wsub(wadd(x[p], r), x[p + 256]) >> sh);
    im_[2 * m] = (int16_t)(wadd(wadd(x[p + 1], r), x[p + 257]) >> sh);
    im_[2 * m + 1] = (int16_t)(wsub(wadd(x[p + 1], r), x[p + 257]) >> sh);
  }
  return exponent;
}

void FFTFix32::mfcc_filterbank_16k(int16_t* re, int16_t* im, int32_t* bands, int exponent) {
  exponent = spectrum_bands_16k(re, im, bands, exponent);
  // 8, 9. Natural logarithm in Q22 of each band, scaled back by 2^-e.
  const int8_t e = (int8_t)(2 * exponent);
  for (int b = 0; b < kBands; ++b) {
    const int32_t v = simple_table_ln((uint32_t)bands[b] + 1u, e);
    bands[b] = v > 0 ? v : 0;
  }
}

int FFTFix32::spectrum_bands_16k(int16_t* re, int16_t* im, int32_t* bands, int exponent) {
  // 5. Remaining stages; every stage but span 16 halves its outputs.
  for (int span = 2; span <= 128; span <<= 1) {
    const bool halve = span != 16;
    fft_stage(re, im, span, halve);
    if (halve) --exponent;
  }

  // 6. Split the 256-point complex spectrum into the 512-point real one.
  const int16_t* cos_tab = g_pwFFTCosTable_16K;
  re[256] = re[0];
  im[256] = im[0];
  for (int k = 0; k < 128; ++k) {
    const int32_t c = cos_tab[k];
    const int32_t s = cos_tab[k + 128];
    const int32_t xr = re[k], xi = im[k];
    const int32_t yr = re[256 - k], yi = im[256 - k];
    const int32_t P = wadd(wadd(xi, yi), 1) >> 1;
    const int32_t Q = wadd(wsub(yr, xr), 1) >> 1;
    const int32_t U = wadd(wadd(xr, yr), 1) >> 1;
    const int32_t V = wadd(wsub(xi, yi), 1) >> 1;
    const int32_t cross = wadd(wadd(wmul(c, Q), wmul(s, P)), 16384) >> 15;
    re[k] = (int16_t)wadd(U, wadd(wsub(wmul(c, P), wmul(s, Q)), 16384) >> 15);
    im[k] = (int16_t)wadd(cross, V);
    re[256 - k] = (int16_t)wadd(U, wadd(wsub(wmul(s, Q), wmul(c, P)), 16384) >> 15);
    im[256 - k] = (int16_t)wsub(cross, V);
  }

  // 7. Power spectrum into the triangular bands; DC and Nyquist are unused.
  for (int b = 0; b < kBands; ++b) bands[b] = 0;
  const uint8_t* band_of = band_of_;
  const int16_t* weight_of = weight_of_;
  for (int k = 1; k < 256; ++k) {
    const int32_t pk = wadd(wmul(re[k], re[k]), wmul(im[k], im[k]));
    const int32_t w = weight_of[k - 1];
    const int b = band_of[k - 1];
    const int32_t pw = wadd(wmul(wmul(pk >> 16, w), 2), wmul(pk & 0xFFFF, w) >> 15);
    if (b <= kBands - 1) bands[b] = wadd(bands[b], wsub(pk, pw));
    if (b >= 1) bands[b - 1] = wadd(bands[b - 1], pw);
  }
  return exponent;
}

int32_t FFTFix32::simple_table_ln(uint32_t x, int8_t e) {
  x += 1;
  // A band sum of 2^32 - 1 wraps to 0 here and has no mantissa; it is taken
  // as the largest representable value instead.
  if (x == 0) x = 0xFFFFFFFFu;
  const int n = __builtin_clz(x);
  const int i = (int)(((x << n) >> 21) - 1024u);
  return wadd(wmul(31 - n - e, 2907270), (int32_t)g_s16SimpleLnTable[i] * 128);
}

int FFTFix32::norm_l(int32_t x) {
  if (x == 0) return 0;
  if (x == -1) return 31;
  uint32_t v = (uint32_t)(x ^ (x >> 31));
  int n = 0;
  while (v < 0x40000000u) {
    v <<= 1;
    ++n;
  }
  return n;
}

}  // namespace VELM_OXA
