// Model header lookups and padded copies, on headers made by the writer.
#include "res_loader/mlp_res_header_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mlp_writer/mlp_model_writer.h"

namespace {

using mlp_writer::MlpModelWriter;

struct Written {
  MlpResFileHeaderV3 header;
  std::vector<uint8_t> data;
  explicit Written(const MlpModelWriter& w) : header(w.header()), data(w.data()) {}
  MlpResHeaderParser parser() const {
    return MlpResHeaderParser(header, reinterpret_cast<const char*>(data.data()), data.size());
  }
};

std::vector<int8_t> iota8(size_t n) {
  std::vector<int8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = int8_t(1 + i % 120);
  return v;
}

TEST(MlpResHeaderParser, TableTypesAndOffsets) {
  MlpModelWriter w("MLP_RES_UBRNN");
  w.add_float("a", mlp_writer::FloatMat(3, 5));
  w.add_int16("b", 1, 7, std::vector<int16_t>(7, 3), 12);
  w.add_int8("c", 40, 100, iota8(4000));
  w.add_raw("d", "double", 2, 2, std::vector<double>(4, 1.5).data(), 32);
  w.set_param("is_ctc", "true");
  Written f(w);
  MlpResHeaderParser p = f.parser();
  ASSERT_EQ(p.validate(), 0);
  EXPECT_EQ(p.find_var("b"), 1);
  EXPECT_EQ(p.find_var("zz"), -1);
  EXPECT_EQ(p.get_var_datatype("a"), kMlpTypeFloat);
  EXPECT_EQ(p.get_var_datatype("b"), kMlpTypeShort);
  EXPECT_EQ(p.get_var_datatype("c"), kMlpTypeChar);
  EXPECT_EQ(p.get_var_datatype("d"), kMlpTypeDouble);
  EXPECT_EQ(p.get_var_datatype("zz"), kMlpTypeNone);
  EXPECT_EQ(p.get_var_offset(0), 0u);
  EXPECT_EQ(p.get_var_offset(-1), 0u);
  EXPECT_EQ(p.get_var_offset(2), 60u + 14u);
  EXPECT_EQ(p.get_var_offset(3), 74u + 4000u);
  EXPECT_EQ(p.get_var_ncols(2), 40);
  EXPECT_EQ(p.get_var_nrows(2), 100);
  EXPECT_EQ(p.get_var_nrows(-1), -1);
  EXPECT_EQ(p.get_var_fixq("b"), 12);
  EXPECT_EQ(p.get_var_fixq("zz"), 255);
  int c, r;
  p.register_dim("c", c, r);
  EXPECT_EQ(c, 64);
  EXPECT_EQ(r, 128);
  p.register_dim("b", c, r);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(r, 32);
  p.register_dim("zz", c, r);  // a missing name aligns -1 to 32
  EXPECT_EQ(c, 32);
  EXPECT_EQ(r, 32);
  p.register_noalign_dim("zz", c, r);
  EXPECT_EQ(c, -1);
  // a: 32 x 32 x 4, b: 1 x 32 x 2, c: 64 x 128, d: 32 x 32 x 8.
  EXPECT_EQ(p.get_align_data_size(), 4096u + 64u + 8192u + 8192u);
  ASSERT_NE(p.get_param("is_ctc"), nullptr);
  EXPECT_STREQ(p.get_param("is_ctc"), "true");
  EXPECT_EQ(p.get_param("other"), nullptr);
  EXPECT_TRUE(p.is_model_type("MLP_RES_UBRNN"));
  EXPECT_FALSE(p.is_model_type("MLP_RES_UBRN"));
}

TEST(MlpResHeaderParser, PaddedCopyPutsEachColumnOnA32ElementRun) {
  MlpModelWriter w("MLP_VAD");
  std::vector<int8_t> q = iota8(4000);
  w.add_int8("c", 40, 100, q);
  w.add_float("one", mlp_writer::FloatMat::vec({7.0f}));
  w.add_float("tall", mlp_writer::FloatMat(1, 33));
  Written f(w);
  MlpResHeaderParser p = f.parser();
  std::vector<char> block(10000, 'x');
  signed char* out = nullptr;
  char* end =
      p.register_value_typed<signed char>("c", out, block.data(), block.data() + block.size());
  ASSERT_EQ(end, block.data() + 8192);
  ASSERT_EQ(out, reinterpret_cast<signed char*>(block.data()));
  for (int k = 0; k < 64; ++k) {
    for (int row = 0; row < 128; ++row) {
      int8_t want = (k < 40 && row < 100) ? q[size_t(k) * 100 + size_t(row)] : 0;
      ASSERT_EQ(out[k * 128 + row], want) << k << "," << row;
    }
  }
  EXPECT_EQ(block[8192], 'x');
  float* fo = nullptr;
  EXPECT_EQ(p.register_value_typed<float>("one", fo, block.data(), block.data() + 4),
            block.data() + 4);
  EXPECT_EQ(fo[0], 7.0f);
  EXPECT_EQ(p.register_value_typed<float>("tall", fo, block.data(), block.data() + 1000),
            block.data() + 64 * 4);
  // No room, no destination, no variable: NULL, nothing written past the end.
  std::fill(block.begin(), block.end(), 'x');
  testing::internal::CaptureStderr();
  EXPECT_EQ(p.register_value_typed<signed char>("c", out, block.data(), block.data() + 8191),
            nullptr);
  EXPECT_EQ(block[0], 'x');
  EXPECT_EQ(p.register_value_typed<signed char>("c", out, nullptr, nullptr), nullptr);
  EXPECT_EQ(p.register_value_typed<signed char>("zz", out, block.data(), block.data() + 100),
            nullptr);
  // Reading a 1-byte variable as float would run past the payload.
  EXPECT_EQ(p.register_value_typed<float>("c", fo, block.data(), block.data() + block.size()),
            nullptr);
  // Each refusal is one error line. The parser has no code of its own: the
  // lines of a missing destination or variable end with " Error: ret = 0",
  // those of the room and bounds checks with no code.
  const std::string log = testing::internal::GetCapturedStderr();
  for (const char* line : {"register_value_typed: no room for c\n",
                           "register_value_typed: the p_dst_base is NULL Error: ret = 0\n",
                           "register_value_typed: can't find in resource zz Error: ret = 0\n",
                           "register_value_typed: data of c runs past the resource\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "in:\n" << log;
  }
}

TEST(MlpResHeaderParser, LayerPatternsTakeExactlyOneDigit) {
  MlpModelWriter w("MLP_RES_UBRNN");
  for (const char* n : {"lstmp1_bias_", "lstmp2_bias_", "lstmp9_bias_", "lstmp10_bias_",
                        "lstmpx_bias_", "lstmp3_bias", "out_trans_bias_", "out_trans_bias_"}) {
    w.add_float(n, mlp_writer::FloatMat::vec({1.0f}));
  }
  Written f(w);
  MlpResHeaderParser p = f.parser();
  EXPECT_EQ(p.parse_nlayers("lstmp*_bias_"), 3);
  EXPECT_EQ(p.parse_nlayers("lstmp*_bias"), 1);
  EXPECT_EQ(p.parse_nlayers("out_trans_bias_"), 2);
  EXPECT_EQ(p.parse_nlayers("fc*_bias_"), 0);
  EXPECT_EQ(p.find_var("out_trans_bias_"), 6);  // duplicates: the first wins
}

TEST(MlpResHeaderParser, EmptyTable) {
  MlpModelWriter w("MLP_VAD");
  Written f(w);
  MlpResHeaderParser p = f.parser();
  EXPECT_EQ(p.validate(), 0);
  EXPECT_EQ(p.parse_nlayers("bias*"), 0);
  EXPECT_EQ(p.get_align_data_size(), 0u);
  EXPECT_EQ(p.get_var_datatype("mean"), kMlpTypeNone);
  char buf[32];
  float* out = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(p.register_value_typed<float>("mean", out, buf, buf + 32), nullptr);
  EXPECT_NE(
      testing::internal::GetCapturedStderr().find("register_value_typed: can't find in resource"),
      std::string::npos);
}

TEST(MlpResHeaderParser, ValidateRefusesBrokenTables) {
  MlpModelWriter w("MLP_VAD");
  w.add_float("a", mlp_writer::FloatMat(3, 5));
  w.add_int8("b", 4, 4, std::vector<int8_t>(16, 1));
  struct Case {
    const char* what;
    void (*damage)(MlpResFileHeaderV3*);
    size_t data_cut;
  };
  const Case cases[] = {
      {"intact", [](MlpResFileHeaderV3*) {}, 0},
      {"unknown type", [](MlpResFileHeaderV3* h) { std::strcpy(h->szVarTypes_[1], "int8"); }, 0},
      {"type not terminated", [](MlpResFileHeaderV3* h) { std::memset(h->szVarTypes_[1], 'c', 8); },
       0},
      {"name not terminated",
       [](MlpResFileHeaderV3* h) { std::memset(h->szVarNames_[0], 'a', 64); }, 0},
      {"negative rows", [](MlpResFileHeaderV3* h) { h->nRows_[0] = -5; }, 0},
      {"data past payload", [](MlpResFileHeaderV3* h) { h->nCols_[1] = 5; }, 0},
      {"short payload", [](MlpResFileHeaderV3*) {}, 1},
      {"huge dims",
       [](MlpResFileHeaderV3* h) {
         h->nCols_[1] = 0x7fffffff;
         h->nRows_[1] = 0x7fffffff;
       },
       0},
      // No data, yet a copy would walk 2^30 columns (or rows): each
      // dimension is bounded by what the payload holds.
      {"no rows, 2^30 columns",
       [](MlpResFileHeaderV3* h) {
         h->nRows_[1] = 0;
         h->nCols_[1] = 1 << 30;
       },
       0},
      {"no columns, 2^30 rows",
       [](MlpResFileHeaderV3* h) {
         h->nRows_[1] = 1 << 30;
         h->nCols_[1] = 0;
       },
       0},
      {"129 variables", [](MlpResFileHeaderV3* h) { h->nVars_ = 129; }, 0},
      {"33 parameters", [](MlpResFileHeaderV3* h) { h->nParams_ = 33; }, 0},
      {"type field not terminated",
       [](MlpResFileHeaderV3* h) { std::memset(h->szModelType_, 'M', 32); }, 0},
  };
  for (const Case& c : cases) {
    Written f(w);
    c.damage(&f.header);
    f.data.resize(f.data.size() - c.data_cut);
    MlpResHeaderParser p = f.parser();
    EXPECT_EQ(p.validate(), std::string(c.what) == "intact" ? 0 : 15008) << c.what;
  }
  // The copy checks the dimensions itself, before its loop over the columns.
  Written f(w);
  f.header.nRows_[1] = 0;
  f.header.nCols_[1] = 1 << 30;
  MlpResHeaderParser p = f.parser();
  char block[64];
  signed char* out = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(p.register_value_typed<signed char>("b", out, block, block + sizeof block), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("register_value_typed: bad shape of b"),
            std::string::npos);
}

TEST(MlpResHeaderParser, UnknownTypeEndsTheSizeWalk) {
  MlpModelWriter w("MLP_VAD");
  w.add_float("a", mlp_writer::FloatMat(3, 5));
  Written f(w);
  std::strcpy(f.header.szVarTypes_[0], "half");
  MlpResHeaderParser p = f.parser();
  testing::internal::CaptureStderr();
  EXPECT_EQ(p.get_align_data_size(), 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("get_var_datatype: do not support type"),
            std::string::npos);
}

}  // namespace
