// Window timing of the LSTM executors: which push completes a window, the
// span of every backward pass and the flush arithmetic, against a direct
// statement of the rule over many window/step pairs and push counts.
#include "ublstm_window.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace VELM_OXA {
namespace {

TEST(UblstmWindow, ExamplesOfTheDefaults) {
  UblstmWindow w(10, 4);
  ASSERT_TRUE(w.valid());
  EXPECT_EQ(16, w.ring_rows());
  for (int t = 0; t < 9; ++t) EXPECT_FALSE(w.completes(t)) << t;
  EXPECT_TRUE(w.completes(9));
  EXPECT_EQ(0, w.batch_start(9));
  EXPECT_TRUE(w.completes(13));
  EXPECT_EQ(4, w.batch_start(13));
  struct {
    int frames, first, rest, batches;
  } cases[] = {{10, 4, 6, 2}, {5, 0, 5, 2},  {1, 0, 1, 1}, {14, 8, 6, 2},
               {12, 4, 8, 2}, {13, 4, 9, 3}, {9, 0, 9, 3}, {18, 12, 6, 2}};
  for (const auto& c : cases) {
    UblstmWindow::FlushPlan p = w.flush_plan(c.frames);
    EXPECT_EQ(c.first, p.first) << c.frames;
    EXPECT_EQ(c.rest, p.rest) << c.frames;
    EXPECT_EQ(c.batches, p.batches) << c.frames;
    EXPECT_EQ(c.rest, w.backward_span(c.frames - 1, true).n) << c.frames;
  }
}

TEST(UblstmWindow, RefusesStepsOutsideTheWindow) {
  EXPECT_FALSE(UblstmWindow(10, 0).valid());
  EXPECT_FALSE(UblstmWindow(0, 0).valid());
  EXPECT_FALSE(UblstmWindow(4, 5).valid());
  EXPECT_FALSE(UblstmWindow(-3, 1).valid());
  EXPECT_FALSE(UblstmWindow(2147483647, 1).valid());
  EXPECT_TRUE(UblstmWindow(1, 1).valid());
  EXPECT_EQ(2, UblstmWindow(1, 1).ring_rows());
  EXPECT_EQ(12, UblstmWindow(6, 6).ring_rows());
  EXPECT_EQ(12, UblstmWindow(7, 3).ring_rows());
  EXPECT_EQ(9, UblstmWindow(6, 3).ring_rows());
}

// For random W, S and push counts: every vector gets its output exactly once,
// at push f - f mod S + W - 1 when that push happens, otherwise at the flush;
// each backward pass starts at the last vector pushed and covers the vectors
// it outputs; ring rows of a batch are contiguous and never hold two live
// vectors at once.
TEST(UblstmWindow, EveryVectorOnceAtTheTimeTheRuleGives) {
  std::mt19937 rng(7);
  for (int iter = 0; iter < 3000; ++iter) {
    const int W = 1 + int(rng() % 24);
    const int S = 1 + int(rng() % W);
    const int frames = 1 + int(rng() % (4 * W + 3));
    UblstmWindow w(W, S);
    ASSERT_TRUE(w.valid());
    ASSERT_EQ(0, w.ring_rows() % S);
    ASSERT_GE(w.ring_rows(), W + S);
    ASSERT_LT(w.ring_rows(), W + 2 * S);
    std::vector<int> out_at(size_t(frames), -1);  // push index, or frames for the flush
    for (int t = 0; t < frames; ++t) {
      if (!w.completes(t)) continue;
      UblstmWindow::Span sp = w.backward_span(t, false);
      ASSERT_EQ(W - 1, sp.k0);
      ASSERT_EQ(S, sp.n);
      const int b = w.batch_start(t);
      ASSERT_EQ(t - sp.k0, b);  // the pass reaches the batch's first vector
      ASSERT_EQ(0, w.ring_row(b) % S);
      for (int i = 0; i < S; ++i) {
        ASSERT_EQ(-1, out_at[size_t(b + i)]);
        out_at[size_t(b + i)] = t;
      }
    }
    UblstmWindow::FlushPlan p = w.flush_plan(frames);
    UblstmWindow::Span sp = w.backward_span(frames - 1, true);
    ASSERT_EQ(p.rest, sp.n) << W << " " << S << " " << frames;
    ASSERT_EQ(sp.n - 1, sp.k0);
    if (sp.n > 0) ASSERT_EQ(p.first, frames - 1 - sp.k0);
    ASSERT_EQ((p.rest + S - 1) / S, p.batches);
    for (int i = 0; i < p.rest; ++i) {
      ASSERT_EQ(-1, out_at[size_t(p.first + i)]);
      out_at[size_t(p.first + i)] = frames;
    }
    for (int f = 0; f < frames; ++f) {
      const int due = f - f % S + W - 1;
      ASSERT_EQ(due < frames ? due : frames, out_at[size_t(f)])
          << "W " << W << " S " << S << " frames " << frames << " vector " << f;
    }
    // Live vectors (pushed, output not yet made) fit the ring: at most R.
    for (int t = 0; t < frames; ++t) {
      int live = 0;
      for (int f = 0; f <= t; ++f) live += out_at[size_t(f)] >= t;
      ASSERT_LE(live, w.ring_rows());
    }
  }
}

}  // namespace
}  // namespace VELM_OXA
