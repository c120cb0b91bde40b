// Forced alignment: build plus search of 10 and 30 words (3 states per
// triphone) over 34, 68 and 136 frames of 128 pairs with 3,000 and 15,000
// units a frame, through wFAProcess and wFAGetResult; and 1,000 calls in a row
// to show that the search pool and the resident set stay flat.
//
// Counters: state_nodes of the network, aligned (1 when a path reached the
// end), path_pool_blocks after the call; for the repeated calls the pool
// blocks after the first and the last call and the resident set growth.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fa_def.h"
#include "fsa_writer/lexicon_fixture.h"
#include "log/log_destination.h"
#include "wfst/tri_phone2_state_id_map.h"

namespace {

// A syllable lexicon: 20 initials and 40 toned finals; a word is one or two
// syllables (two or four phones), a fifth of the words have a second
// pronunciation. The triphone list holds sil-C+sil for every phone and a
// fifth of the other triples.
struct Lexicon {
  Lexicon() {
    LogDestination::SetLogDestination(-1, nullptr);  // no line per unaligned call
    std::mt19937 rng(7);
    std::vector<std::string> initials, finals;
    for (int i = 0; i < 20; ++i) initials.push_back("i" + std::to_string(i));
    for (int i = 0; i < 40; ++i) finals.push_back("f" + std::to_string(i));
    std::vector<std::string> all = initials;
    all.insert(all.end(), finals.begin(), finals.end());
    all.push_back("sil");
    std::sort(all.begin(), all.end());
    std::string list = "-\nsil\n";
    std::bernoulli_distribution keep(0.2);
    triphones = 2;
    for (const std::string& l : all)
      for (const std::string& c : all)
        for (const std::string& r : all)
          if ((l == "sil" && r == "sil" && c != "sil") || keep(rng)) {
            list += l + "-" + c + "+" + r + "\n";
            ++triphones;
          }
    auto syllable = [&] {
      return initials[rng() % initials.size()] + " " + finals[rng() % finals.size()];
    };
    std::string words = "-\n<s> sil\n</s> sil\n";
    for (int w = 0; w < 400; ++w) {
      words += "w" + std::to_string(w) + " " + syllable();
      if (w < 200) words += " " + syllable();  // two-syllable words
      if (w % 5 == 0) words += " | " + syllable() + (w < 200 ? " " + syllable() : "");
      words += "\n";
    }
    std::string err;
    lex = make_lexicon(list, words, &err);
    if (!lex) std::fprintf(stderr, "lexicon: %s\n", err.c_str());
  }
  std::unique_ptr<LexiconFixture> lex;
  int triphones = 0;
};

const Lexicon& lexicon() {
  static Lexicon* l = new Lexicon;
  return *l;
}

// A state map of `dim` units for S = 3 (random units) and evidence frames of
// 128 distinct random units with random scores.
struct Setup {
  Setup(int words, int frames, int dim) : ids{1} {
    std::mt19937 rng(static_cast<unsigned>(dim)), pickWords(static_cast<unsigned>(words));
    const Lexicon& l = lexicon();
    std::vector<int16_t> units(static_cast<size_t>(3 * l.triphones));
    for (int16_t& u : units) u = static_cast<int16_t>(rng() % dim);
    std::string plain = wfst_writer::WfstWriter::StateMapPlain(units);
    map.load(plain.data(), plain.size());
    // Ten two-syllable words, or thirty one-syllable words, between the marks.
    for (int w = 0; w < words; ++w)
      ids.push_back(static_cast<int32_t>(3 + (words <= 10 ? 0 : 200) + pickWords() % 200));
    ids.push_back(2);
    std::vector<int> pool(static_cast<size_t>(dim));
    for (int i = 0; i < dim; ++i) pool[i] = i;
    for (int f = 0; f < frames; ++f) {
      for (int i = 0; i < 128; ++i) std::swap(pool[i], pool[i + rng() % (dim - i)]);
      for (int i = 0; i < 128; ++i) data.push_back(static_cast<int16_t>(pool[i]));
      for (int i = 0; i < 128; ++i) data.push_back(static_cast<int16_t>(-3000 + rng() % 3500));
    }
    fea.pFrameData = data.data();
    fea.nFrameNum = frames;
    fea.nTopN = 128;
    fea.nFrameSkip = 3;
    fea.nStatePerTriph = 3;
    fea.nDim = dim;
  }
  std::vector<tagFAResSet> set() {
    const Lexicon& l = lexicon();
    return {{l.lex->words.get(), 1}, {l.lex->triphones.get(), 2}, {&map, 3}};
  }
  TriPhone2StateIdMap map;
  std::vector<int32_t> ids;
  std::vector<int16_t> data;
  FAFea fea = FAFea();
};

long rss_kib() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4;
}

void BM_Align(benchmark::State& state) {
  const int words = static_cast<int>(state.range(0));
  const int frames = static_cast<int>(state.range(1));
  const int dim = static_cast<int>(state.range(2));
  Setup s(words, frames, dim);
  void* inst = nullptr;
  wFACreateInst(&inst);
  std::vector<tagFAResSet> set = s.set();
  wFAStart(inst, set.data(), 3);
  int ret = 0;
  const FARslt* r = nullptr;
  for (auto _ : state) {
    ret = wFAProcess(inst, s.ids.data(), static_cast<int16_t>(s.ids.size()), &s.fea);
    wFAGetResult(inst, &r);
    benchmark::DoNotOptimize(r);
  }
  const VELM_OXA::FAInst* fa = static_cast<VELM_OXA::FAInst*>(inst);
  state.counters["state_nodes"] = fa->builder().decNet()->nNodeNum;
  state.counters["aligned"] = ret == 0;
  state.counters["path_pool_blocks"] = static_cast<double>(fa->pathPoolBlocks());
  wFADestroyInst(inst);
}
BENCHMARK(BM_Align)
    ->ArgNames({"words", "frames", "dim"})
    ->ArgsProduct({{10, 30}, {34, 68, 136}, {3000, 15000}})
    ->Unit(benchmark::kMillisecond);

void BM_ThousandCalls(benchmark::State& state) {
  Setup s(30, 136, 15000);
  for (auto _ : state) {
    void* inst = nullptr;
    wFACreateInst(&inst);
    std::vector<tagFAResSet> set = s.set();
    wFAStart(inst, set.data(), 3);
    const VELM_OXA::FAInst* fa = static_cast<VELM_OXA::FAInst*>(inst);
    wFAProcess(inst, s.ids.data(), static_cast<int16_t>(s.ids.size()), &s.fea);
    const double firstBlocks = static_cast<double>(fa->pathPoolBlocks());
    const long before = rss_kib();
    for (int i = 1; i < 1000; ++i)
      wFAProcess(inst, s.ids.data(), static_cast<int16_t>(s.ids.size()), &s.fea);
    state.counters["path_pool_blocks_first"] = firstBlocks;
    state.counters["path_pool_blocks_last"] = static_cast<double>(fa->pathPoolBlocks());
    state.counters["rss_growth_kib"] = static_cast<double>(rss_kib() - before);
    wFADestroyInst(inst);
  }
}
BENCHMARK(BM_ThousandCalls)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
