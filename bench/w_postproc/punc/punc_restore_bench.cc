// The matrix-file restore against the binary load of the same model: 20,000
// words of a 128-wide embedding, 3 BiLSTM layers of 256 cells per direction,
// 5 classes, written at start by the writer as a matrix file with text
// dictionaries and as a binary model. The restore reads the records, copies
// them, loads the dictionaries, builds the weight histograms, chooses the Qs
// and quantises; the binary load reads, checks and quantises.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "biblstm_mem_res.h"
#include "punc_writer/punc_matrix_writer.h"
#include "punc_writer/punc_random_model.h"

namespace {

std::string TempPath() {
  char tmpl[] = "/tmp/oxa_punc_restore_bench_XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd >= 0) close(fd);
  return tmpl;
}

// The four files, written once; removed at exit.
struct Files {
  std::string bin = TempPath(), mat = TempPath(), words = TempPath(), tags = TempPath();
  Files() {
    punc_writer::RandomShape s;
    s.layers = 3;
    s.cells = 256;
    s.emb_dim = 128;
    s.words = 20000;
    s.out_dim = 5;
    const punc_writer::PuncModel model = punc_writer::RandomModel(s, 1);
    std::string err;
    punc_writer::PuncModelWriter w;
    bool ok = w.Build(model, punc_writer::Options(), &err) && w.WriteFile(bin, &err);
    const std::vector<uint8_t> m = punc_writer::MatrixFile(model);
    const std::string wt = punc_writer::DictText(model.words);
    const std::string tt = punc_writer::DictText(model.tags);
    ok = ok && punc_writer::WriteBytes(mat, m.data(), m.size(), &err) &&
         punc_writer::WriteBytes(words, wt.data(), wt.size(), &err) &&
         punc_writer::WriteBytes(tags, tt.data(), tt.size(), &err);
    if (!ok) std::fprintf(stderr, "%s\n", err.c_str());
  }
  ~Files() {
    for (const std::string* p : {&bin, &mat, &words, &tags}) std::remove(p->c_str());
  }
};

const Files& Get() {
  static Files f;
  return f;
}

void BM_PuncRestoreMatrixFile(benchmark::State& state) {
  const Files& f = Get();
  for (auto _ : state) {
    BibLstmMemRes m;
    if (m.Restore_punc(f.mat.c_str(), f.words.c_str(), f.tags.c_str()) != 0) {
      state.SkipWithError("restore failed");
    }
    benchmark::DoNotOptimize(m.emb_q);
  }
}
BENCHMARK(BM_PuncRestoreMatrixFile)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PuncRestoreBinary(benchmark::State& state) {
  const Files& f = Get();
  for (auto _ : state) {
    BibLstmMemRes m;
    if (m.Restore_bin(f.bin.c_str(), BibLstmMemRes::kKindPunc, 0) != 0) {
      state.SkipWithError("load failed");
    }
    benchmark::DoNotOptimize(m.emb_q);
  }
}
BENCHMARK(BM_PuncRestoreBinary)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
