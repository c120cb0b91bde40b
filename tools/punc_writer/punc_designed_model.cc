#include "punc_writer/punc_designed_model.h"

namespace punc_writer {

namespace {

const int kEmb = 16;
const int kCells = 16;
const int kClasses = 5;

// One direction of one layer: identity from input dimension j (and j + 16
// when the input holds both directions of the layer below) into cell j.
LstmDir Direction(int in, float gain) {
  LstmDir d;
  d.wx = Mat(4 * kCells, in);
  for (int j = 0; j < kCells; ++j) {
    for (int src = j; src < in; src += kCells) d.wx.at(j, src) = gain;
  }
  d.wr = Mat(4 * kCells, kCells);
  d.bias = Mat(4 * kCells, 1);
  for (int j = 0; j < kCells; ++j) {
    d.bias.v[kCells + j] = 8.0f;       // i: open
    d.bias.v[2 * kCells + j] = -8.0f;  // f: forget the previous cell
    d.bias.v[3 * kCells + j] = 8.0f;   // o: open
  }
  d.peep_i = Mat(kCells, 1);
  d.peep_f = Mat(kCells, 1);
  d.peep_o = Mat(kCells, 1);
  return d;
}

}  // namespace

PuncModel DesignedModel(bool gbk) {
  PuncModel m;
  if (gbk) {
    m.words = {"\xce\xd2\xc3\xc7", "\xbd\xf1\xcc\xec", "\xcc\xec\xc6\xf8", "\xba\xdc", "\xba\xc3",
               "\xc4\xe3",         "\xca\xc7",         "\xc2\xf0",         "<unk>"};
    m.tags = {"<unk>", "\xa3\xac", "\xa1\xa3", "\xa3\xa1", "\xa3\xbf"};
  } else {
    m.words = {"we", "today", "weather", "very", "good", "you", "is", "what", "<unk>"};
    m.tags = {"<unk>", ",", ".", "!", "?"};
  }
  const int words = int(m.words.size());
  m.emb = Mat(words, kEmb);
  for (int k = 0; k < words; ++k) m.emb.at(k, k % kClasses) = 1.0f;
  // Layer 2's int8 input weights stay below 1 (Q7).
  m.fwd = {Direction(kEmb, 2.0f), Direction(2 * kCells, 0.95f)};
  m.bwd = m.fwd;
  m.out_w = Mat(kClasses, 2 * kCells);
  for (int c = 0; c < kClasses; ++c) {
    m.out_w.at(c, c) = 3.5f;
    m.out_w.at(c, kCells + c) = 3.5f;
  }
  m.out_b = Mat(kClasses, 1);
  return m;
}

}  // namespace punc_writer
