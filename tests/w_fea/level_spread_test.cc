// The level spread of an utterance: the 95th less the 10th percentile of its
// 10 ms frames' energies in half-dB bins, frames below 10 dB not counted,
// against an oracle that sorts the frames' bins; the same however the
// samples are split into writes; none below 10 frames counted; the spread
// of speech-like bursts over a noise at a known ratio; and what the
// front-end wrapper reports before and after a flush, without its quiet
// edges.
#include "level_spread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cfg_oxa_fea.h"
#include "fea_front.h"

namespace VELM_OXA {
namespace {

// `frames` frames, frame i a square wave of amplitude level(i).
template <class L>
std::vector<int16_t> frames_at(int frames, L level) {
  std::vector<int16_t> s;
  for (int i = 0; i < frames; ++i)
    for (int k = 0; k < LevelSpread::kFrame; ++k)
      s.push_back(static_cast<int16_t>(k % 2 ? level(i) : -level(i)));
  return s;
}

int32_t spread_of(const std::vector<int16_t>& s) {
  LevelSpread m;
  m.add(s.data(), static_cast<int>(s.size()));
  return m.spread_tenths();
}

// The oracle: every whole frame's bin, sorted, read at the ranks.
int32_t sorted_spread(const std::vector<int16_t>& s) {
  std::vector<int> bins;
  for (size_t at = 0; at + LevelSpread::kFrame <= s.size(); at += LevelSpread::kFrame) {
    double sum = 0;
    for (int k = 0; k < LevelSpread::kFrame; ++k) sum += double(s[at + k]) * s[at + k];
    const int bin = std::min(LevelSpread::kBins - 1,
                             int(std::floor(20.0 * std::log10(sum / LevelSpread::kFrame + 1.0))));
    if (bin >= 20) bins.push_back(bin);  // 10 dB and above
  }
  const int n = static_cast<int>(bins.size());
  if (n < LevelSpread::kMinFrames) return LevelSpread::kNone;
  std::sort(bins.begin(), bins.end());
  const int low = static_cast<int>(std::ceil(0.10 * n - 1e-9)) - 1;
  const int high = static_cast<int>(std::ceil(0.95 * n - 1e-9)) - 1;
  return 5 * (bins[static_cast<size_t>(high)] - bins[static_cast<size_t>(low)]);
}

TEST(LevelSpread, KnownLevels) {
  const struct {
    const char* what;
    int frames;
    int (*level)(int);
    int32_t want;
  } cases[] = {
      // 90 frames at 20 dB (amplitude 10: 10 log10(101)), then 10 at 60 dB.
      {"40 dB apart", 100, [](int i) { return i < 90 ? 10 : 1000; }, 400},
      {"full scale over 10 dB", 100, [](int i) { return i < 50 ? 3 : 32767; }, 800},
      // Frames below 10 dB are no background: digital silence, the quiet
      // noise of a padded edge (amplitude 2: 7 dB).
      {"digital silence not counted", 100, [](int i) { return i < 50 ? 0 : 32767; }, 0},
      {"quiet pad not counted", 120,
       [](int i) { return i < 10 || i >= 110 ? 2
                          : i % 10 < 8       ? 30
                                             : 3000; }, 400},
      {"nine frames over silence", 100, [](int i) { return i < 9 ? 1000 : 0; }, LevelSpread::kNone},
      {"one level", 50, [](int) { return 300; }, 0},
      {"ten frames", 10, [](int i) { return i < 9 ? 10 : 1000; }, 400},
      {"nine frames", 9, [](int i) { return i < 8 ? 10 : 1000; }, LevelSpread::kNone},
      // The loud twentieth decides the top: 4 loud frames of 100 are not it.
      {"too few loud frames", 100, [](int i) { return i < 96 ? 10 : 1000; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.want, spread_of(frames_at(c.frames, c.level)));
  }
  // A part frame is left out.
  std::vector<int16_t> s = frames_at(9, [](int) { return 500; });
  s.resize(s.size() + LevelSpread::kFrame - 1, 500);
  EXPECT_EQ(LevelSpread::kNone, spread_of(s));
}

// Random levels and lengths, written in random pieces: the histogram's
// percentiles are the sorted frames' whatever the split.
TEST(LevelSpread, AgreesWithSortedFramesAnySplit) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = std::uniform_int_distribution<int>(0, 3000)(rng);
    const double top = std::uniform_real_distribution<double>(0.0, 32767.0)(rng);
    const bool digital_silence = trial % 3 == 0;
    std::vector<int16_t> s(static_cast<size_t>(n) * 7 + trial % 160);
    double level = top;
    for (size_t i = 0; i < s.size(); ++i) {
      if (i % 800 == 0) level = std::uniform_real_distribution<double>(0.0, top)(rng);
      if (digital_silence && (i / 800) % 4 == 1) level = 0.0;
      s[i] = static_cast<int16_t>(std::uniform_real_distribution<double>(-level, level)(rng));
    }
    LevelSpread m;
    for (size_t at = 0; at < s.size();) {
      const size_t k =
          std::min(s.size() - at, size_t(std::uniform_int_distribution<int>(0, 500)(rng)));
      m.add(s.data() + at, static_cast<int>(k));
      at += k;
    }
    ASSERT_EQ(sorted_spread(s), m.spread_tenths()) << trial;
    ASSERT_LE(m.frames(), static_cast<int32_t>(s.size() / LevelSpread::kFrame));
  }
}

// Bursts of a loud noise (as syllables) over a steady noise 10 dB below
// them in power, and the steady noise alone: the spread follows the ratio.
TEST(LevelSpread, FollowsTheSignalToNoiseRatio) {
  std::mt19937 rng(11);
  std::normal_distribution<double> g(0.0, 1.0);
  for (double ratio : {5.0, 10.0, 20.0, 30.0}) {
    SCOPED_TRACE(ratio);
    const double noise = 100.0;
    const double voice = noise * std::pow(10.0, ratio / 20.0);
    std::vector<int16_t> s(16000 * 3);
    for (size_t i = 0; i < s.size(); ++i) {
      const bool burst = (i / 3200) % 2 == 1;  // 200 ms on, 200 ms off
      s[i] = static_cast<int16_t>(noise * g(rng) + (burst ? voice * g(rng) : 0.0));
    }
    // Within a dB and a half of 10 log10(1 + ratio) over the noise's own spread.
    const double want = 10.0 * std::log10(1.0 + std::pow(10.0, ratio / 10.0));
    EXPECT_NEAR(want, spread_of(s) / 10.0, 1.5);
  }
}

// The wrapper reports the current utterance's spread, after a flush the
// flushed one's until audio of the next comes, and nothing after a start;
// the quiet edges it feeds the front end are not counted.
TEST(LevelSpread, FrontEndWrapperPerUtterance) {
  CFG_OXA_FEA cfg;
  cfg.wfea_param_edge_pad = 100;
  FeaFront front(&cfg);
  front.start();
  EXPECT_EQ(LevelSpread::kNone, front.level_spread());
  const auto write = [&](const std::vector<int16_t>& s) {
    front.push_wav_build_fea(reinterpret_cast<const char*>(s.data()),
                             static_cast<int>(2 * s.size()), false);
  };
  // Loud at both edges: the wrapper pads quiet around it.
  const std::vector<int16_t> first = frames_at(100, [](int i) { return i % 10 < 5 ? 3000 : 30; });
  write(first);
  EXPECT_EQ(spread_of(first), front.level_spread());
  front.push_wav_build_fea(nullptr, 0, true);
  EXPECT_EQ(spread_of(first), front.level_spread());
  const std::vector<int16_t> second = frames_at(40, [](int) { return 700; });
  write(second);
  EXPECT_EQ(0, front.level_spread());
  front.push_wav_build_fea(nullptr, 0, true);
  EXPECT_EQ(0, front.level_spread());
  front.start();
  EXPECT_EQ(LevelSpread::kNone, front.level_spread());
}

}  // namespace
}  // namespace VELM_OXA
