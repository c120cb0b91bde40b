// punc_fuzz_seeds DIR: writes the seed corpora of the punctuation fuzz
// targets from small random models, so that the committed seeds can be made
// again: punc_fuzz_seeds fuzz/corpus
//
// A seed is one selector byte (what the target runs, see each target)
// followed by a file: a binary model (DIR/punc_model_fuzz), a matrix file
// (DIR/punc_matfile_fuzz) or a text file (DIR/punc_text_fuzz).
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "punc_writer/punc_matrix_writer.h"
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

bool PutBytes(const std::string& dir, const std::string& name, uint8_t selector,
              std::vector<uint8_t> bytes) {
  bytes.insert(bytes.begin(), selector);
  std::string err;
  if (!punc_writer::WriteBytes(dir + "/" + name, bytes.data(), bytes.size(), &err)) {
    std::fprintf(stderr, "punc_fuzz_seeds: %s\n", err.c_str());
    return false;
  }
  return true;
}

bool PutText(const std::string& dir, const std::string& name, uint8_t selector,
             const std::string& text) {
  return PutBytes(dir, name, selector, std::vector<uint8_t>(text.begin(), text.end()));
}

// Seeds of the matrix-file target.
bool MatfileSeeds(const std::string& root) {
  const std::string dir = root + "/punc_matfile_fuzz";
  mkdir(dir.c_str(), 0755);
  RandomShape three;  // what the restore quantises: 3 layers of 16 cells
  three.layers = 3;
  RandomShape small;  // 4 cells: too narrow for the kernels, fine unquantised
  small.layers = 4;
  small.cells = 4;
  small.words = 3;
  small.out_dim = 2;
  punc_writer::PuncModel pd = RandomModel(small, 12);
  pd.para_mat0 = punc_writer::Mat(2, 3);
  pd.para_mat1 = punc_writer::Mat(1, 2);
  std::vector<uint8_t> pd_model, pd_para;
  std::string err;
  if (!punc_writer::ParagraphFiles(pd, &pd_model, &pd_para, &err)) return false;
  const std::vector<uint8_t> small_mat = punc_writer::MatrixFile(RandomModel(small, 13));
  return PutBytes(dir, "records", 0,
                  std::vector<uint8_t>(small_mat.begin(), small_mat.begin() + 400)) &&
         PutBytes(dir, "restore_three_layers", 1,
                  punc_writer::MatrixFile(RandomModel(three, 11))) &&
         PutBytes(dir, "restore_narrow", 1, small_mat) &&
         PutBytes(dir, "paragraph_none", 2, pd_model) &&
         PutBytes(dir, "paragraph_file", 3, pd_para);
}

// Seeds of the text loader target.
bool TextSeeds(const std::string& root) {
  const std::string dir = root + "/punc_text_fuzz";
  mkdir(dir.c_str(), 0755);
  std::string feature;
  for (int line = 0; line < 3; ++line) {
    for (int k = 0; k < 102; ++k) feature += std::to_string(k % 7 == 0 ? -k : k) + ".5 ";
    feature += "2\n";
  }
  return PutText(dir, "dict", 0, punc_writer::DictText({"a", ",", "b,c", "", "a", "d"})) &&
         PutText(dir, "dict_crlf", 0, "a\r\n,\r\nd\re\r\n") &&
         PutText(dir, "tfidf", 1, "N 5 1000\nx 3\ny\n") &&
         PutText(dir, "parag_dict", 2, "2 3\nx\ny\n") &&
         PutText(dir, "parag_feature", 3 | (12 << 3), feature) &&
         PutText(dir, "text_words", 4, "1 2 3 a b\n1 2 3 c\n1 2\n") &&
         PutText(dir, "text_values", 5, "a 0.5\n\nb\nc 2 9\n") &&
         PutText(dir, "splitstr", 6 | (1 << 3), "\na\n\nb\n");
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
  ok = ok && MatfileSeeds(argv[1]) && TextSeeds(argv[1]);
  return ok ? 0 : 1;
}
