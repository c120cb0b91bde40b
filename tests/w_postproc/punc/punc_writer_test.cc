// The punctuation model writer: the command line against the library, and
// the writer's refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "punc_test_util.h"
#include "punc_writer/punc_matrix_writer.h"
#include "punc_writer/punc_writer_cli.h"

namespace {

using namespace punctest;
using punc_writer::Mat;

class TempDir {
 public:
  TempDir() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/oxa_punc_writer_XXXXXX";
    path_ = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  // Plain joining with a slash, so an empty name gives the folder with a trailing slash, the form
  // the tests pass to --in.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteText(const std::string& path, const std::string& text) {
  // Binary mode keeps "\r\n" and raw matrix bytes as given. The temporary stream closes at the end
  // of the statement, so the file is complete when the function returns.
  std::ofstream(path, std::ios::binary) << text;
}

// A .npy file of the matrix: float32, or float64 when `wide`; a 1-D array
// for a matrix of one column.
void WriteNpy(const std::string& path, const Mat& m, bool wide) {
  std::string shape = m.cols == 1
                          ? "(" + std::to_string(m.rows) + ",)"
                          : "(" + std::to_string(m.rows) + ", " + std::to_string(m.cols) + ")";
  std::string dict = std::string("{'descr': '<f") + (wide ? "8" : "4") +
                     "', 'fortran_order': False, 'shape': " + shape + ", }";
  while ((10 + dict.size() + 1) % 64 != 0) dict += ' ';
  // The newline was already counted by the + 1 in the padding loop, so 10 + dict.size() is now a
  // multiple of 64. A float32 matrix of 3 by 2 has a 59-character dictionary; 58 blanks and the
  // newline make 118, and the header 128 bytes.
  dict += '\n';
  // Format version 1.0. Its second byte is a NUL, which is appended on its own because a string
  // built from a literal would stop there.
  std::string out = "\x93NUMPY\x01";
  out += '\0';
  // The dictionary length as two bytes, low byte first.
  out += char(dict.size() & 0xFF);
  out += char(dict.size() >> 8);
  out += dict;
  for (float v : m.v) {
    if (wide) {
      double d = v;
      // Copies the value as it lies in memory, which agrees with the '<' of the descriptor on a
      // little-endian host.
      out.append(reinterpret_cast<const char*>(&d), 8);
    } else {
      out.append(reinterpret_cast<const char*>(&v), 4);
    }
  }
  WriteText(path, out);
}

void WriteMatText(const std::string& path, const Mat& m) {
  std::string out;
  char buf[32];
  for (int r = 0; r < m.rows; ++r) {
    for (int c = 0; c < m.cols; ++c) {
      // Nine significant digits are enough to read back the same float, which the byte-for-byte
      // comparisons of the output depend on.
      std::snprintf(buf, sizeof buf, "%.9g ", m.at(r, c));
      out += buf;
    }
    // Every line ends in a blank and a carriage return, so the text reader has to accept both.
    out += "\r\n";
  }
  WriteText(path, out);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // The extra parentheses stop this from being parsed as a function declaration. A file that
  // cannot be opened gives an empty vector.
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                              std::istreambuf_iterator<char>());
}

// The six files of every layer direction as .npy; `mixed` writes some as
// float64.
void WriteLayerFiles(const TempDir& dir, const PuncModel& pm, bool mixed) {
  // The order must match that of mats below, as index k pairs a file name with its matrix. Names
  // come out like l1_fwd_wx.npy, with layers counted from 1.
  const char* parts[] = {"wx", "wr", "bias", "peep_i", "peep_f", "peep_o"};
  for (int L = 1; L <= int(pm.fwd.size()); ++L) {
    for (int d = 0; d < 2; ++d) {
      const punc_writer::LstmDir& x = d == 0 ? pm.fwd[L - 1] : pm.bwd[L - 1];
      const Mat* mats[] = {&x.wx, &x.wr, &x.bias, &x.peep_i, &x.peep_f, &x.peep_o};
      for (int k = 0; k < 6; ++k) {
        // With `mixed`, layer 1 has wr, peep_i and peep_o as float64 and layer 2 has wx, bias and
        // peep_f. Widening a float is exact, so the model read back does not change.
        WriteNpy(dir / ("l" + std::to_string(L) + (d == 0 ? "_fwd_" : "_bwd_") + parts[k] + ".npy"),
                 *mats[k], mixed && (k + L) % 2 == 0);
      }
    }
  }
}

// Takes the strings by value because argv needs writable characters; the pointers stay valid while
// args lives, which covers the call. The caller supplies the program name as the first element.
int RunWriter(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  return punc_writer::punc_writer_run(int(argv.size()), argv.data());
}

// The files of a folder written as .npy (float32 and float64) and as text
// give the bytes the library writes from the same model and options.
TEST(PuncWriter, CommandLineMatchesTheLibrary) {
  RandomShape s;
  s.layers = 2;
  const PuncModel pm = RandomModel(s, 8);
  TempDir dir;
  WriteMatText(dir / "emb.txt", pm.emb);
  WriteNpy(dir / "out_w.npy", pm.out_w, false);
  WriteMatText(dir / "out_b.txt", pm.out_b);
  WriteLayerFiles(dir, pm, true);
  std::string words, tags;
  // Words end in "\n" and tags in "\r\n", and both must yield the same entries as the in-memory
  // model.
  for (const std::string& w : pm.words) words += w + "\n";
  for (const std::string& t : pm.tags) tags += t + "\r\n";
  WriteText(dir / "words.txt", words);
  WriteText(dir / "tags.txt", tags);
  // The comment line and the blank line must be skipped. A line names the set, the field, the
  // layer and then one or two values; "bwd16" addresses header().q[1][1].
  const std::string qlines = "# Q overrides\nfwd Q_w_ix 1 9\nbwd16 Q_act_cell 2 20 10\n\n";
  WriteText(dir / "q.txt", qlines);
  ASSERT_EQ(RunWriter({"punc_writer",
                       "--in",
                       dir / "",
                       "--out",
                       dir / "model.bin",
                       "--words",
                       dir / "words.txt",
                       "--tags",
                       dir / "tags.txt",
                       "--q",
                       dir / "q.txt",
                       "--offset",
                       "5",
                       "--payload-begin",
                       "0x100",
                       "--dict-rec-size",
                       "12",
                       "--reverse",
                       "--order",
                       "l2.bwd.wr,emb"}),
            0);

  Options opt;
  // These settings must mirror the command line above, where the payload start is given in
  // hexadecimal: 0x100 is 256.
  opt.offset = 5;
  opt.payload_begin = 256;
  opt.dict_rec_size = 12;
  opt.reverse = true;
  opt.order = {"l2.bwd.wr", "emb"};
  PuncModelWriter w = Written(pm, opt);
  std::string err;
  // The overrides follow the build because that is what fills the default tables, and they precede
  // Bytes() so that they reach the compared output.
  ASSERT_TRUE(punc_writer::SetQ(&w.header(), "fwd Q_w_ix 1 9", &err)) << err;
  ASSERT_TRUE(punc_writer::SetQ(&w.header(), "bwd16 Q_act_cell 2 20 10", &err)) << err;
  EXPECT_EQ(w.header().q[0][0].Q_w_ix[1], 9);
  EXPECT_EQ(w.header().q[1][1].Q_act_cell[2][0], 20);
  EXPECT_EQ(w.header().q[1][1].Q_act_cell[2][1], 10);
  // Names listed in `order` come first, in that order, even with `reverse` set. The offset of the
  // first one is payload_begin itself, without the file offset of 5.
  EXPECT_EQ(w.placements()[0].name, "l2.bwd.wr");
  EXPECT_EQ(w.placements()[0].offset, 256u);
  EXPECT_EQ(w.placements()[1].name, "emb");
  EXPECT_TRUE(ReadBytes(dir / "model.bin") == w.Bytes());

  BibLstmMemRes m;
  // Equal bytes show only that the two writers agree; this shows that the loader can read the
  // result. The 5 has to match the --offset given above.
  ASSERT_EQ(m.Restore_bin((dir / "model.bin").c_str(), "BILSTM_PUNC", 5), 0);
  EXPECT_EQ(m.word_dict.id2word, pm.words);
  EXPECT_EQ(m.tag_dict.id2word, pm.tags);
  EXPECT_EQ(m.header.dict_rec_size, 12u);
}

// The matrix files and text dictionaries of the matrix-file restores, from
// the same weight files.
TEST(PuncWriter, CommandLineWritesMatrixFiles) {
  RandomShape s;
  s.layers = 4;
  PuncModel pm = RandomModel(s, 9);
  // Differing row and column counts make swapped dimensions visible, and the one value set at the
  // last position shows up a wrong element order.
  pm.para_mat0 = Mat(3, 2);
  pm.para_mat0.at(2, 1) = -4.5f;
  pm.para_mat1 = Mat(1, 5);
  TempDir dir;
  WriteMatText(dir / "emb.txt", pm.emb);
  WriteMatText(dir / "out_w.txt", pm.out_w);
  WriteMatText(dir / "out_b.txt", pm.out_b);
  WriteMatText(dir / "para_mat0.txt", pm.para_mat0);
  WriteMatText(dir / "para_mat1.txt", pm.para_mat1);
  WriteLayerFiles(dir, pm, false);
  std::string words;
  for (const std::string& w : pm.words) words += w + "\r\n";
  WriteText(dir / "words.txt", words);
  ASSERT_EQ(
      RunWriter({"punc_writer", "--in", dir / "", "--words", dir / "words.txt", "--mat-out",
                 dir / "model.mat", "--pd-out", dir / "pd.mat", "--para-out", dir / "para.mat",
                 "--words-out", dir / "words.dict", "--tags-out", dir / "tags.dict"}),
      0);
  const std::vector<uint8_t> mat = ReadBytes(dir / "model.mat");
  EXPECT_TRUE(mat == punc_writer::MatrixFile(pm));
  std::vector<uint8_t> pd, para;
  std::string err;
  ASSERT_TRUE(punc_writer::ParagraphFiles(pm, &pd, &para, &err)) << err;
  EXPECT_TRUE(ReadBytes(dir / "pd.mat") == pd);
  EXPECT_TRUE(ReadBytes(dir / "para.mat") == para);
  const std::vector<uint8_t> dict = ReadBytes(dir / "words.dict");
  EXPECT_EQ(std::string(dict.begin(), dict.end()), punc_writer::DictText(pm.words));
  EXPECT_TRUE(ReadBytes(dir / "tags.dict").empty());  // no --tags given

  // Record layout: words 0 and 3 zero, cols, rows, the name with its NUL.
  ASSERT_GE(mat.size(), 24u);
  uint32_t w[5];
  // Copied out because the byte buffer need not be aligned for uint32_t. Five words and the four
  // name bytes make up the 24 bytes asserted above.
  std::memcpy(w, mat.data(), 20);
  EXPECT_EQ(w[0], 0u);
  EXPECT_EQ(w[1], uint32_t(pm.emb.cols));
  EXPECT_EQ(w[2], uint32_t(pm.emb.rows));
  EXPECT_EQ(w[3], 0u);
  EXPECT_EQ(w[4], 4u);
  // The explicit length of 4 keeps the NUL, which the stored name length counts.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&mat[20]), 4), std::string("emb\0", 4));
  // The reader gives back every record in the order written.
  MatFile f((dir / "para.mat").c_str());
  std::string name;
  CPUMatrix m;
  std::vector<std::string> names;
  while (f.ReadMatrix(name, m, false)) names.push_back(name);
  // Of the four layers only the last is in this file, after the two paragraph matrices and before
  // the output layer.
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "para_mat0", "para_mat1", "l4.fwd.wx", "l4.fwd.wr", "l4.fwd.bias", "l4.fwd.peep_i",
                "l4.fwd.peep_f", "l4.fwd.peep_o", "l4.bwd.wx", "l4.bwd.wr", "l4.bwd.bias",
                "l4.bwd.peep_i", "l4.bwd.peep_f", "l4.bwd.peep_o", "out_w", "out_b"}));
  // The last successful read was out_b, so this expects its size to survive the failed read that
  // ended the loop.
  EXPECT_EQ(m.size, 5u);
  // --pd-out goes with --para-out.
  EXPECT_EQ(RunWriter({"punc_writer", "--in", dir / "", "--pd-out", dir / "x"}), 2);
}

TEST(PuncWriter, DefaultQTables) {
  RandomShape s;
  s.layers = 3;
  PuncModelWriter w = Written(RandomModel(s, 1));
  for (int d = 0; d < 2; ++d) {
    const BibLstmQSet& q = w.header().q[d][0];
    // Indexed by layer, with 0 for the network input. All five entries are filled although the
    // model has three layers, unlike Q_w_ix, whose entry 4 stays zero.
    const uint8_t out[] = {10, 7, 7, 7, 7};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(q.Q_out[i], out[i]) << i;
    for (int L = 1; L <= 3; ++L) {
      EXPECT_EQ(q.Q_w_cx[L], L == 1 ? 10 : 7);
      EXPECT_EQ(q.Q_w_ox[L], L == 1 ? 10 : 7);
      EXPECT_EQ(q.Q_w_fr[L], 7);
      EXPECT_EQ(q.Q_w_ic[L], 12);
      EXPECT_EQ(q.Q_b_c[L], 20);
      EXPECT_EQ(q.Q_act_f[L][0], 20);
      EXPECT_EQ(q.Q_act_f[L][1], 11);
      EXPECT_EQ(q.Q_act_cell[L][0], 22);
      EXPECT_EQ(q.Q_act_cell[L][1], 11);
    }
    EXPECT_EQ(q.Q_w_ix[4], 0);                  // only the model's layers
    EXPECT_EQ(w.header().q[d][1].Q_out[0], 0);  // the 16-bit sets stay zero
  }
  // The output layer's values sit at index 4, one past the three layers, and in the forward set
  // alone; the backward entry stays zero.
  EXPECT_EQ(w.header().q[0][0].Q_w_cls[4], 5);
  EXPECT_EQ(w.header().q[0][0].Q_b_cls[4], 20);
  EXPECT_EQ(w.header().q[1][0].Q_w_cls[4], 0);
  // Unread header words stay zero.
  EXPECT_EQ(w.header().unused_2[0], 0u);
  EXPECT_EQ(w.header().unused_42, 0u);
}

TEST(PuncWriter, Refusals) {
  std::string err;
  PuncModelWriter w;
  // Each case starts from a complete model again, so that the single change made to it is the
  // cause of the refusal.
  PuncModel pm = RandomModel(RandomShape(), 1);
  pm.bwd.clear();
  EXPECT_FALSE(w.Build(pm, Options(), &err));
  pm = RandomModel(RandomShape(), 1);
  // The value count no longer matches the declared rows and columns.
  pm.fwd[0].bias.v.pop_back();
  EXPECT_FALSE(w.Build(pm, Options(), &err));
  pm = RandomModel(RandomShape(), 1);
  pm.words.pop_back();
  EXPECT_FALSE(w.Build(pm, Options(), &err));
  pm = RandomModel(RandomShape(), 1);
  Options tight;
  tight.dict_rec_size = 2;  // "<unk>" does not fit
  EXPECT_FALSE(w.Build(pm, tight, &err));
  tight.dict_rec_size = 5;  // it fills the record, without a NUL
  EXPECT_TRUE(w.Build(pm, tight, &err)) << err;
  Options unknown;
  unknown.order = {"nothing"};
  EXPECT_FALSE(w.Build(pm, unknown, &err));
  BibLstmResHeader h{};
  // In turn: layer index 32, a value one above what a byte holds, an unknown set, an unknown
  // field, Q_act_i with one number where it needs two, and a field without numbers.
  for (const char* bad : {"fwd Q_w_ix 32 1", "fwd Q_w_ix 1 256", "up Q_w_ix 1 1", "fwd Q_nope 1 1",
                          "fwd Q_act_i 1 5", "fwd Q_w_ix"}) {
    EXPECT_FALSE(punc_writer::SetQ(&h, bad, &err)) << bad;
  }
  // A malformed command line returns 2, here --in without its value; a well-formed one whose input
  // cannot be read returns 1.
  EXPECT_EQ(RunWriter({"punc_writer", "--in"}), 2);
  EXPECT_EQ(RunWriter({"punc_writer", "--in", "/nonexistent", "--out", "/tmp/x"}), 1);
}

}  // namespace
