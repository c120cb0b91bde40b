// res_writer: writes resource files in the layouts the loaders read.
//   res_writer lm OUT --arpa FILE [--words FILE]
//   res_writer lm OUT [--type 1|2] [--order N] [--counts c1,c2,...]
//                     [--map N] [--no-tables]
//   res_writer arpa OUT --seed S --counts c1,c2,...
//   res_writer rlm OUT [--shape E,K,H,O,W,V] [--nce X]
//   res_writer rlm OUT --npy DIR
// lm --arpa converts an ARPA model of order 2 or more; --words names the
// decoder's word list (tools/wfst_writer's words.txt, a word per line, the
// line being the word id) from which the word map is made; decoder words the
// model lacks are listed on stderr. Without --arpa the tables are zero-filled
// and the word map of --map N holds the ids 1..N. arpa writes a seeded
// synthetic ARPA model with the given n-gram counts. An RLM model holds all
// its variables with the given embedding, recurrent, output, word-table and
// vocabulary sizes; with --npy the variables are DIR/<name>.npy (see
// rlm_npy.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "res_writer/arpa_reader.h"
#include "res_writer/arpa_synthetic.h"
#include "res_writer/lm_trie_writer.h"
#include "res_writer/lm_writer.h"
#include "res_writer/rlm_npy.h"
#include "res_writer/rlm_writer.h"
#include "wfst_writer/wfst_writer.h"

static int usage() {
  std::fprintf(stderr,
               "usage: res_writer lm OUT --arpa FILE [--words FILE]\n"
               "       res_writer lm OUT [--type 1|2] [--order N] [--counts c1,c2,...] "
               "[--map N] [--no-tables]\n"
               "       res_writer arpa OUT --seed S --counts c1,c2,...\n"
               "       res_writer rlm OUT [--shape E,K,H,O,W,V] [--nce X]\n"
               "       res_writer rlm OUT --npy DIR\n");
  return 2;
}

static bool read_file(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

static bool write_file(const char* path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

static std::vector<uint64_t> parse_counts(const char* v) {
  std::vector<uint64_t> counts;
  std::stringstream ss(v);
  std::string item;
  while (std::getline(ss, item, ',')) counts.push_back(std::strtoull(item.c_str(), 0, 10));
  return counts;
}

// lm OUT --arpa FILE [--words FILE]
static int convert_arpa(const char* out, const char* arpaPath, const char* wordsPath) {
  std::string text, err;
  if (!read_file(arpaPath, &text)) {
    std::fprintf(stderr, "res_writer: cannot read %s\n", arpaPath);
    return 1;
  }
  std::vector<std::string> words;
  if (wordsPath != nullptr) {
    std::string list;
    std::vector<wfst_writer::Word> table;
    if (!read_file(wordsPath, &list) ||
        !wfst_writer::WfstWriter::WordsFromText(list, {}, &table, &err)) {
      std::fprintf(stderr, "res_writer: cannot read %s %s\n", wordsPath, err.c_str());
      return 1;
    }
    for (const wfst_writer::Word& w : table) words.push_back(w.text);
  }
  std::string bytes;
  std::vector<std::string> absent;
  if (!res_writer::arpa_text_to_lm(text, wordsPath != nullptr ? &words : nullptr, &bytes, &absent,
                                   &err)) {
    std::fprintf(stderr, "res_writer: %s: %s\n", arpaPath, err.c_str());
    return 1;
  }
  text.clear();
  for (const std::string& w : absent)
    std::fprintf(stderr, "res_writer: decoder word not in the model (mapped to 0): %s\n",
                 w.c_str());
  if (!write_file(out, bytes)) {
    std::fprintf(stderr, "res_writer: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

// arpa OUT --seed S --counts c1,c2,...
static int write_synthetic(int argc, char** argv) {
  uint64_t seed = 1;
  std::vector<uint64_t> counts;
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--seed")
      seed = std::strtoull(argv[i + 1], 0, 10);
    else if (a == "--counts")
      counts = parse_counts(argv[i + 1]);
    else
      return usage();
  }
  if (counts.size() < 2 || (argc - 3) % 2 != 0) return usage();
  if (!write_file(argv[2], res_writer::synthetic_arpa(seed, counts))) {
    std::fprintf(stderr, "res_writer: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

static int write_rlm(int argc, char** argv) {
  int32_t d[6] = {8, 32, 8, 8, 4, 4};
  float nce = 9.0f;
  if (argc == 5 && std::strcmp(argv[3], "--npy") == 0) {
    res_writer::RlmSpec spec;
    std::string err;
    if (!res_writer::rlm_spec_from_npy(argv[4], &spec, &err)) {
      std::fprintf(stderr, "res_writer: %s\n", err.c_str());
      return 1;
    }
    if (!res_writer::write_rlm_file(argv[2], spec)) {
      std::fprintf(stderr, "res_writer: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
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
  if (argc >= 3 && std::strcmp(argv[1], "arpa") == 0) return write_synthetic(argc, argv);
  if (argc < 3 || std::strcmp(argv[1], "lm") != 0) return usage();
  res_writer::LmSpec spec;
  spec.counts = {10, 20, 30};
  const char* arpa = nullptr;
  const char* words = nullptr;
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
      spec.counts = parse_counts(v);
      ++i;
    } else if (a == "--arpa") {
      arpa = v;
      ++i;
    } else if (a == "--words") {
      words = v;
      ++i;
    } else if (a == "--map") {
      for (uint32_t k = 1; k <= static_cast<uint32_t>(std::atoi(v)); ++k)
        spec.word_map.push_back(k);
      ++i;
    } else {
      return usage();
    }
  }
  if (arpa != nullptr) return convert_arpa(argv[2], arpa, words);
  if (words != nullptr) return usage();
  if (!res_writer::write_lm_file(argv[2], spec)) {
    std::fprintf(stderr, "res_writer: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
