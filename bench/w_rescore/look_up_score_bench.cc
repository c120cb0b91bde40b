// The on-disk n-gram lookup on a synthetic model of 100k unigrams, 1M bigrams
// and 1M trigrams (as the ARPA converter writes it; the file in the page
// cache), and, side by side, IRSTLM's scorer (compile-lm --score, the model in
// memory) on the same trigrams when irstlm is installed.
//
// BM_ConvertArpa: reading the ARPA text, converting and writing the model.
// BM_Lookup: one trigram per iteration; counters reads_per_ngram and
// bytes_per_ngram. BM_Irstlm: IRSTLM's processor time per window (a run over
// all windows less a run over none, the model load; the least of three each,
// its printing of the scores included); cpu_ratio_to_irstlm is the lookup's
// processor time per n-gram over IRSTLM's. Processor time, the system time of
// the reads included, is steadier than wall time on a shared machine.
//
// The trigrams are the windows of a word stream made of sampled model
// trigrams and random words: found trigrams, back-offs to bigrams and to
// unigrams.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "log/log_destination.h"
#include "look_up_score.h"
#include "res/general_resource_link.h"
#include "res_loader/lm_res_parser.h"
#include "res_loader/res_loader_lm.h"
#include "res_writer/arpa_reader.h"
#include "res_writer/arpa_synthetic.h"
#include "res_writer/lm_trie_writer.h"

namespace {

const std::vector<uint64_t> kCounts = {100000, 1000000, 1000000};
const size_t kWindows = 2000000;

struct Setup {
  std::string dir;
  std::string arpaPath, lmPath, streamPath;
  res_writer::ArpaModel model;
  std::vector<int> windows;  // 3 decoder ids per trigram
  double convertSeconds = 0.0;
  double lookupCpuNsPerNgram = 0.0;
  VELM_OXA::ResLoader_Lm loader{nullptr};
  VELM_OXA::Res* res = nullptr;

  ~Setup() {
    if (res != nullptr) loader.unload(res);
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

Setup& setup() {
  static std::unique_ptr<Setup> s;
  if (s) return *s;
  s.reset(new Setup);
  LogDestination::SetLogDestination(-1, nullptr);
  char tmpl[] = "/tmp/look_up_score_bench_XXXXXX";
  s->dir = mkdtemp(tmpl);
  s->arpaPath = s->dir + "/model.arpa";
  s->lmPath = s->dir + "/model.lm";
  s->streamPath = s->dir + "/stream.txt";
  {
    const std::string text = res_writer::synthetic_arpa(1, kCounts);
    std::ofstream(s->arpaPath, std::ios::binary) << text;
  }
  // Conversion, timed from the text file to the model file.
  const auto t0 = std::chrono::steady_clock::now();
  std::string text, err;
  {
    std::ifstream in(s->arpaPath, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (!res_writer::read_arpa(text, &s->model, &err))
    std::fprintf(stderr, "arpa: %s\n", err.c_str());
  text.clear();
  std::vector<std::string> table = s->model.vocab;  // decoder id = model word index
  table.push_back("#marker");
  res_writer::LmConversion conv;
  if (!res_writer::arpa_to_lm(s->model, &table, &conv, &err) ||
      !res_writer::write_lm_file(s->lmPath, conv.spec))
    std::fprintf(stderr, "conversion failed: %s\n", err.c_str());
  s->convertSeconds = seconds_since(t0);
  // The stream: sampled trigrams and random words.
  std::mt19937 rng(3);
  const res_writer::ArpaOrder& tri = s->model.orders[2];
  std::vector<int> words;
  while (words.size() < kWindows + 2) {
    if (rng() % 3 != 0) {
      const size_t i = rng() % tri.size();
      for (int j = 0; j < 3; ++j) words.push_back(static_cast<int>(tri.words[i * 3 + j]));
    } else {
      words.push_back(static_cast<int>(rng() % s->model.vocab.size()));
    }
  }
  words.resize(kWindows + 2);
  std::string stream;
  for (int w : words) stream += s->model.vocab[w] + " ";
  std::ofstream(s->streamPath, std::ios::binary) << stream << "\n";
  for (size_t i = 0; i + 2 < words.size(); ++i)
    s->windows.insert(s->windows.end(), {words[i], words[i + 1], words[i + 2]});
  RES_SET key = VELM_OXA::make_res_set(1, "LM");
  s->loader.create_res(s->res, key, s->lmPath.c_str());
  if (s->loader.load(s->res, s->lmPath.c_str(), 0, 1, key, nullptr, 0) != 0)
    std::fprintf(stderr, "the model does not load\n");
  return *s;
}

const VELM_OXA::LMResParser* descriptor(Setup& s) {
  auto* link = dynamic_cast<VELM_OXA::GeneralResourceLink*>(s.res);
  return link == nullptr ? nullptr : static_cast<const VELM_OXA::LMResParser*>(link->pInnerRes);
}

void BM_ConvertArpa(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
  }
  state.counters["convert_seconds"] = s.convertSeconds;
  state.counters["ngrams"] = static_cast<double>(kCounts[0] + kCounts[1] + kCounts[2]);
}
BENCHMARK(BM_ConvertArpa)->Iterations(1);

void BM_Lookup(benchmark::State& state) {
  Setup& s = setup();
  VELM_OXA::LookUpScore lookup;
  if (descriptor(s) == nullptr || lookup.start(descriptor(s), 3) != 0 || lookup.open_file() != 0) {
    state.SkipWithError("no model");
    return;
  }
  size_t i = 0;
  int64_t failures = 0;
  const std::clock_t c0 = std::clock();
  for (auto _ : state) {
    short score;
    failures += lookup.LMNgramProb(&s.windows[i], &score) != 0;
    benchmark::DoNotOptimize(score);
    i += 3;
    if (i >= s.windows.size()) i = 0;
  }
  const double n = static_cast<double>(state.iterations());
  s.lookupCpuNsPerNgram = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC * 1e9 / n;
  state.SetItemsProcessed(state.iterations());
  state.counters["reads_per_ngram"] = static_cast<double>(lookup.reads()) / n;
  state.counters["bytes_per_ngram"] = static_cast<double>(lookup.bytes_read()) / n;
  state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_Lookup)->Unit(benchmark::kMicrosecond);

// Processor seconds (user and system) of one IRSTLM run over the first
// `windows` windows of the stream, output to /dev/null; negative on failure.
double irstlm_cpu_seconds(Setup& s, size_t windows) {
  std::string words;
  {
    std::ifstream in(s.streamPath);
    std::string w;
    for (size_t i = 0; i < windows + 2 && in >> w; ++i) words += w + " ";
  }
  std::ofstream(s.dir + "/part.txt") << words << "\n";
  const std::string cmd =
      "cd '" + s.dir + "' && irstlm compile-lm --score=yes model.arpa < part.txt > /dev/null 2>&1";
  struct rusage before, after;
  getrusage(RUSAGE_CHILDREN, &before);
  if (std::system(cmd.c_str()) != 0) return -1.0;
  getrusage(RUSAGE_CHILDREN, &after);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return sec(after.ru_utime) - sec(before.ru_utime) + sec(after.ru_stime) - sec(before.ru_stime);
}

void BM_Irstlm(benchmark::State& state) {
  Setup& s = setup();
  if (std::system("command -v irstlm >/dev/null 2>&1") != 0) {
    state.SkipWithError("irstlm is not installed");
    return;
  }
  // The least of three runs with all windows and of three with none (the
  // model load alone).
  double all = 1e30, none = 1e30;
  for (auto _ : state) {
    for (int r = 0; r < 3; ++r) {
      all = std::min(all, irstlm_cpu_seconds(s, kWindows));
      none = std::min(none, irstlm_cpu_seconds(s, 0));
    }
  }
  if (all < 0.0 || none < 0.0) {
    state.SkipWithError("irstlm failed");
    return;
  }
  const double ns = (all - none) * 1e9 / static_cast<double>(kWindows);
  state.counters["irstlm_cpu_ns_per_ngram"] = ns;
  state.counters["irstlm_load_cpu_seconds"] = none;
  state.counters["lookup_cpu_ns_per_ngram"] = s.lookupCpuNsPerNgram;
  if (ns > 0.0) state.counters["cpu_ratio_to_irstlm"] = s.lookupCpuNsPerNgram / ns;
}
BENCHMARK(BM_Irstlm)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
