// Routing of model sections to their loaders, the section checks, and the
// model objects each kind of writer-made file loads into.
#include "res_loader/mlp_resloader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <typeinfo>

#include "mlp_test_models.h"
#include "res_loader/mlp_res_cldnn_parser.h"
#include "res_loader/mlp_res_dnn_parser.h"
#include "res_loader/mlp_res_ubrnn_parser.h"

namespace {

using namespace mlp_test;
using mlp_writer::mlp_quant16;
using mlp_writer::mlp_quant8;

float range_of(const FloatMat& m) {
  float r = 0;
  for (float v : m.v) r = std::max(r, std::fabs(v));
  return r;
}

// The section of `w` with another model type name.
std::vector<uint8_t> with_type(const MlpModelWriter& w, const char* type, size_t len) {
  return damaged(w, [&](MlpResFileHeaderV3* h) {
    std::memset(h->szModelType_, 0, sizeof(h->szModelType_));
    std::memcpy(h->szModelType_, type, len);
  });
}

TEST(MlpResLoader, RoutesByModelTypeName) {
  struct Case {
    MlpKind kind;
    MlpFloatModel model;
    const std::type_info& loader;
  };
  RnnShape rnn;
  ConvShape conv;
  std::vector<Case> cases = {
      {MlpKind::kUbrnnFix, ubrnn_model(rnn), typeid(VELM_OXA::MlpUbrnn_resloader)},
      {MlpKind::kDnnFix, dnn_model({40, 32, 2}, 1.0f, 5), typeid(VELM_OXA::MlpDnn_resloader)},
      {MlpKind::kDnnSparse, dnn_model({40, 64, 8}, 0.2f, 5),
       typeid(VELM_OXA::MlpFloatDnn_resloader)},
      {MlpKind::kCldnnFix, cldnn_model(conv), typeid(VELM_OXA::MlpCldnn_resloader)},
      {MlpKind::kIntent, intent_model(1), typeid(VELM_OXA::MlpCldnnIntent_resloader)},
  };
  for (const Case& c : cases) {
    Loaded l(build(c.kind, c.model));
    ASSERT_EQ(l.ret, 0) << c.loader.name();
    ASSERT_NE(l.model, nullptr);
    EXPECT_EQ(typeid(*l.loader), c.loader);
  }
}

TEST(MlpResLoader, SectionChecksAndTheirCodes) {
  MlpModelWriter w = writer(MlpKind::kDnnSparse, dnn_model({40, 64, 8}, 0.2f, 5));
  std::vector<uint8_t> good = w.section();
  std::vector<uint8_t> maker = good;
  maker[51] = 'x';  // "velmora" without its NUL
  std::vector<uint8_t> maker2 = good;
  maker2[44] = 'V';
  std::vector<uint8_t> many = damaged(w, [](MlpResFileHeaderV3* h) {
    h->nVars_ = 129;
    h->szModelType_[0] = 'X';  // the count is checked before the type
  });
  std::vector<uint8_t> short_hdr(good.begin(), good.begin() + 128 + 13399);
  std::vector<uint8_t> tiny(good.begin(), good.begin() + 60);
  std::vector<uint8_t> hlen = good;
  hlen[2] = 0xff;
  hlen[3] = 0xff;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int code;
  } cases[] = {
      {"intact", good, 0},
      {"maker NUL", maker, 15008},
      {"maker letter", maker2, 15008},
      {"129 variables", many, 15008},
      {"header cut", short_hdr, 15008},
      {"section header cut", tiny, 15008},
      {"header length past the end", hlen, 15008},
      {"unknown type", with_type(w, "MLP_RES_LSTM", 12), 15006},
      {"same first 8 letters", with_type(w, "MLP_RES_UBRNNX", 14), 15006},
      {"MLP_VAD prefix", with_type(w, "MLP_VADX", 8), 15006},
      {"empty type", with_type(w, "", 0), 15006},
  };
  for (const Case& c : cases) {
    Loaded l(c.bytes);
    EXPECT_EQ(l.ret, c.code) << c.what;
    EXPECT_EQ(l.ret == 0, l.model != nullptr) << c.what;
    EXPECT_EQ(l.ret == 0, l.loader != nullptr) << c.what;
  }
  Loaded none(std::vector<uint8_t>{});
  EXPECT_EQ(none.ret, 15008);
}

TEST(MlpResLoader, NeverChangesTheCallersBytes) {
  for (MlpKind kind : {MlpKind::kUbrnnFix, MlpKind::kDnnSparse, MlpKind::kIntent}) {
    std::vector<uint8_t> bytes = kind == MlpKind::kUbrnnFix ? build(kind, ubrnn_model(RnnShape()))
                                 : kind == MlpKind::kIntent
                                     ? build(kind, intent_model(2))
                                     : build(kind, dnn_model({40, 64, 8}, 0.2f, 9));
    std::vector<uint8_t> copy = bytes;
    {
      Loaded l(bytes);
      ASSERT_EQ(l.ret, 0);
    }
    EXPECT_EQ(bytes, copy);
    Loaded again(bytes);  // and the same bytes load a second time
    EXPECT_EQ(again.ret, 0);
  }
}

void expect_lstm_record(const RnnLayer<signed char, float>& l, const MlpFloatModel& m,
                        const std::string& base, int in) {
  const FloatMat& wx = m.vars.at(base + "w_gifo_x_");
  float r = range_of(wx);
  EXPECT_EQ(l.nCellX_, wx.cols / 4);
  EXPECT_EQ(l.nDimX_, int(in % 32 ? (in + 31) / 32 * 32 : in));
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(l.pWx_[k], l.pWx_[0] + k * l.nDimX_ * (4 * l.nCellX_) / 4);
  }
  // Gate 2 (f), its first cell, input 3.
  int col = 2 * l.nCellX_;
  EXPECT_EQ(l.pWx_[2][3], mlp_quant8(wx.at(col, 3), r));
  EXPECT_EQ(l.pBias_[1][0], m.vars.at(base + "bias_").at(l.nCellB_, 0));
  EXPECT_EQ(l.pPeepO_[1], m.vars.at(base + "peephole_o_c_").at(1, 0));
  EXPECT_EQ(l.nDimProj_, 32);    // 16 projections padded
  EXPECT_EQ(l.nDimProjIn_, 32);  // 8 cells padded
}

TEST(MlpResModels, RecurrentFixedPoint) {
  RnnShape s;
  s.out_name = "softmax";
  MlpFloatModel m = ubrnn_model(s);
  m.params["is_ctc"] = "true";
  Loaded l(build(MlpKind::kUbrnnFix, m));
  ASSERT_EQ(l.ret, 0);
  auto* o = l.as<MLPUBRnnMemResFix>();
  ASSERT_EQ(typeid(*static_cast<MLPUBRnnMemResBase*>(l.model)), typeid(MLPUBRnnMemResFix));
  EXPECT_EQ(o->nLstmLayers_, 2);
  EXPECT_EQ(o->nBwdLayers_, 1);
  EXPECT_EQ(o->nDnnLayers_, 3);
  EXPECT_TRUE(o->bCtc_);
  EXPECT_EQ(o->nBlock_, 4);
  EXPECT_EQ(o->nBlockOut_, 1);
  EXPECT_EQ(o->nInputDim_, 40);
  EXPECT_EQ(o->nOutputDim_, 20);
  EXPECT_EQ(o->nMaxDim_, 0);
  EXPECT_EQ(o->pMean_[39], m.vars["mean"].v[39]);
  expect_lstm_record(o->layers_[0], m, "lstmp1_", 40);
  expect_lstm_record(o->layers_[1], m, "lstmp2_", 16);
  expect_lstm_record(o->layers_[2], m, "ublstmp_fwd_", 16);
  expect_lstm_record(o->layers_[3], m, "ublstmp_bwd_", 16);
  EXPECT_EQ(o->layers_[3].nDimProjNoAlign_, 16);
  EXPECT_EQ(o->layers_[0].nDimProjNoAlign_, 0);
  // Scale blocks of records 0..3 from values 0..11, DNN pairs from 12..14.
  const std::vector<float>& d = m.vars["max_d"].v;
  for (int i = 0; i < 4; ++i) {
    const char* bases[] = {"lstmp1_", "lstmp2_", "ublstmp_fwd_", "ublstmp_bwd_"};
    std::string b = bases[i];
    EXPECT_EQ(o->fScale_[i][0], d[3 * i + 1]);
    EXPECT_EQ(o->fScale_[i][1], d[3 * i + 2]);
    EXPECT_EQ(o->fScale_[i][2], d[3 * i]);
    EXPECT_EQ(o->fScale_[i][3], range_of(m.vars[b + "w_gifo_x_"]));
    EXPECT_EQ(o->fScale_[i][4], range_of(m.vars[b + "w_gifo_r_"]));
    EXPECT_EQ(o->fScale_[i][5], range_of(m.vars[b + "w_projection_"]));
  }
  for (int j = 0; j < 3; ++j) EXPECT_EQ(o->fDnnScale_[j][0], d[12 + j]);
  EXPECT_EQ(o->fDnnScale_[2][1], range_of(m.vars["softmax_weight_"]));
  // DNN records: fc1 (48 x 32), fc2 (48 x 48 -> 64), output (20 -> 32 x 64).
  EXPECT_EQ(o->dnn_[0].nCols_, 64);
  EXPECT_EQ(o->dnn_[0].nRows_, 32);
  EXPECT_EQ(o->dnn_[2].nCols_, 32);
  EXPECT_EQ(o->dnn_[2].nRows_, 64);
  const FloatMat& ow = m.vars["softmax_weight_"];
  EXPECT_EQ(o->dnn_[2].pW_[5 * 64 + 7], mlp_quant8(ow.at(5, 7), range_of(ow)));
  EXPECT_EQ(o->dnn_[2].pW_[5 * 64 + 50], 0);  // row padding
  EXPECT_EQ(o->pXlite_, nullptr);
  EXPECT_EQ(o->nXliteSize_, 0);
}

TEST(MlpResModels, RecurrentVariantsAndOutputChoices) {
  {  // out_trans beats softmax_bias_; float output weights make a float model.
    RnnShape s;
    s.out_name = "out_trans";
    MlpFloatModel m = ubrnn_model(s);
    m.vars["softmax_bias_"] = rnd(20, 1, 9);
    Loaded l(build(MlpKind::kUbrnnFloat, m));
    ASSERT_EQ(l.ret, 0);
    auto* o = static_cast<MLPUBRnnMemResBase*>(l.model);
    ASSERT_EQ(typeid(*o), typeid(MLPUBRnnMemResFloat));
    auto* f = l.as<MLPUBRnnMemResFloat>();
    EXPECT_EQ(f->nDnnLayers_, 3);
    EXPECT_EQ(f->dnn_[2].pW_[3 * 64 + 2], m.vars["out_trans_weight_"].at(3, 2));
    EXPECT_EQ(f->nBlockOut_, 4);
  }
  {  // convout only (float), no unidirectional layers, a language head.
    RnnShape s;
    s.out_name = "convout";
    s.uni = 0;
    s.fc = 1;
    s.lan_head = true;
    Loaded l(build(MlpKind::kUbrnnFloat, ubrnn_model(s)));
    ASSERT_EQ(l.ret, 0);
    auto* f = l.as<MLPUBRnnMemResFloat>();
    EXPECT_EQ(f->nDnnLayers_, 1);
    EXPECT_NE(f->dnn_[1].pW_, nullptr);
    EXPECT_EQ(f->nBlock_, 0);
    EXPECT_EQ(f->nLanHeads_, 1);
    EXPECT_EQ(f->lanHead_.nCols_, 32);
    EXPECT_EQ(f->lanHead_.nRows_, 64);
  }
  {  // feedforward names, xlite bytes.
    RnnShape s;
    s.fc = 0;
    MlpFloatModel m = ubrnn_model(s);
    m.vars["feedforward1_weight_"] = rnd(48, 32, 1);
    m.vars["feedforward1_bias_"] = rnd(48, 1, 2);
    m.vars["max_d"] = FloatMat::vec(ramp(3 * 4 + 2, 1.0f, 1.0f));
    m.vars["xlite_resource"] = FloatMat::vec({1, 2, 3, 250, 7});
    Loaded l(build(MlpKind::kUbrnnFix, m));
    ASSERT_EQ(l.ret, 0);
    auto* o = l.as<MLPUBRnnMemResFix>();
    EXPECT_EQ(o->nDnnLayers_, 2);
    EXPECT_EQ(o->nXliteSize_, 5);
    ASSERT_NE(o->pXlite_, nullptr);
    EXPECT_EQ(static_cast<unsigned char>(o->pXlite_[3]), 250);
  }
}

TEST(MlpResModels, ConvolutionalRecurrent) {
  ConvShape s;
  MlpFloatModel m = cldnn_model(s);
  Loaded l(build(MlpKind::kCldnnFix, m));
  ASSERT_EQ(l.ret, 0);
  auto* base = static_cast<MLPUBRnnMemResBase*>(l.model);
  ASSERT_EQ(typeid(*base), typeid(MLPCldnnMemResFixpoint));
  auto* o = dynamic_cast<MLPCldnnMemResFixpoint*>(base);
  EXPECT_EQ(o->nConvLayers_, 3);
  EXPECT_EQ(o->nBnLayers_, 3);
  EXPECT_EQ(o->nCnnStages_, 5);
  EXPECT_EQ(o->nDnnLayers_, 2);
  EXPECT_EQ(o->nLanHeads_, 0);
  EXPECT_FLOAT_EQ(o->fReluSlope_, 0.1f);
  EXPECT_EQ(o->conv_[3].pW_, nullptr);
  EXPECT_NE(o->conv_[4].pW_, nullptr);  // the low convolution
  EXPECT_NE(o->bn_[3].pBn_[4], nullptr);
  const FloatMat& c1 = m.vars["conv1_weight"];
  ASSERT_EQ(o->pW16_, reinterpret_cast<int16_t*>(o->conv_[0].pW_));
  EXPECT_EQ(o->pW16_[2 * 32 + 5], mlp_quant16(c1.at(2, 5), range_of(c1)));
  const FloatMat& c2 = m.vars["conv2_weight"];
  EXPECT_EQ(o->conv_[1].pW_[1 * 64 + 30], mlp_quant8(c2.at(1, 30), range_of(c2)));
  // Scales: conv pairs 0..3, LSTM blocks and DNN pairs shifted by 4.
  const std::vector<float>& d = m.vars["max_d"].v;
  for (int k = 0; k <= 3; ++k) EXPECT_EQ(o->fConvScale_[k][0], d[k]);
  EXPECT_EQ(o->fConvScale_[0][1], range_of(c1));
  EXPECT_EQ(o->fConvScale_[3][1], range_of(m.vars["conv_low_weight"]));
  EXPECT_EQ(o->fScale_[0][0], d[4 + 1]);
  EXPECT_EQ(o->fScale_[0][2], d[4]);
  EXPECT_EQ(o->fDnnScale_[1][0], d[4 + 12 + 1]);
  // fea_in of five values: followed by zeros.
  const int want_in[10] = {1, 16, 32, 32, 704, 0, 0, 0, 0, 0};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(o->nFeaIn_[k], want_in[k]);
  EXPECT_EQ(o->nFeaOut_[4], 128);
  // Widest: the LSTM input weights (32 cols), the 48-unit dnn1 (64), output 32.
  EXPECT_EQ(o->nMaxDim_, 64);

  s.fea = false;
  MlpFloatModel mf = cldnn_model(s);
  mf.vars["fea_out"] = FloatMat::vec({1, 2, 3});
  Loaded lf(build(MlpKind::kCldnnFloat, mf));
  ASSERT_EQ(lf.ret, 0);
  auto* bf = static_cast<MLPUBRnnMemResBase*>(lf.model);
  ASSERT_EQ(typeid(*bf), typeid(MLPCldnnMemResFloat));
  auto* f = dynamic_cast<MLPCldnnMemResFloat*>(bf);
  EXPECT_EQ(f->nMaxDim_, 0);
  EXPECT_EQ(f->nFeaOut_[3], 1408);  // fea_out alone changes nothing
  EXPECT_EQ(f->conv_[0].pW_[1 * 32 + 4], mf.vars["conv1_weight"].at(1, 4));
}

TEST(MlpResModels, WakeIntentReordersAndTransposes) {
  MlpFloatModel m = intent_model(2);
  Loaded l(build(MlpKind::kIntent, m));
  ASSERT_EQ(l.ret, 0);
  auto* o = l.as<MlpCldnnIntentMemRes>();
  EXPECT_EQ(o->nConvLayers_, 1);
  EXPECT_EQ(o->nBnLayers_, 1);
  EXPECT_EQ(o->nRnnFwdLayers_, 2);
  EXPECT_EQ(o->nDnnLayers_, 3);
  // Convolution: channel c, window byte 64k + g, back in window order.
  const FloatMat& cw = m.vars["conv0KWS_weight"];
  float rc = range_of(cw);
  for (int c : {0, 17, 63}) {
    for (int j : {0, 1, 63, 64, 130, 319}) {
      EXPECT_EQ(o->conv_[0].pW_[c * 320 + j], mlp_quant8(cw.at(c, j), rc)) << c << "," << j;
    }
  }
  EXPECT_EQ(o->conv_[0].nCols_, 64);
  EXPECT_EQ(o->conv_[0].nRows_, 320);
  EXPECT_EQ(o->bn_[0].nCols_, 1);
  // fc1: output m, history byte j.
  const FloatMat& f1 = m.vars["fc1_weight"];
  float r1 = range_of(f1);
  for (int mm : {0, 5, 639}) {
    for (int j : {0, 127, 128, 300, 639}) {
      EXPECT_EQ(o->fc1_.pW_[mm * 640 + j], mlp_quant8(f1.at(mm, j), r1)) << mm << "," << j;
    }
  }
  // softmax: 44 outputs padded to 64 runs of 640 inputs.
  const FloatMat& sw = m.vars["softmax_weight"];
  EXPECT_EQ(o->softmax_.nCols_, 640);
  EXPECT_EQ(o->softmax_.nRows_, 64);
  EXPECT_EQ(o->softmax_.pW_[43 * 640 + 600], mlp_quant8(sw.at(43, 600), range_of(sw)));
  EXPECT_EQ(o->softmax_.pW_[50 * 640 + 3], 0);
  // fc2: 64 runs of its 100 inputs, 128 bytes apart with zeros after each.
  const FloatMat& f2 = m.vars["fc2_weight"];
  EXPECT_EQ(o->fc2_.nCols_, 100);
  EXPECT_EQ(o->fc2_.nRows_, 64);
  for (int r : {0, 7, 63}) {
    for (int j : {0, 50, 99}) {
      EXPECT_EQ(o->fc2_.pW_[r * 128 + j], mlp_quant8(f2.at(r, j), range_of(f2))) << r << "," << j;
    }
    for (int j = 100; j < 128; ++j) EXPECT_EQ(o->fc2_.pW_[r * 128 + j], 0) << r << "," << j;
  }
  // LSTM gate blocks i, f, o, g are the stored blocks 1, 2, 3, 0.
  const MlpCldnnIntentMemRes::Lstm& l1 = o->lstm_[1];
  EXPECT_EQ(l1.nCellX_, 32);
  EXPECT_EQ(l1.nDimX_, 128);
  EXPECT_EQ(l1.pWx_[3], l1.pWx_[0] - 32 * 128);
  EXPECT_EQ(l1.pBias_[0][0], m.vars["lstmp2_bias_"].at(32, 0));
  EXPECT_EQ(l1.pPeepF_[2], int8_t(std::lround(m.vars["lstmp2_peephole_f_c_"].at(2, 0))));
  EXPECT_EQ(l1.nDimProj_, 128);
  EXPECT_EQ(l1.nDimProjIn_, 32);
  // Scales.
  const std::vector<float>& d = m.vars["max_d"].v;
  EXPECT_EQ(o->fConvScale_[0], d[0]);
  EXPECT_EQ(o->fConvScale_[1], rc);
  EXPECT_EQ(o->fFc1Scale_[0], d[1]);
  EXPECT_EQ(o->fFc2Scale_[0], d[2]);
  EXPECT_EQ(o->fSoftmaxScale_[0], d[9]);
  EXPECT_EQ(o->fLstmScale_[1][0], d[6 + 1]);
  EXPECT_EQ(o->fLstmScale_[1][3], range_of(m.vars["lstmp2_w_gifo_x_"]));
  EXPECT_EQ(o->nKernelD0_[0], 3);
  EXPECT_EQ(o->nPoolD0_[0], 2);
}

// fc1 with fewer and with more than 640 outputs: every output's run is
// regrouped; the softmax then reads 100 (or 700) inputs from runs padded to
// 128 (704) bytes.
TEST(MlpResModels, WakeIntentFc1OfAnyWidth) {
  for (int m1 : {100, 700}) {
    MlpFloatModel m = intent_model(1);
    m.vars["fc1_weight"] = rnd(m1, 640, 60);
    m.vars["fc1_bias"] = rnd(m1, 1, 61);
    m.vars["softmax_weight"] = rnd(44, m1, 70);
    Loaded l(build(MlpKind::kIntent, m));
    ASSERT_EQ(l.ret, 0) << m1;
    auto* o = l.as<MlpCldnnIntentMemRes>();
    const int rows = int((m1 + 31) / 32 * 32);
    EXPECT_EQ(o->fc1_.nCols_, 640);
    EXPECT_EQ(o->fc1_.nRows_, rows);
    const FloatMat& f1 = m.vars["fc1_weight"];
    for (int mm : {0, m1 / 2, m1 - 1}) {
      for (int j : {0, 127, 128, 301, 639}) {
        EXPECT_EQ(o->fc1_.pW_[mm * 640 + j], mlp_quant8(f1.at(mm, j), range_of(f1)))
            << m1 << ": " << mm << "," << j;
      }
    }
    for (int j : {0, 300, 639}) EXPECT_EQ(o->fc1_.pW_[(rows - 1) * 640 + j], 0);
    const FloatMat& sw = m.vars["softmax_weight"];
    EXPECT_EQ(o->softmax_.nCols_, m1);
    for (int r : {0, 43}) {
      EXPECT_EQ(o->softmax_.pW_[r * rows + m1 - 1], mlp_quant8(sw.at(r, m1 - 1), range_of(sw)));
      if (rows > m1) EXPECT_EQ(o->softmax_.pW_[r * rows + m1], 0);
    }
  }
}

TEST(MlpResModels, FixedPointFeedForwardShifts) {
  MlpFloatModel m = dnn_model({40, 32, 32, 2}, 1.0f, 3);
  m.vars["weights12"].v[0] = 12.0f;  // weights Q 11 (12 * 2^11 fits, * 2^12 does not)
  m.vars["weights23"].v[0] = 6.0f;   // Q 12
  m.dnn_fix_hidden_q = 8;
  Loaded l(build(MlpKind::kDnnFix, m));
  ASSERT_EQ(l.ret, 0);
  auto* o = l.as<MlpDnnFixMemRes>();
  EXPECT_EQ(o->nLayers_, 3);
  EXPECT_EQ(o->nContext_, 11);
  EXPECT_EQ(o->nInputQ_, 11);
  EXPECT_EQ(o->nOutputs_, 2);
  EXPECT_EQ(o->nInputDim_, 40);
  EXPECT_EQ(o->nInputLen_, 64);
  EXPECT_EQ(o->nCols_[2], 32);  // 2 outputs padded
  // Layer 1: weights 11, bias 22; layer 2: weights 12, bias 8 + 12 = 20.
  EXPECT_EQ(o->nShiftIn_[0][0], 11 + 11);
  EXPECT_EQ(o->nShiftIn_[0][1], 22);
  EXPECT_EQ(o->nShiftOut_[0][0], 22);
  EXPECT_EQ(o->nShiftOut_[0][1], 20 - 12);
  EXPECT_EQ(o->nShiftIn_[1][0], 8 + 12);
  EXPECT_EQ(o->pWeight_[0][0], int16_t(12 * 2048));
  EXPECT_EQ(o->pBias_[1][1], int32_t(std::lround(double(m.vars["bias3"].v[1]) * (1 << 20))));
}

TEST(MlpResModels, SparseModelRecords) {
  MlpFloatModel m = dnn_model({40, 64, 8}, 0.2f, 11);
  m.params["is_ctc"] = "false";
  Loaded l(build(MlpKind::kDnnSparse, m));
  ASSERT_EQ(l.ret, 0);
  auto* o = l.as<MlpDnnSparseMemRes>();
  EXPECT_EQ(o->nLayers_, 2);
  EXPECT_FALSE(o->bCtc_);
  EXPECT_EQ(o->nInputDim_, 40);
  EXPECT_EQ(o->nOutputDim_, 8);
  EXPECT_EQ(o->layers_[0].nCols_, 64);
  EXPECT_EQ(o->layers_[0].nRows_, 64);
  EXPECT_EQ(o->layers_[1].nCols_, 32);
  EXPECT_NE(o->layers_[1].pCode_, nullptr);
}

}  // namespace
