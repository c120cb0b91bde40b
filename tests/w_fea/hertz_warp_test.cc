// Warp of the spectrum in hertz: the map keeps both ends and rises, the
// layout at factor 1 is the stored mel layout, and the warped filter bank
// of a signal reads what the unwarped one reads from the same signal with
// every frequency multiplied by the factor.
#include "hertz_warp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/fbank_tables.h"
#include "fft_fix32.h"

namespace VELM_OXA {
namespace {

const float kFactors[] = {0.8f, 0.89f, 0.94f, 1.06f, 1.12f, 1.2f};

TEST(HertzWarp, MapKeepsTheEndsAndRises) {
  for (int step = 0; step <= 40; ++step) {
    const double r = 0.8 + 0.01 * step;
    EXPECT_DOUBLE_EQ(HertzWarp::map(0.0, r), 0.0) << r;
    EXPECT_NEAR(HertzWarp::map(8000.0, r), 8000.0, 1e-9) << r;
    const double knee = 6400.0 * std::min(1.0, 1.0 / r);
    double last = -1.0;
    for (double f = 0.0; f <= 8000.0; f += 2.5) {
      const double g = HertzWarp::map(f, r);
      ASSERT_GT(g, last) << r << " " << f;
      ASSERT_LE(g, 8000.0 + 1e-9) << r << " " << f;
      // Every frequency below the knee is multiplied by the factor.
      if (f <= knee) {
        ASSERT_NEAR(g, r * f, 1e-9) << r << " " << f;
      }
      last = g;
    }
    // No jump at the knee.
    EXPECT_NEAR(HertzWarp::map(knee + 1e-6, r), HertzWarp::map(knee, r), 1e-5) << r;
  }
}

TEST(HertzWarp, FactorOneLaysTheStoredLayout) {
  uint8_t band_of[HertzWarp::kBins];
  int16_t weight_of[HertzWarp::kBins];
  HertzWarp::layout(1.0, band_of, weight_of);
  for (int i = 0; i < HertzWarp::kBins; ++i) {
    ASSERT_EQ(band_of[i], g_pucFBIndexOfFreqSample_16K[i]) << i;
    // The stored weights round a few halves the other way.
    ASSERT_LE(std::abs(weight_of[i] - g_pwFBWeightOfFreqSample_16K[i]), 1) << i;
  }
  // Above 1 the bins move up the bands, below 1 down.
  HertzWarp up, down;
  up.set(1.12f);
  down.set(0.89f);
  for (int i = 0; i < HertzWarp::kBins; ++i) {
    const double at = band_of[i] - weight_of[i] / 32768.0;
    EXPECT_GE(up.band_of()[i] - up.weight_of()[i] / 32768.0, at - 1e-4) << i;
    EXPECT_LE(down.band_of()[i] - down.weight_of()[i] / 32768.0, at + 1e-4) << i;
  }
}

TEST(HertzWarp, SetTakesOnlyFiniteFactorsOtherThanOne) {
  HertzWarp w;
  EXPECT_FALSE(w.active());
  for (float off : {1.0f, 0.0f, -1.1f, std::nanf(""), INFINITY}) {
    w.set(off);
    EXPECT_FALSE(w.active()) << off;
    EXPECT_EQ(w.factor(), 1.0f) << off;
  }
  w.set(1.06f);
  EXPECT_TRUE(w.active());
  EXPECT_EQ(w.factor(), 1.06f);
  // The same factor again, after another, gives the same layout.
  std::vector<uint8_t> b(w.band_of(), w.band_of() + HertzWarp::kBins);
  std::vector<int16_t> g(w.weight_of(), w.weight_of() + HertzWarp::kBins);
  w.set(0.9f);
  w.set(1.0f);
  w.set(1.06f);
  EXPECT_EQ(b, std::vector<uint8_t>(w.band_of(), w.band_of() + HertzWarp::kBins));
  EXPECT_EQ(g, std::vector<int16_t>(w.weight_of(), w.weight_of() + HertzWarp::kBins));
}

// Magnitude of the filter bank's pre-emphasis (1 - 31785/32768 z^-1) at hz.
double emphasis(double hz) {
  const double a = 31785.0 / 32768.0;
  const double w = 2.0 * M_PI * hz / 16000.0;
  return std::sqrt(1.0 + a * a - 2.0 * a * std::cos(w));
}

// Sum of tones with the given frequencies, amplitudes and phases.
std::vector<int32_t> tones(const std::vector<double>& hz, const std::vector<double>& amp,
                           const std::vector<double>& phase, int samples) {
  std::vector<double> sum(samples, 0.0);
  for (size_t i = 0; i < hz.size(); ++i) {
    // A rotating phasor, set back on its exact value every 512 samples.
    const std::complex<double> step = std::polar(1.0, 2.0 * M_PI * hz[i] / 16000.0);
    std::complex<double> z;
    for (int n = 0; n < samples; ++n) {
      if (n % 512 == 0) z = std::polar(amp[i], 2.0 * M_PI * hz[i] * n / 16000.0 + phase[i]);
      sum[n] += z.imag();
      z *= step;
    }
  }
  std::vector<int32_t> s(samples);
  for (int n = 0; n < samples; ++n)
    s[n] = (int32_t)std::lround(std::max(-32768.0, std::min(32767.0, sum[n])));
  return s;
}

// ln band energies (Q22 / 2^22), averaged over every 160-sample frame.
std::vector<double> mean_bands(FFTFix32& fft, const std::vector<int32_t>& pcm) {
  std::vector<double> mean(40, 0.0);
  int frames = 0;
  for (size_t at = 0; at + 400 <= pcm.size(); at += 160, ++frames) {
    int32_t frame[512];
    int32_t bands[40];
    for (int n = 0; n < 400; ++n) frame[n] = pcm[at + n];
    fft.build_mfcc_filterbank(frame, bands);
    for (int b = 0; b < 40; ++b) mean[b] += bands[b] / 4194304.0;
  }
  for (double& m : mean) m /= frames;
  return mean;
}

// The oracle: tones 150 to 4400 Hz under a voice-like envelope against the
// same tones at r times their frequency (the audio resampled by r, each
// amplitude set so that both pre-emphasised spectra carry the same tone).
// The warped bands of the first read what the unwarped bands of the second
// read, in every band whose triangle lies where both signals have tones.
TEST(HertzWarp, WarpedBandsReadTheSpectrumResampledByTheFactor) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> jitter(-4.0, 4.0), turn(0.0, 2.0 * M_PI);
  std::vector<double> hz, amp, phase;
  for (double f = 150.0; f <= 4400.0; f += 17.0) {
    const double at = f + jitter(rng);
    const double envelope = 1.0 + 4.0 * std::exp(-std::pow((at - 650.0) / 120.0, 2)) +
                            2.5 * std::exp(-std::pow((at - 1700.0) / 180.0, 2)) +
                            1.5 * std::exp(-std::pow((at - 2900.0) / 250.0, 2));
    hz.push_back(at);
    amp.push_back(90.0 * envelope);
    phase.push_back(turn(rng));
  }
  const int samples = 400 + 160 * 59;  // 60 frames
  const std::vector<int32_t> x = tones(hz, amp, phase, samples);
  FFTFix32 plain;
  const std::vector<double> unwarped = mean_bands(plain, x);

  // The bands between these edges (mel edges i / 41 up to 8000 Hz).
  auto edge_hz = [](int i) {
    const double top = 1127.0 * std::log(1.0 + 8000.0 / 700.0);
    return 700.0 * (std::exp(top * i / 41.0 / 1127.0) - 1.0);
  };
  for (float factor : kFactors) {
    const double r = factor;
    std::vector<double> moved(hz.size()), moved_amp(hz.size());
    for (size_t i = 0; i < hz.size(); ++i) {
      moved[i] = r * hz[i];
      moved_amp[i] = amp[i] * emphasis(hz[i]) / emphasis(moved[i]);
    }
    const std::vector<double> resampled =
        mean_bands(plain, tones(moved, moved_amp, phase, samples));
    HertzWarp warp;
    warp.set(factor);
    FFTFix32 warped_fft;
    warped_fft.set_band_layout(warp.band_of(), warp.weight_of());
    const std::vector<double> warped = mean_bands(warped_fft, x);

    double worst = 0.0, sum = 0.0, sum_unwarped = 0.0;
    int compared = 0;
    for (int b = 0; b < 40; ++b) {
      // Band b spans edges b to b + 2 of the resampled spectrum.
      if (edge_hz(b) < 1.25 * r * 150.0 || edge_hz(b + 2) > 0.95 * r * 4400.0) continue;
      const double d = std::fabs(warped[b] - resampled[b]);
      worst = std::max(worst, d);
      sum += d;
      sum_unwarped += std::fabs(unwarped[b] - resampled[b]);
      ++compared;
    }
    ASSERT_GE(compared, 20) << factor;
    EXPECT_LT(sum / compared, 0.05) << factor << ", worst " << worst;
    EXPECT_LT(worst, 0.15) << factor;
    // Without the warp the bands are far from the resampled ones.
    EXPECT_GT(sum_unwarped, 4.0 * sum) << factor;
  }
}

TEST(HertzWarp, TheStoredLayoutComesBackBitForBit) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> d(-9000, 9000);
  std::vector<int32_t> pcm(400 + 160 * 9);
  for (int32_t& s : pcm) s = d(rng);
  FFTFix32 fresh, reused;
  HertzWarp warp;
  warp.set(1.12f);
  reused.set_band_layout(warp.band_of(), warp.weight_of());
  const std::vector<double> moved = mean_bands(reused, pcm);
  reused.set_band_layout(nullptr, nullptr);
  EXPECT_EQ(mean_bands(fresh, pcm), mean_bands(reused, pcm));
  EXPECT_NE(mean_bands(fresh, pcm), moved);
}

}  // namespace
}  // namespace VELM_OXA
