// res_writer: writes resource files in the layouts the loaders read.
//   res_writer lm OUT [--type 1|2] [--order N] [--counts c1,c2,...]
//                     [--map N] [--no-tables]
//   res_writer rlm OUT [--shape E,K,H,O,W,V] [--nce X]
// The word map of --map N holds the ids 1..N. An RLM model holds all its
// variables with the given embedding, recurrent, output, word-table and
// vocabulary sizes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "lm_writer.h"
#include "rlm_writer.h"

static int usage() {
  std::fprintf(stderr,
               "usage: res_writer lm OUT [--type 1|2] [--order N] [--counts c1,c2,...] "
               "[--map N] [--no-tables]\n"
               "       res_writer rlm OUT [--shape E,K,H,O,W,V] [--nce X]\n");
  return 2;
}

static int write_rlm(int argc, char** argv) {
  int32_t d[6] = {8, 32, 8, 8, 4, 4};
  float nce = 9.0f;
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--shape") {
      std::stringstream ss(argv[i + 1]);
      std::string item;
      for (int k = 0; k < 6 && std::getline(ss, item, ','); ++k) d[k] = std::atoi(item.c_str());
    } else if (a == "--nce") {
      nce = static_cast<float>(std::atof(argv[i + 1]));
    } else {
      return usage();
    }
  }
  res_writer::RlmSpec spec;
  spec.vars = res_writer::rlm_model_vars(d[0], d[1], d[2], d[3], d[4], d[5], nce);
  if (!res_writer::write_rlm_file(argv[2], spec)) {
    std::fprintf(stderr, "res_writer: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "rlm") == 0) return write_rlm(argc, argv);
  if (argc < 3 || std::strcmp(argv[1], "lm") != 0) return usage();
  res_writer::LmSpec spec;
  spec.counts = {10, 20, 30};
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--no-tables") {
      spec.tables = false;
    } else if (v == nullptr) {
      return usage();
    } else if (a == "--type") {
      spec.type = static_cast<uint8_t>(std::atoi(v));
      ++i;
    } else if (a == "--order") {
      spec.order = static_cast<uint8_t>(std::atoi(v));
      ++i;
    } else if (a == "--counts") {
      spec.counts.clear();
      std::stringstream ss(v);
      std::string item;
      while (std::getline(ss, item, ',')) spec.counts.push_back(std::strtoull(item.c_str(), 0, 10));
      ++i;
    } else if (a == "--map") {
      for (uint32_t k = 1; k <= static_cast<uint32_t>(std::atoi(v)); ++k)
        spec.word_map.push_back(k);
      ++i;
    } else {
      return usage();
    }
  }
  if (!res_writer::write_lm_file(argv[2], spec)) {
    std::fprintf(stderr, "res_writer: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
