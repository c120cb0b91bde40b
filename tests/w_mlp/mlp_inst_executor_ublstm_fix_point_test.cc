// The fixed-point LSTM executor against a plain reference of the network
// (exact scores, head values and intent vectors over several segments and
// window/step pairs), its window timing, the score rules, reset and start
// semantics, the models it refuses and buffers that follow a larger model.
#include "mlp_inst_executor_ublstm_fix_point.h"

#include <gtest/gtest.h>

#include <random>

#include "mlp/w_mlp.h"
#include "ublstm_fix_point_reference.h"
#include "ublstm_test_support.h"

namespace VELM_OXA {
namespace {

using namespace ublstm_test;

CFG_OXA_MLP config(const FixConfig& c, bool intent = false) {
  CFG_OXA_MLP cfg;
  cfg.wmlp_param_ubbwd_window = c.W;
  cfg.wmlp_param_ubbwd_step = c.S;
  cfg.wmlp_param_acmodel_prior_factor = c.prior_factor;
  cfg.wmlp_param_acmodel_scale = c.scale;
  cfg.wmlp_is_need_add_pri = c.add_prior;
  cfg.wmlp_param_relu_scale = c.relu_slope;
  cfg.wmlp_param_relu_layer = float(c.relu_layers);
  cfg.wmlp_param_do_intent = intent;
  return cfg;
}

int score_len(const TinyShape& s) { return s.out + (s.head ? 2 : 0); }

struct GoldenCase {
  TinyShape shape;
  FixConfig cfg;
  std::vector<int> segments;  // vectors per segment, a reset between them
  int dim;                    // values per pushed vector
};

std::vector<GoldenCase> golden_cases() {
  std::vector<GoldenCase> v;
  GoldenCase a;
  v.push_back(a);
  a.segments = {23, 10, 5, 14};
  a.dim = 8;
  v[0] = a;
  GoldenCase b = a;  // two unidirectional layers, two hidden layers, the head
  b.shape.uni = 2;
  b.shape.fc = 2;
  b.shape.head = true;
  b.shape.seed = 2;
  b.cfg.relu_slope = 0.25f;
  b.cfg.relu_layers = 2;
  b.segments = {17, 9, 30};
  v.push_back(b);
  GoldenCase c = b;  // step 6, no rectifier, wider layers, short pushes
  c.shape.cells = 16;
  c.shape.proj = 20;  // ring rows of 2 x 20 values padded to 64
  c.shape.in = 40;
  c.shape.seed = 3;
  c.cfg.W = 6;
  c.cfg.S = 6;
  c.cfg.relu_layers = 0;
  c.cfg.add_prior = false;
  c.segments = {13, 6, 1};
  c.dim = 5;
  v.push_back(c);
  GoldenCase d = a;  // step 1, pushes longer than the input
  d.shape.seed = 4;
  d.cfg.W = 5;
  d.cfg.S = 1;
  d.segments = {12, 2};
  d.dim = 40;
  v.push_back(d);
  GoldenCase e = b;
  e.shape.seed = 5;
  e.cfg.W = 7;
  e.cfg.S = 3;
  e.segments = {20, 7, 8};
  v.push_back(e);
  return v;
}

TEST(UblstmFixPoint, ScoresHeadAndIntentsEqualThePlainReference) {
  for (const GoldenCase& gc : golden_cases()) {
    SCOPED_TRACE(testing::Message() << "seed " << gc.shape.seed);
    Model model(MlpKind::kUbrnnFix, tiny_model(gc.shape));
    CFG_OXA_MLP cfg = config(gc.cfg, true);
    MlpInstExecutorUblstmFixPoint ex(&cfg);
    ASSERT_EQ(0, ex.start(model.ptr()));
    EXPECT_EQ(gc.shape.out, ex.getOutputSize());
    Driver drv(&ex, score_len(gc.shape));
    drv.intent_len = gc.cfg.S * gc.shape.out;
    FixReference ref(*model.fix(), gc.cfg);
    std::vector<Scores> want;
    uint32_t seed = 100;
    for (int n : gc.segments) {
      Frames x = random_frames(n, gc.dim, seed++);
      std::vector<std::vector<int32_t>> q15;
      ref.segment(x, &want, &q15);
      const size_t intents_before = drv.intents.size();
      drv.segment(x);
      drv.reset();
      // One intent vector per batch of S vectors, frame i at word i * O.
      const size_t batches = size_t((n + gc.cfg.S - 1) / gc.cfg.S);
      ASSERT_EQ(intents_before + batches, drv.intents.size());
      for (size_t b = 0; b < batches; ++b)
        for (int i = 0; i < gc.cfg.S && int(b) * gc.cfg.S + i < n; ++i) {
          const auto& iv = drv.intents[intents_before + b];
          std::vector<int32_t> got(iv.begin() + i * gc.shape.out,
                                   iv.begin() + (i + 1) * gc.shape.out);
          ASSERT_EQ(q15[b * size_t(gc.cfg.S) + size_t(i)], got) << "batch " << b << " frame " << i;
        }
    }
    ASSERT_EQ(want.size(), drv.scores.size());
    for (size_t f = 0; f < want.size(); ++f) ASSERT_EQ(want[f], drv.scores[f]) << "vector " << f;
    // The values are not all saturated or equal: the comparison means something.
    int distinct = 0;
    for (size_t f = 1; f < want.size(); ++f) distinct += want[f] != want[f - 1];
    EXPECT_GT(distinct, int(want.size()) / 2);
  }
}

// Per push, S vectors when it completes a window and none otherwise; the
// flush gives the rest; every segment gives as many vectors as were pushed.
TEST(UblstmFixPoint, WindowTimingOverRandomPushCounts) {
  TinyShape shape;
  Model model(MlpKind::kUbrnnFix, tiny_model(shape));
  std::mt19937 rng(11);
  std::vector<std::pair<int, int>> pairs = {{10, 4}, {1, 1}, {6, 6}, {5, 1}, {9, 2}};
  for (int i = 0; i < 8; ++i) {
    const int W = 1 + int(rng() % 12);
    pairs.push_back({W, 1 + int(rng() % W)});
  }
  for (const auto& ws : pairs) {
    FixConfig fc;
    fc.W = ws.first;
    fc.S = ws.second;
    CFG_OXA_MLP cfg = config(fc);
    MlpInstExecutorUblstmFixPoint ex(&cfg);
    ASSERT_EQ(0, ex.start(model.ptr()));
    Driver drv(&ex, shape.out);
    for (int seg = 0; seg < 4; ++seg) {
      const int n = int(rng() % uint32_t(3 * fc.W + 4));
      std::vector<int> per_push;
      drv.push(random_frames(n, shape.in, uint32_t(seg)), &per_push);
      int pushed_out = 0;
      for (int t = 0; t < n; ++t) {
        const bool done = t - fc.W + 1 >= 0 && (t - fc.W + 1) % fc.S == 0;
        ASSERT_EQ(done ? fc.S : 0, per_push[size_t(t)]) << fc.W << "/" << fc.S << " push " << t;
        pushed_out += per_push[size_t(t)];
      }
      const int first = n < fc.W ? 0 : fc.S + (n - fc.W) / fc.S * fc.S;
      ASSERT_EQ(first, pushed_out);
      ASSERT_EQ(n - first, drv.flush()) << fc.W << "/" << fc.S << " after " << n;
      drv.reset();
    }
  }
  // The examples of the defaults.
  CFG_OXA_MLP cfg = config(FixConfig());
  MlpInstExecutorUblstmFixPoint ex(&cfg);
  ASSERT_EQ(0, ex.start(model.ptr()));
  Driver drv(&ex, shape.out);
  std::vector<int> per_push;
  drv.push(random_frames(10, shape.in, 1), &per_push);
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 4}), per_push);
  EXPECT_EQ(6, drv.flush());
  drv.push(random_frames(5, shape.in, 2));
  EXPECT_EQ(5, drv.flush());
  drv.push(random_frames(18, shape.in, 3));  // 10 + 2 * 4: W - S after the flush
  EXPECT_EQ(6, drv.flush());
}

// Scores from the Q15 outputs (the intent vectors): rounding half a unit away
// from zero before scaling by 256, the prior switch and factor, and a scale
// changed between pushes taking effect from the next output.
TEST(UblstmFixPoint, ScoreRules) {
  TinyShape shape;
  Model model(MlpKind::kUbrnnFix, tiny_model(shape));
  const float* pri = model.fix()->pPri_;
  const int O = shape.out;
  struct Case {
    bool add;
    float factor;
    float scale;
  } cases[] = {{true, 0.8f, 1.3f},
               {false, 0.8f, 1.3f},
               {true, 0.0f, 1.3f},
               {false, 0.8f, 0.7f},
               {true, 1.5f, 0.0f}};
  std::vector<std::vector<Scores>> results;
  for (const Case& c : cases) {
    FixConfig fc;
    CFG_OXA_MLP cfg = config(fc, true);
    cfg.wmlp_is_need_add_pri = c.add;
    cfg.wmlp_param_acmodel_prior_factor = c.factor;
    cfg.wmlp_param_acmodel_scale = c.scale;
    MlpInstExecutorUblstmFixPoint ex(&cfg);
    ASSERT_EQ(0, ex.start(model.ptr()));
    Driver drv(&ex, O);
    drv.intent_len = fc.S * O;
    drv.segment(random_frames(16, shape.in, 9));
    ASSERT_EQ(16u, drv.scores.size());
    for (size_t f = 0; f < 16; ++f) {
      const int32_t* a = drv.intents[f / 4].data() + (f % 4) * size_t(O);
      for (int u = 0; u < O; ++u) {
        float x = c.add ? (float(a[u]) / 32768.0f + c.factor * pri[u]) * c.scale
                        : float(a[u]) / 32768.0f * c.scale;
        x = x > 0 ? x + 0.5f : x - 0.5f;
        ASSERT_EQ(int16_t(int32_t(x * 256.0f)), drv.scores[f][size_t(u)]) << f << " " << u;
      }
    }
    results.push_back(drv.scores);
  }
  EXPECT_EQ(results[1], results[2]);  // factor 0 with the prior on = prior off
  EXPECT_NE(results[0], results[1]);
  for (const Scores& s : results[4])
    for (int16_t v : s) ASSERT_EQ(-128, v);  // a scaled 0 moves to -0.5

  // The scale read when each batch is output.
  CFG_OXA_MLP cfg = config(FixConfig(), true);
  MlpInstExecutorUblstmFixPoint ex(&cfg);
  ASSERT_EQ(0, ex.start(model.ptr()));
  Driver drv(&ex, O);
  drv.intent_len = 4 * O;
  Frames x = random_frames(14, shape.in, 9);
  drv.push(Frames(x.begin(), x.begin() + 10));  // vectors 0..3 out with 1.3
  cfg.wmlp_param_acmodel_scale = 0.0f;
  drv.push(Frames(x.begin() + 10, x.end()));  // vectors 4..7 with 0
  ASSERT_EQ(8u, drv.scores.size());
  EXPECT_EQ(results[0][0], drv.scores[0]);
  for (size_t f = 4; f < 8; ++f)
    for (int16_t v : drv.scores[f]) ASSERT_EQ(-128, v);
}

// A reset keeps the LSTM states (the next segment continues the recurrence);
// a start clears them.
TEST(UblstmFixPoint, ResetKeepsStatesStartClearsThem) {
  TinyShape shape;
  shape.uni = 2;
  Model model(MlpKind::kUbrnnFix, tiny_model(shape));
  FixConfig fc;
  CFG_OXA_MLP cfg = config(fc);
  Frames a = random_frames(12, shape.in, 21), b = random_frames(12, shape.in, 22);

  std::vector<Scores> fresh_b, carried_b;
  FixReference(*model.fix(), fc).segment(b, &fresh_b);
  {
    FixReference ref(*model.fix(), fc);
    std::vector<Scores> tmp;
    ref.segment(a, &tmp);
    ref.segment(b, &carried_b);
  }
  ASSERT_NE(fresh_b, carried_b);

  MlpInstExecutorUblstmFixPoint ex(&cfg);
  ASSERT_EQ(0, ex.start(model.ptr()));
  Driver d1(&ex, shape.out);
  d1.segment(a);
  d1.reset();
  d1.scores.clear();
  d1.segment(b);
  EXPECT_EQ(carried_b, d1.scores);

  ex.stop();
  ASSERT_EQ(0, ex.start(model.ptr()));
  Driver d2(&ex, shape.out);
  d2.segment(b);
  EXPECT_EQ(fresh_b, d2.scores);
}

// Queued vectors are dropped by reset and stop, never handed out later.
TEST(UblstmFixPoint, ResetAndStopEmptyTheQueues) {
  TinyShape shape;
  Model model(MlpKind::kUbrnnFix, tiny_model(shape));
  CFG_OXA_MLP cfg = config(FixConfig(), true);
  MlpInstExecutorUblstmFixPoint ex(&cfg);
  ASSERT_EQ(0, ex.start(model.ptr()));
  Frames x = random_frames(10, shape.in, 3);
  for (int t = 0; t < 10; ++t) ex.forward(0, x[size_t(t)].data(), shape.in, t);
  ex.flush(10);
  EXPECT_EQ(10u, ex.queued_scores());
  EXPECT_EQ(3u, ex.queued_intents());
  ex.reset();
  EXPECT_EQ(0u, ex.queued_scores());
  EXPECT_EQ(0u, ex.queued_intents());
  for (int t = 0; t < 10; ++t) ex.forward(0, x[size_t(t)].data(), shape.in, t);
  EXPECT_EQ(4u, ex.queued_scores());
  ex.stop();
  EXPECT_EQ(0u, ex.queued_scores());
  EXPECT_EQ(0u, ex.queued_intents());
  EXPECT_EQ(0, ex.getOutputSize());
  // Without a model nothing runs.
  EXPECT_EQ(0, ex.forward(0, x[0].data(), shape.in, 0));
  EXPECT_EQ(0, ex.flush(3));
  EXPECT_EQ(0u, ex.queued_scores());
}

// Models whose shape the executor cannot run are refused at start with
// 14008, configurations with 14014; a refused start leaves nothing bound.
TEST(UblstmFixPoint, RefusedModelsAndWindows) {
  TinyShape shape;
  shape.uni = 2;
  shape.fc = 2;
  shape.head = true;
  Model model(MlpKind::kUbrnnFix, tiny_model(shape));
  MLPUBRnnMemResFix* m = model.fix();
  CFG_OXA_MLP cfg = config(FixConfig());
  MlpInstExecutorUblstmFixPoint ex(&cfg);
  struct Damage {
    const char* what;
    int32_t* field;
    int32_t value;
  } ints[] = {
      {"no backward layer", &m->nBwdLayers_, 0},
      {"no unidirectional layer", &m->nLstmLayers_, 0},
      {"7 unidirectional layers", &m->nLstmLayers_, 7},
      {"5 fully connected layers", &m->nDnnLayers_, 5},
      {"no fully connected layer", &m->nDnnLayers_, 0},
      {"output wider than the layer", &m->nOutputDim_, 40},
      {"layer 1 input", &m->layers_[1].nDimX_, 64},
      {"backward input", &m->layers_[3].nDimX_, 64},
      {"unpadded input", &m->layers_[0].nDimX_, 8},
      {"recurrent input", &m->layers_[2].nDimR_, 64},
      {"cells", &m->layers_[0].nCellR_, 16},
      {"projection rows", &m->layers_[1].nDimProjIn_, 8},
      {"top halves", &m->layers_[3].nDimProjNoAlign_, 15},
      {"no top projection", &m->layers_[2].nDimProjNoAlign_, 0},
      {"top projection past its padding", &m->layers_[2].nDimProjNoAlign_, 33},
  };
  for (const Damage& d : ints) {
    const int32_t keep = *d.field;
    *d.field = d.value;
    EXPECT_EQ(OxaErr_Mlp_ResMissing, ex.start(model.ptr())) << d.what;
    EXPECT_EQ(0, ex.getOutputSize()) << d.what;
    *d.field = keep;
  }
  int16_t keep16 = m->dnn_[1].nRows_;
  m->dnn_[1].nRows_ = 64;
  EXPECT_EQ(OxaErr_Mlp_ResMissing, ex.start(model.ptr()));
  m->dnn_[1].nRows_ = keep16;
  keep16 = m->lanHead_.nRows_;
  m->lanHead_.nRows_ = 64;
  EXPECT_EQ(OxaErr_Mlp_ResMissing, ex.start(model.ptr()));
  m->lanHead_.nRows_ = keep16;
  signed char* keep_w = m->layers_[1].pWr_[2];
  m->layers_[1].pWr_[2] = nullptr;
  EXPECT_EQ(OxaErr_Mlp_ResMissing, ex.start(model.ptr()));
  m->layers_[1].pWr_[2] = keep_w;
  EXPECT_EQ(OxaErr_Mlp_ResMissing, ex.start(nullptr));

  Model flt(MlpKind::kUbrnnFloat, tiny_model(shape));
  EXPECT_EQ(OxaErr_Mlp_ResMissing, ex.start(flt.ptr()));
  ASSERT_EQ(0, ex.start(model.ptr()));
  EXPECT_EQ(shape.out, ex.getOutputSize());

  for (auto ws : std::vector<std::pair<int, int>>{{10, 0}, {4, 5}, {0, 0}, {-1, 1}}) {
    FixConfig fc;
    fc.W = ws.first;
    fc.S = ws.second;
    CFG_OXA_MLP bad = config(fc);
    MlpInstExecutorUblstmFixPoint e2(&bad);
    EXPECT_EQ(OxaErr_Mlp_InvParaVal, e2.start(model.ptr())) << ws.first << "/" << ws.second;
  }
}

// Buffers follow the largest model started; a smaller one after it still runs.
TEST(UblstmFixPoint, LaterStartsWithLargerAndSmallerModels) {
  TinyShape small, large;
  large.uni = 3;
  large.cells = 32;
  large.proj = 64;
  large.in = 40;
  large.fc = 2;
  large.hidden = 96;
  large.out = 70;
  large.head = true;
  large.seed = 9;
  Model ms(MlpKind::kUbrnnFix, tiny_model(small));
  Model ml(MlpKind::kUbrnnFix, tiny_model(large));
  FixConfig fc;
  CFG_OXA_MLP cfg = config(fc);
  MlpInstExecutorUblstmFixPoint ex(&cfg);
  for (int round = 0; round < 3; ++round) {
    const TinyShape& s = round == 1 ? large : small;
    const Model& m = round == 1 ? ml : ms;
    ASSERT_EQ(0, ex.start(m.ptr()));
    Driver drv(&ex, score_len(s));
    Frames x = random_frames(15, s.in, uint32_t(round));
    drv.segment(x);
    std::vector<Scores> want;
    FixReference(*m.fix(), fc).segment(x, &want);
    EXPECT_EQ(want, drv.scores) << "round " << round;
    ex.stop();
  }
}

// Through the module's entry points: the default executor runs a fixed-point
// model, refuses a float one without being left started, and a scale set on
// the instance applies from the next output until stop restores it.
TEST(UblstmFixPoint, ThroughTheEntryPoints) {
  CFG_OXA_MLP::get_inst() = CFG_OXA_MLP();
  ASSERT_EQ(0, MLPInitialize("/nonexistent"));
  TinyShape shape;
  Model fix(MlpKind::kUbrnnFix, tiny_model(shape));
  Model flt(MlpKind::kUbrnnFloat, tiny_model(shape));
  void* h = nullptr;
  ASSERT_EQ(0, MLPCreate(&h));
  tagMlpResSet set{};
  set.pRes = flt.ptr();
  EXPECT_EQ(14008, MLPStart(h, &set, 1));
  EXPECT_EQ(14008, MLPPushTask(h, random_frames(1, 8, 1)[0].data(), 8));
  set.pRes = fix.ptr();
  ASSERT_EQ(0, MLPStart(h, &set, 1));
  char text[32];
  ASSERT_EQ(0, MLPGetParameter(h, "wmlp_param_output_size", text, sizeof(text)));
  EXPECT_STREQ("12", text);
  Frames x = random_frames(14, shape.in, 5);
  short* out[8];
  for (int t = 0; t < 10; ++t) ASSERT_EQ(0, MLPPushTask(h, x[size_t(t)].data(), shape.in));
  ASSERT_EQ(4, MLPReadMlpFea(h, out, 8));
  Scores first(out[0], out[0] + shape.out);
  ASSERT_EQ(0, MLPSetParameter(h, "wmlp_param_acmodel_scale", "0"));
  for (int t = 10; t < 14; ++t) ASSERT_EQ(0, MLPPushTask(h, x[size_t(t)].data(), shape.in));
  ASSERT_EQ(4, MLPReadMlpFea(h, out, 8));
  for (int u = 0; u < shape.out; ++u) EXPECT_EQ(-128, out[0][u]);
  ASSERT_EQ(0, MLPStop(h));
  ASSERT_EQ(0, MLPStart(h, &set, 1));
  for (int t = 0; t < 10; ++t) ASSERT_EQ(0, MLPPushTask(h, x[size_t(t)].data(), shape.in));
  ASSERT_EQ(4, MLPReadMlpFea(h, out, 8));
  EXPECT_EQ(first, Scores(out[0], out[0] + shape.out));  // scale restored, states cleared
  ASSERT_EQ(0, MLPFlushTask(h));
  EXPECT_EQ(6, MLPReadMlpFea(h, out, 8));
  EXPECT_EQ(0, MLPDestroy(h));
  EXPECT_EQ(0, MLPUninitialize());
}

}  // namespace
}  // namespace VELM_OXA
