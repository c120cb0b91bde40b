// Random punctuation models of a chosen shape for tests, benchmarks and fuzz
// seeds: weights uniform in [-1, 1) from a fixed generator, so a seed always
// gives the same model on every platform.
#pragma once

#include <cstdint>

#include "punc_writer/punc_model_writer.h"

namespace punc_writer {

struct RandomShape {
  int layers = 1;
  int cells = 16;  // per direction
  int emb_dim = 4;
  int in_width = -1;  // layer-1 input width; -1: emb_dim
  int words = 8;      // "w0", "w1", ...; with `unk` the last one is "<unk>"
  bool unk = true;
  int out_dim = 5;  // tags "<unk>", ",", ".", "?", "!", then "t5", ...
};

PuncModel RandomModel(const RandomShape& shape, uint32_t seed);

}  // namespace punc_writer
