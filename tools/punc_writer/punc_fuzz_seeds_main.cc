// punc_fuzz_seeds DIR: writes the seed corpus of the punctuation model
// loader fuzz target (DIR/punc_model_fuzz/...) from small random models, so
// that the committed seeds can be made again: punc_fuzz_seeds fuzz/corpus
//
// A seed is one selector byte (the kind the loader parses for, see the fuzz
// target) followed by a model file.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "punc_writer/punc_random_model.h"

using punc_writer::Options;
using punc_writer::PuncModelWriter;
using punc_writer::RandomModel;
using punc_writer::RandomShape;

namespace {

bool Put(const std::string& dir, const std::string& name, uint8_t selector,
         const punc_writer::PuncModel& model, const Options& opt) {
  PuncModelWriter w;
  std::string err;
  if (!w.Build(model, opt, &err)) {
    std::fprintf(stderr, "punc_fuzz_seeds: %s: %s\n", name.c_str(), err.c_str());
    return false;
  }
  std::vector<uint8_t> bytes = w.Bytes();
  bytes.insert(bytes.begin(), selector);
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: punc_fuzz_seeds DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/punc_model_fuzz";
  mkdir(dir.c_str(), 0755);
  RandomShape one;  // 1 layer of 16 cells, 4-wide embedding, 8 words, 5 classes
  RandomShape two;
  two.layers = 2;
  two.words = 5;
  two.out_dim = 3;
  RandomShape none;
  none.layers = 0;
  none.emb_dim = 16;
  none.words = 4;
  none.unk = false;
  Options plain;
  Options moved;
  moved.reverse = true;
  moved.payload_begin = 100;
  moved.dict_rec_size = 9;
  punc_writer::PuncModel para = RandomModel(two, 4);
  para.tfidf = {"1000", "w0 3", "w1  7"};
  bool ok = Put(dir, "punc_one_layer", 0, RandomModel(one, 1), plain) &&
            Put(dir, "punc_two_layers_reversed", 0, RandomModel(two, 2), moved) &&
            Put(dir, "smooth_no_layer", 3, RandomModel(none, 3), plain) &&
            Put(dir, "para_tfidf", 4, para, plain) &&
            Put(dir, "tatata", 5, RandomModel(two, 5), plain);
  return ok ? 0 : 1;
}
