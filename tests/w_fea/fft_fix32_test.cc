// Fixed-point filter bank: the constant tables against the rules that
// generate them, the listed reference values, and the band energies against
// an exact double-precision DFT of the same frames.
#include "fft_fix32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/fbank_tables.h"

namespace VELM_OXA {
namespace {

double mel(double f) { return 1127.0 * std::log(1.0 + f / 700.0); }

TEST(FbankTables, FollowTheirGeneratingRules) {
  // Q15 logarithms rounded to nearest, unlike the cosine and window tables below, which are cut
  // toward zero by the cast.
  for (int i = 0; i < 1024; ++i)
    ASSERT_EQ(g_s16SimpleLnTable[i], std::lround(32768.0 * std::log(1.0 + i / 1024.0))) << i;
  EXPECT_EQ(g_s16SimpleLnTable[0], 0);
  EXPECT_EQ(g_s16SimpleLnTable[1023], 22697);

  // The angle is computed in float and widened only for the cosine, so the table carries
  // single-precision rounding; computing it in double could shift entries by one. At m = 0 the
  // product is 32768, which the clamp brings down to 32767.
  const float pi = 3.14159265358979f;
  for (int m = 0; m < 384; ++m) {
    float angle = 2.0f * pi * m / 512.0f;
    long v = (long)(32768.0 * std::cos((double)angle));
    v = std::max(-32767L, std::min(32767L, v));
    ASSERT_EQ(g_pwFFTCosTable_16K[m], v) << m;
  }
  EXPECT_EQ(g_pwFFTCosTable_16K[0], 32767);
  EXPECT_EQ(g_pwFFTCosTable_16K[128], 0);
  EXPECT_EQ(g_pwFFTCosTable_16K[256], -32767);
  EXPECT_EQ(g_pwFFTCosTable_16K[313], -25072);

  // Entry 0 is left out because it holds 79, where the formula would give 2621. Entry 85 is pinned
  // to 14225 although its mirror, 314, holds 14224; the symmetry loop below skips both for that
  // reason.
  for (int n = 1; n < 400; ++n) {
    long v = (long)(32768.0 * (0.54 - 0.46 * std::cos(2.0 * M_PI * n / 399.0)));
    if (n == 85) v = 14225;
    ASSERT_EQ(g_sHamWindow_16K[n], v) << n;
  }
  const int16_t win_head[] = {79, 2623, 2628, 2638};
  for (int n = 0; n < 4; ++n) EXPECT_EQ(g_sHamWindow_16K[n], win_head[n]);
  const int16_t win_mid[] = {32763, 32767, 32767, 32763};
  for (int n = 0; n < 4; ++n) EXPECT_EQ(g_sHamWindow_16K[198 + n], win_mid[n]);
  EXPECT_EQ(g_sHamWindow_16K[397], 2628);
  EXPECT_EQ(g_sHamWindow_16K[398], 2623);
  EXPECT_EQ(g_sHamWindow_16K[399], 2621);
  EXPECT_EQ(g_sHamWindow_16K[314], 14224);
  for (int n = 1; n < 399; ++n) {
    if (n == 85 || n == 314) continue;
    ASSERT_EQ(g_sHamWindow_16K[n], g_sHamWindow_16K[399 - n]) << n;
  }

  // Each entry is the 7-bit reversal of its index, doubled: m = 3 reverses to 96 and is stored as
  // 192. The largest value, 254, still fits in a byte.
  for (int m = 0; m < 128; ++m) {
    int r = 0;
    for (int b = 0; b < 7; ++b)
      if (m & (1 << b)) r |= 1 << (6 - b);
    ASSERT_EQ(g_ucReverseTable_16K[m], 2 * r) << m;
  }
  const uint8_t rev_head[] = {0, 128, 64, 192, 32, 160, 96, 224};
  for (int m = 0; m < 8; ++m) EXPECT_EQ(g_ucReverseTable_16K[m], rev_head[m]);
}

TEST(FbankTables, MelBandLayout) {
  const double top = mel(8000.0);
  std::vector<double> c(42);  // c[i] is centre i - 1; c[0] and c[41] are the edges
  // The points are evenly spaced in mel from 0 to 8000 Hz, about 69.27 mel apart, so c[1] lies at
  // 44.4 Hz.
  for (int i = 0; i <= 41; ++i) c[i] = top * i / 41.0;
  const double centres_hz[] = {44.4, 91.6, 141.7, 195.1, 251.8};
  for (int i = 0; i < 5; ++i)
    EXPECT_NEAR(700.0 * (std::exp(c[i + 1] / 1127.0) - 1.0), centres_hz[i], 0.05);
  const double last_hz[] = {5698.1, 6103.7, 6535.0, 6993.7, 7481.4};
  for (int i = 0; i < 5; ++i)
    EXPECT_NEAR(700.0 * (std::exp(c[36 + i] / 1127.0) - 1.0), last_hz[i], 0.05);

  // At these bins the exact weight falls so close to a half that the stored value is one away from
  // the rounded one. The loop checks both facts before accepting the listed weight, so the list
  // cannot hide a larger error.
  const int odd_bins[] = {32, 76, 88, 117, 125, 134, 139, 169, 179, 189, 190, 241, 247, 250};
  const int16_t odd_weights[] = {18471, 30178, 1599,  8324,  11342, 12513, 28505,
                                 3152,  8769,  15702, 13186, 29527, 17519, 11615};
  // Bins are 16000 / 512 = 31.25 Hz apart. Bin 0 has no table entry, hence the k - 1 index.
  for (int k = 1; k <= 255; ++k) {
    const double mk = mel(31.25 * k);
    // b counts the centres at or below the bin, from 0 below the first to 40 above the last.
    int b = 0;
    for (int i = 1; i <= 40; ++i)
      if (c[i] <= mk) ++b;
    ASSERT_EQ(g_pucFBIndexOfFreqSample_16K[k - 1], b) << k;
    // The weight falls from 32768 at centre b to 0 at the next one. For k = 1, mel 49.22 lies
    // between 0 and 69.27, which gives 9483.
    const double q = 32768.0 * (c[b + 1] - mk) / (c[b + 1] - c[b]);
    long w = std::lround(q);
    for (int e = 0; e < 14; ++e) {
      if (odd_bins[e] == k) {
        EXPECT_LT(std::fabs(q - std::floor(q) - 0.5), 0.06) << k;
        EXPECT_EQ(std::labs(odd_weights[e] - w), 1) << k;
        w = odd_weights[e];
      }
    }
    ASSERT_EQ(g_pwFBWeightOfFreqSample_16K[k - 1], w) << k;
  }
  const int head_index[] = {0, 1, 2, 2, 3, 3};
  const int16_t head_weight[] = {9483, 19942, 31296, 10709, 23656, 4545};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(g_pucFBIndexOfFreqSample_16K[k], head_index[k]);
    EXPECT_EQ(g_pwFBWeightOfFreqSample_16K[k], head_weight[k]);
  }
  // Bin 240 is 7500 Hz, just above the last centre at 7481.4 Hz, while bin 239 at 7468.75 Hz is
  // still below it.
  for (int k = 240; k <= 255; ++k) EXPECT_EQ(g_pucFBIndexOfFreqSample_16K[k - 1], 40);
  EXPECT_EQ(g_pucFBIndexOfFreqSample_16K[238], 39);
}

// A period of 16 samples at 16 kHz is 1000 Hz, exactly bin 32, so the peak falls in bands 13 and
// 14. The expected values are exact integers, so any change in rounding or scaling shows up here.
TEST(FFTFix32, OneKilohertzToneGivesTheReferenceBands) {
  const int32_t expected[40] = {
      51464934, 53256940, 49761894, 53672556, 55115500, 53772396,  58388088,  56844914,
      61177726, 61759614, 64387844, 67479690, 81158946, 108452190, 107376216, 74299670,
      69064330, 67254282, 65561092, 64194948, 63020414, 62024446,  61462142,  60628472,
      59710072, 59615992, 58968440, 58650360, 58066802, 57668722,  57505010,  57284594,
      56938738, 56632946, 56603506, 56507762, 56419058, 56489586,  56477426,  56549874};
  FFTFix32 fft;
  int32_t frame[512];
  int32_t bands[40];
  for (int n = 0; n < 400; ++n)
    frame[n] = (int32_t)std::lround(10000.0 * std::sin(2.0 * M_PI * n / 16.0));
  for (int n = 400; n < 512; ++n) frame[n] = 0x5A5A5A5A;  // must be ignored
  fft.build_mfcc_filterbank(frame, bands);
  for (int b = 0; b < 40; ++b) EXPECT_EQ(bands[b], expected[b]) << "band " << b;
  // Bands are natural logarithms in Q22, so dividing by 2^22 = 4194304 turns 108452190 into 25.86.
  EXPECT_NEAR(bands[13] / 4194304.0, 25.86, 0.01);
  EXPECT_NEAR(bands[14] / 4194304.0, 25.60, 0.01);
}

// A constant frame equals its own mean, so nothing is left once the mean is removed, and the
// logarithm must bottom out at 0. The extremes of the 16-bit range are included.
TEST(FFTFix32, ConstantFramesGiveZeros) {
  FFTFix32 fft;
  for (int32_t v : {0, 1, -1, 1234, -32768, 32767}) {
    int32_t frame[512];
    int32_t bands[40];
    for (int n = 0; n < 400; ++n) frame[n] = v;
    fft.build_mfcc_filterbank(frame, bands);
    for (int b = 0; b < 40; ++b) ASSERT_EQ(bands[b], 0) << "value " << v << " band " << b;
  }
}

// ln of the exact band energy of the windowed, pre-emphasised frame.
std::vector<double> exact_bands(const std::vector<int>& x) {
  double mean = 0;
  for (int v : x) mean += v;
  // The mean is cut toward zero to a whole number, so -2.7 becomes -2.
  mean = std::trunc(mean / 400.0);
  std::vector<double> d(400), y(512, 0.0);
  for (int n = 0; n < 400; ++n) d[n] = x[n] - mean;
  for (int n = 1; n < 400; ++n)
    y[n] = (d[n] - 0.97 * d[n - 1]) * (0.54 - 0.46 * std::cos(2.0 * M_PI * n / 399.0));
  // Sample 0 has no predecessor to pre-emphasise with, so only the window's first entry applies.
  y[0] = d[0] * 79.0 / 32768.0;
  std::vector<double> bands(40, 0.0);
  // Bins 0 and 256 belong to no band. The inner sum can stop at 400 because the rest of y is zero
  // padding.
  for (int k = 1; k < 256; ++k) {
    std::complex<double> s = 0;
    for (int n = 0; n < 400; ++n) s += y[n] * std::polar(1.0, -2.0 * M_PI * k * n / 512.0);
    const double p = std::norm(s);
    const int b = g_pucFBIndexOfFreqSample_16K[k - 1];
    const double w = g_pwFBWeightOfFreqSample_16K[k - 1] / 32768.0;
    // Each bin's power is split between two neighbouring bands: bin 2 has b = 1 and weight 19942,
    // so 0.61 goes to band 0 and 0.39 to band 1. At b = 0 and b = 40 one neighbour does not exist
    // and its share is dropped.
    if (b <= 39) bands[b] += p * (1.0 - w);
    if (b >= 1) bands[b - 1] += p * w;
  }
  // The floor at 0 also turns the minus infinity of an empty band into 0.
  for (double& b : bands) b = std::max(0.0, std::log(b));
  return bands;
}

TEST(FFTFix32, AgreesWithTheExactTransformOnNoise) {
  std::mt19937 rng(7);
  FFTFix32 fft;
  for (int amp : {30000, 3000, 300}) {
    for (int trial = 0; trial < 3; ++trial) {
      std::uniform_int_distribution<int> dist(-amp, amp);
      std::vector<int> x(400);
      for (int& v : x) v = dist(rng);
      int32_t frame[512];
      int32_t bands[40];
      for (int n = 0; n < 400; ++n) frame[n] = x[n];
      fft.build_mfcc_filterbank(frame, bands);
      const std::vector<double> ref = exact_bands(x);
      // The lowest bands hold one or two bins whose power pre-emphasis has
      // nearly removed, so rounding weighs more there.
      for (int b = 0; b < 40; ++b)
        EXPECT_NEAR(bands[b] / 4194304.0, ref[b], b < 4 ? 0.5 : 0.05)
            << "amp " << amp << " band " << b;
    }
  }
}

TEST(FFTFix32, SampleRateAndHelpers) {
  FFTFix32 fft;
  EXPECT_EQ(fft.sample_rate(), 16000);
  fft.set_sample_rate(8000);
  EXPECT_EQ(fft.sample_rate(), 8000);
  int32_t frame[512] = {};
  int32_t bands[40];
  // The -7 fill makes any write to bands visible after the call.
  for (int b = 0; b < 40; ++b) bands[b] = -7;
  for (int n = 0; n < 400; ++n) frame[n] = n % 7 * 1000;
  fft.build_mfcc_filterbank(frame, bands);  // nothing is computed at 8 kHz
  for (int b = 0; b < 40; ++b) EXPECT_EQ(bands[b], -7);
  fft.set_sample_rate(16000);  // only 8000 is taken once the rate left 16000
  EXPECT_EQ(fft.sample_rate(), 8000);

  // norm_l counts the left shifts that bring the top bit next to the sign: 255 takes 8 bits, so 31
  // - 8 = 23. Zero has no top bit and gives 0, while -1 gives 31.
  struct {
    int32_t x;
    int n;
  } norm_cases[] = {{0, 0},   {-1, 31},       {1, 30},         {0x40000000, 0}, {0x7FFFFFFF, 0},
                    {-2, 30}, {INT32_MIN, 0}, {0x3FFFFFFF, 1}, {255, 23}};
  for (auto& c : norm_cases) EXPECT_EQ(FFTFix32::norm_l(c.x), c.n) << c.x;

  // ln(x + 1) in Q22 within the 10-bit mantissa's resolution.
  for (uint32_t x : {1u, 2u, 100u, 65535u, 1u << 20, 123456789u, 0xFFFFFFF0u}) {
    // The second argument is a binary exponent taken off the result, so x = 1 with e = 14 gives ln
    // 2 - 14 ln 2, about -9.01.
    for (int e : {-16, 0, 14}) {
      const double got = FFTFix32::simple_table_ln(x, (int8_t)e) / 4194304.0;
      EXPECT_NEAR(got, std::log((double)x + 1.0) - e * std::log(2.0), 1e-3) << x << " " << e;
    }
  }
  EXPECT_EQ(FFTFix32::simple_table_ln(0, 0), 0);        // ln 1
  EXPECT_EQ(FFTFix32::simple_table_ln(1, 0), 2907270);  // ln 2
}

}  // namespace
}  // namespace VELM_OXA
