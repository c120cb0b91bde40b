// Punctuation model loading and word lookups. The model: 100,000 words of a
// 128-wide embedding, 3 BiLSTM layers of 256 cells per direction, 5 classes,
// made by the writer at start; beside it the plain read of the file into a
// fresh buffer, the floor of a load on the machine. Counters: file_MB, rss_MB (resident memory the
// loaded model adds) and rss/file; GetWordID reports the time per lookup over
// 100,000 words in GBK and in UTF-8.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "biblstm_mem_res.h"
#include "punc_writer/punc_random_model.h"
#include "util/text_encoding.h"

namespace {

const int kWords = 100000;

// The model file, written once; removed at exit.
struct ModelFile {
  std::string path;
  size_t bytes = 0;
  ModelFile() {
    char tmpl[] = "/tmp/oxa_punc_bench_XXXXXX";
    int fd = mkstemp(tmpl);
    path = tmpl;
    punc_writer::RandomShape s;
    s.layers = 3;
    s.cells = 256;
    s.emb_dim = 128;
    s.words = kWords;
    s.out_dim = 5;
    std::vector<uint8_t> b;
    {
      punc_writer::PuncModelWriter w;
      std::string err;
      if (!w.Build(punc_writer::RandomModel(s, 1), punc_writer::Options(), &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
      }
      b = w.Bytes();
    }
    bytes = b.size();
    if (fd >= 0) {
      if (write(fd, b.data(), b.size()) != ssize_t(b.size())) std::fprintf(stderr, "short write\n");
      close(fd);
    }
  }
  ~ModelFile() { std::remove(path.c_str()); }
};

const ModelFile& File() {
  static ModelFile f;
  return f;
}

long RssKib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
  }
  return 0;
}

void BM_PuncModelLoad(benchmark::State& state) {
  const ModelFile& f = File();
  malloc_trim(0);
  for (auto _ : state) {
    BibLstmMemRes m;
    if (m.Restore_bin(f.path.c_str(), "BILSTM_PUNC", 0) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(m.emb_q);
  }
  malloc_trim(0);
  const long before = RssKib();
  {
    BibLstmMemRes m;
    m.Restore_bin(f.path.c_str(), "BILSTM_PUNC", 0);
    const double rss = double(RssKib() - before) / 1024.0;
    state.counters["file_MB"] = double(f.bytes) / (1024.0 * 1024.0);
    state.counters["rss_MB"] = rss;
    state.counters["rss/file"] = rss / (double(f.bytes) / (1024.0 * 1024.0));
  }
}
BENCHMARK(BM_PuncModelLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor of a load on this machine: reading the file into a fresh buffer.
void BM_PuncModelFileRead(benchmark::State& state) {
  const ModelFile& f = File();
  for (auto _ : state) {
    std::vector<char> b(f.bytes);
    std::ifstream in(f.path, std::ios::binary);
    in.read(b.data(), std::streamsize(b.size()));
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_PuncModelFileRead)->Unit(benchmark::kMillisecond)->Iterations(5);

// 100,000 distinct GBK words of two or three level-1 characters.
std::vector<std::string> GbkWords() {
  std::vector<std::string> words;
  for (int i = 0; i < kWords; ++i) {
    std::string w;
    int chars[3] = {i % 3755, (i / 3755) % 3755, (i * 7) % 3755};
    for (int k = 0; k < (i % 3 == 0 ? 3 : 2); ++k) {
      w += char(0xB0 + chars[k] / 94);
      w += char(0xA1 + chars[k] % 94);
    }
    words.push_back(w);
  }
  return words;
}

void BM_GetWordID(benchmark::State& state, bool utf8) {
  std::vector<std::string> words = GbkWords();
  if (utf8) {
    for (std::string& w : words) w = gbk2utf8(w.c_str());
  }
  const unsigned rec = 16;
  std::string records(words.size() * rec, '\0');
  for (size_t i = 0; i < words.size(); ++i)
    std::memcpy(&records[i * rec], words[i].data(), words[i].size());
  WordClass dict;
  dict.LoadDict_mem(records.data(), unsigned(words.size()), rec);
  if (dict.word2id.size() != words.size()) state.SkipWithError("words not distinct");
  size_t i = 0;
  for (auto _ : state) {
    i = (i + 7919) % words.size();
    benchmark::DoNotOptimize(dict.GetWordID(words[i]));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK_CAPTURE(BM_GetWordID, gbk, false);
BENCHMARK_CAPTURE(BM_GetWordID, utf8, true);

}  // namespace
