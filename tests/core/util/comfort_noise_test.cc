// Comfort noise (util/comfort_noise.h) against an oracle of the test's own:
// noise of several colours and levels as the edge, then the pad's level (RMS
// about the mean) and spectral tilt (a Hann-windowed averaged periodogram,
// the energy above 4 kHz against that below 2 kHz) compared with the edge's;
// the same edge gives the same bytes, pinned for every machine.
#include "util/comfort_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const int kEdge = 1600;  // 100 ms at 16 kHz, as oxa_demo takes
const int kPad = 1600;
const double kPi = 3.14159265358979323846;

// Roughly Gaussian draws of deviation 1 from a fixed seed (the sum of 12
// uniform draws), the same on every machine.
struct Gauss {
  uint32_t state;
  double next() {
    double s = 0.0;
    for (int i = 0; i < 12; ++i) {
      state = state * 22695477u + 1u;
      s += static_cast<double>(state >> 8) / 16777216.0;
    }
    return s - 6.0;
  }
};

// Noise of a colour: white, one-pole low-pass (pole at `pole` > 0), a
// high-pass one (pole below 0), a first difference ("diff"), or a resonance
// at 1 kHz; scaled to `rms` about `mean`.
std::vector<int16_t> coloured(const std::string& colour, double pole, double rms, double mean,
                              uint32_t seed) {
  Gauss g{seed};
  std::vector<double> y(kEdge);
  double y1 = 0.0, y2 = 0.0, e1 = 0.0;
  const double w = 2.0 * kPi * 1000.0 / 16000.0, r = 0.97;
  for (int i = -2000; i < kEdge; ++i) {
    const double e = g.next();
    double v = e;
    if (colour == "pole") v = e + pole * y1;
    if (colour == "diff") v = e - e1;
    if (colour == "resonance") v = e + 2.0 * r * std::cos(w) * y1 - r * r * y2;
    e1 = e;
    y2 = y1;
    y1 = v;
    if (i >= 0) y[i] = v;
  }
  double m = 0.0, s = 0.0;
  for (double v : y) m += v;
  m /= kEdge;
  for (double v : y) s += (v - m) * (v - m);
  const double scale = rms / std::sqrt(s / kEdge);
  std::vector<int16_t> out(kEdge);
  for (int i = 0; i < kEdge; ++i)
    out[i] = static_cast<int16_t>(std::lround(mean + scale * (y[i] - m)));
  return out;
}

double mean_of(const std::vector<int16_t>& x) {
  double m = 0.0;
  for (int16_t v : x) m += v;
  return m / x.size();
}

double rms_of(const std::vector<int16_t>& x) {
  const double m = mean_of(x);
  double s = 0.0;
  for (int16_t v : x) s += (v - m) * (v - m);
  return std::sqrt(s / x.size());
}

// 10 log10 of the energy from 4 to 8 kHz over that from 0 to 2 kHz (the
// mean taken out), from Hann-windowed segments of 256 samples, half
// overlapping, by a plain DFT.
double tilt_db(const std::vector<int16_t>& x) {
  const int n = 256;
  const double m = mean_of(x);
  double low = 0.0, high = 0.0;
  for (size_t start = 0; start + n <= x.size(); start += n / 2) {
    for (int k = 1; k <= n / 2; ++k) {
      double re = 0.0, im = 0.0;
      for (int i = 0; i < n; ++i) {
        const double v = (x[start + i] - m) * (0.5 - 0.5 * std::cos(2.0 * kPi * i / n));
        re += v * std::cos(2.0 * kPi * k * i / n);
        im -= v * std::sin(2.0 * kPi * k * i / n);
      }
      const double f = 16000.0 * k / n;
      if (f <= 2000.0) low += re * re + im * im;
      if (f >= 4000.0) high += re * re + im * im;
    }
  }
  return 10.0 * std::log10(high / low);
}

std::vector<int16_t> pad_of(const std::vector<int16_t>& edge) {
  std::vector<int16_t> pad(kPad, 1234);
  comfort_noise(edge.data(), static_cast<int>(edge.size()), pad.data(), kPad);
  return pad;
}

// FNV-1a over the samples' little-endian bytes.
uint64_t fnv(const std::vector<int16_t>& x) {
  uint64_t h = 1469598103934665603ull;
  for (int16_t v : x) {
    const uint16_t u = static_cast<uint16_t>(v);
    for (int b = 0; b < 2; ++b) {
      h ^= (u >> (8 * b)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
  return h;
}

TEST(ComfortNoise, LevelAndTiltFollowTheEdge) {
  struct Case {
    const char* name;
    const char* colour;
    double pole, rms, mean;
  };
  const Case cases[] = {
      {"white", "white", 0.0, 300.0, 0.0},
      {"low-pass 0.9", "pole", 0.9, 1000.0, 0.0},
      {"low-pass 0.98 (deep)", "pole", 0.98, 2000.0, 0.0},
      {"low-pass 0.6, offset 400", "pole", 0.6, 150.0, 400.0},
      {"high-pass -0.7", "pole", -0.7, 800.0, 0.0},
      {"first difference", "diff", 0.0, 500.0, -200.0},
      {"resonance at 1 kHz", "resonance", 0.0, 1200.0, 0.0},
      {"quiet white", "white", 0.0, 20.0, 0.0},
      {"loud low-pass", "pole", 0.9, 8000.0, 0.0},
  };
  std::vector<std::pair<double, double>> tilts;  // (edge, pad)
  for (const Case& c : cases) {
    for (uint32_t seed : {1u, 77u}) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      const std::vector<int16_t> edge = coloured(c.colour, c.pole, c.rms, c.mean, seed);
      const std::vector<int16_t> pad = pad_of(edge);
      EXPECT_NEAR(mean_of(pad), mean_of(edge), 0.5);
      EXPECT_NEAR(20.0 * std::log10(rms_of(pad) / rms_of(edge)), 0.0, 0.5);
      const double te = tilt_db(edge), tp = tilt_db(pad);
      EXPECT_NEAR(tp, te, 3.0) << "edge tilt " << te << " dB, pad tilt " << tp << " dB";
      tilts.push_back({te, tp});
    }
  }
  // The pads' tilts are in the order of their edges'.
  std::sort(tilts.begin(), tilts.end());
  for (size_t i = 1; i < tilts.size(); ++i)
    if (tilts[i].first - tilts[i - 1].first > 6.0)
      EXPECT_LT(tilts[i - 1].second, tilts[i].second)
          << "edges " << tilts[i - 1].first << " and " << tilts[i].first << " dB";
}

TEST(ComfortNoise, SameBytesEverywhere) {
  const std::vector<int16_t> edge = coloured("pole", 0.9, 1000.0, 0.0, 5);
  const std::vector<int16_t> pad = pad_of(edge);
  EXPECT_EQ(pad, pad_of(edge));
  // The pad depends on nothing but the edge: arithmetic in a fixed order,
  // the same on every machine.
  EXPECT_EQ(0x8922e83cd4607a82ull, fnv(pad));
  // Another edge of the same colour gives another pad; a stretch that does
  // not vary gives its value, none gives zeros.
  EXPECT_NE(pad, pad_of(coloured("pole", 0.9, 1000.0, 0.0, 6)));
  EXPECT_EQ(std::vector<int16_t>(kPad, -37), pad_of(std::vector<int16_t>(kEdge, -37)));
  EXPECT_EQ(std::vector<int16_t>(kPad, 0), pad_of(std::vector<int16_t>()));
  // Any length of pad, none too.
  std::vector<int16_t> longer(5000, 7);
  comfort_noise(edge.data(), kEdge, longer.data(), 5000);
  EXPECT_NEAR(20.0 * std::log10(rms_of(longer) / rms_of(edge)), 0.0, 0.5);
  int16_t untouched = 99;
  comfort_noise(edge.data(), kEdge, &untouched, 0);
  EXPECT_EQ(99, untouched);
}

}  // namespace
