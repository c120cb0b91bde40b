// The matrix-file restore: the record reader, the histograms and the Q rule,
// both restores on writer-made files, and a cross-check against the binary
// loader given the Q tables the restore chose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

#include "blstm_inst.h"
#include "punc_test_util.h"
#include "punc_writer/punc_matrix_writer.h"

namespace VELM_OXA {

// Binds an instance to a model the manager does not hold.
class CBLstmInstPeer {
 public:
  // Sets the private name and then calls the private Bind, so a test can run a model it restored
  // itself without Initialize and its lookup by name. The name is in place before Bind runs. The
  // caller checks the returned code, 0 on success.
  static int Bind(CBLstmInst& inst, std::shared_ptr<const BibLstmMemRes> model) {
    inst.name_ = "BILSTM_PUNC";
    return inst.Bind(std::move(model));
  }
};

}  // namespace VELM_OXA

namespace {

using namespace punctest;
using punc_writer::AppendMatrixRecord;
using punc_writer::Mat;

// Builds the bytes of one matrix record: a 20-byte header with cols at offset 4, rows at 8 and the
// name length at 16, then the name, then the raw floats. The bytes at 0 and 12 stay zero. Nothing
// checks the values against cols * rows or the length against the name, so the tests can build
// broken records with it.
std::vector<uint8_t> Record(uint32_t cols, uint32_t rows, int32_t name_len,
                            const std::vector<float>& values, const std::string& name = "m") {
  std::vector<uint8_t> b(20, 0);
  std::memcpy(&b[4], &cols, 4);
  std::memcpy(&b[8], &rows, 4);
  std::memcpy(&b[16], &name_len, 4);
  // Fits the name to exactly name_len bytes. "name" with length 5 gives four letters and a NUL,
  // and an empty name with length 1 gives just the NUL. A zero or negative length adds no bytes,
  // though the header still carries it.
  for (int32_t i = 0; i < name_len; ++i) {
    b.push_back(size_t(i) < name.size() ? uint8_t(name[size_t(i)]) : 0);
  }
  // Floats are copied as they lie in memory, so the record has the byte order of the machine
  // running the test.
  for (float v : values) {
    uint8_t w[4];
    std::memcpy(w, &v, 4);
    b.insert(b.end(), w, w + 4);
  }
  return b;
}

// Reads two records in a row through one reader, which keeps its place in the file between calls,
// and then the same file through a reader that accepts whole records only.
TEST(PuncMatFile, ReadMatrixRecords) {
  // Two records, the second cut short.
  std::vector<uint8_t> bytes = Record(2, 3, 1, {1, 2, 3, 4, 5, 6}, "");
  std::vector<uint8_t> second = Record(2, 2, 5, {7, 8, 9, 10}, "name");
  // Dropping 8 bytes removes the last two floats, 9 and 10, while the header still promises 2 x 2
  // values. The lenient reader below therefore yields 7, 8 and two zeros and reports the record as
  // incomplete.
  bytes.insert(bytes.end(), second.begin(), second.end() - 8);
  TempFile f(bytes);
  MatFile file(f.path().c_str());
  // A name that is not empty shows that reading an empty one replaces it.
  std::string name = "old";
  CPUMatrix m;
  ASSERT_TRUE(file.ReadMatrix(name, m, false));
  EXPECT_EQ(name, "");  // length 1: just the NUL
  EXPECT_EQ(m.rows, 3u);
  EXPECT_EQ(m.cols, 2u);
  EXPECT_TRUE(file.complete());
  EXPECT_EQ(m.data[5], 6.0f);
  ASSERT_TRUE(file.ReadMatrix(name, m, false));
  EXPECT_EQ(name, "name");
  EXPECT_FALSE(file.complete());
  EXPECT_EQ(std::vector<float>(m.data, m.data + 4), (std::vector<float>{7, 8, 0, 0}));
  EXPECT_FALSE(file.ReadMatrix(name, m, false));  // no header left

  // A whole-records reader refuses the cut record and leaves m as it was.
  MatFile strict(f.path().c_str(), true);
  // This first read gives m its 3 rows. The refused record has 2 rows, so finding 3 afterwards
  // shows that the failed read did not resize m.
  ASSERT_TRUE(strict.ReadMatrix(name, m, false));
  EXPECT_FALSE(strict.ReadMatrix(name, m, false));
  EXPECT_EQ(m.rows, 3u);

  // A path that cannot be opened gives a reader that can still be called; its reads just fail.
  MatFile none("/nonexistent/oxa/matrix");
  EXPECT_FALSE(none.is_open());
  EXPECT_FALSE(none.ReadMatrix(name, m, false));
}

// Each broken record must be refused without touching the caller's name or matrix, so both are
// filled with known values before the read.
TEST(PuncMatFile, RefusedRecords) {
  // The record is 20 header bytes plus 8 name bytes. The case built from its first 24 bytes holds
  // half of the promised name.
  const std::vector<uint8_t> long_name = Record(1, 1, 8, {});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // Passed as the last argument of ReadMatrix: true asks it to keep the matrix's shape and fill
    // the room there is, instead of resizing to the record.
    bool keep;
  } cases[] = {
      {"name length 0", Record(1, 1, 0, {1}), false},
      {"name length 257", Record(1, 1, 257, {1}), false},
      {"name length negative", Record(1, 1, -4, {1}), false},
      {"name cut short", std::vector<uint8_t>(long_name.begin(), long_name.begin() + 24), false},
      {"keepShape matrix too small", Record(3, 2, 2, {1, 2, 3, 4, 5, 6}), true},
      {"header cut short", std::vector<uint8_t>(12, 0), false},
      {"values beyond a matrix", Record(0xFFFFFFFFu, 0xFFFFFFFFu, 1, {}), false},
  };
  // In the last case cols * rows is about 2^64, and times 4 bytes it no longer fits in 64 bits.
  // The size has to be refused before it is used to allocate or to read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile f(c.bytes);
    MatFile file(f.path().c_str());
    CPUMatrix m;
    // One row of five gives room for 5 values. The 3 x 2 record needs 6 and is refused under
    // keepShape, while the 2 x 2 record after the loop needs 4 and fits.
    m.Resize(1, 5);
    m.data[0] = 42;
    std::string name = "kept";
    EXPECT_FALSE(file.ReadMatrix(name, m, c.keep));
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(m.rows, 1u);
    EXPECT_EQ(m.data[0], 42.0f);
  }
  // keepShape with room enough keeps the shape.
  TempFile f(Record(2, 2, 2, {1, 2, 3, 4}));
  MatFile file(f.path().c_str());
  CPUMatrix m;
  m.Resize(1, 5);
  std::string name;
  ASSERT_TRUE(file.ReadMatrix(name, m, true));
  EXPECT_EQ(m.rows, 1u);
  EXPECT_EQ(m.cols, 5u);
  EXPECT_EQ(m.data[3], 4.0f);
}

// Compares the padded copy with the plain one. Both hand back a block through the pointer, and the
// caller must release it with my_aligned_free.
TEST(PuncMatFile, AlignedColumnCopy) {
  CPUMatrix m;
  ASSERT_TRUE(m.Resize(8, 3));
  for (int i = 0; i < 24; ++i) m.data[i] = float(i + 1);
  float* out = nullptr;
  CPUMatrix2ArrAligenCol(m, out);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(out) % 64, 0u);
  // The 24 values leave as three runs of 8, each filled up with four zeros to a stride of 12. For
  // j = 1 and k = 0, out[12] holds 9, and out[8] to out[11] are zero.
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 12; ++k) {
      EXPECT_EQ(out[j * 12 + k], k < 8 ? float(j * 8 + k + 1) : 0.0f) << j << " " << k;
    }
  }
  // Released here because the next call stores a new block in the same pointer.
  my_aligned_free(out);
  CPUMatrix2Arr(m, out);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::memcmp(out, m.data, 24 * sizeof(float)), 0);
  my_aligned_free(out);
}

// Pins the bin edges. Bin 0 takes magnitudes up to 1, bin b those above 2^(b-1) up to and
// including 2^b, and bin 14 everything above 8192. So 2.0 lands in bin 1 and -2.5 in bin 2.
TEST(PuncQRule, HistogramBins) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float v;
    int bin;  // -1: not counted
  } cases[] = {{1.0f, 0},      {-1.0f, 0},   {0.0f, 0},     {1.0001f, 1},  {2.0f, 1},
               {-2.5f, 2},     {4.0f, 2},    {8192.0f, 13}, {8193.0f, 14}, {9000.0f, 14},
               {20000.0f, 14}, {-1e30f, 14}, {nan, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    int64_t bins[kResRangeBins] = {};
    bins[3] = 5;  // counters are added to
    ResRange(&c.v, 1, bins);
    for (int b = 0; b < kResRangeBins; ++b) {
      // No case falls into bin 3, so it must keep its 5. For NaN the expected bin is -1, which
      // matches no b, so every counter must stay as it was.
      EXPECT_EQ(bins[b], (b == c.bin ? 1 : 0) + (b == 3 ? 5 : 0)) << b;
    }
  }
}

// An independent statement of the rule: the first b from 14 down at which
// more than 50 magnitudes exceed 2^(b-1) (b = 0: every number) gives 7 - b.
unsigned char OracleQ(const std::vector<float>& v) {
  for (int b = 14; b >= 0; --b) {
    int n = 0;
    // The comparison is strict because a power of two belongs to the lower bin: 4.0 does not count
    // as above 4. NaN needs its own test, since b = 0 would otherwise count it.
    for (float x : v) n += !std::isnan(x) && (b == 0 || std::fabs(x) > std::ldexp(1.0f, b - 1));
    // With 51 values of -5, b = 3 is the first to see more than 50 above 4, which gives 7 - 3 = 4.
    // From b = 8 upwards the result is negative and wraps: b = 8 gives 255 and b = 14 gives 249.
    if (n > 50) return static_cast<unsigned char>(7 - b);
  }
  // Reached when the block has at most 50 numbers, whatever their size.
  return 8;
}

// Checks ResRangeQ and the oracle against fixed answers around the limit of 50, then against each
// other on generated blocks.
TEST(PuncQRule, BlocksGiveQ) {
  auto fill = [](int n, float v) { return std::vector<float>(size_t(n), v); };
  auto join = [](std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* what;
    std::vector<float> v;
    unsigned char q;
    // What Max_Q writes: the chosen bin itself, or 255 when no bin qualifies. In both cases q
    // equals 7 - maxq in unsigned char arithmetic: 7 - 3 = 4, and 7 - 255 wraps to 8.
    unsigned char maxq;
  } cases[] = {
      {"51 values within 1", fill(51, 0.5f), 7, 0},
      {"51 above 4", join(fill(51, -5.0f), fill(100, 0.1f)), 4, 3},
      {"only 50 above 4", join(fill(50, 5.0f), fill(100, 0.1f)), 7, 0},
      {"50 values", fill(50, 3000.0f), 8, 255},
      {"10 outputs of 5 classes", fill(5 * 10, 100.0f), 8, 255},
      {"51 above 128", fill(51, 200.0f), 255, 8},
      {"51 above 8192", fill(51, 9000.0f), static_cast<unsigned char>(7 - 14), 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t bins[kResRangeBins] = {};
    ResRange(c.v.data(), c.v.size(), bins);
    EXPECT_EQ(ResRangeQ(bins), c.q);
    EXPECT_EQ(OracleQ(c.v), c.q);
    unsigned char m = 0;
    Max_Q(bins, m);
    EXPECT_EQ(m, c.maxq);
  }
  // Generated blocks against the oracle.
  uint32_t s = 7;
  // Block sizes run from 20 to 293. The first five rounds have at most 48 values and so cover the
  // answer 8.
  for (int round = 0; round < 40; ++round) {
    std::vector<float> v(size_t(20 + round * 7));
    for (float& x : v) {
      // Unsigned arithmetic wraps modulo 2^32, so the fixed start value gives the same blocks on
      // every run.
      s = s * 1664525u + 1013904223u;
      // A fraction in [-0.5, 0.5) is scaled by 2^0 to 2^14, which spreads the magnitudes over the
      // bins up to 8192. Bin 14 is left to the fixed cases above.
      x = std::ldexp(float(s >> 8) / float(1 << 24) - 0.5f, int(s % 13) + round % 3);
    }
    int64_t bins[kResRangeBins] = {};
    ResRange(v.data(), v.size(), bins);
    EXPECT_EQ(ResRangeQ(bins), OracleQ(v)) << round;
  }
}

// A 3-layer model of 16 cells per direction over a 4-wide embedding, with
// its matrix file and text dictionaries on disk.
struct RestoreFiles {
  PuncModel model;
  TempFile mat, words, tags;
  // Takes a copy of the model and writes the files at once, so changes to the caller's model after
  // this point do not reach the disk.
  explicit RestoreFiles(const PuncModel& m) : model(m) { Write(); }
  void Write() {
    mat.Write(punc_writer::MatrixFile(model));
    const std::string w = punc_writer::DictText(model.words);
    const std::string t = punc_writer::DictText(model.tags);
    words.Write(std::vector<uint8_t>(w.begin(), w.end()));
    tags.Write(std::vector<uint8_t>(t.begin(), t.end()));
  }
  // Passes on the return code of Restore_punc, so a caller can check for 0 or for a failure.
  int Restore(BibLstmMemRes* r) const {
    return r->Restore_punc(mat.path().c_str(), words.path().c_str(), tags.path().c_str());
  }
};

PuncModel Model3(uint32_t seed) {
  RandomShape s;
  s.layers = 3;
  return RandomModel(s, seed);
}

// Scales gate block g (c, i, f, o) of a 4-block matrix.
void ScaleBlock(Mat* m, int g, float k) {
  // The four gate blocks lie one after the other and are equal in size. In a recurrent matrix of 4
  // * 16 * 16 = 1024 values, gate f (g = 2) covers indices 512 to 767.
  const size_t block = m->v.size() / 4;
  for (size_t i = 0; i < block; ++i) m->v[g * block + i] *= k;
}

// Copies n elements out of an untyped block so that gtest can compare and print them. A null
// pointer gives an empty vector, so a block present in one model and absent in the other shows up
// as a failed comparison.
template <class T>
std::vector<T> Vec(const void* p, size_t n) {
  const T* t = static_cast<const T*>(p);
  return p == nullptr ? std::vector<T>() : std::vector<T>(t, t + n);
}

// Scales chosen gate blocks so that their Q values differ from those of their neighbours. A
// restore that mixed up gates, layers or directions would then disagree with the oracle.
TEST(PuncRestore, RestoresAndChoosesQ) {
  PuncModel model = Model3(11);
  ScaleBlock(&model.fwd[1].wr, 2, 100.0f);  // forward layer 2 W_r gate f
  ScaleBlock(&model.bwd[2].wx, 0, 6.0f);    // backward layer 3 W_x gate c
  ScaleBlock(&model.fwd[0].wx, 1, 50.0f);   // layer 1 input weights keep 10
  for (float& v : model.out_w.v) v *= 3.0f;
  RestoreFiles files(model);
  BibLstmMemRes r;
  ASSERT_EQ(files.Restore(&r), 0);
  const BibLstmResHeader& h = r.header;
  EXPECT_EQ(h.layer_num, 3u);
  // Index 0 is the input, here the embedding width. The recurrent layers follow from 1 with 2 * 16
  // = 32 outputs for the two directions, and the output layer sits at layer_num + 1 = 4.
  EXPECT_EQ(h.layer_dim[0], 4u);
  EXPECT_EQ(h.fea_row_dim, 4u);
  for (int L = 1; L <= 3; ++L) {
    EXPECT_EQ(h.layer_dim[L], 32u);
    EXPECT_EQ(h.rec_layer[L], uint32_t(L));
  }
  EXPECT_EQ(h.out_dim, 5u);
  EXPECT_EQ(h.layer_dim[4], h.out_dim);
  EXPECT_EQ(r.emb.rows, 8u);
  EXPECT_EQ(r.word_dict.GetWordID("w3"), 3);
  EXPECT_EQ(r.get_tag_string(2), ".");

  // Every weight Q against the oracle over the same gate block.
  const int n = 16;
  for (int d = 0; d < 2; ++d) {
    const BibLstmQSet& q = h.q[d][0];
    for (int L = 1; L <= 3; ++L) {
      SCOPED_TRACE("direction " + std::to_string(d) + " layer " + std::to_string(L));
      // The model's vectors count layers from 0 and the header's tables count from 1.
      const punc_writer::LstmDir& x = d == 0 ? model.fwd[L - 1] : model.bwd[L - 1];
      auto block = [](const Mat& m, int g) {
        const size_t b = m.v.size() / 4;
        return std::vector<float>(m.v.begin() + g * b, m.v.begin() + (g + 1) * b);
      };
      const uint8_t* qr[4] = {q.Q_w_cr, q.Q_w_ir, q.Q_w_fr, q.Q_w_or};
      const uint8_t* qx[4] = {q.Q_w_cx, q.Q_w_ix, q.Q_w_fx, q.Q_w_ox};
      for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(qr[g][L], OracleQ(block(x.wr, g))) << g;
        // Layer 1 input weights have the fixed Q 10, which is why the block scaled by 50 above
        // must not change it.
        EXPECT_EQ(qx[g][L], L == 1 ? 10 : OracleQ(block(x.wx, g))) << g;
      }
      // Peephole weights, biases and activations have fixed Q values that do not depend on the
      // data.
      for (const uint8_t* t : {q.Q_w_ic, q.Q_w_fc, q.Q_w_oc}) EXPECT_EQ(t[L], 12);
      for (const uint8_t* t : {q.Q_b_i, q.Q_b_f, q.Q_b_o, q.Q_b_c}) EXPECT_EQ(t[L], 20);
      EXPECT_EQ(q.Q_act_cell[L][0], 22);
      EXPECT_EQ(q.Q_act_i[L][1], 11);
    }
  }
  // Gives the expected numbers directly, so that an error shared by the rule and the oracle would
  // still show. More than 50 magnitudes above 64 choose b = 7 and Q 0; more than 50 above 4 choose
  // b = 3 and Q 4.
  EXPECT_EQ(h.q[0][0].Q_w_fr[2], 0);  // magnitudes up to 100
  EXPECT_EQ(h.q[1][0].Q_w_cx[3], 4);  // up to 6
  // The output weights are not split into gates: the whole 5 x 32 matrix gets one Q, kept in the
  // forward table.
  EXPECT_EQ(h.q[0][0].Q_w_cls[4], OracleQ(model.out_w.v));
  EXPECT_EQ(h.q[0][0].Q_b_cls[4], 20);
  EXPECT_EQ(h.q[0][0].Q_out[0], 10);
  // The histogram of a block holds its values.
  int64_t total = 0;
  // The bins add up to 256, the size of one 16 x 16 gate block, so no value was lost or counted
  // twice.
  for (int b = 0; b < kResRangeBins; ++b) total += r.weightHistogram[4][2][b];
  EXPECT_EQ(total, n * n);
  ASSERT_NE(r.emb_q, nullptr);
  ASSERT_NE(r.out_w_q, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r.sec_f[kSecWr][2]) % 64, 0u);
}

// The binary model of the same weights, with the Q tables the restore
// chose, quantises to the same bytes.
TEST(PuncRestore, MatchesBinaryLoad) {
  PuncModel model = Model3(21);
  ScaleBlock(&model.fwd[2].wr, 3, 9.0f);
  ScaleBlock(&model.bwd[1].wx, 2, 0.05f);
  RestoreFiles files(model);
  const auto rp = std::make_shared<BibLstmMemRes>();
  BibLstmMemRes& r = *rp;
  ASSERT_EQ(files.Restore(&r), 0);
  PuncModelWriter w = Written(model);
  // The copy has to come before Bytes(), which writes the header out. With other Q values the two
  // models would quantise the same weights to different integers.
  for (int d = 0; d < 2; ++d) w.header().q[d][0] = r.header.q[d][0];
  const std::vector<uint8_t> bytes = w.Bytes();
  const auto bp = std::make_shared<BibLstmMemRes>();
  BibLstmMemRes& b = *bp;
  ASSERT_EQ(b.Restore_mem(bytes.data(), bytes.size(), BibLstmMemRes::kKindPunc, 0), 0);

  const size_t n = 16;
  for (int L = 1; L <= 3; ++L) {
    // Sections come in forward and backward pairs, so a constant plus d picks the direction. They
    // are checked for null first because Vec turns two null pointers into equal empty vectors.
    for (int m = 0; m < 12; ++m) ASSERT_NE(r.sec_q[m][L], nullptr) << m << " " << L;
    const size_t in = L == 1 ? 4 : 32;
    for (int d = 0; d < 2; ++d) {
      SCOPED_TRACE("layer " + std::to_string(L) + " direction " + std::to_string(d));
      // Layer 1 takes the embedding and keeps its input weights as int16. Later layers take 32
      // inputs as int8 and also have a table of sums, so element type and checks differ.
      if (L == 1) {
        EXPECT_EQ(Vec<int16_t>(r.sec_q[kSecWx + d][L], 4 * n * in),
                  Vec<int16_t>(b.sec_q[kSecWx + d][L], 4 * n * in));
      } else {
        EXPECT_EQ(Vec<int8_t>(r.sec_q[kSecWx + d][L], 4 * n * in),
                  Vec<int8_t>(b.sec_q[kSecWx + d][L], 4 * n * in));
        // Three sums belong to each output row: 12 * n for the 4 * n gate rows, and 15 for the
        // five classes further down. Index 2 * d holds those of the input weights and 2 * d + 1
        // those of the recurrent weights.
        EXPECT_EQ(Vec<int32_t>(r.sec_sum[2 * d][L], 12 * n),
                  Vec<int32_t>(b.sec_sum[2 * d][L], 12 * n));
      }
      EXPECT_EQ(Vec<int8_t>(r.sec_q[kSecWr + d][L], 4 * n * n),
                Vec<int8_t>(b.sec_q[kSecWr + d][L], 4 * n * n));
      EXPECT_EQ(Vec<int32_t>(r.sec_sum[2 * d + 1][L], 12 * n),
                Vec<int32_t>(b.sec_sum[2 * d + 1][L], 12 * n));
      EXPECT_EQ(Vec<int32_t>(r.sec_q[kSecBias + d][L], 4 * n),
                Vec<int32_t>(b.sec_q[kSecBias + d][L], 4 * n));
      for (int m : {kSecPeepI, kSecPeepF, kSecPeepO}) {
        EXPECT_EQ(Vec<int16_t>(r.sec_q[m + d][L], n), Vec<int16_t>(b.sec_q[m + d][L], n));
      }
    }
  }
  EXPECT_EQ(Vec<int8_t>(r.out_w_q, 5 * 32), Vec<int8_t>(b.out_w_q, 5 * 32));
  EXPECT_EQ(Vec<int32_t>(r.out_b_q, 5), Vec<int32_t>(b.out_b_q, 5));
  EXPECT_EQ(Vec<int32_t>(r.out_w_sum, 15), Vec<int32_t>(b.out_w_sum, 15));
  EXPECT_EQ(Vec<int16_t>(r.emb_q, 8 * 4), Vec<int16_t>(b.emb_q, 8 * 4));
  EXPECT_EQ(r.word_dict.id2word, b.word_dict.id2word);
  EXPECT_EQ(r.tag_dict.id2word, b.tag_dict.id2word);
  // The last word is not in the dictionary, so the handling of unknown words is compared too.
  // Three words of embedding width 4 make the 12 values compared below.
  const std::vector<std::string> words = {"w1", "w5", "nope"};
  int16_t* fr = r.MallocWrodFeture_fix(words, {0.5f, 1.0f, 2.0f});
  int16_t* fb = b.MallocWrodFeture_fix(words, {0.5f, 1.0f, 2.0f});
  EXPECT_EQ(Vec<int16_t>(fr, 12), Vec<int16_t>(fb, 12));
  BibLstmMemRes::FreeWrodFeture(fr);
  BibLstmMemRes::FreeWrodFeture(fb);

  // Both models through the instance: the same integers before the softmax
  // and the same class values, bit for bit.
  VELM_OXA::CBLstmInst ir, ib;
  // The instances share ownership of the models, which is why both were created through
  // make_shared above.
  ASSERT_EQ(VELM_OXA::CBLstmInstPeer::Bind(ir, rp), 0);
  ASSERT_EQ(VELM_OXA::CBLstmInstPeer::Bind(ib, bp), 0);
  for (VELM_OXA::CBLstmInst* i : {&ir, &ib}) {
    // Calculation type 1 is the one that runs the network; without it both instances would give
    // zeros and agree without proving anything.
    ASSERT_EQ(i->SetParam("1", VELM_OXA::LSTM_PARA_CALC_TYPE), 0);
    ASSERT_EQ(i->SetParam("0.3", VELM_OXA::LSTM_PARA_PRIOR_RATE), 0);
    ASSERT_EQ(i->SetParam("0.847,0.082,0.035,0.012,0.024", VELM_OXA::LSTM_PARA_PRIOR_VALUE), 0);
  }
  const std::vector<std::string> sentence = {"w1", "w5", "nope", "w7", "w0",
                                             "w3", "w3", "w2",   "w6"};
  const size_t K = 5, T = sentence.size();
  int16_t* feat = r.MallocWrodFeture_fix(sentence, {});
  ASSERT_NE(feat, nullptr);
  // Nine frames are rounded up to twelve, so the buffers hold 60 integers. They start with
  // different contents, 0 and 1, so an entry that neither run writes makes the comparison fail.
  // The padding frames are cut off before comparing.
  std::vector<int32_t> nr((T + 3) / 4 * 4 * K, 0), nb(nr.size(), 1);
  // RunNetwork takes the frame count by reference and may change it, so each instance gets its
  // own.
  unsigned cr = unsigned(T), cb = unsigned(T);
  ASSERT_EQ(ir.RunNetwork(cr, feat, nr.data()), 0);
  ASSERT_EQ(ib.RunNetwork(cb, feat, nb.data()), 0);
  BibLstmMemRes::FreeWrodFeture(feat);
  ASSERT_EQ(cr, unsigned(T));
  ASSERT_EQ(cb, unsigned(T));
  nr.resize(T * K);
  nb.resize(T * K);
  EXPECT_EQ(nr, nb);
  EXPECT_NE(std::set<int32_t>(nr.begin(), nr.end()).size(), 1u);  // not a constant output
  std::vector<float> extras;
  std::vector<std::vector<float>> pr, pb;
  ASSERT_EQ(ir.Process_bilstm_punc(sentence, extras, pr), 0);
  ASSERT_EQ(ib.Process_bilstm_punc(sentence, extras, pb), 0);
  ASSERT_EQ(pr.size(), T);
  for (size_t t = 0; t < T; ++t) {
    ASSERT_EQ(pr[t].size(), K);
    // Compares bytes, not values, so even 0.0 against -0.0 would count as a difference.
    EXPECT_EQ(std::memcmp(pr[t].data(), pb[t].data(), K * sizeof(float)), 0) << "word " << t;
  }
}

TEST(PuncRestore, RefusedFiles) {
  const PuncModel good = Model3(31);
  const std::vector<uint8_t> full = punc_writer::MatrixFile(good);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // Text the error line must contain, so that a file is refused for the intended reason and not
    // for another one.
    const char* needle;
  };
  std::vector<Case> cases;
  cases.push_back({"empty file", {}, "embedding"});
  // 20 header bytes, 6 name bytes and five floats make up the last record, so this removes the
  // output bias entirely. The next case cuts off one float of it.
  cases.push_back({"no output bias", std::vector<uint8_t>(full.begin(), full.end() - 20 - 6 - 20),
                   "output bias"});
  cases.push_back(
      {"output bias cut short", std::vector<uint8_t>(full.begin(), full.end() - 4), "output bias"});
  cases.push_back({"layer 2 cut",
                   std::vector<uint8_t>(full.begin(), full.begin() + full.size() / 2), "layer 2"});
  {
    PuncModel m = good;
    m.bwd[1].wr = Mat(64, 8);  // 8 cells backward, 16 forward
    cases.push_back({"directions differ", punc_writer::MatrixFile(m), "layer 2 backward"});
  }
  {
    PuncModel m = good;
    // One value short of the 16 cells of the layer.
    m.fwd[2].peep_o = Mat(15, 1);
    cases.push_back({"peephole count", punc_writer::MatrixFile(m), "peephole o"});
  }
  {
    PuncModel m = good;
    // The output layer must take the 32 values of both directions, so a width of 31 does not fit.
    m.out_w = Mat(5, 31);
    cases.push_back({"output width", punc_writer::MatrixFile(m), "output layer"});
  }
  {
    PuncModel m = good;
    // Such a block chooses b = 8 and Q 7 - 8 = -1, which the table holds as 255. That is the
    // number in the message.
    ScaleBlock(&m.bwd[1].wr, 1, 250.0f);  // more than 50 magnitudes in (128, 256]
    cases.push_back({"negative Q", punc_writer::MatrixFile(m), "Q_w_ir[2]: 255"});
  }
  {
    RandomShape s;
    s.layers = 3;
    s.cells = 8;  // recurrent rows of 8 do not suit the int8 kernels
    cases.push_back({"kernel widths", punc_writer::MatrixFile(RandomModel(s, 3)), "layer_dim"});
  }
  TempFile words, tags;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile f(c.bytes);
    BibLstmMemRes r;
    int rc = 0;
    const std::string err = Stderr(
        [&] { rc = r.Restore_punc(f.path().c_str(), words.path().c_str(), tags.path().c_str()); });
    EXPECT_EQ(rc, -1);
    // Exactly one error line per refusal: the first problem ends the restore, and callers further
    // out do not report it again.
    EXPECT_EQ(Count(err, "ERROR"), 1u) << err;
    EXPECT_NE(err.find(c.needle), std::string::npos) << err;
    EXPECT_TRUE(Empty(r));
    // The float sections must be released as well, including those of layers read before the
    // error.
    EXPECT_EQ(r.sec_f[kSecWx][1], nullptr);
  }
  BibLstmMemRes r;
  const std::string err =
      Stderr([&] { EXPECT_EQ(r.Restore_punc("/nonexistent/oxa/model", nullptr, nullptr), -1); });
  EXPECT_NE(err.find("model file: cannot open /nonexistent/oxa/model"), std::string::npos);
  // A failed restore leaves an object that restores again.
  RestoreFiles ok(good);
  // Uses the very object whose restore has just failed.
  EXPECT_EQ(ok.Restore(&r), 0);
  EXPECT_EQ(r.header.layer_num, 3u);
}

// The model is spread over two files: the first gives three layers, the paragraph file adds the
// fourth, the output layer and the two extra matrices. The same object is then restored three more
// times to see that nothing of the earlier state remains.
TEST(PuncRestore, ParagraphRestore) {
  RandomShape s;
  s.layers = 4;
  PuncModel model = RandomModel(s, 41);
  model.para_mat0 = Mat(6, 3);
  model.para_mat1 = Mat(2, 2);
  // This is the last element of the 6 x 3 matrix, so it must turn up at index 17 and shows that
  // the matrix was read to its end.
  model.para_mat0.at(5, 2) = 1.5f;
  std::vector<uint8_t> mfile, pfile;
  std::string err;
  ASSERT_TRUE(punc_writer::ParagraphFiles(model, &mfile, &pfile, &err)) << err;
  TempFile mf(mfile), pf(pfile), words, tags;
  const std::string w = punc_writer::DictText(model.words);
  words.Write(std::vector<uint8_t>(w.begin(), w.end()));

  BibLstmMemRes r;
  ASSERT_EQ(r.Restore_punc_PD(mf.path().c_str(), pf.path().c_str(), words.path().c_str(),
                              tags.path().c_str()),
            0);
  EXPECT_EQ(r.header.layer_num, 4u);
  EXPECT_EQ(r.header.layer_dim[4], 32u);
  EXPECT_EQ(r.header.rec_layer[4], 4u);
  EXPECT_EQ(r.header.out_dim, 5u);
  EXPECT_EQ(r.header.layer_dim[5], 5u);
  EXPECT_EQ(r.para_info[3], 6u);
  ASSERT_NE(r.para_mat0_f, nullptr);
  EXPECT_EQ(r.para_mat0_f[17], 1.5f);
  EXPECT_EQ(r.out_w_f[7], model.out_w.v[7]);
  // Backward peephole o of layer 4, which is index 3 in the model's own vectors.
  EXPECT_EQ(r.sec_f[kSecPeepO + 1][4][3], model.bwd[3].peep_o.v[3]);
  EXPECT_EQ(r.sec_q[kSecWr][1], nullptr);  // not quantised
  EXPECT_EQ(r.out_w_q, nullptr);
  EXPECT_EQ(r.word_dict.id2word.size(), 8u);

  // Without a paragraph path the restore succeeds with the first file alone. The output layer and
  // extra matrices of the previous restore must be gone, so their pointers are checked for null.
  ASSERT_EQ(r.Restore_punc_PD(mf.path().c_str(), nullptr, words.path().c_str(), nullptr), 0);
  EXPECT_EQ(r.header.layer_num, 3u);
  EXPECT_EQ(r.header.out_dim, 0u);
  EXPECT_EQ(r.out_w_f, nullptr);
  EXPECT_EQ(r.para_mat0_f, nullptr);
  EXPECT_EQ(r.emb_q, nullptr);

  int rc = 0;
  const std::string log = Stderr([&] {
    rc = r.Restore_punc_PD(mf.path().c_str(), "/nonexistent/oxa/para", nullptr, nullptr);
  });
  EXPECT_EQ(rc, -1);
  EXPECT_NE(log.find("paragraph file: cannot open"), std::string::npos) << log;
  // The first file was readable, yet a failure on the second leaves the object empty rather than
  // with three layers.
  EXPECT_TRUE(Empty(r));
  // One float short: the paragraph file has to hold whole records too.
  TempFile cut(std::vector<uint8_t>(pfile.begin(), pfile.end() - 4));
  Stderr([&] { rc = r.Restore_punc_PD(mf.path().c_str(), cut.path().c_str(), nullptr, nullptr); });
  EXPECT_EQ(rc, -1);
}

}  // namespace
