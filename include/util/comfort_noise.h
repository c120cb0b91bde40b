// Comfort noise: noise at the level and with the colour of a stretch of
// audio, to pad a noisy edge with what the edge holds rather than with quiet.
// oxa_demo --pad-edges=noise makes its pads with it from the first and last
// 100 ms of the audio. Header only, no state shared between calls.
//
// The stretch's mean is kept, its spectral envelope is fitted by linear
// prediction of order kOrder (autocorrelation of the stretch under a Welch
// window, Levinson-Durbin), and white noise from a fixed seed is shaped by
// the all-pole filter of that fit; over the whole pad the noise has the
// stretch's mean, and its RMS about that mean is the stretch's. Only additions,
// multiplications, divisions and square roots of doubles, in a fixed order:
// the same stretch gives the same samples on every machine.
// Time: O(kOrder * (stretch + pad)).
//
//   std::vector<int16_t> pad(1600);
//   comfort_noise(edge, 1600, pad.data(), 1600);
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace comfort_noise_detail {

// Uniform draws from a linear congruential generator with a fixed seed.
class Draws {
 public:
  // A value from -0.5 to 0.5.
  double next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<double>(state_ >> 8) / 16777216.0 - 0.5;
  }

 private:
  uint32_t state_ = 2463534242u;
};

}  // namespace comfort_noise_detail

// The order of the spectral envelope's fit.
constexpr int kComfortNoiseOrder = 8;

// Writes `padCount` samples of noise shaped like the `edgeCount` samples of
// `edge` into `pad`. A stretch without variation (or no stretch) gives its
// mean (0 for none) throughout.
inline void comfort_noise(const int16_t* edge, int edgeCount, int16_t* pad, int padCount) {
  const int p = kComfortNoiseOrder;
  const int n = edgeCount > 0 ? edgeCount : 0;
  double mean = 0.0;
  for (int i = 0; i < n; ++i) mean += edge[i];
  if (n > 0) mean /= n;
  double level = 0.0;  // mean square about the mean
  for (int i = 0; i < n; ++i) level += (edge[i] - mean) * (edge[i] - mean);
  if (n > 0) level /= n;

  // Autocorrelation of the windowed stretch, lags 0..p.
  std::vector<double> x(static_cast<size_t>(n));
  const double half = 0.5 * (n + 1);
  for (int i = 0; i < n; ++i) {
    const double u = (i - 0.5 * (n - 1)) / half;
    x[static_cast<size_t>(i)] = (edge[i] - mean) * (1.0 - u * u);
  }
  double r[kComfortNoiseOrder + 1] = {};
  for (int k = 0; k <= p; ++k)
    for (int i = k; i < n; ++i) r[k] += x[static_cast<size_t>(i)] * x[static_cast<size_t>(i - k)];

  // Levinson-Durbin: a[1..p] of the predictor x[i] ~ -sum a[k] x[i-k]; a
  // floor 40 dB under the stretch's power keeps the filter stable.
  double a[kComfortNoiseOrder + 1] = {1.0};
  if (r[0] > 0.0) {
    r[0] *= 1.0001;
    double err = r[0];
    for (int m = 1; m <= p && err > 0.0; ++m) {
      double acc = r[m];
      for (int k = 1; k < m; ++k) acc += a[k] * r[m - k];
      const double refl = -acc / err;
      double next[kComfortNoiseOrder + 1];
      for (int k = 0; k <= p; ++k) next[k] = a[k];
      for (int k = 1; k < m; ++k) next[k] = a[k] + refl * a[m - k];
      next[m] = refl;
      for (int k = 0; k <= p; ++k) a[k] = next[k];
      err *= 1.0 - refl * refl;
    }
  }

  // White noise through 1 / A(z), past its start-up, then scaled.
  comfort_noise_detail::Draws draws;
  double past[kComfortNoiseOrder] = {};  // past[k - 1] is y[i - k]
  auto step = [&]() {
    double e = 0.0;
    for (int j = 0; j < 4; ++j) e += draws.next();
    double y = e;
    for (int k = 1; k <= p; ++k) y -= a[k] * past[k - 1];
    for (int k = p - 1; k > 0; --k) past[k] = past[k - 1];
    past[0] = y;
    return y;
  };
  for (int i = 0; i < 1024; ++i) step();
  const int count = padCount > 0 ? padCount : 0;
  std::vector<double> y(static_cast<size_t>(count));
  double drift = 0.0;
  for (int i = 0; i < count; ++i) {
    y[static_cast<size_t>(i)] = step();
    drift += y[static_cast<size_t>(i)];
  }
  if (count > 0) drift /= count;
  double power = 0.0;
  for (int i = 0; i < count; ++i) {
    y[static_cast<size_t>(i)] -= drift;
    power += y[static_cast<size_t>(i)] * y[static_cast<size_t>(i)];
  }
  if (count > 0) power /= count;
  const double gain = power > 0.0 && level > 0.0 ? std::sqrt(level / power) : 0.0;
  for (int i = 0; i < count; ++i) {
    double v = std::floor(mean + gain * y[static_cast<size_t>(i)] + 0.5);
    if (v > 32767.0) v = 32767.0;
    if (v < -32768.0) v = -32768.0;
    pad[i] = static_cast<int16_t>(v);
  }
}
