// Feature rows built from a loaded punctuation model.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "biblstm_mem_res.h"
#include "punc_test_util.h"

namespace {

using namespace punctest;

// A loaded model of words w0, w1, w2 and "<unk>" (or w3), 4-wide embedding
// rows and feature rows of `in_width`.
std::unique_ptr<BibLstmMemRes> Model(int in_width, bool unk = true, int layers = 1) {
  RandomShape s;
  s.layers = layers;
  s.emb_dim = 4;
  s.in_width = in_width;
  s.words = 4;
  s.unk = unk;
  // The tests compare feature rows with the tables the loaded object holds, m.emb and m.emb_q, so
  // no weight needs to be written out here.
  std::vector<uint8_t> bytes = Written(RandomModel(s, 21)).Bytes();
  auto m = std::make_unique<BibLstmMemRes>();
  // EXPECT is used because ASSERT returns without a value, which does not compile in a function
  // that returns one. A failed load is reported here and the caller still gets the object.
  EXPECT_EQ(m->Restore_mem(bytes.data(), bytes.size(), "BILSTM_PUNC", 0), 0);
  return m;
}

// Row k of the buffer against embedding row `id` and element 4.
void ExpectRow(const BibLstmMemRes& m, const int16_t* rows, int k, int id, int16_t extra) {
  // Rows lie back to back with a stride of fea_row_dim, not of the embedding width: at width 8,
  // row 2 starts at element 16. The check of element 4 needs rows of at least 5 elements.
  const int16_t* row = rows + k * int(m.header.fea_row_dim);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(row[j], m.emb_q[id * 4 + j]) << "row " << k << " col " << j;
  EXPECT_EQ(row[4], extra) << "row " << k;
  for (uint32_t j = 5; j < m.header.fea_row_dim; ++j) EXPECT_EQ(row[j], 0) << "row " << k;
}

TEST(PuncFeatures, FixedPointRowsTakeTheWordsRowsAndScaledValues) {
  auto m = Model(8);
  const std::vector<std::string> words = {"w 1", "zzz", "w0", "", " w 2 "};
  // Each value is multiplied by 1024 and cut to an integer: 0.5 gives 512, 1.9999 gives 2047.9 and
  // so 2047. 40.0 gives 40960, which does not fit int16 and wraps to 40960 - 65536 = -24576.
  const std::vector<float> values = {0.5f, -0.0009f, 1.9999f, 40.0f, -1.0f};
  std::string out;
  std::string log = Stderr([&] {
    testing::internal::CaptureStdout();
    int16_t* rows = m->MallocWrodFeture_fix(words, values);
    // The capture ends before the first ASSERT, because a failing ASSERT leaves the lambda at once
    // and would otherwise leave stdout captured.
    out = testing::internal::GetCapturedStdout();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(rows) % 64, 0u);
    ExpectRow(*m, rows, 0, 1, 512);     // spaces removed
    ExpectRow(*m, rows, 1, 3, 0);       // unknown: the row of "<unk>"; -0.92 truncates to 0
    ExpectRow(*m, rows, 2, 0, 2047);    // truncated, not rounded
    ExpectRow(*m, rows, 3, 3, -24576);  // 40960 kept as its low 16 bits
    ExpectRow(*m, rows, 4, 2, -1024);
    BibLstmMemRes::FreeWrodFeture(rows);
  });
  EXPECT_EQ(log, "");
  EXPECT_EQ(out, "");
  // No words still gives a buffer, so the caller has to free it like any other; freeing null is
  // accepted too.
  int16_t* none = m->MallocWrodFeture_fix({}, {});
  EXPECT_NE(none, nullptr);
  BibLstmMemRes::FreeWrodFeture(none);
  BibLstmMemRes::FreeWrodFeture(nullptr);
}

TEST(PuncFeatures, ValueCountMismatchLogsAndStillBuilds) {
  auto m = Model(8);
  std::string out;
  std::string log = Stderr([&] {
    testing::internal::CaptureStdout();
    // Three words with one value: the first takes 1.0 * 1024 and the words without a value get 0
    // in element 4.
    int16_t* rows = m->MallocWrodFeture_fix({"w0", "w1", "w2"}, {1.0f});
    out = testing::internal::GetCapturedStdout();
    ExpectRow(*m, rows, 0, 0, 1024);
    ExpectRow(*m, rows, 1, 1, 0);
    ExpectRow(*m, rows, 2, 2, 0);
    BibLstmMemRes::FreeWrodFeture(rows);
  });
  EXPECT_EQ(Count(log, "[ERROR]"), 1u);
  EXPECT_NE(log.find("BibLstmMemRes::MallocWrodFeture_fix | fWordPD size error."),
            std::string::npos);
  // The message goes out twice, as an [ERROR] line on stderr and as this bare line on stdout, so
  // both streams are checked.
  EXPECT_EQ(out, "BibLstmMemRes::MallocWrodFeture_fix | fWordPD size error.\n");
}

TEST(PuncFeatures, UnknownWordsWithoutUnkTakeRowZeroAndFullRowsTakeNoValue) {
  // Without "<unk>" the fourth word is w3, which is found at row 3, while "nothing" has no row of
  // its own to fall back on and shares row 0 with w0.
  auto m = Model(8, false);
  int16_t* rows = m->MallocWrodFeture_fix({"w3", "nothing"}, {});
  ExpectRow(*m, rows, 0, 3, 0);
  ExpectRow(*m, rows, 1, 0, 0);
  BibLstmMemRes::FreeWrodFeture(rows);
  // Rows as wide as the embedding have no room for a value.
  auto narrow = Model(4);
  ASSERT_EQ(narrow->header.fea_row_dim, 4u);
  rows = narrow->MallocWrodFeture_fix({"w1", "w2"}, {3.0f, 4.0f});
  // Element 4 of the table starts the row of w1, and 8 elements cover w1 and w2. The built rows
  // equal that stretch exactly, so 3.0 and 4.0 were dropped and did not spill into the next row.
  EXPECT_EQ(std::memcmp(rows, narrow->emb_q + 4, 8 * sizeof(int16_t)), 0);
  BibLstmMemRes::FreeWrodFeture(rows);
}

TEST(PuncFeatures, FloatRows) {
  auto m = Model(8);
  const float* emb = m->emb.data;
  float* rows = m->MallocWrodFeture({"w2", "w 1"}, {0.75f, -2.0f});
  ASSERT_NE(rows, nullptr);
  // 16 bytes are the four floats of one embedding row, and emb + 8 is row 2. The value follows at
  // element 4 unscaled, unlike in the fixed-point rows.
  EXPECT_EQ(std::memcmp(rows, emb + 8, 16), 0);
  EXPECT_EQ(rows[4], 0.75f);
  EXPECT_EQ(std::memcmp(rows + 8, emb + 12, 16), 0);  // spaces kept: "<unk>"'s row
  EXPECT_EQ(rows[12], -2.0f);
  BibLstmMemRes::FreeWrodFeture(rows);
  // This overload takes row ids. -1 and 99 lie outside the four rows and give zero rows, not the
  // row of "<unk>"; they fill elements 8 to 23, so id 0 starts at 24.
  rows = m->MallocWrodFeture(std::vector<int>{2, -1, 99, 0});
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(std::memcmp(rows, emb + 8, 16), 0);
  for (int j = 8; j < 24; ++j) EXPECT_EQ(rows[j], 0.0f) << j;
  EXPECT_EQ(std::memcmp(rows + 24, emb, 16), 0);
  BibLstmMemRes::FreeWrodFeture(rows);
}

TEST(PuncFeatures, ExtraPerWordFeaturesFromElement100) {
  auto m = Model(108);
  for (int id = 0; id < 9; ++id) {
    // Element j of table row id holds id * 10 + j, so an expected number tells its source: 16 is
    // element 6 of row 1. The table has nine rows for four words, which sets its last row apart
    // from the row of any word.
    std::vector<int16_t> q;
    std::vector<float> f;
    for (int j = 0; j < 8; ++j) {
      q.push_back(int16_t(id * 10 + j));
      f.push_back(float(id * 10 + j) + 0.5f);
    }
    m->word_fea_q.push_back(q);
    m->word_fea_f.push_back(f);
  }
  int16_t* rows = m->MallocWrodFeture_fix({"w 1", "w0"}, {9.0f});  // defers to the 8-dim rows
  ASSERT_NE(rows, nullptr);
  const int16_t* r0 = rows;
  const int16_t* r1 = rows + 108;
  EXPECT_EQ(std::memcmp(r0, m->emb_q + 4, 8), 0);
  EXPECT_EQ(r0[4], 0);  // no values in these rows
  // Elements 100 to 103 take the even elements of the word's own row, and 104 to 107 the odd
  // elements of the next word's row. The last word has no successor and takes the odd elements of
  // the table's last row, 8.
  const int16_t own0[4] = {10, 12, 14, 16}, next0[4] = {1, 3, 5, 7};
  const int16_t own1[4] = {0, 2, 4, 6}, last[4] = {81, 83, 85, 87};
  EXPECT_EQ(std::memcmp(r0 + 100, own0, 8), 0);
  EXPECT_EQ(std::memcmp(r0 + 104, next0, 8), 0);
  EXPECT_EQ(std::memcmp(r1, m->emb_q, 8), 0);
  EXPECT_EQ(std::memcmp(r1 + 100, own1, 8), 0);
  EXPECT_EQ(std::memcmp(r1 + 104, last, 8), 0);
  BibLstmMemRes::FreeWrodFeture(rows);
  float* frows = m->MallocWrodFeture({"w1", "w0"}, {});
  ASSERT_NE(frows, nullptr);
  EXPECT_EQ(frows[100], 10.5f);
  EXPECT_EQ(frows[104], 1.5f);
  // Element 107 of the second row is the last odd element of table row 8: 87 + 0.5.
  EXPECT_EQ(frows[108 + 107], 87.5f);
  BibLstmMemRes::FreeWrodFeture(frows);
}

TEST(PuncFeatures, ParagraphRowsWidenLayerThreeRows) {
  auto m = Model(4, true, 3);
  ASSERT_EQ(m->header.layer_dim[3], 32u);
  std::vector<float> features(64);
  for (size_t i = 0; i < features.size(); ++i) features[i] = float(i);
  int width = 0;
  float* rows = m->MallocPDFeture(features.data(), {7.0f}, 2, width);
  ASSERT_NE(rows, nullptr);
  // 32 features plus 4 more elements; the value sits in the first of these, at 32. The second word
  // has no value and gets 0 there.
  EXPECT_EQ(width, 36);
  EXPECT_EQ(std::memcmp(rows, features.data(), 32 * 4), 0);
  EXPECT_EQ(rows[32], 7.0f);
  EXPECT_EQ(std::memcmp(rows + 36, features.data() + 32, 32 * 4), 0);
  EXPECT_EQ(rows[36 + 32], 0.0f);
  BibLstmMemRes::FreeWrodFeture(rows);
  auto shallow = Model(4, true, 2);
  // Two layers give no third layer to widen, so the result is null and width drops from 36 to 0
  // instead of keeping its old number.
  EXPECT_EQ(shallow->MallocPDFeture(features.data(), {}, 2, width), nullptr);
  EXPECT_EQ(width, 0);
}

}  // namespace

namespace {

// An embedding of zero width has words but no values: every builder gives
// zero rows (found by fuzzing: the float rows copied from a null array).
TEST(PuncFeatures, ZeroWidthEmbedding) {
  using namespace punctest;
  RandomShape s;
  s.emb_dim = 0;
  s.in_width = 4;
  std::vector<uint8_t> bytes = Written(RandomModel(s, 2)).Bytes();
  BibLstmMemRes m;
  ASSERT_EQ(m.Restore_mem(bytes.data(), bytes.size(), "BILSTM_PUNC", 0), 0);
  ASSERT_EQ(m.emb.rows, 8u);
  ASSERT_EQ(m.emb.data, nullptr);
  int16_t* q = m.MallocWrodFeture_fix({"w0", "w1"}, {1.0f, 0.5f});
  ASSERT_NE(q, nullptr);
  // The value follows the embedding, so at width 0 it moves to element 0 of each row: 1.0 gives
  // 1024 at index 0 and 0.5 gives 512 at index 4.
  const int16_t expect_q[8] = {1024, 0, 0, 0, 512, 0, 0, 0};
  EXPECT_EQ(std::memcmp(q, expect_q, sizeof expect_q), 0);
  BibLstmMemRes::FreeWrodFeture(q);
  float* f = m.MallocWrodFeture({"w0", "w1"}, {});
  ASSERT_NE(f, nullptr);
  for (int j = 0; j < 8; ++j) EXPECT_EQ(f[j], 0.0f);
  BibLstmMemRes::FreeWrodFeture(f);
  // Building by id takes another path to the same null table, so it is run as well.
  f = m.MallocWrodFeture(std::vector<int>{1});
  ASSERT_NE(f, nullptr);
  BibLstmMemRes::FreeWrodFeture(f);
}

}  // namespace
