// The decoder's filler path (PhoneLoop) against a brute-force oracle: the
// best score over every output sequence of small score matrices, with the
// entry costs the loop charges, after every frame; the bound it gives any
// path of the same outputs and any stretch of one; the confidence map.
#include "phone_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using VELM_OXA::PhoneLoop;

typedef std::vector<std::vector<int16_t>> Frames;

// The score of one output sequence: its frames' scores, less the penalty at
// every frame that enters an output that is not free (the first frame, or
// one whose output differs from the frame before).
int64_t sequence_score(const Frames& f, const std::vector<int>& seq, const std::vector<bool>& free,
                       int32_t penalty) {
  int64_t s = 0;
  for (size_t t = 0; t < f.size(); ++t) {
    s += f[t][static_cast<size_t>(seq[t])];
    const bool enters = t == 0 || seq[t] != seq[t - 1];
    if (enters && !free[static_cast<size_t>(seq[t])]) s -= penalty;
  }
  return s;
}

// The best over all K^T sequences.
int64_t brute_force(const Frames& f, int k, const std::vector<bool>& free, int32_t penalty) {
  std::vector<int> seq(f.size(), 0);
  int64_t best = std::numeric_limits<int64_t>::min();
  for (;;) {
    best = std::max(best, sequence_score(f, seq, free, penalty));
    size_t i = 0;
    while (i < seq.size() && ++seq[i] == k) seq[i++] = 0;
    if (i == seq.size()) return best;
  }
}

Frames random_frames(std::mt19937& rng, int t, int k) {
  Frames f(static_cast<size_t>(t), std::vector<int16_t>(static_cast<size_t>(k)));
  for (auto& row : f)
    for (int16_t& v : row) v = static_cast<int16_t>(static_cast<int>(rng() % 4001) - 2000);
  return f;
}

struct Case {
  const char* name;
  int outputs;
  std::vector<int32_t> free;
  int32_t penalty;
};

const Case kCases[] = {
    {"no free output", 3, {}, 700},
    {"a blank", 3, {2}, 700},
    {"two free outputs, four outputs", 4, {0, 3}, 1500},
    {"no penalty", 3, {1}, 0},
    {"a penalty above every score", 2, {1}, 30000},
    {"free ids outside the width ignored", 3, {-1, 7}, 500},
};

TEST(PhoneLoop, BestMatchesEveryOutputSequence) {
  std::mt19937 rng(104);
  for (const Case& c : kCases) {
    std::vector<bool> free(static_cast<size_t>(c.outputs), false);
    for (int32_t id : c.free)
      if (id >= 0 && id < c.outputs) free[static_cast<size_t>(id)] = true;
    PhoneLoop loop;
    loop.start(c.outputs, c.free, c.penalty);
    for (int t = 1; t <= 6; ++t) {
      const Frames f = random_frames(rng, t, c.outputs);
      loop.reset();
      // Each prefix: the loop streams, one frame at a time, and keeps the
      // best after each frame.
      std::vector<int64_t> bests;
      for (int n = 1; n <= t; ++n) {
        loop.step(f[static_cast<size_t>(n - 1)].data());
        const Frames prefix(f.begin(), f.begin() + n);
        bests.push_back(brute_force(prefix, c.outputs, free, c.penalty));
        EXPECT_EQ(bests.back(), loop.best()) << c.name << ", frames " << n << " of " << t;
      }
      EXPECT_EQ(t, loop.frames());
      for (int n = 0; n < t; ++n)
        EXPECT_EQ(bests[static_cast<size_t>(n)], loop.best_at(n)) << c.name << ", frame " << n;
      EXPECT_EQ(0, loop.best_at(-1));
      EXPECT_EQ(loop.best(), loop.best_at(t + 3));
    }
  }
}

TEST(PhoneLoop, NoPathOfTheOutputsBeatsTheLoop) {
  // A path that enters an output again where it already was (two arcs of
  // the same phone in a row) pays once more; the loop may stay instead.
  std::mt19937 rng(4);
  for (const Case& c : kCases) {
    PhoneLoop loop;
    loop.start(c.outputs, c.free, c.penalty);
    for (int round = 0; round < 20; ++round) {
      const int t = 1 + static_cast<int>(rng() % 30);
      const Frames f = random_frames(rng, t, c.outputs);
      loop.reset();
      // A stretch of the path, frames a to b, is measured too: it is
      // entered at a whatever the path did before (as a word's first unit).
      const int a = static_cast<int>(rng() % static_cast<unsigned>(t));
      const int b = a + static_cast<int>(rng() % static_cast<unsigned>(t - a));
      int64_t ac = 0;
      int64_t entries = 0;
      int64_t spanAc = 0;
      int64_t spanEntries = 0;
      int prev = -1;
      for (int n = 0; n < t; ++n) {
        const auto& row = f[static_cast<size_t>(n)];
        loop.step(row.data());
        const int out = static_cast<int>(rng() % static_cast<unsigned>(c.outputs));
        ac += row[static_cast<size_t>(out)];
        const bool enters = out != prev || rng() % 3 == 0;
        if (enters && !loop.is_free(out)) ++entries;
        if (n >= a && n <= b) {
          spanAc += row[static_cast<size_t>(out)];
          if ((enters || n == a) && !loop.is_free(out)) ++spanEntries;
        }
        prev = out;
      }
      const int32_t speech = 1 + static_cast<int32_t>(rng() % static_cast<unsigned>(t));
      const double r = loop.ratio(ac, entries, speech);
      EXPECT_LE(r, 0.0) << c.name << ", round " << round;
      EXPECT_GE(PhoneLoop::confidence(r), 0);
      EXPECT_LE(PhoneLoop::confidence(r), 1000);
      EXPECT_LE(loop.span_ratio(spanAc, spanEntries, a, b), 0.0)
          << c.name << ", round " << round << ", frames " << a << " to " << b;
    }
  }
}

TEST(PhoneLoop, ConfidenceMap) {
  EXPECT_EQ(1000, PhoneLoop::confidence(0.0));
  EXPECT_EQ(1000, PhoneLoop::confidence(3.0));
  EXPECT_EQ(0, PhoneLoop::confidence(std::nan("")));
  EXPECT_EQ(0, PhoneLoop::confidence(-1e9));
  EXPECT_EQ(0, PhoneLoop::confidence(-std::numeric_limits<double>::infinity()));
  // 1000 * exp(r / (scale * 256)).
  const double unit = PhoneLoop::kRatioScale * 256.0;
  EXPECT_EQ(368, PhoneLoop::confidence(-unit));
  EXPECT_EQ(135, PhoneLoop::confidence(-2 * unit));
  int32_t prev = 1000;
  for (double r = 0.0; r > -20 * unit; r -= unit / 8) {
    const int32_t c = PhoneLoop::confidence(r);
    EXPECT_LE(c, prev) << r;
    prev = c;
  }
  // The ratio: per frame of speech, at least one frame.
  PhoneLoop loop;
  loop.start(2, {1}, 100);
  const int16_t frame[2] = {50, -10};
  loop.step(frame);
  EXPECT_EQ(-10, loop.best());  // the blank, free, beats 50 - 100
  EXPECT_DOUBLE_EQ((50 - 100 - (-10)) / 1.0, loop.ratio(50, 1, 0));
  EXPECT_DOUBLE_EQ((-10 - (-10)) / 4.0, loop.ratio(-10, 0, 4));
  // A stretch: against what the loop gained over its frames.
  const int16_t second[2] = {300, 0};
  loop.step(second);
  EXPECT_EQ(250, loop.best());  // output 0 on both frames, entered once
  // Output 0 entered at the second frame pays again: 60 below the loop.
  EXPECT_DOUBLE_EQ(300 - 100 - (250 - (-10)), loop.span_ratio(300, 1, 1, 1));
  EXPECT_DOUBLE_EQ(0.0, loop.span_ratio(350, 1, 0, 1));
  // Nothing to read: no width, no frame.
  PhoneLoop none;
  none.start(0, {}, 100);
  none.step(frame);
  EXPECT_EQ(0, none.frames());
}

}  // namespace
