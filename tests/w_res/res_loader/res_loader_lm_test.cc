// The n-gram language model loader, on files made by the LM writer.
#include "res_loader/res_loader_lm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "res/res_errors.h"
#include "res/res_mgr.h"
#include "res_writer/lm_writer.h"

using VELM_OXA::LMResParser;
using VELM_OXA::make_res_set;

namespace {

// Each test writes a model file, adds it to a fresh manager under an id of its own and reads the
// parsed descriptor back through lm(). The expected table positions are worked out by hand from
// the counts, so a change in the layout arithmetic shows up as a wrong number.
class LmLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { mgr_ = new VELM_OXA::Res_mgr(::testing::TempDir().c_str()); }
  void TearDown() override { delete mgr_; }

  // lead is the number of bytes placed before the model, for tests that load from inside a file. A
  // failed write is reported but the path is still returned, and the add after it then fails as
  // well.
  std::string write(const std::string& name, const res_writer::LmSpec& spec, uint64_t lead = 0) {
    std::string path = ::testing::TempDir() + "lm_" + name;
    EXPECT_TRUE(res_writer::write_lm_file(path, spec, lead));
    return path;
  }
  // The length passed is 1 although the model is far longer: the loader takes the extent from the
  // file's own counts. A length of 0 is refused, as RefusedFiles checks.
  int add(int id, const std::string& path, uint64_t offset = 0, int32_t skip = 0) {
    return mgr_->Res_add(make_res_set(id, "LM", skip), path.c_str(), offset, 1, nullptr, 0);
  }
  // The query leaves out the skip value, which plays no part in comparing keys, so a model added
  // with skip 28 is still found. The result is null for an unknown id, so use it only after a
  // successful add. The manager keeps ownership.
  const LMResParser* lm(int id) {
    auto* link =
        dynamic_cast<VELM_OXA::GeneralResourceLink*>(mgr_->Res_query(make_res_set(id, "LM")));
    return link == nullptr ? nullptr : static_cast<const LMResParser*>(link->pInnerRes);
  }
  VELM_OXA::Res_mgr* mgr_ = nullptr;
};

res_writer::LmSpec spec3() {
  res_writer::LmSpec s;
  s.order = 3;
  s.counts = {1000, 5000, 7000};
  return s;
}

TEST_F(LmLoaderTest, TablePositionsOfTheOrderThreeExample) {
  const std::string path = write("order3", spec3());
  ASSERT_EQ(0, add(1, path));
  const LMResParser* m = lm(1);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(1, m->nLmType);
  EXPECT_EQ(nullptr, m->pWordMap);
  EXPECT_EQ(0u, m->nWordMapSize);
  EXPECT_EQ(3, m->order());
  EXPECT_EQ(3, m->paramBlock[0]);
  EXPECT_EQ(path, m->szPath);
  // Parameter block at R + 344, then 3 counts: P0 = 344 + 76 + 24.
  const int64_t p0 = 444;
  // The steps between the positions: vocabulary 8 * 1000 + 8 = 8008, quantisation 8 + 3 * 262144 =
  // 786440, unigrams (1000 + 2) * 16 = 16032. The middle array has 5001 entries of 10 + 32 + 13
  // bits, 275055 bits, rounded up to 34382 bytes plus 8 = 34390.
  EXPECT_EQ(p0 + 0, m->tablePos[LMResParser::kVocab]);
  EXPECT_EQ(p0 + 8008, m->tablePos[LMResParser::kQuant]);
  EXPECT_EQ(p0 + 794448, m->tablePos[LMResParser::kUnigram]);
  EXPECT_EQ(p0 + 810480, m->tablePos[LMResParser::kMiddle]);
  EXPECT_EQ(p0 + 844870, m->tablePos[LMResParser::kHighest]);
  EXPECT_EQ(0, mgr_->Res_delete(make_res_set(1, "LM")));
}

TEST_F(LmLoaderTest, ExtensionIndexIsAsWideAsTheNextOrder) {
  // 70000 trigrams need 17 bits: bigram entries of 10 + 32 + 17 bits.
  res_writer::LmSpec s = spec3();
  s.counts = {1000, 5000, 70000};
  ASSERT_EQ(0, add(6, write("wide", s)));
  // 59 * 5001 = 295059 bits round up to 36883 bytes, and 8 more follow. With 7000 trigrams the
  // index took 13 bits, so the highest table moves although the bigram count is the same.
  EXPECT_EQ(444 + 810480 + (59 * 5001 + 7) / 8 + 8, lm(6)->tablePos[LMResParser::kHighest]);
}

TEST_F(LmLoaderTest, WordMapAndStartOffset) {
  res_writer::LmSpec s = spec3();
  s.type = 2;
  for (uint32_t i = 0; i < 100; ++i) s.word_map.push_back(i * 3 + 1);
  const std::string path = write("type2", s, 128);
  // R = offset + nSkip = 100 + 28.
  ASSERT_EQ(0, add(2, path, 100, 28));
  const LMResParser* m = lm(2);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(2, m->nLmType);
  ASSERT_EQ(100u, m->nWordMapSize);
  EXPECT_EQ(1u, m->pWordMap[0]);
  EXPECT_EQ(298u, m->pWordMap[99]);
  EXPECT_EQ(128, m->nSectionOffset);
  // Parameter block at R + 472 + 400 = R + 872.
  EXPECT_EQ(128 + 872 + 76 + 24, m->tablePos[LMResParser::kVocab]);
  // A map whose size is not a multiple of 4 keeps the whole values.
  s.map_tail = 2;
  ASSERT_EQ(0, add(3, write("type2tail", s)));
  EXPECT_EQ(100u, lm(3)->nWordMapSize);
  EXPECT_EQ(874 + 76 + 24, lm(3)->tablePos[LMResParser::kVocab]);
}

TEST_F(LmLoaderTest, OrderTwoHasNoMiddleArray) {
  res_writer::LmSpec s;
  s.order = 2;
  s.counts = {10, 20};
  ASSERT_EQ(0, add(4, write("order2", s)));
  // With no order between the first and the highest, the middle array takes no bytes and both
  // positions coincide. The 12 * 16 below is the unigram table, two entries more than the 10
  // words.
  EXPECT_EQ(lm(4)->tablePos[LMResParser::kMiddle], lm(4)->tablePos[LMResParser::kHighest]);
  // P0 = 344 + 76 + 16; vocabulary 8 * 10 + 8; quantisation 8 + 262144.
  EXPECT_EQ(436 + 88 + 8 + 262144 + 12 * 16, lm(4)->tablePos[LMResParser::kMiddle]);
}

// The codes separate a format the loader does not handle (codec, type), a parameter block it
// cannot accept or read in full, and contents that do not fit the file. Cases with tables set to
// false end the file right after the counts.
TEST_F(LmLoaderTest, RefusedFiles) {
  struct Case {
    const char* what;
    res_writer::LmSpec spec;
    int code;
  };
  std::vector<Case> cases;
  auto base = [] { return spec3(); };
  {
    Case c{"codec NULL", base(), res_err::kNotSupported};
    c.spec.codec = "NULL";
    cases.push_back(c);
  }
  {
    Case c{"codec COMMONX", base(), res_err::kNotSupported};
    c.spec.codec = "COMMONX";
    cases.push_back(c);
  }
  {
    Case c{"lm type 3", base(), res_err::kNotSupported};
    c.spec.type = 3;
    cases.push_back(c);
  }
  {
    Case c{"order 1", base(), res_err::kBadRes};
    c.spec.order = 1;
    c.spec.counts = {1000};
    cases.push_back(c);
  }
  {
    Case c{"order 0", base(), res_err::kInvParaVal};
    c.spec.order = 0;
    c.spec.counts = {};
    c.spec.tables = false;
    cases.push_back(c);
  }
  {
    // Order 3 needs three counts and the file ends after two. With tables written, their first
    // bytes would be read as the third count and the case would test something else.
    Case c{"counts cut short", base(), res_err::kInvParaVal};
    c.spec.counts = {1000, 5000};
    c.spec.tables = false;
    cases.push_back(c);
  }
  {
    Case c{"tables beyond the file", base(), res_err::kBadRes};
    c.spec.tables = false;
    cases.push_back(c);
  }
  {
    // These counts overflow 64-bit size arithmetic: 8 * 2^62 wraps to 0, which would make the
    // vocabulary look tiny. The loader has to refuse them rather than compare a wrapped size with
    // the file.
    Case c{"huge counts", base(), res_err::kBadRes};
    c.spec.counts = {1ull << 62, 1ull << 63, ~0ull};
    c.spec.tables = false;
    cases.push_back(c);
  }
  int id = 10;
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, add(id, write("bad" + std::to_string(id), c.spec))) << c.what;
    // A failed add must leave nothing under its key, not even an empty entry.
    EXPECT_EQ(nullptr, mgr_->Res_query(make_res_set(id, "LM"))) << c.what;
    ++id;
  }
  // A map that claims more bytes than the file holds.
  res_writer::LmSpec s = base();
  s.type = 2;
  s.word_map = {1, 2, 3};
  std::string bytes = res_writer::lm_bytes(s);
  // The three map values take 12 bytes, but the size field now claims nearly 2 GiB.
  res_writer::put_u64(bytes, 128 + 96, 0x7FFFFFF0u);
  std::string path = ::testing::TempDir() + "lm_bigmap";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  EXPECT_EQ(res_err::kBadRes, add(40, path));
  // Header cut short, start past the end, missing file, size 0.
  path = ::testing::TempDir() + "lm_short";
  f = std::fopen(path.c_str(), "wb");
  // 100 bytes end before the size field patched above, which lies at byte 224.
  std::fwrite(bytes.data(), 1, 100, f);
  std::fclose(f);
  EXPECT_EQ(res_err::kBadRes, add(41, path));
  EXPECT_EQ(res_err::kBadRes, add(42, write("ok", base()), 1u << 30));
  EXPECT_EQ(res_err::kNotExist, add(43, "/no/such/lm"));
  EXPECT_EQ(res_err::kInvParaVal,
            mgr_->Res_add(make_res_set(44, "LM"), write("ok", base()).c_str(), 0, 0, nullptr, 0));
}

// The limit applies to the whole path, while file systems also limit a single name. The path is
// therefore built from directories of 100 characters, and a link at its end leads to one real
// model.
TEST_F(LmLoaderTest, PathLengthLimit) {
  // Paths of exactly 255 and 256 characters.
  std::string dir = ::testing::TempDir() + "lm_paths";
  mkdir(dir.c_str(), 0755);
  const std::string lm_bytes_path = write("for_paths", spec3());
  for (size_t len : {255u, 256u}) {
    std::string path = dir + "/";
    // A round adds 101 characters, and the condition keeps the length below the target afterwards.
    // That leaves between 1 and 101 characters for the file name.
    while (path.size() + 101 < len) {
      path += std::string(100, 'd');
      mkdir(path.c_str(), 0755);
      path += "/";
    }
    path += std::string(len - path.size(), 'f');
    ASSERT_EQ(len, path.size());
    // A link left by an earlier run would make symlink fail. Directories left over do no harm, as
    // the result of mkdir is not looked at.
    std::remove(path.c_str());
    ASSERT_EQ(0, symlink(lm_bytes_path.c_str(), path.c_str()));
    const int id = static_cast<int>(len);
    EXPECT_EQ(len == 255 ? 0 : res_err::kBadRes, add(id, path)) << len;
  }
}

TEST_F(LmLoaderTest, PreCacheReadsTheFileFirst) {
  // The parameter must be set before the add that is to use it. The test then checks that
  // positions still count from the start of the file: 64 + 444 = 508.
  ASSERT_EQ(0, mgr_->Res_setParam("wres_param_is_pre_cache_rescore", "1"));
  ASSERT_EQ(0, add(5, write("precache", spec3(), 64), 64));
  EXPECT_EQ(64 + 444, lm(5)->tablePos[LMResParser::kVocab]);
}

// create_res leaves the link without a descriptor, the state a failed load also leaves behind, so
// unload must cope with it and with a null link.
TEST(LmLoaderUnload, LinkWithoutDescriptorIsStillDeleted) {
  VELM_OXA::ResLoader_Lm loader(nullptr);
  VELM_OXA::Res* r = nullptr;
  loader.create_res(r, make_res_set(1, "LM"), "x");
  loader.unload(r);        // logs that there is no descriptor; frees the link
  loader.unload(nullptr);  // logs only
}

}  // namespace
