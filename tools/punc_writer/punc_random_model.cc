/*
 * Builds a model of the requested shape from one integer generator. The weight draws share its
 * state, so their order is part of the result: adding or moving a Fill call changes the weights
 * drawn after it for the same seed. Layer 1 takes in_width or emb_dim inputs, and later layers
 * take 2n, the outputs of both directions.
 */
#include "punc_writer/punc_random_model.h"

#include <string>

namespace punc_writer {

namespace {

class Lcg {
 public:
  explicit Lcg(uint32_t seed) : s_(seed * 2654435761u + 12345u) {}
  float Next() {
    s_ = s_ * 1664525u + 1013904223u;
    // The top 24 bits are centred and scaled: 0 gives -1, 1 << 23 gives 0, and the largest value
    // stays just below 1. A float holds 24-bit integers exactly, so nothing is rounded.
    return float(int32_t(s_ >> 8) - (1 << 23)) / float(1 << 23);
  }
  Mat Fill(int rows, int cols) {
    Mat m(rows, cols);
    for (float& v : m.v) v = Next();
    return m;
  }

 private:
  uint32_t s_;
};

}  // namespace

PuncModel RandomModel(const RandomShape& s, uint32_t seed) {
  Lcg rng(seed);
  PuncModel m;
  m.emb = rng.Fill(s.words, s.emb_dim);
  for (int i = 0; i < s.words; ++i) m.words.push_back("w" + std::to_string(i));
  if (s.unk && s.words > 0) m.words.back() = "<unk>";
  const int n = s.cells;
  int in = s.in_width >= 0 ? s.in_width : s.emb_dim;
  for (int L = 0; L < s.layers; ++L) {
    for (auto* dirs : {&m.fwd, &m.bwd}) {
      LstmDir d;
      d.wx = rng.Fill(4 * n, in);
      d.wr = rng.Fill(4 * n, n);
      d.bias = rng.Fill(4 * n, 1);
      d.peep_i = rng.Fill(n, 1);
      d.peep_f = rng.Fill(n, 1);
      d.peep_o = rng.Fill(n, 1);
      dirs->push_back(std::move(d));
    }
    in = 2 * n;
  }
  m.out_w = rng.Fill(s.out_dim, in);
  m.out_b = rng.Fill(s.out_dim, 1);
  static const char* const kTags[] = {"<unk>", ",", ".", "?", "!"};
  for (int k = 0; k < s.out_dim; ++k) m.tags.push_back(k < 5 ? kTags[k] : "t" + std::to_string(k));
  return m;
}

}  // namespace punc_writer
