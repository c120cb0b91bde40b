// Writer of binary punctuation models: lays out the 6000-byte header and the
// float payload from float weights, word/tag/TF-IDF lists and Q tables. Used
// by tests, benchmarks, fuzz seeds and the punc_writer command.
//
//   punc_writer::PuncModelWriter w;
//   if (!w.Build(model, options, &err)) ...;
//   w.header().layer_num = 31;   // any field can be changed (or damaged)
//   std::vector<uint8_t> bytes = w.Bytes();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "biblstm_res_header.h"

namespace punc_writer {

// A float matrix kept row-major: `rows` rows of `cols` values.
struct Mat {
  int32_t rows = 0;
  int32_t cols = 0;
  std::vector<float> v;

  Mat() = default;
  Mat(int32_t r, int32_t c) : rows(r), cols(c), v(size_t(r) * size_t(c), 0.0f) {}
  static Mat Vec(const std::vector<float>& x) {
    Mat m(int32_t(x.size()), 1);
    m.v = x;
    return m;
  }
  float& at(int r, int c) { return v[size_t(r) * size_t(cols) + size_t(c)]; }
  float at(int r, int c) const { return v[size_t(r) * size_t(cols) + size_t(c)]; }
};

// One direction of one layer of n cells: every 4-block matrix holds its gate
// blocks in the order c (cell input), i, f, o, n rows or values each.
struct LstmDir {
  Mat wx;      // 4n rows of the layer's input width
  Mat wr;      // 4n rows of n
  Mat bias;    // 4n values
  Mat peep_i;  // n values
  Mat peep_f;
  Mat peep_o;
};

struct PuncModel {
  Mat emb;                         // one row per word, emb_dim columns
  std::vector<LstmDir> fwd;        // one per layer
  std::vector<LstmDir> bwd;        // one per layer, the same cell counts
  Mat out_w;                       // out_dim rows of the last layer's width (both directions)
  Mat out_b;                       // out_dim values
  std::vector<std::string> words;  // word i names embedding row i
  std::vector<std::string> tags;   // class labels
  std::vector<std::string> tfidf;  // TF-IDF record texts: the total, then "word count"
  // Sections that only other loaders read; written when not empty.
  Mat fea_norm;   // 2 * fea_row_dim values
  Mat prior;      // out_dim values
  Mat para_mat0;  // paragraph matrices
  Mat para_mat1;
  std::vector<uint32_t> para_info;  // up to 32 words
};

struct Options {
  uint32_t offset = 0;           // filler bytes in front of the header
  int64_t payload_begin = 6000;  // value of payload_begin; offsets count from it
  uint32_t dict_rec_size = 0;    // 0: the longest record text + 1, rounded up to 4
  int64_t fea_row_dim = -1;      // -1: the first layer's input width
  uint32_t frame_add = 0;
  bool reverse = false;            // sections in the reverse of the default order
  std::vector<std::string> order;  // section names placed first, in this order
  bool default_q = true;           // the default Q tables in both 8-bit sets
};

// Where one section went: name, offset in the header's space, byte count.
struct Placement {
  std::string name;
  uint32_t offset;
  uint32_t bytes;
};

class PuncModelWriter {
 public:
  // Lays the model out. Section names: "emb", "l<L>.<fwd|bwd>.<wx|wr|bias|
  // peep_i|peep_f|peep_o>", "out_w", "out_b", "words", "tags", "tfidf",
  // "fea_norm", "prior", "para_mat0", "para_mat1". False with the reason in
  // `err` when the shapes do not fit together or a record does not fit.
  bool Build(const PuncModel& model, const Options& options, std::string* err);

  BibLstmResHeader& header() { return header_; }
  const BibLstmResHeader& header() const { return header_; }
  std::vector<uint8_t>& payload() { return payload_; }
  const std::vector<Placement>& placements() const { return places_; }
  // The placement of section `name`, or null.
  const Placement* find(const std::string& name) const;

  // Filler, header and payload, as a file holds them.
  std::vector<uint8_t> Bytes() const;
  bool WriteFile(const std::string& path, std::string* err) const;

 private:
  BibLstmResHeader header_{};
  std::vector<uint8_t> payload_;
  std::vector<Placement> places_;
  uint32_t offset_ = 0;
};

// Sets one Q entry from a text line "SET TABLE INDEX VALUE [VALUE2]": SET is
// fwd, bwd (8-bit sets) or fwd16, bwd16; TABLE a field of BibLstmQSet such as
// Q_w_ix or Q_act_cell (the pair tables take two values). False with the
// reason in `err`.
bool SetQ(BibLstmResHeader* header, const std::string& line, std::string* err);

}  // namespace punc_writer
