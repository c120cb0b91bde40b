// Loading, checking and quantising punctuation models made by the writer.
#include "biblstm_mem_res.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "postproc/b_lstm_resource_mgr.h"
#include "punc_test_util.h"

namespace {

using namespace punctest;

// --- Conversions ------------------------------------------------------------

TEST(PuncConversions, FixedPointRounding) {
  // Halves round away from zero, so 0.5 gives 1 and -0.5 gives -1. 0.49999997 must give 0, which
  // adding 0.5 in float and cutting would miss, as that sum rounds to 1. NaN gives 0, and results
  // outside the type are clamped.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    float x;
    int q;
    int expect8, expect16;
  } rows[] = {
      {0.3f, 0, 0, 0},           {-1.5f, 0, -2, -2},
      {1000.0f, 0, 127, 1000},   {-1000.0f, 0, -128, -1000},
      {0.5f, 0, 1, 1},           {-0.5f, 0, -1, -1},
      {0.0f, 0, 0, 0},           {0.49999997f, 0, 0, 0},
      {40000.0f, 0, 127, 32767}, {-1e9f, 0, -128, -32768},
      {0.75f, 33, 2, 2},         {0.75f, -31, 2, 2},
      {1.0f, 31, 127, 32767},    {nan, 3, 0, 0},
      {0.3f, 4, 5, 5},           {-0.03125f, 4, -1, -1},
      {3.99f, 5, 127, 128},
  };
  for (const Row& r : rows) {
    int8_t q8;
    int16_t q16;
    // The type of the output pointer picks the 8-bit or 16-bit overload. Q counts modulo 32: 33
    // and -31 both act as 1, so 0.75 becomes 1.5 and then 2.
    CalcFix(&r.x, 1, static_cast<signed char>(r.q), &q8);
    CalcFix(&r.x, 1, static_cast<signed char>(r.q), &q16);
    EXPECT_EQ(q8, r.expect8) << r.x << " Q" << r.q;
    EXPECT_EQ(q16, r.expect16) << r.x << " Q" << r.q;
  }
  // Bias values clamp to 32 bits. At Q31, 1.0 is 2^31, one more than INT32_MAX, and is clamped,
  // while -1.0 is exactly INT32_MIN. 1e6 at Q10 fits without clamping.
  struct BiasRow {
    float x;
    int q;
    int32_t expect;
  } bias[] = {{0.75f, 1, 2},         {-0.75f, 1, -2},       {3e9f, 0, INT32_MAX},
              {-3e9f, 0, INT32_MIN}, {1.0f, 31, INT32_MAX}, {-1.0f, 31, INT32_MIN},
              {nan, 0, 0},           {1e6f, 10, 1024000000}};
  for (const BiasRow& r : bias) {
    int32_t v;
    CalcFixBias(&r.x, 1, static_cast<signed char>(r.q), &v);
    EXPECT_EQ(v, r.expect) << r.x << " Q" << r.q;
  }
}

TEST(PuncConversions, RowSumsSplitTheColumnsInHalves) {
  // The first half has cols / 2 columns, rounded down. A single column gives an empty first half,
  // and the whole sum falls to the second.
  const int8_t one[1] = {5};
  WeiSumifo s1[1] = {};
  CalcBiSum(one, 1, 1, s1);
  EXPECT_EQ(s1[0].first, 0);
  EXPECT_EQ(s1[0].second, 5);
  EXPECT_EQ(s1[0].total, 5);
  // Five columns split into 2 and 3. Row 0 sums to 1 + 2 = 3 and 3 + 4 + 5 = 12, row 1 to -128 +
  // 127 = -1 and -1 + 0 + 100 = 99.
  const int8_t five[10] = {1, 2, 3, 4, 5, -128, 127, -1, 0, 100};
  WeiSumifo s5[2] = {{10, 20, 30}, {}};
  CalcBiSum(five, 5, 2, s5);
  EXPECT_EQ(s5[0].first, 10 + 3);  // sums add to what the records hold
  EXPECT_EQ(s5[0].second, 20 + 12);
  EXPECT_EQ(s5[0].total, 45);
  EXPECT_EQ(s5[1].first, -1);
  EXPECT_EQ(s5[1].second, 99);
  EXPECT_EQ(s5[1].total, 98);
  // With no rows the record must stay as it is, since zeroing it would write past an empty array.
  WeiSumifo untouched = {7, 8, 9};
  CalcBiSum(five, 5, 0, &untouched);
  EXPECT_EQ(untouched.total, 9);
}

TEST(PuncConversions, AlignedBuffers) {
  for (unsigned long count : {0ul, 1ul, 100ul}) {
    int16_t* p = nullptr;
    my_aligned_malloc(&p, count, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    // The byte just before the buffer holds a distance of 1 to 64, so at least one byte lies in
    // front even when the block itself was aligned. Code that writes below p would damage it.
    const uint8_t distance = reinterpret_cast<uint8_t*>(p)[-1];
    EXPECT_GE(distance, 1);
    EXPECT_LE(distance, 64);
    for (unsigned long i = 0; i < count; ++i) EXPECT_EQ(p[i], 0);
    my_aligned_free(p);
  }
  // Refused alignments must set the pointer to null, so it starts as a non-null dummy. 48 is not a
  // power of two, and at 256 a distance could be too large for the single byte in front.
  for (int bad : {0, 4, 48, -64, 256}) {
    float* p = reinterpret_cast<float*>(1);
    my_aligned_malloc(&p, 10, bad);
    EXPECT_EQ(p, nullptr) << bad;
  }
  float* huge = nullptr;
  // The byte size of ~0ul floats does not fit in 64 bits, so the request has to fail instead of
  // yielding a small wrapped buffer.
  my_aligned_malloc(&huge, ~0ul, 64);
  EXPECT_EQ(huge, nullptr);
  my_aligned_free(nullptr);
}

// --- A loaded model against an independent quantisation ----------------------

// x * 2^(q mod 32), rounded half away from zero, clamped.
int64_t RefFix(float x, int q, int64_t lo, int64_t hi) {
  // NaN is handled first because both comparisons of the clamp are false for it, and converting it
  // to an integer is undefined.
  if (std::isnan(x)) return 0;
  // Scaling by a power of two keeps all bits of the float, so the one rounding is std::round. The
  // clamp comes after it, so 127.68 first becomes 128 and is then cut to 127 for int8.
  long double y = std::round(static_cast<long double>(x) * std::ldexp(1.0L, q & 31));
  return y < lo ? lo : y > hi ? hi : static_cast<int64_t>(y);
}

// `got` holds `src` in blocks of `block` values, block b quantised with qs[b].
template <class T>
void ExpectQuantised(const T* got, const std::vector<float>& src, size_t block,
                     const std::vector<int>& qs, const std::string& what) {
  ASSERT_NE(got, nullptr) << what;
  const int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
  int mismatches = 0;
  for (size_t i = 0; i < src.size(); ++i) {
    // Block 0 means that one Q serves the whole table. Otherwise qs needs an entry for each block:
    // with four gates of 64 values, element 130 uses qs[2].
    const int q = qs[block == 0 ? 0 : i / block];
    // The count goes up on each mismatch, but just the first three are printed, so a wholly wrong
    // table does not flood the output.
    if (int64_t(got[i]) != RefFix(src[i], q, lo, hi) && ++mismatches < 4) {
      ADD_FAILURE() << what << "[" << i << "] " << src[i] << " Q" << q << ": " << int64_t(got[i]);
    }
  }
  EXPECT_EQ(mismatches, 0) << what;
}

// Every record equals the plain sums of its quantised row.
void ExpectRowSums(const int8_t* w, const WeiSumifo* s, int rows, int cols,
                   const std::string& what) {
  ASSERT_NE(s, nullptr) << what;
  for (int r = 0; r < rows; ++r) {
    int32_t a = 0, b = 0;
    // Splits at cols / 2 as CalcBiSum does, but adds plainly, so it can serve as the reference.
    for (int j = 0; j < cols; ++j) (j < cols / 2 ? a : b) += w[r * cols + j];
    EXPECT_EQ(s[r].first, a) << what << " row " << r;
    EXPECT_EQ(s[r].second, b) << what << " row " << r;
    EXPECT_EQ(s[r].total, a + b) << what << " row " << r;
  }
}

bool Aligned(const void* p) { return p != nullptr && reinterpret_cast<uintptr_t>(p) % 64 == 0; }

RandomShape TwoLayers() {
  RandomShape s;
  // With 16 cells in each of two directions a layer puts out 32 values, which is the input width
  // of layer 2 and of the output weights.
  s.layers = 2;
  s.cells = 16;
  s.emb_dim = 4;
  s.words = 6;
  s.out_dim = 5;
  return s;
}

// Distinct Q values per table, block, layer and direction, some large enough
// to saturate.
void SpreadQ(BibLstmResHeader* h) {
  for (int d = 0; d < 2; ++d) {
    BibLstmQSet& q = h->q[d][0];
    for (int L = 1; L <= 2; ++L) {
      uint8_t* tables[] = {q.Q_w_cx, q.Q_w_ix, q.Q_w_fx, q.Q_w_ox, q.Q_w_cr,
                           q.Q_w_ir, q.Q_w_fr, q.Q_w_or, q.Q_b_c,  q.Q_b_i,
                           q.Q_b_f,  q.Q_b_o,  q.Q_w_ic, q.Q_w_fc, q.Q_w_oc};
      // The four gate tables of a weight get four different values: W_x of forward layer 1 has 5,
      // 8, 11 and 2. Layers and directions shift the pattern by 5 and 7, so reading a neighbour's
      // table shows up as wrong numbers.
      for (int t = 0; t < 15; ++t) tables[t][L] = uint8_t((t * 3 + L * 5 + d * 7) % 12);
    }
    // The embedding is quantised with the forward value, 9. The backward set holds 10, so taking
    // the wrong set would fail.
    q.Q_out[0] = uint8_t(9 + d);
  }
  // The output layer's Q values sit at index layer_num + 1, which is 3 here. Weights and bias get
  // different ones so that they cannot be swapped unnoticed.
  h->q[0][0].Q_w_cls[3] = 6;
  h->q[0][0].Q_b_cls[3] = 13;
}

TEST(PuncModelLoad, OffsetAndReversedSectionsLoadExactly) {
  const PuncModel pm = RandomModel(TwoLayers(), 11);
  Options opt;
  // An odd offset leaves the floats misaligned in the file, so the alignment checks below hold
  // only if the payload is moved to a buffer of its own.
  opt.offset = 37;
  opt.reverse = true;
  opt.payload_begin = 123456;
  PuncModelWriter w = Written(pm, opt);
  SpreadQ(&w.header());
  // Copied after SpreadQ and before the two divisors change, so that the whole header can be
  // compared with one memcmp once the copy's divisors are set to 1.
  BibLstmResHeader expect = w.header();
  w.header().frame_div = 7;  // the loader sets both to 1
  w.header().cell_div = 3;
  EXPECT_EQ(w.placements().back().name, "emb");  // reversed: the embedding comes last
  TempFile file(w.Bytes());
  BibLstmMemRes m;
  std::string log =
      Stderr([&] { ASSERT_EQ(m.Restore_bin(file.path().c_str(), "BILSTM_PUNC", 37), 0); });
  EXPECT_EQ(log, "");
  expect.frame_div = expect.cell_div = 1;
  EXPECT_EQ(std::memcmp(&m.header, &expect, sizeof expect), 0);
  EXPECT_EQ(m.header.frame_div, 1u);
  EXPECT_EQ(m.header.cell_div, 1u);
  EXPECT_TRUE(Aligned(m.payload));
  EXPECT_EQ(m.payload_size, w.payload().size());

  const BibLstmResHeader& h = m.header;
  for (int L = 1; L <= 2; ++L) {
    for (int d = 0; d < 2; ++d) {
      const punc_writer::LstmDir& x = d == 0 ? pm.fwd[L - 1] : pm.bwd[L - 1];
      const BibLstmQSet& q = h.q[d][0];
      const std::string at = " L" + std::to_string(L) + (d == 0 ? " fwd" : " bwd");
      // Layer 1 reads the 4-wide embedding and layer 2 both directions of layer 1, 2 * 16 = 32.
      // The recurrent weights read the 16 cells of their own direction.
      const size_t n = 16, in = L == 1 ? 4 : 32, r = 16;
      const std::vector<int> qx = {q.Q_w_cx[L], q.Q_w_ix[L], q.Q_w_fx[L], q.Q_w_ox[L]};
      const std::vector<int> qr = {q.Q_w_cr[L], q.Q_w_ir[L], q.Q_w_fr[L], q.Q_w_or[L]};
      const std::vector<int> qb = {q.Q_b_c[L], q.Q_b_i[L], q.Q_b_f[L], q.Q_b_o[L]};
      // The twelve section kinds alternate between forward and backward, so starting at d and
      // stepping by 2 visits the six of one direction.
      for (int k = d; k < 12; k += 2) EXPECT_TRUE(Aligned(m.sec_q[k][L])) << k << at;
      // W_x of layer 1 is kept in 16 bits and has no row sums; in layer 2 it is 8 bits wide with
      // sums. Reading it with the wrong element type would misread the whole table.
      if (L == 1) {
        ExpectQuantised(m.q_section<int16_t>(kSecWx + d, L), x.wx.v, n * in, qx, "W_x" + at);
        EXPECT_EQ(m.sec_sum[2 * d][L], nullptr);
      } else {
        const int8_t* wx = m.q_section<int8_t>(kSecWx + d, L);
        ExpectQuantised(wx, x.wx.v, n * in, qx, "W_x" + at);
        ExpectRowSums(wx, m.sec_sum[2 * d][L], 4 * n, in, "W_x sums" + at);
        EXPECT_TRUE(Aligned(m.sec_sum[2 * d][L]));
      }
      const int8_t* wr = m.q_section<int8_t>(kSecWr + d, L);
      // The weights of the four gates follow each other in the order cell, input, forget, output,
      // each a block of n rows with its own Q. The bias has the same order in blocks of n values.
      ExpectQuantised(wr, x.wr.v, n * r, qr, "W_r" + at);
      ExpectRowSums(wr, m.sec_sum[2 * d + 1][L], 4 * n, r, "W_r sums" + at);
      EXPECT_TRUE(Aligned(m.sec_sum[2 * d + 1][L]));
      ExpectQuantised(m.q_section<int32_t>(kSecBias + d, L), x.bias.v, n, qb, "bias" + at);
      ExpectQuantised(m.q_section<int16_t>(kSecPeepI + d, L), x.peep_i.v, 0, {q.Q_w_ic[L]},
                      "pi" + at);
      ExpectQuantised(m.q_section<int16_t>(kSecPeepF + d, L), x.peep_f.v, 0, {q.Q_w_fc[L]},
                      "pf" + at);
      ExpectQuantised(m.q_section<int16_t>(kSecPeepO + d, L), x.peep_o.v, 0, {q.Q_w_oc[L]},
                      "po" + at);
    }
  }
  ExpectQuantised(m.out_w_q, pm.out_w.v, 0, {6}, "out_w");
  ExpectQuantised(m.out_b_q, pm.out_b.v, 0, {13}, "out_b");
  ExpectRowSums(m.out_w_q, m.out_w_sum, 5, 32, "out_w sums");
  ExpectQuantised(m.emb_q, pm.emb.v, 0, {9}, "emb");
  for (const void* p : {(const void*)m.out_w_q, (const void*)m.out_b_q, (const void*)m.out_w_sum,
                        (const void*)m.emb_q}) {
    EXPECT_TRUE(Aligned(p));
  }
  ASSERT_EQ(m.emb.rows, 6u);
  ASSERT_EQ(m.emb.cols, 4u);
  EXPECT_EQ(std::memcmp(m.emb.data, pm.emb.v.data(), pm.emb.v.size() * 4), 0);
  EXPECT_EQ(m.get_fea_dict_dim(), 4);
  EXPECT_EQ(m.word_dict.id2word, pm.words);
  // A word's id is its position in the list and also its embedding row, so the dictionary must
  // keep the order of the records.
  for (size_t i = 0; i < pm.words.size(); ++i)
    EXPECT_EQ(m.word_dict.GetWordID(pm.words[i]), int(i));
  EXPECT_EQ(m.tag_dict.id2word, pm.tags);
  EXPECT_EQ(m.get_tag_string(2), ".");
  EXPECT_EQ(m.get_tag_string(5), "<unk>");
  // The largest index checks the upper bound: an index narrowed to a signed type would become -1
  // and could pass a plain comparison.
  EXPECT_EQ(m.get_tag_string(~0ul), "<unk>");
  // The float sections point at the payload's copy of the weights.
  EXPECT_EQ(std::memcmp(m.sec_f[kSecWr + 1][2], pm.bwd[1].wr.v.data(), 4 * 16 * 16 * 4), 0);

  // The same bytes from memory give the same buffers.
  std::vector<uint8_t> bytes = w.Bytes();
  BibLstmMemRes from_mem;
  ASSERT_EQ(from_mem.Restore_mem(bytes.data(), bytes.size(), "BILSTM_PUNC", 37), 0);
  EXPECT_EQ(std::memcmp(from_mem.out_w_q, m.out_w_q, 5 * 32), 0);
  EXPECT_EQ(std::memcmp(from_mem.emb_q, m.emb_q, 6 * 4 * 2), 0);
}

TEST(PuncModelLoad, MissingFileFailsWithoutALogLine) {
  BibLstmMemRes m;
  std::string log = Stderr([&] {
    // A file that cannot be opened gives -1 in silence, whereas the damaged models below log one
    // line. A null path is treated the same way.
    EXPECT_EQ(m.Restore_bin("/nonexistent/punc.bin", "BILSTM_PUNC", 0), -1);
    EXPECT_EQ(m.Restore_bin(nullptr, "BILSTM_PUNC", 0), -1);
  });
  EXPECT_EQ(log, "");
  EXPECT_TRUE(Empty(m));
}

// --- Damaged models -----------------------------------------------------------
// Each is refused by the loader and by the model manager alike.

struct Damage {
  PuncModel model = RandomModel(TwoLayers(), 5);
  Options opt;
  std::string kind = "BILSTM_PUNC";
  int64_t offset = 0;
  // Runs on the writer's header before the bytes are made, so it can break offsets that the writer
  // has already laid out. The hook below gets the finished bytes and can cut them short.
  std::function<void(BibLstmResHeader&, const PuncModelWriter&)> header;
  std::function<void(std::vector<uint8_t>&)> bytes;
};

struct DamageCase {
  const char* name;
  std::function<void(Damage&)> make;
  // Matching the field proves that the intended check refused the model; a refusal for another
  // reason fails the test.
  const char* field;  // the ERROR line names it
};

RandomShape Shaped(std::function<void(RandomShape&)> f) {
  RandomShape s = TwoLayers();
  f(s);
  return s;
}

TEST(PuncModelLoad, EveryDamagedFieldIsRefusedWithOneLine) {
  using H = BibLstmResHeader;
  using W = const PuncModelWriter&;
  const std::vector<DamageCase> cases = {
      {"negative offset", [](Damage& s) { s.offset = -1; }, "offset"},
      {"offset past the end", [](Damage& s) { s.offset = 1 << 30; }, "offset"},
      {"short header", [](Damage& s) { s.bytes = [](std::vector<uint8_t>& b) { b.resize(5999); }; },
       "header"},
      {"payload_end below begin",
       [](Damage& s) { s.header = [](H& h, W) { h.payload_end = h.payload_begin - 1; }; },
       "payload_end"},
      {"payload one byte short",
       [](Damage& s) { s.bytes = [](std::vector<uint8_t>& b) { b.pop_back(); }; }, "payload_end"},
      {"payload_end far out",
       [](Damage& s) { s.header = [](H& h, W) { h.payload_end = 0xFFFFFFFFu; }; }, "payload_end"},
      {"31 layers", [](Damage& s) { s.header = [](H& h, W) { h.layer_num = 31; }; }, "layer_num"},
      {"a layer without cells", [](Damage& s) { s.header = [](H& h, W) { h.layer_num = 3; }; },
       "layer_dim[3]"},
      {"rec_layer above layer_num",
       [](Damage& s) { s.header = [](H& h, W) { h.rec_layer[1] = 3; }; }, "rec_layer[1]"},
      {"W_r past the payload",
       [](Damage& s) { s.header = [](H& h, W) { h.sec_off[2][1] = h.payload_end; }; },
       "sec_off[2][1]"},
      {"W_x before the payload",
       [](Damage& s) { s.header = [](H& h, W) { h.sec_off[1][2] = h.payload_begin - 4; }; },
       "sec_off[1][2]"},
      {"bias off the float grid",
       [](Damage& s) { s.header = [](H& h, W) { h.sec_off[4][1] += 2; }; }, "sec_off[4][1]"},
      {"peephole past the payload",
       [](Damage& s) { s.header = [](H& h, W) { h.sec_off[11][2] = h.payload_end - 8; }; },
       "sec_off[11][2]"},
      {"sizes overflowing 64 bits",
       [](Damage& s) {
         s.header = [](H& h, W) {
           // Layer 1's W_x would need 4 * 0x7FFFFFFF * 0xFFFFFFFC floats, about 2^67 bytes. The
           // input width is still a multiple of 4, so the size check has to catch it without
           // trusting a 64-bit product.
           h.layer_dim[0] = 0xFFFFFFFCu;
           h.layer_dim[1] = 0xFFFFFFFEu;
         };
       },
       "sec_off[0][1]"},
      {"output weights past the payload",
       [](Damage& s) { s.header = [](H& h, W) { h.out_w_off = h.payload_end - 4; }; }, "out_w_off"},
      {"output bias past the payload",
       [](Damage& s) { s.header = [](H& h, W) { h.out_b_off = h.payload_end - 4; }; }, "out_b_off"},
      {"embedding past the payload",
       [](Damage& s) { s.header = [](H& h, W) { h.emb_off = h.payload_end; }; }, "emb_off"},
      {"embedding of more words than it holds",
       [](Damage& s) {
         s.opt.reverse = true;  // the embedding last
         // With the embedding at the end of the payload, moving it by 4 bytes pushes just its last
         // float out. The start is still inside, so checking the start alone would not be enough.
         s.header = [](H& h, W) { h.emb_off += 4; };
       },
       "emb_off"},
      {"word records past the payload",
       [](Damage& s) { s.header = [](H& h, W) { h.word_dict_off = h.payload_end - 1; }; },
       "word_dict_off"},
      {"tag records past the payload",
       [](Damage& s) { s.header = [](H& h, W) { h.tag_dict_off = h.payload_end - 3; }; },
       "tag_dict_off"},
      {"dictionaries without a record size",
       [](Damage& s) { s.header = [](H& h, W) { h.dict_rec_size = 0; }; }, "dict_rec_size"},
      {"repeated word", [](Damage& s) { s.model.words[3] = s.model.words[1]; }, "word_dict_off"},
      {"empty word", [](Damage& s) { s.model.words[2] = "  "; }, "word_dict_off"},
      {"empty record", [](Damage& s) { s.model.words[2] = ""; }, "word_dict_off"},
      {"two fields", [](Damage& s) { s.model.words[0] = "a,b"; }, "word_dict_off"},
      {"input width not a multiple of 4",
       [](Damage& s) { s.model = RandomModel(Shaped([](RandomShape& r) { r.emb_dim = 6; }), 1); },
       "layer_dim[0]"},
      {"int8 rows not a multiple of 16",
       [](Damage& s) { s.model = RandomModel(Shaped([](RandomShape& r) { r.cells = 8; }), 1); },
       "layer_dim[1]"},
      {"fea_row_dim not the input width", [](Damage& s) { s.opt.fea_row_dim = 8; }, "fea_row_dim"},
      {"fea_row_dim below emb_dim",
       [](Damage& s) {
         // The rows are 4 wide, equal to the input width, so the check of the previous case
         // passes; the 8-wide embedding is what does not fit.
         s.model = RandomModel(Shaped([](RandomShape& r) { r.emb_dim = 8, r.in_width = 4; }), 1);
       },
       "fea_row_dim"},
      {"no output classes",
       [](Damage& s) { s.model = RandomModel(Shaped([](RandomShape& r) { r.out_dim = 0; }), 1); },
       "out_dim"},
      {"paragraph kind with three layers",
       [](Damage& s) {
         s.model = RandomModel(Shaped([](RandomShape& r) { r.layers = 3; }), 1);
         s.kind = BibLstmMemRes::kKindPara;
       },
       "layer_num"},
      {"tatata kind with four layers",
       [](Damage& s) {
         s.model = RandomModel(Shaped([](RandomShape& r) { r.layers = 4; }), 1);
         s.kind = BibLstmMemRes::kKindTatata;
       },
       "layer_num"},
  };
  BLstmResourceMgr& mgr = *BLstmResourceMgr::GetInstance();
  // The manager is one shared object. It is emptied first so that a resource added by another test
  // cannot answer the lookups below.
  mgr.ResourceDel();
  for (const DamageCase& c : cases) {
    Damage s;
    c.make(s);
    PuncModelWriter w = Written(s.model, s.opt);
    // Order matters: model and options are used by Written, header changes must come before Bytes,
    // and changes to the bytes come last or they would be overwritten.
    if (s.header) s.header(w.header(), w);
    std::vector<uint8_t> bytes = w.Bytes();
    if (s.bytes) s.bytes(bytes);
    BibLstmMemRes m;
    int rc = 0;
    std::string log =
        Stderr([&] { rc = m.Restore_mem(bytes.data(), bytes.size(), s.kind, s.offset); });
    EXPECT_EQ(rc, -1) << c.name;
    EXPECT_EQ(Count(log, "[ERROR]"), 1u) << c.name << ": " << log;
    EXPECT_NE(log.find(std::string("| ") + c.field), std::string::npos) << c.name << ": " << log;
    EXPECT_TRUE(Empty(m)) << c.name;
    // The manager refuses the same file the same way and records nothing.
    TempFile file(bytes);
    std::string mgr_log =
        Stderr([&] { rc = mgr.ResourceAdd(file.path().c_str(), s.kind, Lang(2), int(s.offset)); });
    EXPECT_EQ(rc, -1) << c.name;
    auto text = [](const std::string& l) {
      // Compares from the class name on, as what stands before it may differ between two log
      // lines. When the name is absent, find gives npos and min turns it into the length, so
      // substr returns an empty string instead of throwing.
      return l.substr(std::min(l.size(), l.find("BibLstm")));
    };
    EXPECT_EQ(text(mgr_log), text(log)) << c.name;
    EXPECT_EQ(mgr.GetRes(s.kind.c_str()), nullptr) << c.name;
    EXPECT_EQ(mgr.getResNameOf(Lang(2)), nullptr) << c.name;
  }
}

// --- Kinds and corner models -------------------------------------------------

TEST(PuncModelLoad, NoDictionaryStillQuantises) {
  PuncModel pm = RandomModel(TwoLayers(), 3);
  pm.words.clear();
  pm.tags.clear();
  pm.emb = punc_writer::Mat(0, 4);
  BibLstmMemRes m;
  std::vector<uint8_t> bytes = Written(pm).Bytes();
  ASSERT_EQ(m.Restore_mem(bytes.data(), bytes.size(), "BILSTM_PUNC", 0), 0);
  // A record size of 0 is accepted here because there are no records; with dictionaries present
  // the same value is refused.
  EXPECT_EQ(m.header.dict_rec_size, 0u);
  EXPECT_TRUE(m.word_dict.id2word.empty());
  EXPECT_EQ(m.emb.rows, 0u);
  // Zero rows still give a non-null table, in line with my_aligned_malloc for a count of 0, so
  // null keeps meaning that the kind was not quantised.
  EXPECT_NE(m.emb_q, nullptr);
  EXPECT_NE(m.sec_q[kSecWr][2], nullptr);
  EXPECT_EQ(m.get_tag_string(0), "<unk>");
}

TEST(PuncModelLoad, NoLayersReadsOutputRowsOfTheInputWidth) {
  RandomShape s;
  s.layers = 0;
  // Without layers the output weights read the input directly. Their int8 rows must then be a
  // multiple of 16 wide, which the 4 of the other shapes would not meet.
  s.emb_dim = 16;
  PuncModel pm = RandomModel(s, 9);
  std::vector<uint8_t> bytes = Written(pm).Bytes();
  BibLstmMemRes m;
  ASSERT_EQ(m.Restore_mem(bytes.data(), bytes.size(), "BILSTM_SMOOTH", 0), 0);
  EXPECT_EQ(m.header.layer_dim[0], 16u);
  ExpectQuantised(m.out_w_q, pm.out_w.v, 0, {5}, "out_w");
  ExpectRowSums(m.out_w_q, m.out_w_sum, 5, 16, "out_w sums");
  // The smoothing kind has no tag dictionary.
  EXPECT_TRUE(m.tag_dict.id2word.empty());
  for (unsigned long k : {0ul, 1ul, 4ul}) EXPECT_EQ(m.get_tag_string(k), "<unk>");
}

TEST(PuncModelLoad, KindsBindTheirLayers) {
  RandomShape s = TwoLayers();
  PuncModel pm = RandomModel(s, 2);
  // The first record is the total, and the others are a word, one space and a count. "w1  9" has
  // two spaces and ends up with a frequency of 0.
  pm.tfidf = {"500", "w0 4", "w1  9"};
  pm.para_mat0 = punc_writer::Mat(2, 2);
  pm.para_info = {0, 0, 0, 64};
  PuncModelWriter w = Written(pm);
  std::vector<uint8_t> bytes = w.Bytes();
  // Offsets in the file count from payload_begin, so it is subtracted to get a position inside the
  // loaded payload.
  const uint32_t begin = w.header().payload_begin;

  BibLstmMemRes para;
  ASSERT_EQ(para.Restore_mem(bytes.data(), bytes.size(), BibLstmMemRes::kKindPara, 0), 0);
  EXPECT_EQ(para.header.layer_num, 3u);  // raised by one
  // This kind binds layer 2 and leaves layer 1 null, although the file holds both. Code that walks
  // the layers has to check for null.
  EXPECT_EQ(para.sec_f[kSecWx][1], nullptr);
  EXPECT_EQ(para.sec_f[kSecWx][2],
            reinterpret_cast<float*>(para.payload + w.find("l2.fwd.wx")->offset - begin));
  EXPECT_EQ(para.sec_q[kSecWx][2], nullptr);  // not quantised
  EXPECT_EQ(para.emb_q, nullptr);
  EXPECT_EQ(para.tfidf_dict.tfidf_total, 500);
  EXPECT_EQ(para.tfidf_dict.GetWordTF("w0"), 4);
  EXPECT_EQ(para.tfidf_dict.GetWordTF("w1"), 0);
  EXPECT_EQ(para.para_info[3], 64u);
  EXPECT_EQ(para.para_mat0_f,
            reinterpret_cast<float*>(para.payload + w.find("para_mat0")->offset - begin));
  // The model sets no second matrix, and a missing table is left null.
  EXPECT_EQ(para.para_mat1_f, nullptr);
  EXPECT_EQ(para.tag_dict.id2word, pm.tags);
  // Feature rows need the fixed-point embedding of a computed kind.
  EXPECT_EQ(para.MallocWrodFeture_fix({"w0"}, {}), nullptr);

  BibLstmMemRes tatata;
  ASSERT_EQ(tatata.Restore_mem(bytes.data(), bytes.size(), BibLstmMemRes::kKindTatata, 0), 0);
  EXPECT_NE(tatata.sec_f[kSecWr][1], nullptr);
  // The opposite choice from the paragraph kind: layer 1 is bound and layer 2 is not. The tf-idf
  // records and para_info in the same bytes are ignored.
  EXPECT_EQ(tatata.sec_f[kSecWr][2], nullptr);
  EXPECT_EQ(tatata.para_info[3], 0u);
  EXPECT_TRUE(tatata.tfidf_dict.word2tf.empty());

  BibLstmMemRes other;
  // An unknown kind is not an error. Its layers are bound as floats and its tags are read, but
  // nothing is quantised.
  ASSERT_EQ(other.Restore_mem(bytes.data(), bytes.size(), "SOMETHING_ELSE", 0), 0);
  EXPECT_NE(other.sec_f[kSecPeepO + 1][2], nullptr);
  EXPECT_EQ(other.sec_q[kSecWr][1], nullptr);
  EXPECT_EQ(other.tag_dict.id2word, pm.tags);

  BibLstmMemRes english;
  ASSERT_EQ(english.Restore_mem(bytes.data(), bytes.size(), BibLstmMemRes::kKindPuncEnglish, 0), 0);
  EXPECT_NE(english.sec_q[kSecWr][1], nullptr);
}

// A second load replaces the first; a failed one leaves the object empty.
TEST(PuncModelLoad, ReloadingReleasesTheEarlierModel) {
  std::vector<uint8_t> a = Written(RandomModel(TwoLayers(), 1)).Bytes();
  RandomShape one;
  std::vector<uint8_t> b = Written(RandomModel(one, 2)).Bytes();
  BibLstmMemRes m;
  ASSERT_EQ(m.Restore_mem(a.data(), a.size(), "BILSTM_PUNC", 0), 0);
  ASSERT_EQ(m.Restore_mem(b.data(), b.size(), "BILSTM_PUNC", 0), 0);
  EXPECT_EQ(m.header.layer_num, 1u);
  // The first model had two layers and the second has one, so a pointer left over from the first
  // load would show here.
  EXPECT_EQ(m.sec_q[kSecWr][2], nullptr);
  EXPECT_EQ(m.word_dict.id2word.size(), 8u);
  ASSERT_EQ(m.BinResParsing("BILSTM_PUNC"), 0);  // parsing again keeps one copy
  EXPECT_EQ(m.word_dict.id2word.size(), 8u);
  // 100 bytes cannot hold the header, so the load fails early, yet the model loaded before must be
  // gone as well.
  Stderr([&] { EXPECT_EQ(m.Restore_mem(b.data(), 100, "BILSTM_PUNC", 0), -1); });
  EXPECT_TRUE(Empty(m));
}

// --- The alternative loader ----------------------------------------------------

TEST(PuncModelAlternative, VariantsBuildTheirWeightSets) {
  PuncModel pm = RandomModel(TwoLayers(), 4);
  pm.fea_norm = punc_writer::Mat::Vec({1, 2, 3, 4, 5, 6, 7, 8});
  pm.prior = punc_writer::Mat::Vec({0.5f, 0.25f, 0.125f, 0.0625f, 0.0625f});
  PuncModelWriter w = Written(pm);
  for (int d = 0; d < 2; ++d) {
    // The 16-bit weights take their Q values from the second set, q[d][1]; the 8-bit ones use
    // q[d][0].
    BibLstmQSet& q16 = w.header().q[d][1];
    for (int L = 1; L <= 2; ++L) {
      for (uint8_t* t : {q16.Q_w_cx, q16.Q_w_ix, q16.Q_w_fx, q16.Q_w_ox}) t[L] = 12;
      for (uint8_t* t : {q16.Q_w_cr, q16.Q_w_ir, q16.Q_w_fr, q16.Q_w_or}) t[L] = 11;
    }
  }
  w.header().q[0][1].Q_w_cls[3] = 14;
  w.header().frame_div = 2;
  TempFile file(w.Bytes());
  for (int variant : {0, 1, 2, 3}) {
    BibLstmMemRes m;
    ASSERT_EQ(m.BiLstmResAdd(file.path().c_str(), variant), 0) << variant;
    EXPECT_EQ(m.header.frame_div, 2u);  // kept as the file has it
    ASSERT_NE(m.fea_norm, nullptr);
    EXPECT_EQ(m.fea_norm[0], 1.0f);
    EXPECT_EQ(m.fea_norm_var, m.fea_norm + 4);
    EXPECT_EQ(m.fea_norm_var[3], 8.0f);
    ASSERT_NE(m.out_prior, nullptr);
    EXPECT_EQ(m.out_prior[1], 0.25f);  // out_dim / frame_div = 2 values
    EXPECT_TRUE(m.word_dict.id2word.empty());
    EXPECT_EQ(m.emb_q, nullptr);
    // Variant 0 keeps floats, 1 builds 8-bit weights, 2 builds 16-bit weights and 3 builds both.
    // The payload and the float pointers into it stay for 0 and 3 and are gone for 1 and 2, where
    // sec_f must be null so as not to dangle.
    const bool eight = variant == 1 || variant == 3, sixteen = variant == 2 || variant == 3;
    EXPECT_EQ(m.sec_q[kSecWr][1] != nullptr, eight) << variant;
    EXPECT_EQ(m.out_w_sum != nullptr, eight) << variant;
    EXPECT_EQ(m.sec_q16[kSecWr][1] != nullptr, sixteen) << variant;
    EXPECT_EQ(m.payload != nullptr, variant == 0 || variant == 3) << variant;
    EXPECT_EQ(m.sec_f[kSecWx][1] != nullptr, variant == 0 || variant == 3) << variant;
    if (sixteen) {
      // All four gates share Q 12 here, so block 0 with one entry covers the whole table.
      ExpectQuantised(static_cast<const int16_t*>(m.sec_q16[kSecWx][2]), pm.fwd[1].wx.v, 0, {12},
                      "16-bit W_x");
      ExpectQuantised(static_cast<const int16_t*>(m.sec_q16[kSecWr + 1][1]), pm.bwd[0].wr.v, 0,
                      {11}, "16-bit W_r");
      ExpectQuantised(m.out_w_q16, pm.out_w.v, 0, {14}, "16-bit out_w");
    }
  }
  BibLstmMemRes m;
  // This loader reports failure as 1, not as the -1 of Restore_bin and Restore_mem, so callers
  // should test for nonzero.
  EXPECT_EQ(m.BiLstmResAdd("/nonexistent/punc.bin", 1), 1);
  // The prior has out_dim / frame_div values, so a divisor of 0 must be refused before that
  // division. Restore_mem sets the field to 1 instead.
  w.header().frame_div = 0;
  file.Write(w.Bytes());
  std::string log = Stderr([&] { EXPECT_EQ(m.BiLstmResAdd(file.path().c_str(), 1), 1); });
  EXPECT_EQ(Count(log, "[ERROR]"), 1u);
  EXPECT_NE(log.find("frame_div"), std::string::npos);
  EXPECT_TRUE(Empty(m));
}

}  // namespace
