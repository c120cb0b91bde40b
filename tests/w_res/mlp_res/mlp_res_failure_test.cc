// Damaged model files of every kind are refused with 15008, leave no model
// behind and read nothing outside their buffers (run under ASan and LSan).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "mlp_test_models.h"

namespace {

using namespace mlp_test;

using Edit = std::function<void(MlpFloatModel*)>;

struct Case {
  const char* what;
  MlpKind kind;
  std::function<MlpFloatModel()> model;
  Edit edit;
};

Edit drop(const char* name) {
  return [name](MlpFloatModel* m) { ASSERT_EQ(m->vars.erase(name), 1u) << name; };
}

MlpFloatModel rnn() { return ubrnn_model(RnnShape()); }
MlpFloatModel conv() { return cldnn_model(ConvShape()); }
MlpFloatModel intent() { return intent_model(1); }
MlpFloatModel sparse() { return dnn_model({40, 64, 8}, 0.2f, 5); }
MlpFloatModel dnnfix() { return dnn_model({40, 32, 2}, 1.0f, 5); }

TEST(MlpResFailures, MissingShortOrOversizedVariablesAreRefused) {
  const Case cases[] = {
      {"rnn without mean", MlpKind::kUbrnnFix, rnn, drop("mean")},
      {"rnn without pri", MlpKind::kUbrnnFloat, rnn, drop("pri")},
      {"rnn without a layer matrix", MlpKind::kUbrnnFix, rnn, drop("lstmp2_w_gifo_r_")},
      {"rnn without bidirectional layer", MlpKind::kUbrnnFloat, rnn,
       [](MlpFloatModel* m) {
         for (const char* s : {"bias_", "w_gifo_x_", "w_gifo_r_", "w_projection_", "peephole_i_c_",
                               "peephole_f_c_", "peephole_o_c_"}) {
           m->vars.erase(std::string("ublstmp_bwd_") + s);
         }
       }},
      {"rnn without output layer", MlpKind::kUbrnnFloat, rnn,
       [](MlpFloatModel* m) {
         m->vars.erase("softmax_weight_");
         m->vars.erase("softmax_bias_");
       }},
      {"rnn with a missing fc weight", MlpKind::kUbrnnFix, rnn, drop("fc2_weight_")},
      {"rnn with 7 layers", MlpKind::kUbrnnFloat, rnn,
       [](MlpFloatModel* m) {
         for (int i = 3; i <= 7; ++i) add_lstm(m, "lstmp" + std::to_string(i) + "_", 16, 8, 16, i);
       }},
      {"rnn with 4 fc layers", MlpKind::kUbrnnFloat, rnn,
       [](MlpFloatModel* m) {
         for (int i = 3; i <= 4; ++i) {
           m->vars["fc" + std::to_string(i) + "_weight_"] = rnd(8, 8, 1);
           m->vars["fc" + std::to_string(i) + "_bias_"] = rnd(8, 1, 1);
         }
       }},
      {"rnn output of 40000 units", MlpKind::kUbrnnFloat, rnn,
       [](MlpFloatModel* m) { m->vars["softmax_weight_"] = FloatMat(40000, 1); }},
      {"conv without low convolution", MlpKind::kCldnnFloat, conv, drop("conv_low_bias")},
      {"conv without bn", MlpKind::kCldnnFix, conv, drop("bn2_weight3")},
      {"conv with fea_in but no fea_out", MlpKind::kCldnnFix, conv, drop("fea_out")},
      {"conv with 9 convolutions", MlpKind::kCldnnFloat, conv,
       [](MlpFloatModel* m) {
         for (int i = 4; i <= 9; ++i) m->vars["conv" + std::to_string(i) + "_bias"] = rnd(4, 1, 1);
       }},
      {"intent without fc2", MlpKind::kIntent, intent, drop("fc2_bias")},
      {"intent with 3 lstm layers", MlpKind::kIntent, intent,
       [](MlpFloatModel* m) {
         add_lstm(m, "lstmp2_", 128, 32, 128, 5);
         add_lstm(m, "lstmp3_", 128, 32, 128, 6);
         m->vars["max_d"].v.resize(13, 1.0f);
       }},
      {"sparse without weights", MlpKind::kDnnSparse, sparse, drop("weights23")},
      {"sparse without var", MlpKind::kDnnSparse, sparse, drop("var")},
  };
  for (const Case& c : cases) {
    MlpFloatModel m = c.model();
    c.edit(&m);
    MlpModelWriter w("");
    std::string err;
    // Some damage is beyond what the kind builder accepts: write the parts it
    // takes and retype the header.
    if (!mlp_writer::mlp_build_model(c.kind, m, &w, &err)) {
      w = MlpModelWriter("");
      ASSERT_TRUE(mlp_writer::mlp_build_model(c.kind == MlpKind::kUbrnnFix   ? MlpKind::kUbrnnFloat
                                              : c.kind == MlpKind::kCldnnFix ? MlpKind::kCldnnFloat
                                                                             : MlpKind::kDnnSparse,
                                              m, &w, &err))
          << c.what << ": " << err;
    }
    Loaded l(w.section());
    EXPECT_EQ(l.ret, 15008) << c.what;
    EXPECT_EQ(l.model, nullptr) << c.what;
  }
}

TEST(MlpResFailures, StoredTypesMustBeTheReadOnes) {
  // A float model whose LSTM matrix is stored as char; an int8 model whose
  // bias is stored as int; the geometry of the intent convolution.
  MlpModelWriter good = writer(MlpKind::kUbrnnFloat, rnn());
  int idx = -1;
  MlpResFileHeaderV3 h = good.header();
  for (int i = 0; i < h.nVars_; ++i) {
    if (std::strcmp(h.szVarNames_[i], "lstmp1_w_gifo_x_") == 0) idx = i;
  }
  ASSERT_GE(idx, 0);
  // Same byte count: float 32 x 40 as char 128 x 40.
  std::vector<uint8_t> bytes = damaged(good, [idx](MlpResFileHeaderV3* hh) {
    std::strcpy(hh->szVarTypes_[idx], "char");
    hh->nCols_[idx] *= 4;
  });
  Loaded a(bytes);
  EXPECT_EQ(a.ret, 15008);

  MlpModelWriter fix = writer(MlpKind::kUbrnnFix, rnn());
  h = fix.header();
  for (int i = 0; i < h.nVars_; ++i) {
    if (std::strcmp(h.szVarNames_[i], "fc1_bias_") == 0) idx = i;
  }
  Loaded b(
      damaged(fix, [idx](MlpResFileHeaderV3* hh) { std::strcpy(hh->szVarTypes_[idx], "int"); }));
  EXPECT_EQ(b.ret, 15008);

  // Output weights of a type no executor reads.
  Loaded c(damaged(fix, [](MlpResFileHeaderV3* hh) {
    for (int i = 0; i < hh->nVars_; ++i) {
      if (std::strcmp(hh->szVarNames_[i], "softmax_weight_") == 0)
        std::strcpy(hh->szVarTypes_[i], "uchar");
    }
  }));
  EXPECT_EQ(c.ret, 15008);

  // The intent convolution smaller than 64 x 320.
  MlpFloatModel im = intent();
  MlpModelWriter iw("MLP_RES_INTENT");
  for (const auto& kv : im.vars) {
    const FloatMat& v = kv.second;
    if (kv.first == "conv0KWS_weight") {
      iw.add_int8(kv.first, 64, 100, std::vector<int8_t>(6400, 1));
    } else if (kv.first == "fc1_weight" || kv.first.find("_w_") != std::string::npos ||
               kv.first.find("peephole") != std::string::npos || kv.first == "softmax_weight" ||
               kv.first == "fc2_weight") {
      iw.add_int8(kv.first, v.cols, v.rows, std::vector<int8_t>(v.v.size(), 1));
    } else {
      iw.add_float(kv.first, v);
    }
  }
  iw.add_float("max_w", im.vars["max_d"]);
  Loaded d(iw.section());
  EXPECT_EQ(d.ret, 15008);
}

// Renames (or reshapes) one variable in the header of a written model.
std::vector<uint8_t> edit_var(const MlpModelWriter& w, const char* name,
                              std::function<void(MlpResFileHeaderV3*, int)> f) {
  return damaged(w, [&](MlpResFileHeaderV3* h) {
    int idx = -1;
    for (int i = 0; i < h->nVars_; ++i) {
      if (std::strcmp(h->szVarNames_[i], name) == 0) idx = i;
    }
    ASSERT_GE(idx, 0) << name;
    f(h, idx);
  });
}

TEST(MlpResFailures, HeaderEdits) {
  // max_d holding fewer scales than the layers read (the data of the later
  // variables shifts, which the count check catches first).
  Loaded a(edit_var(writer(MlpKind::kUbrnnFix, rnn()), "max_d",
                    [](MlpResFileHeaderV3* h, int i) { h->nCols_[i] = 5; }));
  EXPECT_EQ(a.ret, 15008);
  Loaded a2(edit_var(writer(MlpKind::kIntent, intent()), "max_w",
                     [](MlpResFileHeaderV3* h, int i) { h->nCols_[i] = 6; }));
  EXPECT_EQ(a2.ret, 15008);
  // Fixed-point feed-forward model with biases of layers 1 and 3 only.
  Loaded b(edit_var(writer(MlpKind::kDnnFix, dnnfix()), "bias3",
                    [](MlpResFileHeaderV3* h, int i) { std::strcpy(h->szVarNames_[i], "bias4"); }));
  EXPECT_EQ(b.ret, 15008);
  // fc1 of the intent model with other than 640 inputs.
  MlpFloatModel im = intent();
  Loaded c(edit_var(writer(MlpKind::kIntent, im), "fc1_weight",
                    [](MlpResFileHeaderV3* h, int i) { h->nCols_[i] = 600; }));
  EXPECT_EQ(c.ret, 15008);
  // A variable whose data runs past the payload.
  Loaded d(edit_var(writer(MlpKind::kDnnSparse, sparse()), "pri",
                    [](MlpResFileHeaderV3* h, int i) { h->nRows_[i] = 1000; }));
  EXPECT_EQ(d.ret, 15008);
  // A variable of no rows and 2^30 columns: no data, and refused before any
  // copy walks its columns (the load returns at once).
  Loaded e(edit_var(writer(MlpKind::kUbrnnFloat, rnn()), "pri", [](MlpResFileHeaderV3* h, int i) {
    h->nRows_[i] = 0;
    h->nCols_[i] = 1 << 30;
  }));
  EXPECT_EQ(e.ret, 15008);
}

TEST(MlpResFailures, DenseSparseLayerIsRefusedNotOverrun) {
  MlpFloatModel m = dnn_model({64, 32, 8}, 1.0f, 3);
  Loaded l(build(MlpKind::kDnnSparse, m));
  EXPECT_EQ(l.ret, 15008);
}

// One well-formed file of each model kind.
std::vector<std::vector<uint8_t>> files_of_every_kind() {
  return {build(MlpKind::kUbrnnFix, rnn()),  build(MlpKind::kUbrnnFloat, rnn()),
          build(MlpKind::kCldnnFix, conv()), build(MlpKind::kCldnnFloat, conv()),
          build(MlpKind::kIntent, intent()), build(MlpKind::kDnnSparse, sparse()),
          build(MlpKind::kDnnFix, dnnfix())};
}

TEST(MlpResFailures, TruncatedFilesOfEveryKind) {
  const std::vector<std::vector<uint8_t>> files = files_of_every_kind();
  for (const std::vector<uint8_t>& f : files) {
    for (size_t cut : {size_t(1), size_t(4), f.size() / 3}) {
      // An exact-size copy so ASan sees any read past the end.
      std::vector<uint8_t> part(f.begin(), f.end() - long(cut));
      part.shrink_to_fit();
      Loaded l(part);
      EXPECT_EQ(l.ret, 15008);
    }
    Loaded whole(f);
    EXPECT_EQ(whole.ret, 0);
  }
}

// A file longer than its section header says is damaged too: bytes repeated
// in the middle of the data, or added at its end.
TEST(MlpResFailures, ExtraBytesOfEveryKind) {
  const std::vector<std::vector<uint8_t>> files = files_of_every_kind();
  const size_t kData = 128 + 13400;  // section header and model header
  for (const std::vector<uint8_t>& f : files) {
    ASSERT_GT(f.size(), kData + 200);
    const long middle = long(kData + (f.size() - kData) / 2);
    std::vector<uint8_t> repeated(f.begin(), f.begin() + middle);
    repeated.insert(repeated.end(), f.begin() + middle - 100, f.end());
    std::vector<uint8_t> longer = f;
    longer.push_back(0);
    for (const std::vector<uint8_t>* g : {&repeated, &longer}) {
      Loaded l(*g);
      EXPECT_EQ(l.ret, 15008);
    }
  }
}

}  // namespace
