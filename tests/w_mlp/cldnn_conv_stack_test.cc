// The convolution stack of the convolutional executors without their LSTM
// part: the window schedules of both executors as one table (windows due,
// frames and zero rows held, rows fed, flush cases) with the tensor shapes of
// the model's fixed geometry; pooling and frequency stacking on tiny
// tensors; both stacks against a plain loop evaluation of a tiny model; and
// geometries the executors refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cldnn_conv_stack_fix.h"
#include "cldnn_conv_stack_float.h"
#include "cldnn_stack_geometry.h"
#include "cldnn_stack_ops.h"
#include "cldnn_stack_reference.h"
#include "cldnn_tiny_model.h"
#include "cldnn_window_schedule.h"

namespace VELM_OXA {
namespace {

using namespace tiny;

int rows_fed(const CldnnStackGeometry& geom, const CldnnWindow& w) {
  CldnnStackShapes s;
  geom.shapes(w.rows(), &s);
  return std::max(0, s.conv[4].h - w.tail_rows - w.first_row);
}

TEST(CldnnWindowSchedule, WindowsAndFlushesOfBothExecutors) {
  struct Case {
    int hop;
    bool flush;
    int received, consumed;
    // Expected window: first frame, frames, zero rows before and after, rows
    // fed, consumed afterwards, frames dropped; frames < 0: no window.
    int first, frames, before, after, fed, consumed_after, drop;
  } cases[] = {
      // Float executor (hop 48): the first window at 56 frames, then every 48.
      {48, false, 55, 0, 0, -1, 0, 0, 0, 0, 0},
      {48, false, 56, 0, 0, 56, 4, 0, 12, 48, 0},
      {48, false, 103, 48, 0, -1, 0, 0, 0, 0, 0},
      {48, false, 104, 48, 40, 64, 0, 0, 12, 96, 48},
      {48, false, 152, 96, 88, 64, 0, 0, 12, 144, 48},
      // Its flushes: 20 frames and no window yet; 60 and 56 frames after one.
      {48, true, 20, 0, 0, 20, 4, 4, 5, 20, 0},
      {48, true, 60, 48, 40, 20, 0, 4, 3, 60, 0},
      {48, true, 56, 48, 40, 16, 0, 4, 2, 56, 0},
      {48, true, 4, 0, 0, 4, 4, 4, 1, 4, 0},
      {48, true, 0, 0, 0, -1, 0, 0, 0, 0, 0},
      {48, true, 60, 60, 0, -1, 0, 0, 0, 0, 0},
      // Fixed-point executor (hop 12): the first window at 20 frames, then every 12.
      {12, false, 19, 0, 0, -1, 0, 0, 0, 0, 0},
      {12, false, 20, 0, 0, 20, 4, 0, 3, 12, 0},
      {12, false, 32, 12, 4, 28, 0, 0, 3, 24, 12},
      {12, false, 44, 24, 16, 28, 0, 0, 3, 36, 12},
      {12, true, 43, 36, 28, 15, 0, 4, 2, 43, 0},
      {12, true, 19, 0, 0, 19, 4, 4, 5, 19, 0},
  };
  CldnnStackGeometry geom;
  for (const Case& c : cases) {
    const CldnnWindowSchedule sched(c.hop);
    ASSERT_EQ(0, geom.init(default_geometry(), 256, sched.min_rows(), sched.max_rows(), "test"));
    CldnnWindow w;
    const bool got =
        c.flush ? sched.flush(c.received, c.consumed, &w) : sched.due(c.received, c.consumed, &w);
    const std::string what = std::to_string(c.hop) + (c.flush ? " flush " : " push ") +
                             std::to_string(c.received) + "/" + std::to_string(c.consumed);
    ASSERT_EQ(c.frames >= 0, got) << what;
    if (!got) continue;
    EXPECT_EQ(c.first, w.first_frame) << what;
    EXPECT_EQ(c.frames, w.frames) << what;
    EXPECT_EQ(c.before, w.zeros_before) << what;
    EXPECT_EQ(c.after, w.zeros_after) << what;
    EXPECT_EQ(c.fed, rows_fed(geom, w)) << what;
    EXPECT_EQ(c.consumed_after, w.consumed) << what;
    EXPECT_EQ(c.drop, w.drop) << what;
    EXPECT_LE(w.rows(), sched.max_rows()) << what;
    EXPECT_LE(w.first_frame + w.frames, c.received) << what;
  }
  EXPECT_EQ(104, CldnnWindowSchedule(48).ring_frames());
  EXPECT_EQ(32, CldnnWindowSchedule(12).ring_frames());
}

// Shapes after each step with the model's fixed geometry.
TEST(CldnnStackGeometry, ShapesOfTheFixedGeometry) {
  CldnnStackGeometry geom;
  ASSERT_EQ(0, geom.init(default_geometry(), 256, 9, 67, "test"));
  struct {
    int rows;
    int conv1_h, pooled_h, stacked_h;
  } cases[] = {{60, 60, 30, 15}, {64, 64, 32, 16}, {24, 24, 12, 6}, {28, 28, 14, 7}, {9, 9, 5, 2}};
  for (const auto& c : cases) {
    CldnnStackShapes s;
    geom.shapes(c.rows, &s);
    EXPECT_EQ(32, s.conv[0].c);
    EXPECT_EQ(34, s.conv[0].w);
    EXPECT_EQ(c.conv1_h, s.conv[0].h);
    EXPECT_EQ(17, s.pooled.w);
    EXPECT_EQ(c.pooled_h, s.pooled.h);
    EXPECT_EQ(64, s.conv[1].c);
    EXPECT_EQ(13, s.conv[1].w);
    EXPECT_EQ(11, s.conv[2].w);
    EXPECT_EQ(c.pooled_h, s.conv[2].h);
    EXPECT_EQ(1408, s.stacked.c);
    EXPECT_EQ(1, s.stacked.w);
    EXPECT_EQ(c.stacked_h, s.stacked.h);
    EXPECT_EQ(256, s.conv[4].c);
    EXPECT_EQ(1, s.conv[4].w);
    EXPECT_EQ(c.stacked_h, s.conv[4].h);
  }
  EXPECT_EQ(21, geom.kernel_rows(0));
  EXPECT_EQ(32, geom.padded_rows(0));
  EXPECT_EQ(480, geom.kernel_rows(1));
  EXPECT_EQ(1408, geom.kernel_rows(4));
  // The largest window (67 rows): the first convolution's output.
  EXPECT_EQ(size_t(32 * 34 * 67), geom.max_tensor());
}

TEST(CldnnStackGeometry, RefusesStacksTheExecutorsDoNotRun) {
  struct {
    const char* what;
    void (*damage)(MlpCldnnGeometry*);
    int lstm_input;
  } cases[] = {
      {"two convolutions", [](MlpCldnnGeometry* g) { g->nConvLayers_ = 2; }, 256},
      {"no kernel", [](MlpCldnnGeometry* g) { g->nKernelD0_[1] = 0; }, 256},
      {"padding as wide as the kernel", [](MlpCldnnGeometry* g) { g->nPadD1_[0] = 3; }, 256},
      {"no pooling", [](MlpCldnnGeometry* g) { g->nPool_[2] = 0; }, 256},
      {"channels do not chain", [](MlpCldnnGeometry* g) { g->nFeaIn_[1] = 16; }, 256},
      {"stacked channels differ", [](MlpCldnnGeometry* g) { g->nFeaIn_[4] = 1400; }, 256},
      {"rows wider than the LSTM input", [](MlpCldnnGeometry*) {}, 128},
      {"kernel wider than the bands",
       [](MlpCldnnGeometry* g) {
         g->nKernelD0_[0] = 16;
         g->nKernelD0_[1] = 16;
       },
       256},
      {"absurd channel count", [](MlpCldnnGeometry* g) { g->nFeaOut_[0] = 100000; }, 256},
  };
  for (const auto& c : cases) {
    MlpCldnnGeometry g = default_geometry();
    c.damage(&g);
    CldnnStackGeometry geom;
    EXPECT_EQ(14008, geom.init(g, c.lstm_input, 9, 67, "test")) << c.what;
  }
}

// Weights, biases and normalisation vectors as loaded must hold what the
// channel counts make the stack read.
TEST(CldnnStackGeometry, RefusesWeightsSmallerThanTheChannelCounts) {
  struct {
    const char* what;
    void (*damage)(MlpCldnnGeometry*);
  } cases[] = {
      {"as loaded", [](MlpCldnnGeometry*) {}},
      {"fewer weight rows", [](MlpCldnnGeometry* g) { g->nConvRows_[1] = 2; }},
      {"shorter weight rows", [](MlpCldnnGeometry* g) { g->nConvRowLen_[4] = 64; }},
      {"shorter bias", [](MlpCldnnGeometry* g) { g->nConvBias_[2] = 2; }},
      {"shorter normalisation", [](MlpCldnnGeometry* g) { g->nBnLen_[3] = 7; }},
      {"no factor", [](MlpCldnnGeometry* g) { g->nBnFactor_[0] = 0; }},
  };
  for (const auto& c : cases) {
    MlpCldnnGeometry g;
    tiny_geometry(&g);
    c.damage(&g);
    CldnnStackGeometry geom;
    ASSERT_EQ(0, geom.init(g, kOut, 9, 67, "test"));
    EXPECT_EQ(c.damage == cases[0].damage ? 0 : 14008, geom.check_room(g, "test")) << c.what;
  }
}

TEST(CldnnStackOps, PoolingAndFrequencyStackingOnTinyTensors) {
  // One channel, width 3, height 3 (index w*3 + t); blocks 2 x 2 cut at the edge.
  const float in[9] = {1, -5, 2, 7, 0, -1, -3, -4, -6};
  float out[4];
  CldnnShape s = cldnn::PoolForward(in, CldnnShape{1, 3, 3}, 2, 2, -2147483648.0f, out);
  EXPECT_EQ(2, s.w);
  EXPECT_EQ(2, s.h);
  EXPECT_EQ((std::vector<float>{7, 2, -3, -6}), std::vector<float>(out, out + 4));
  // The int8 maximum starts from 1: negative and zero blocks give 1.
  const int8_t q[9] = {-7, -1, 0, 5, -128, 3, -2, -9, 0};
  int8_t qo[4];
  cldnn::PoolForward<int8_t>(q, CldnnShape{1, 3, 3}, 2, 2, 1, qo);
  EXPECT_EQ((std::vector<int8_t>{5, 3, 1, 1}), std::vector<int8_t>(qo, qo + 4));

  // Two channels, width 2, height 5: even times of every position, then the
  // odd ones; the fifth time is dropped.
  std::vector<int> t(20), st(20, -1);
  for (int i = 0; i < 20; ++i) t[size_t(i)] = i;
  s = cldnn::ConcatFrForward(t.data(), CldnnShape{2, 2, 5}, st.data());
  EXPECT_EQ(8, s.c);
  EXPECT_EQ(1, s.w);
  EXPECT_EQ(2, s.h);
  EXPECT_EQ((std::vector<int>{0, 2, 5, 7, 10, 12, 15, 17, 1, 3, 6, 8, 11, 13, 16, 18}),
            std::vector<int>(st.begin(), st.begin() + 16));
}

TEST(CldnnConvStack, FloatStackMatchesPlainLoops) {
  FloatModel tm;
  const CldnnWindowSchedule sched(48);
  const CldnnStackGeometry geom = geometry(sched.min_rows(), sched.max_rows());
  CldnnConvStackFloat stack;
  ASSERT_EQ(0, stack.fits(geom, "test"));
  stack.prepare(geom);
  for (int rows : {9, 13, 24, 60, 67}) {
    std::vector<std::vector<float>> window(size_t(rows), std::vector<float>(40));
    for (int t = 0; t < rows; ++t)
      for (int band = 0; band < 40; ++band)
        stack.window()[size_t(t) * 40 + band] = window[size_t(t)][size_t(band)] = uni(-2.0f, 2.0f);
    const int T = stack.run(tm.m, geom, rows);
    const std::vector<std::vector<double>> want = cldnn_ref::float_rows(tm.m, geom, window);
    ASSERT_EQ(int(want.size()), T) << rows;
    for (int r = 0; r < T; ++r)
      for (int c = 0; c < kOut; ++c)
        ASSERT_NEAR(want[size_t(r)][size_t(c)], stack.rows()[size_t(r) * kOut + c], 1e-4)
            << rows << " rows, row " << r << ", channel " << c;
  }
}

TEST(CldnnConvStack, FixedPointStackMatchesPlainLoops) {
  FixModel tm;
  const CldnnWindowSchedule sched(12);
  const CldnnStackGeometry geom = geometry(sched.min_rows(), sched.max_rows());
  CldnnConvStackFix stack;
  ASSERT_EQ(0, stack.fits(geom, "test"));
  stack.prepare(geom);
  for (int rows : {9, 13, 24, 28, 31}) {
    std::vector<std::vector<int16_t>> window(size_t(rows), std::vector<int16_t>(40));
    for (int t = 0; t < rows; ++t)
      for (int band = 0; band < 40; ++band)
        stack.window()[size_t(t) * 40 + band] = window[size_t(t)][size_t(band)] =
            int16_t(std::lround(uni(-8000.0f, 8000.0f)));
    const int T = stack.run(tm.m, geom, rows);
    const std::vector<std::vector<int8_t>> want = cldnn_ref::fix_rows(tm.m, geom, window);
    ASSERT_EQ(int(want.size()), T) << rows;
    for (int r = 0; r < T; ++r)
      for (int c = 0; c < kOut; ++c)
        ASSERT_EQ(want[size_t(r)][size_t(c)], stack.rows()[size_t(r) * kOut + c])
            << rows << " rows, row " << r << ", channel " << c;
  }
}

}  // namespace
}  // namespace VELM_OXA
