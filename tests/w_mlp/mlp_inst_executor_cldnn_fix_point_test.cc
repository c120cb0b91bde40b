// The fixed-point convolutional executor on a writer-made model against a
// plain reference: the convolution stack evaluated with loops over each
// whole segment (four zero rows at each end), its rows fed to the plain
// reference of the fixed-point LSTM network; exact scores over several
// segments with resets between them, whatever the push sizes. Also the
// models and settings it refuses at start.
#include "mlp_inst_executor_cldnn_fix_point.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cldnn_stack_reference.h"
#include "cldnn_writer_model.h"
#include "mlp/w_mlp.h"
#include "res_loader/mlp_res_cldnn_parser.h"
#include "ublstm_fix_point_reference.h"
#include "ublstm_test_support.h"

namespace VELM_OXA {
namespace {

using namespace ublstm_test;

int16_t near16(float v) {
  const float t = v > 0 ? v + 0.5f : v - 0.5f;
  return int16_t(std::min(32767.0f, std::max(-32768.0f, std::trunc(t))));
}

// The plain reference of one segment of 40-band frames: normalised and
// quantised frames, the stack over the whole segment, its rows 1 .. T - 2
// given to the LSTM reference as the values that quantise to them.
void reference_segment(const MLPCldnnMemResFixpoint& m, const Frames& frames, FixReference* lstm,
                       std::vector<Scores>* scores) {
  std::vector<std::vector<int16_t>> window(frames.size() + 8, std::vector<int16_t>(40, 0));
  for (size_t f = 0; f < frames.size(); ++f)
    for (int i = 0; i < 40; ++i)
      window[f + 4][size_t(i)] = near16((frames[f][size_t(i)] - m.pMean_[i]) * m.pVar_[i] *
                                        32768.0f / m.fConvScale_[0][0]);
  CldnnStackGeometry geom;
  ASSERT_EQ(0, geom.init(m, m.layers_[0].nDimX_, 9, int(window.size()), "test"));
  const std::vector<std::vector<int8_t>> rows = cldnn_ref::fix_rows(m, geom, window);
  Frames x;
  const float r_x = m.fScale_[0][0];
  for (size_t r = 1; r + 1 < rows.size(); ++r) {
    std::vector<float> v(rows[r].size());
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = m.pMean_[i % 40] + float(rows[r][i]) * r_x / (128.0f * m.pVar_[i % 40]);
    x.push_back(v);
  }
  lstm->segment(x, scores);
}

// Frames pushed `per_push` at a time.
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

TEST(CldnnFixPoint, ScoresEqualThePlainReference) {
  const int kOut = 12;
  for (int per_push : {4, 1, 7}) {
    SCOPED_TRACE(testing::Message() << per_push << " frames per push");
    Model model(MlpKind::kCldnnFix, cldnn_test::cldnn_writer_model(uint32_t(per_push)));
    const MLPCldnnMemResFixpoint& m = *model.loaded->as<MLPCldnnMemResFixpoint>();
    CFG_OXA_MLP cfg;
    MlpInstExecutorCldnnFixPoint ex(&cfg);
    EXPECT_EQ(0, ex.getOutputSize());
    ASSERT_EQ(0, ex.start(model.ptr()));
    EXPECT_EQ(kOut, ex.getOutputSize());
    Driver drv(&ex, kOut);
    FixReference ref(m, FixConfig());
    std::vector<Scores> want;
    uint32_t seed = 40;
    // A segment without a full window, one with several, one ending right
    // after a window, a one-frame segment.
    for (int n : {17, 83, 56, 1, 44}) {
      const Frames frames = random_frames(n, 40, seed++);
      reference_segment(m, frames, &ref, &want);
      drv.segment(pushes_of(frames, per_push));
      drv.reset();
    }
    ASSERT_EQ(want.size(), drv.scores.size());
    for (size_t f = 0; f < want.size(); ++f) ASSERT_EQ(want[f], drv.scores[f]) << "vector " << f;
    int distinct = 0;
    for (size_t f = 1; f < want.size(); ++f) distinct += want[f] != want[f - 1];
    EXPECT_GT(distinct, int(want.size()) / 2);
    ex.stop();
    EXPECT_EQ(0, ex.getOutputSize());
  }
}

TEST(CldnnFixPoint, RefusedModelsAndSettings) {
  Model good(MlpKind::kCldnnFix, cldnn_test::cldnn_writer_model(1));
  CFG_OXA_MLP cfg;
  {
    MlpInstExecutorCldnnFixPoint ex(&cfg);
    // A recurrent model without the convolutions, the float model.
    Model lstm(MlpKind::kUbrnnFix, tiny_model(TinyShape()));
    Model flt(MlpKind::kCldnnFloat, cldnn_test::cldnn_writer_model(1));
    EXPECT_EQ(14008, ex.start(lstm.ptr()));
    EXPECT_EQ(14008, ex.start(flt.ptr()));
    EXPECT_EQ(14008, ex.start(nullptr));
    // Rows wider than the first LSTM layer's input.
    mlp_test::MlpFloatModel wide = cldnn_test::cldnn_writer_model(1);
    wide.vars["fea_out"] = FloatMat::vec({2, 3, 3, 66, 40});
    wide.vars["conv_low_weight"] = mlp_test::rnd(40, 66, 5, 0.3f);
    for (int i = 0; i < 4; ++i)
      wide.vars["bn_low_weight" + std::to_string(i)] = mlp_test::rnd(40, 1, 6 + i, 0.3f);
    Model w(MlpKind::kCldnnFix, wide);
    EXPECT_EQ(14008, ex.start(w.ptr()));
    // Channel counts of the file larger than its convolution weights hold.
    mlp_test::MlpFloatModel big = cldnn_test::cldnn_writer_model(1);
    big.vars["fea_in"] = FloatMat::vec({1, 40, 3, 3, 66});
    big.vars["fea_out"] = FloatMat::vec({40, 3, 3, 66, 32});
    Model b(MlpKind::kCldnnFix, big);
    EXPECT_EQ(14008, ex.start(b.ptr()));
    // A range of 0.
    MLPCldnnMemResFixpoint* m = good.loaded->as<MLPCldnnMemResFixpoint>();
    const float r = m->fConvScale_[2][0];
    m->fConvScale_[2][0] = 0.0f;
    EXPECT_EQ(14008, ex.start(good.ptr()));
    m->fConvScale_[2][0] = r;
    EXPECT_EQ(0, ex.start(good.ptr()));
  }
  // A step the base class cannot run.
  cfg.wmlp_param_ubbwd_step = 12;
  MlpInstExecutorCldnnFixPoint ex(&cfg);
  EXPECT_EQ(14014, ex.start(good.ptr()));
}

}  // namespace
}  // namespace VELM_OXA
