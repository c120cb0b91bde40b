// The recurrent language model loader, on files made by the RLM writer.
#include "res_loader/resloader_rlm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "res/res_errors.h"
#include "res/res_mgr.h"
#include "res_loader/rlm_model_res.h"
#include "res_writer/rlm_writer.h"

using VELM_OXA::make_res_set;
using VELM_OXA::RlmModelRes;

namespace {

class RlmLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { mgr_ = new VELM_OXA::Res_mgr(::testing::TempDir().c_str()); }
  void TearDown() override { delete mgr_; }
  std::string write(const std::string& name, const res_writer::RlmSpec& spec, uint64_t lead = 0) {
    std::string path = ::testing::TempDir() + "rlm_" + name;
    EXPECT_TRUE(res_writer::write_rlm_file(path, spec, lead));
    return path;
  }
  int add(int id, const std::string& path, uint64_t offset = 0, int32_t skip = 0) {
    return mgr_->Res_add(make_res_set(id, "RLM", skip), path.c_str(), offset, 1, nullptr, 0);
  }
  const RlmModelRes* model(int id) {
    auto* link =
        dynamic_cast<VELM_OXA::GeneralResourceLink*>(mgr_->Res_query(make_res_set(id, "RLM")));
    return link == nullptr ? nullptr : static_cast<const RlmModelRes*>(link->pInnerRes);
  }
  VELM_OXA::Res_mgr* mgr_ = nullptr;
};

res_writer::RlmSpec small_model(float nce = 7.5f) {
  res_writer::RlmSpec s;
  s.vars = res_writer::rlm_model_vars(40, 64, 33, 20, 5, 6, nce);
  return s;
}

TEST(RlmModelRes, WeightBlockSizeExample) {
  EXPECT_EQ(471575u, RlmModelRes::weight_block_size(128, 512, 128, 128, 32));
  std::string stored;
  RlmModelRes::decode_rlmres("nce_", stored);
  EXPECT_EQ(4u, stored.size());
  EXPECT_NE("nce_", stored);
  EXPECT_EQ('_', stored[3]);
  RlmModelRes::decode_rlmres("xyz-XYZ_0", stored);
  EXPECT_EQ(VELM_OXA::rotate_rlm_name("xyz-XYZ_0"), stored);
}

TEST_F(RlmLoaderTest, ExampleShapesLoadIntoTheirBlock) {
  res_writer::RlmSpec s;
  s.vars = res_writer::rlm_model_vars(128, 512, 128, 128, 32, 3, 0.0f);
  const std::string path = write("example", s, 200);
  // The key's nSkip is not added for this type.
  ASSERT_EQ(0, add(1, path, 200, 77));
  const RlmModelRes* m = model(1);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(path, m->szPath);
  EXPECT_EQ(128, m->nEmbeddingSize);
  EXPECT_EQ(512, m->nRnnCols);
  EXPECT_EQ(128, m->nRnnRows);
  EXPECT_EQ(128, m->nOutputRows);
  EXPECT_EQ(32, m->nOutputCols);   // 3 columns padded
  EXPECT_FLOAT_EQ(9.0f, m->fNce);  // 0 in the file
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(m->pWeightBlock) % 32);
  // Copies follow each other in the block in their padded sizes.
  const char* b = m->pWeightBlock;
  EXPECT_EQ(b, reinterpret_cast<const char*>(m->pGifoX));
  EXPECT_EQ(b + 131072, reinterpret_cast<const char*>(m->pGifoR));
  EXPECT_EQ(b + 2 * 131072, reinterpret_cast<const char*>(m->pProjection));
  EXPECT_EQ(b + 3 * 131072, reinterpret_cast<const char*>(m->pRnnBias));
  EXPECT_EQ(b + 3 * 131072 + 2048, reinterpret_cast<const char*>(m->pAppWeight));
  EXPECT_EQ(b + 3 * 131072 + 2048 + 32768, reinterpret_cast<const char*>(m->pAppBias));
  EXPECT_EQ(b + 3 * 131072 + 2048 + 32768 + 512, reinterpret_cast<const char*>(m->pWordIdTable));
  EXPECT_EQ(8, m->pWordIdTable[0]);
  EXPECT_EQ(39, m->pWordIdTable[31]);
  EXPECT_FLOAT_EQ(0.5f, m->pRnnBias[0]);
  EXPECT_FLOAT_EQ(0.25f + 127, m->pAppBias[127]);
  // Data starts at R + 13504; the embedding follows "rnn_w_gifo_x_".
  const uint64_t data = 200 + 13504;
  EXPECT_EQ(data + 512 * 128 * 2, m->nEmbeddingPos);
}

TEST_F(RlmLoaderTest, PaddedLayoutAndPositions) {
  res_writer::RlmSpec s = small_model();
  const std::string path = write("small", s);
  ASSERT_EQ(0, add(2, path));
  const RlmModelRes* m = model(2);
  ASSERT_NE(nullptr, m);
  EXPECT_FLOAT_EQ(7.5f, m->fNce);
  EXPECT_EQ(64, m->nRnnCols);
  EXPECT_EQ(64, m->nRnnRows);  // 33 rows padded to 64
  // "rnn_w_gifo_r_" has 33 rows: column k starts at element k * 64, and the
  // padding reads 0. Stored element (k, r) is 3 + k * 33 + r.
  for (int k = 0; k < 64; ++k) {
    for (int r = 0; r < 64; ++r) {
      const int16_t want = (r < 33) ? static_cast<int16_t>(3 + k * 33 + r) : 0;
      ASSERT_EQ(want, m->pGifoR[k * 64 + r]) << k << "," << r;
    }
  }
  // Embedding and output positions: after the dense sizes of the variables
  // stored before them.
  uint64_t before_emb = 64 * 40 * 2;
  uint64_t before_out = 0;
  for (const auto& v : s.vars) {
    if (v.name == "output_weight_") break;
    before_out += v.data.size();
  }
  EXPECT_EQ(13504 + before_emb, m->nEmbeddingPos);
  EXPECT_EQ(13504 + before_out, m->nOutputWeightPos);
}

TEST_F(RlmLoaderTest, OptionalMatricesMayBeMissing) {
  res_writer::RlmSpec s = small_model();
  std::vector<res_writer::RlmVar> kept;
  for (const auto& v : s.vars) {
    if (v.name != "output_weight_" && v.name != "input_weight_embedding_") kept.push_back(v);
  }
  s.vars = kept;
  ASSERT_EQ(0, add(3, write("no_output", s)));
  EXPECT_EQ(13504u, model(3)->nOutputWeightPos);
  EXPECT_EQ(13504u, model(3)->nEmbeddingPos);
  EXPECT_EQ(32, model(3)->nOutputRows);
}

TEST_F(RlmLoaderTest, RefusedFiles) {
  struct Case {
    const char* what;
    res_writer::RlmSpec spec;
    int code;
  };
  std::vector<Case> cases;
  {
    Case c{"name with a fourth letter", small_model(), res_err::kBadRes};
    c.spec.name = "RLMX";
    cases.push_back(c);
  }
  {
    Case c{"other maker", small_model(), res_err::kBadRes};
    c.spec.magic = "velmorb";
    cases.push_back(c);
  }
  {
    Case c{"negative data size", small_model(), res_err::kBadRes};
    c.spec.data_size = 0xFFFFFFF0;
    cases.push_back(c);
  }
  {
    Case c{"data size beyond the file", small_model(), res_err::kBadRes};
    c.spec.data_size = 1 << 30;
    cases.push_back(c);
  }
  {
    Case c{"data size smaller than the variables", small_model(), res_err::kBadRes};
    c.spec.data_size = 1000;
    cases.push_back(c);
  }
  for (const char* missing : {"rnn_w_gifo_x_", "rnn_bias_", "wordsID_table", "nce_"}) {
    Case c{missing, small_model(), res_err::kBadRes};
    std::vector<res_writer::RlmVar> kept;
    for (const auto& v : c.spec.vars) {
      if (v.name != missing) kept.push_back(v);
    }
    c.spec.vars = kept;
    cases.push_back(c);
  }
  {
    Case c{"unknown element type before a copied variable", small_model(), res_err::kBadRes};
    c.spec.vars[0].type = "int128";
    cases.push_back(c);
  }
  {
    Case c{"negative rows", small_model(), res_err::kBadRes};
    c.spec.vars[2].rows = -3;
    cases.push_back(c);
  }
  int id = 10;
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, add(id, write("bad" + std::to_string(id), c.spec))) << c.what;
    EXPECT_EQ(nullptr, mgr_->Res_query(make_res_set(id, "RLM"))) << c.what;
    ++id;
  }
  // Cut files and a start past the end.
  const std::string whole = res_writer::rlm_bytes(small_model());
  for (size_t cut : {size_t(50), size_t(104 + 100), whole.size() - 1}) {
    std::string path = ::testing::TempDir() + "rlm_cut" + std::to_string(cut);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(whole.data(), 1, cut, f);
    std::fclose(f);
    EXPECT_EQ(res_err::kBadRes, add(id++, path)) << cut;
  }
  EXPECT_EQ(res_err::kBadRes, add(id++, write("ok", small_model()), 1u << 30));
  EXPECT_EQ(res_err::kNotExist, add(id++, "/no/such/rlm"));
}

TEST_F(RlmLoaderTest, PathLengthLimit) {
  const std::string target = write("for_paths", small_model());
  std::string dir = ::testing::TempDir() + "rlm_paths";
  mkdir(dir.c_str(), 0755);
  for (size_t len : {255u, 256u}) {
    std::string path = dir + "/";
    while (path.size() + 101 < len) {
      path += std::string(100, 'r');
      mkdir(path.c_str(), 0755);
      path += "/";
    }
    path += std::string(len - path.size(), 'f');
    ASSERT_EQ(len, path.size());
    unlink(path.c_str());
    ASSERT_EQ(0, symlink(target.c_str(), path.c_str()));
    EXPECT_EQ(len == 255 ? 0 : 3, add(static_cast<int>(len), path)) << len;
  }
}

TEST(RlmLoaderUnload, LinkWithoutModel) {
  VELM_OXA::Resloader_Rlm loader(nullptr);
  VELM_OXA::Res* r = nullptr;
  loader.create_res(r, make_res_set(1, "RLM"), "x");
  loader.unload(r);
  loader.unload(nullptr);
}

}  // namespace
