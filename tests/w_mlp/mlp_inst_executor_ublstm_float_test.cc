// The float LSTM executor against a plain float reference of the network
// (exact scores and head values over several segments and window/step
// pairs), its agreement with the fixed-point executor on the same model
// within the quantisation error, its score rules, and what it refuses.
#include "mlp_inst_executor_ublstm_float.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mlp/w_mlp.h"
#include "mlp_inst_executor_ublstm_fix_point.h"
#include "ublstm_float_reference.h"
#include "ublstm_test_support.h"

namespace VELM_OXA {
namespace {

using namespace ublstm_test;

CFG_OXA_MLP config(const FixConfig& c) {
  CFG_OXA_MLP cfg;
  cfg.wmlp_param_ubbwd_window = c.W;
  cfg.wmlp_param_ubbwd_step = c.S;
  cfg.wmlp_param_acmodel_prior_factor = c.prior_factor;
  cfg.wmlp_param_acmodel_scale = c.scale;
  cfg.wmlp_is_need_add_pri = c.add_prior;
  cfg.wmlp_param_relu_scale = c.relu_slope;
  cfg.wmlp_param_relu_layer = float(c.relu_layers);
  return cfg;
}

struct Case {
  TinyShape shape;
  FixConfig cfg;
  std::vector<int> segments;
  int dim;
};

std::vector<Case> cases() {
  std::vector<Case> v(4);
  v[0].segments = {23, 10, 5, 14};
  v[0].dim = 8;
  v[1] = v[0];
  v[1].shape.uni = 2;
  v[1].shape.fc = 2;
  v[1].shape.head = true;
  v[1].shape.seed = 2;
  v[1].cfg.relu_slope = 0.25f;
  v[1].cfg.relu_layers = 2;
  v[1].cfg.W = 7;
  v[1].cfg.S = 3;
  v[1].segments = {17, 9, 30};
  v[2] = v[1];
  v[2].shape.cells = 16;
  v[2].shape.proj = 20;  // ring rows of 40 values, the first layer's rows padded to 64
  v[2].shape.in = 40;
  v[2].shape.seed = 3;
  v[2].cfg.W = 6;
  v[2].cfg.S = 6;
  v[2].cfg.relu_layers = 0;
  v[2].cfg.add_prior = false;
  v[2].segments = {13, 6, 1};
  v[2].dim = 5;
  v[3] = v[0];
  v[3].shape.seed = 4;
  v[3].cfg.W = 5;
  v[3].cfg.S = 1;
  v[3].segments = {12, 2};
  v[3].dim = 40;
  return v;
}

TEST(UblstmFloat, ScoresAndHeadEqualThePlainReference) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(testing::Message() << "seed " << c.shape.seed);
    Model model(MlpKind::kUbrnnFloat, tiny_model(c.shape));
    CFG_OXA_MLP cfg = config(c.cfg);
    cfg.wmlp_param_do_intent = true;  // no effect on this executor
    MlpInstExecutorUblstmFloat ex(&cfg);
    ASSERT_EQ(0, ex.start(model.ptr()));
    EXPECT_EQ(c.shape.out, ex.getOutputSize());
    Driver drv(&ex, c.shape.out + (c.shape.head ? 2 : 0));
    FloatReference ref(*model.flt(), c.cfg);
    std::vector<Scores> want;
    uint32_t seed = 100;
    for (int n : c.segments) {
      Frames x = random_frames(n, c.dim, seed++);
      ref.segment(x, &want);
      drv.segment(x);
      drv.reset();
    }
    EXPECT_TRUE(drv.intents.empty());
    ASSERT_EQ(want.size(), drv.scores.size());
    for (size_t f = 0; f < want.size(); ++f) ASSERT_EQ(want[f], drv.scores[f]) << "vector " << f;
    int distinct = 0;
    for (size_t f = 1; f < want.size(); ++f) distinct += want[f] != want[f - 1];
    EXPECT_GT(distinct, int(want.size()) / 2);
  }
}

// The same float variables written as a fixed-point and as a float model:
// the scores agree within the error of the int8 quantisation.
TEST(UblstmFloat, FixedPointAgreesWithinTheQuantisationError) {
  for (int seed = 1; seed <= 3; ++seed) {
    TinyShape shape;
    shape.uni = seed == 2 ? 2 : 1;
    shape.fc = seed == 3 ? 2 : 1;
    shape.head = seed == 3;
    shape.seed = uint32_t(10 + seed);
    shape.wscale = 0.3f;
    MlpFloatModel vars = tiny_model(shape);
    Model flt(MlpKind::kUbrnnFloat, vars), fix(MlpKind::kUbrnnFix, vars);
    FixConfig fc;
    CFG_OXA_MLP cfg = config(fc);
    MlpInstExecutorUblstmFloat ef(&cfg);
    MlpInstExecutorUblstmFixPoint ex(&cfg);
    ASSERT_EQ(0, ef.start(flt.ptr()));
    ASSERT_EQ(0, ex.start(fix.ptr()));
    const int len = shape.out + (shape.head ? 2 : 0);
    Driver df(&ef, len), dx(&ex, len);
    Frames x = random_frames(40, shape.in, uint32_t(seed));
    df.segment(x);
    dx.segment(x);
    ASSERT_EQ(40u, df.scores.size());
    ASSERT_EQ(40u, dx.scores.size());
    double worst = 0, sum = 0, spread = 0;
    for (size_t f = 0; f < 40; ++f)
      for (int u = 0; u < shape.out; ++u) {
        const int s = dx.scores[f][size_t(u)];
        // The fixed-point score moved half a unit away from zero before scaling.
        const double xf = (s - (s > 0 ? 128 : -128)) / 256.0;
        const double xl = df.scores[f][size_t(u)] / 256.0;
        worst = std::max(worst, std::fabs(xf - xl));
        sum += std::fabs(xf - xl);
        spread += std::fabs(xl);
      }
    const double n = 40.0 * shape.out;
    EXPECT_LT(worst, 0.15) << "seed " << seed;
    EXPECT_LT(sum / n, 0.03) << "seed " << seed;
    EXPECT_GT(spread / n, 0.5) << "seed " << seed;  // scores are not all near 0
    if (shape.head)
      for (size_t f = 0; f < 40; ++f)
        for (int k = 0; k < 2; ++k)
          EXPECT_NEAR(df.scores[f][size_t(shape.out + k)], dx.scores[f][size_t(shape.out + k)],
                      0.1 * 256)
              << f;
  }
}

// With the prior off the scores do not depend on the scale (a float output
// x gives trunc(256 x + 0.5)); with it on they do. Timing as the shared rule.
TEST(UblstmFloat, ScoreRulesAndTiming) {
  TinyShape shape;
  Model model(MlpKind::kUbrnnFloat, tiny_model(shape));
  std::vector<std::vector<Scores>> got;
  for (bool add : {false, true})
    for (float scale : {1.3f, 0.7f}) {
      FixConfig fc;
      fc.add_prior = add;
      fc.scale = scale;
      CFG_OXA_MLP cfg = config(fc);
      MlpInstExecutorUblstmFloat ex(&cfg);
      ASSERT_EQ(0, ex.start(model.ptr()));
      Driver drv(&ex, shape.out);
      std::vector<int> per_push;
      drv.push(random_frames(10, shape.in, 3), &per_push);
      EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 4}), per_push);
      EXPECT_EQ(6, drv.flush());
      drv.push(random_frames(5, shape.in, 4));
      EXPECT_EQ(5, drv.flush());
      got.push_back(drv.scores);
    }
  EXPECT_EQ(got[0], got[1]);
  EXPECT_NE(got[2], got[3]);
  EXPECT_NE(got[0], got[2]);
}

TEST(UblstmFloat, RefusalsAndStartClearingTheStates) {
  TinyShape shape;
  Model flt(MlpKind::kUbrnnFloat, tiny_model(shape));
  Model fix(MlpKind::kUbrnnFix, tiny_model(shape));
  CFG_OXA_MLP cfg = config(FixConfig());
  MlpInstExecutorUblstmFloat ex(&cfg);
  EXPECT_EQ(OxaErr_Mlp_ResMissing, ex.start(fix.ptr()));
  EXPECT_EQ(OxaErr_Mlp_ResMissing, ex.start(nullptr));
  EXPECT_EQ(0, ex.getOutputSize());
  flt.flt()->layers_[1].nDimX_ = 64;
  EXPECT_EQ(OxaErr_Mlp_ResMissing, ex.start(flt.ptr()));
  flt.flt()->layers_[1].nDimX_ = 32;
  FixConfig bad;
  bad.S = 11;
  CFG_OXA_MLP bad_cfg = config(bad);
  MlpInstExecutorUblstmFloat e2(&bad_cfg);
  EXPECT_EQ(OxaErr_Mlp_InvParaVal, e2.start(flt.ptr()));

  Frames a = random_frames(12, shape.in, 1), b = random_frames(12, shape.in, 2);
  ASSERT_EQ(0, ex.start(flt.ptr()));
  Driver d1(&ex, shape.out);
  d1.segment(b);
  d1.reset();
  d1.segment(a);
  ex.stop();
  EXPECT_EQ(0, ex.getOutputSize());
  ASSERT_EQ(0, ex.start(flt.ptr()));
  Driver d2(&ex, shape.out);
  d2.segment(b);
  EXPECT_EQ(std::vector<Scores>(d1.scores.begin(), d1.scores.begin() + 12), d2.scores);

  // Executor type 0 through the entry points.
  // Initialising starts from the defaults: the executor is chosen after.
  ASSERT_EQ(0, MLPInitialize("/nonexistent"));
  CFG_OXA_MLP::get_inst().wmlp_param_mlp_inst_executor_type = 0;
  void* h = nullptr;
  ASSERT_EQ(0, MLPCreate(&h));
  tagMlpResSet set{};
  set.pRes = fix.ptr();
  EXPECT_EQ(14008, MLPStart(h, &set, 1));
  set.pRes = flt.ptr();
  ASSERT_EQ(0, MLPStart(h, &set, 1));
  for (int t = 0; t < 12; ++t) ASSERT_EQ(0, MLPPushTask(h, b[size_t(t)].data(), shape.in));
  ASSERT_EQ(0, MLPFlushTask(h));
  short* out[16];
  ASSERT_EQ(12, MLPReadMlpFea(h, out, 16));
  EXPECT_EQ(d2.scores[11], Scores(out[11], out[11] + shape.out));
  int* iv[4];
  EXPECT_EQ(0, MLPReadMlpFeaIntent(h, iv, 4));
  EXPECT_EQ(0, MLPDestroy(h));
  EXPECT_EQ(0, MLPUninitialize());
  CFG_OXA_MLP::get_inst() = CFG_OXA_MLP();
}

}  // namespace
}  // namespace VELM_OXA
