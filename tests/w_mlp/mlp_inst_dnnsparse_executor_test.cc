// Sparse feed-forward executor through the MLP* entry points, on models made
// by the model writer: the output schedule (nothing for five pushes, batches
// of 8, five more centres at the flush) and every score equal to a plain
// dense evaluation of the same weights; pushes of other sizes; flushes with
// no frame; models that do not fit the buffers refused at start.
#include "mlp_inst_dnnsparse_executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "cfg_oxa_mlp.h"
#include "mlp/w_mlp.h"
#include "res_loader/mlp_res_dnn_parser.h"
#include "w_res/mlp_res/mlp_test_models.h"

namespace {

using namespace mlp_test;
typedef std::vector<float> Frame;
typedef std::vector<int16_t> Scores;

// 440 spliced inputs, hidden layers, `out` outputs; about a third of the
// weights are zero, and one unit of the first layer has a single weight far
// down its column, so its run needs filler groups.
MlpFloatModel sparse_model(const std::vector<int>& hidden, int out, uint32_t seed) {
  std::vector<int> dims{440};
  dims.insert(dims.end(), hidden.begin(), hidden.end());
  dims.push_back(out);
  MlpFloatModel m = dnn_model(dims, 0.3f, seed);
  m.vars["mean"] = rnd(40, 1, seed + 11);
  m.vars["var"] = rnd(40, 1, seed + 12, 2.0f);
  FloatMat& w = m.vars["weights12"];
  for (int r = 0; r < w.rows; ++r) w.at(1, r) = 0.0f;
  w.at(1, 437) = 1.5f;
  return m;
}

// The network evaluated densely: frames f - 5 .. f + 5 (clamped to the
// segment) normalised and spliced, each layer summed over its inputs in order
// with fused multiply-adds, then its bias; sigmoid on hidden layers.
Scores reference_scores(const MlpFloatModel& m, const std::vector<Frame>& frames, int centre) {
  const FloatMat& mean = m.vars.at("mean");
  const FloatMat& var = m.vars.at("var");
  std::vector<float> x(440);
  for (int k = -5; k <= 5; ++k) {
    const int i = std::min(std::max(centre + k, 0), int(frames.size()) - 1);
    for (int d = 0; d < 40; ++d)
      x[size_t((k + 5) * 40 + d)] =
          (frames[size_t(i)][size_t(d)] - mean.v[size_t(d)]) * var.v[size_t(d)];
  }
  for (int l = 1;; ++l) {
    auto w = m.vars.find("weights" + std::to_string(l) + std::to_string(l + 1));
    if (w == m.vars.end()) break;
    const FloatMat& b = m.vars.at("bias" + std::to_string(l + 1));
    const bool last = m.vars.count("weights" + std::to_string(l + 1) + std::to_string(l + 2)) == 0;
    std::vector<float> y(size_t(w->second.cols));
    for (int o = 0; o < w->second.cols; ++o) {
      float s = 0.0f;
      for (int r = 0; r < w->second.rows; ++r) s = std::fma(w->second.at(o, r), x[size_t(r)], s);
      s = s + b.v[size_t(o)];
      y[size_t(o)] = last ? s : 1.0f / (std::exp(-s) + 1.0f);
    }
    x.swap(y);
  }
  Scores out(x.size());
  for (size_t j = 0; j < x.size(); ++j)
    out[j] = int16_t(uint16_t(uint32_t(int32_t(std::trunc(std::fma(x[j], 256.0f, 0.5f))))));
  return out;
}

std::vector<Frame> random_frames(int n, uint32_t seed) {
  std::vector<Frame> f;
  for (int i = 0; i < n; ++i) f.push_back(rnd(40, 1, seed + uint32_t(i), 3.0f).v);
  return f;
}

class SparseExecutorTest : public testing::Test {
 protected:
  void SetUp() override {
    // Initialising starts from the defaults: the executor is chosen after.
    ASSERT_EQ(0, MLPInitialize("/nonexistent"));
    VELM_OXA::CFG_OXA_MLP::get_inst().wmlp_param_mlp_inst_executor_type = 2;
    ASSERT_EQ(0, MLPCreate(&h_));
  }
  void TearDown() override {
    MLPDestroy(h_);
    VELM_OXA::CFG_OXA_MLP::get_inst() = VELM_OXA::CFG_OXA_MLP();
  }
  int start(const void* model) {
    tagMlpResSet set{};
    set.pRes = model;
    return MLPStart(h_, &set, 1);
  }
  // Everything queued, as copies of `dim` values.
  std::vector<Scores> read_all(int dim) {
    std::vector<Scores> got;
    short* v[8];
    for (int n; (n = MLPReadMlpFea(h_, v, 8)) > 0;)
      for (int i = 0; i < n; ++i) got.push_back(Scores(v[i], v[i] + dim));
    return got;
  }
  void* h_ = nullptr;
};

// One-frame pushes: nothing for the first five, then one spliced vector per
// push and 8 score vectors per full batch; the flush adds the last five
// centres. Every score equals the dense evaluation of its centre.
TEST_F(SparseExecutorTest, ScheduleAndScoresOfOneFramePushes) {
  const MlpFloatModel m = sparse_model({48, 70}, 20, 5);
  Loaded model(build(MlpKind::kDnnSparse, m));
  ASSERT_EQ(0, model.ret);
  ASSERT_EQ(0, start(model.model));
  for (int frames : {1, 3, 5, 6, 8, 10, 12, 13, 21, 30}) {
    const std::vector<Frame> in = random_frames(frames, 100 * uint32_t(frames));
    for (int p = 1; p <= frames; ++p) {
      Frame copy = in[size_t(p - 1)];
      ASSERT_EQ(0, MLPPushTask(h_, copy.data(), 40));
      EXPECT_EQ(copy, in[size_t(p - 1)]) << "the caller's frame is left as it was";
    }
    std::vector<Scores> before = read_all(20);
    EXPECT_EQ(size_t(8 * (std::max(0, frames - 5) / 8)), before.size()) << frames;
    ASSERT_EQ(0, MLPFlushTask(h_));
    std::vector<Scores> got = before;
    for (Scores& s : read_all(20)) got.push_back(s);
    ASSERT_EQ(size_t(std::max(frames, 5)), got.size()) << frames;
    for (size_t c = 0; c < got.size(); ++c)
      ASSERT_EQ(reference_scores(m, in, int(c)), got[c]) << frames << " frames, centre " << c;
    ASSERT_EQ(0, MLPReset(h_));
  }
}

TEST_F(SparseExecutorTest, BatchesFillOnePushAtATime) {
  const MlpFloatModel m = sparse_model({40}, 8, 9);
  Loaded model(build(MlpKind::kDnnSparse, m));
  ASSERT_EQ(0, model.ret);
  ASSERT_EQ(0, start(model.model));
  const std::vector<Frame> in = random_frames(40, 3);
  short* v[64];
  int total = 0;
  for (int p = 1; p <= 40; ++p) {
    Frame f = in[size_t(p - 1)];
    ASSERT_EQ(0, MLPPushTask(h_, f.data(), 40));
    const int n = MLPReadMlpFea(h_, v, 64);
    // Pushes 13, 21, 29, 37 complete a batch.
    EXPECT_EQ(p >= 13 && (p - 13) % 8 == 0 ? 8 : 0, n) << p;
    total += n;
  }
  EXPECT_EQ(32, total);
}

// A push without a whole frame repeats the previous spliced vector; a push
// of four frames adds them all to the ring but only one centre to the batch.
TEST_F(SparseExecutorTest, PushesOfOtherSizes) {
  const MlpFloatModel m = sparse_model({40}, 8, 13);
  Loaded model(build(MlpKind::kDnnSparse, m));
  ASSERT_EQ(0, model.ret);
  ASSERT_EQ(0, start(model.model));
  const std::vector<Frame> in = random_frames(10, 77);
  for (int i = 0; i < 6; ++i) {
    Frame f = in[size_t(i)];
    ASSERT_EQ(0, MLPPushTask(h_, f.data(), 40));
  }
  Frame part(in[6].begin(), in[6].begin() + 20);
  ASSERT_EQ(0, MLPPushTask(h_, part.data(), 20));
  std::vector<float> four;
  for (int i = 6; i < 10; ++i) four.insert(four.end(), in[size_t(i)].begin(), in[size_t(i)].end());
  ASSERT_EQ(0, MLPPushTask(h_, four.data(), 160));
  EXPECT_TRUE(read_all(8).empty());
  ASSERT_EQ(0, MLPFlushTask(h_));
  const std::vector<Scores> got = read_all(8);
  const int centres[] = {0, 0, 1, 2, 3, 4, 5, 6};
  ASSERT_EQ(8u, got.size());
  for (size_t k = 0; k < got.size(); ++k)
    EXPECT_EQ(reference_scores(m, in, centres[k]), got[k]) << k;
}

// A flush when no whole frame came since the start or the last reset gives
// nothing; a reset forgets the frames of the segment before.
TEST_F(SparseExecutorTest, FlushWithoutFramesAndResetBetweenSegments) {
  const MlpFloatModel m = sparse_model({40}, 8, 17);
  Loaded model(build(MlpKind::kDnnSparse, m));
  ASSERT_EQ(0, model.ret);
  ASSERT_EQ(0, start(model.model));
  float part[20] = {1.0f};
  ASSERT_EQ(0, MLPPushTask(h_, part, 20));
  ASSERT_EQ(0, MLPPushTask(h_, part, 0));
  ASSERT_EQ(0, MLPFlushTask(h_));
  EXPECT_TRUE(read_all(8).empty());

  const std::vector<Frame> first = random_frames(9, 5), second = random_frames(7, 50);
  for (Frame f : first) ASSERT_EQ(0, MLPPushTask(h_, f.data(), 40));
  ASSERT_EQ(0, MLPFlushTask(h_));
  EXPECT_EQ(9u, read_all(8).size());
  ASSERT_EQ(0, MLPReset(h_));
  ASSERT_EQ(0, MLPPushTask(h_, part, 20));
  ASSERT_EQ(0, MLPFlushTask(h_));
  EXPECT_TRUE(read_all(8).empty());
  for (Frame f : second) ASSERT_EQ(0, MLPPushTask(h_, f.data(), 40));
  ASSERT_EQ(0, MLPFlushTask(h_));
  const std::vector<Scores> got = read_all(8);
  ASSERT_EQ(7u, got.size());
  for (size_t c = 0; c < got.size(); ++c) EXPECT_EQ(reference_scores(m, second, int(c)), got[c]);
}

// The output size is not reported; a later start on a model with more
// outputs gets score vectors long enough for them.
TEST_F(SparseExecutorTest, OutputSizeAndALargerSecondModel) {
  char text[16];
  ASSERT_EQ(0, MLPGetParameter(h_, "wmlp_param_output_size", text, sizeof(text)));
  EXPECT_STREQ("0", text);
  const MlpFloatModel small = sparse_model({40}, 4, 21), large = sparse_model({64, 64}, 90, 22);
  Loaded a(build(MlpKind::kDnnSparse, small)), b(build(MlpKind::kDnnSparse, large));
  ASSERT_EQ(0, a.ret);
  ASSERT_EQ(0, b.ret);
  const std::vector<Frame> in = random_frames(11, 9);
  for (const auto& mm : {std::make_pair(&a, &small), std::make_pair(&b, &large)}) {
    ASSERT_EQ(0, start(mm.first->model));
    ASSERT_EQ(0, MLPGetParameter(h_, "wmlp_param_output_size", text, sizeof(text)));
    EXPECT_STREQ("0", text);
    for (Frame f : in) ASSERT_EQ(0, MLPPushTask(h_, f.data(), 40));
    ASSERT_EQ(0, MLPFlushTask(h_));
    const int dim = mm.second->vars.at("pri").cols;
    const std::vector<Scores> got = read_all(dim);
    ASSERT_EQ(11u, got.size());
    for (size_t c = 0; c < got.size(); ++c)
      EXPECT_EQ(reference_scores(*mm.second, in, int(c)), got[c]);
    ASSERT_EQ(0, MLPStop(h_));
  }
}

// Models whose shapes do not fit the executor's buffers are refused at
// start with 14008 and leave the instance stopped.
TEST_F(SparseExecutorTest, ModelsThatDoNotFitAreRefusedAtStart) {
  const MlpFloatModel m = sparse_model({40, 40}, 8, 31);
  Loaded model(build(MlpKind::kDnnSparse, m));
  ASSERT_EQ(0, model.ret);
  const MlpDnnSparseMemRes& good = *model.as<MlpDnnSparseMemRes>();
  struct Case {
    const char* what;
    void (*damage)(MlpDnnSparseMemRes*);
  } cases[] = {
      {"one layer", [](MlpDnnSparseMemRes* o) { o->nLayers_ = 1; }},
      {"17 layers", [](MlpDnnSparseMemRes* o) { o->nLayers_ = 17; }},
      {"first layer wider than the splice",
       [](MlpDnnSparseMemRes* o) { o->layers_[0].nRows_ = 480; }},
      {"layer reads more than the one below",
       [](MlpDnnSparseMemRes* o) { o->layers_[1].nRows_ = 96; }},
      {"layer wider than the buffers", [](MlpDnnSparseMemRes* o) { o->layers_[1].nCols_ = 9056; }},
      {"no outputs", [](MlpDnnSparseMemRes* o) { o->nOutputDim_ = 0; }},
      {"more outputs than the last layer", [](MlpDnnSparseMemRes* o) { o->nOutputDim_ = 33; }},
      {"no mean", [](MlpDnnSparseMemRes* o) { o->pMean_ = nullptr; }},
      {"empty mean", [](MlpDnnSparseMemRes* o) { o->nInputDim_ = 0; }},
      {"no index stream", [](MlpDnnSparseMemRes* o) { o->layers_[2].pCode_ = nullptr; }},
  };
  for (const Case& c : cases) {
    MlpDnnSparseMemRes bad = good;
    c.damage(&bad);
    EXPECT_EQ(14008, start(&bad)) << c.what;
  }
  MlpDnnSparseMemRes widest = good;
  widest.nOutputDim_ = 32;
  EXPECT_EQ(0, start(&widest));
}

}  // namespace
