// The float convolutional executor on a writer-made model against a plain
// reference (the convolution stack evaluated with loops over each whole
// segment, its rows fed to the plain reference of the float LSTM network),
// and against the fixed-point convolutional executor on the same model
// written in both forms: they agree within the quantisation's tolerance.
#include "mlp_inst_executor_cldnn_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "cldnn_stack_reference.h"
#include "cldnn_writer_model.h"
#include "mlp/w_mlp.h"
#include "mlp_inst_executor_cldnn_fix_point.h"
#include "res_loader/mlp_res_cldnn_parser.h"
#include "ublstm_float_reference.h"
#include "ublstm_test_support.h"

namespace VELM_OXA {
namespace {

using namespace ublstm_test;

const int kOut = 12;

// The plain reference of one segment: normalised frames, the stack over the
// whole segment, its rows 1 .. T - 2 into the LSTM reference (whose input
// normalisation is made the identity meanwhile).
void reference_segment(MLPCldnnMemResFloat* m, const Frames& frames, FloatReference* lstm,
                       std::vector<Scores>* scores) {
  std::vector<std::vector<float>> window(frames.size() + 8, std::vector<float>(40, 0.0f));
  for (size_t f = 0; f < frames.size(); ++f)
    for (int i = 0; i < 40; ++i)
      window[f + 4][size_t(i)] = (frames[f][size_t(i)] - m->pMean_[i]) * m->pVar_[i];
  CldnnStackGeometry geom;
  ASSERT_EQ(0, geom.init(*m, m->layers_[0].nDimX_, 9, int(window.size()), "test"));
  const std::vector<std::vector<double>> rows = cldnn_ref::float_rows(*m, geom, window);
  Frames x;
  for (size_t r = 1; r + 1 < rows.size(); ++r) x.emplace_back(rows[r].begin(), rows[r].end());
  std::vector<float> zeros(64, 0.0f), ones(64, 1.0f);
  float* mean = m->pMean_;
  float* var = m->pVar_;
  m->pMean_ = zeros.data();
  m->pVar_ = ones.data();
  lstm->segment(x, scores);
  m->pMean_ = mean;
  m->pVar_ = var;
}

Frames pushes_of(const Frames& frames, int per_push) {
  Frames out;
  for (size_t f = 0; f < frames.size(); f += size_t(per_push)) {
    std::vector<float> p;
    for (size_t k = f; k < frames.size() && k < f + size_t(per_push); ++k)
      p.insert(p.end(), frames[k].begin(), frames[k].end());
    out.push_back(p);
  }
  return out;
}

const int kSegments[] = {17, 130, 104, 1, 60};

TEST(CldnnFloat, ScoresMatchThePlainReference) {
  for (int per_push : {4, 3}) {
    SCOPED_TRACE(testing::Message() << per_push << " frames per push");
    Model model(MlpKind::kCldnnFloat, cldnn_test::cldnn_writer_model(uint32_t(per_push)));
    MLPCldnnMemResFloat* m = model.loaded->as<MLPCldnnMemResFloat>();
    CFG_OXA_MLP cfg;
    MlpInstExecutorCldnnFloat ex(&cfg);
    EXPECT_EQ(0, ex.getOutputSize());
    ASSERT_EQ(0, ex.start(model.ptr()));
    EXPECT_EQ(kOut, ex.getOutputSize());
    Driver drv(&ex, kOut);
    FloatReference ref(*m, FixConfig());
    std::vector<Scores> want;
    uint32_t seed = 60;
    for (int n : kSegments) {
      const Frames frames = random_frames(n, 40, seed++);
      reference_segment(m, frames, &ref, &want);
      drv.segment(pushes_of(frames, per_push));
      drv.reset();
    }
    // The reference's stack runs in double: scores may differ by a unit.
    ASSERT_EQ(want.size(), drv.scores.size());
    int same = 0, total = 0;
    for (size_t f = 0; f < want.size(); ++f)
      for (int u = 0; u < kOut; ++u, ++total) {
        const int d = std::abs(int(want[f][size_t(u)]) - int(drv.scores[f][size_t(u)]));
        ASSERT_LE(d, 1) << "vector " << f << " unit " << u;
        same += d == 0;
      }
    EXPECT_GT(same, total * 9 / 10);
    ex.stop();
    EXPECT_EQ(0, ex.getOutputSize());
  }
}

// The same model written as float and as fixed-point model, the same frames:
// the scores agree within the quantisation's tolerance.
TEST(CldnnFloat, AgreesWithTheFixedPointExecutor) {
  const mlp_test::MlpFloatModel vars = cldnn_test::cldnn_writer_model(9);
  Model flt(MlpKind::kCldnnFloat, vars), fix(MlpKind::kCldnnFix, vars);
  CFG_OXA_MLP cfg;
  MlpInstExecutorCldnnFloat a(&cfg);
  MlpInstExecutorCldnnFixPoint b(&cfg);
  ASSERT_EQ(0, a.start(flt.ptr()));
  ASSERT_EQ(0, b.start(fix.ptr()));
  Driver da(&a, kOut), db(&b, kOut);
  uint32_t seed = 90;
  for (int n : kSegments) {
    const Frames frames = pushes_of(random_frames(n, 40, seed++), 4);
    da.segment(frames);
    db.segment(frames);
    da.reset();
    db.reset();
  }
  ASSERT_EQ(da.scores.size(), db.scores.size());
  double worst = 0, sum = 0, spread = 0;
  for (size_t f = 0; f < da.scores.size(); ++f)
    for (int u = 0; u < kOut; ++u) {
      const int s = db.scores[f][size_t(u)];
      // The fixed-point score moved half a unit away from zero before scaling.
      const double xf = (s - (s > 0 ? 128 : -128)) / 256.0;
      const double xl = da.scores[f][size_t(u)] / 256.0;
      worst = std::max(worst, std::fabs(xf - xl));
      sum += std::fabs(xf - xl);
      spread += std::fabs(xl);
    }
  const double n = double(da.scores.size()) * kOut;
  // The int8 convolutions and LSTM add up to a few hundredths on average.
  EXPECT_LT(worst, 0.6);
  EXPECT_LT(sum / n, 0.1);
  EXPECT_GT(spread / n, 0.5);  // scores are not all near 0
}

}  // namespace
}  // namespace VELM_OXA
