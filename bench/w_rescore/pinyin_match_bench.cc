// Pinyin hot-word matching of decoder-like lattices (200 nodes, about 2,000
// arcs, 1,000 words of one to three syllables drawn from tone-marked pinyin)
// against 10, 100 and 2,000 hot phrases of one to three of those words. The
// syllable tree is made once (as at start); each iteration matches one
// lattice into a fresh copy, the index of the tree included.
// Args: hot phrases.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "pinyin_match.h"
#include "rescore_lattice.h"
#include "w_rescore/hot_phrases.h"
#include "w_rescore/lattice_text.h"

namespace {

const int kWords = 1000;

struct Data {
  SyllableWords words;
  HotPhrases phrases;
  VELM_OXA::PYTree tree;
  LatticeVelm<int> lattice;
  bool ok = false;

  explicit Data(int hot) {
    std::mt19937 rng(7);
    const char* initials[] = {"b", "p", "m",  "f",  "d",  "t", "n", "l", "g", "k", "h", "j",
                              "q", "x", "zh", "ch", "sh", "r", "z", "c", "s", "y", "w"};
    const char* finals[] = {"a",   "o",   "e",   "ai", "ei", "ao",  "ou", "an", "en",
                            "ang", "eng", "ong", "i",  "in", "ing", "u",  "un"};
    auto syllable = [&]() {
      return std::string(initials[rng() % 23]) + finals[rng() % 17] + std::to_string(1 + rng() % 4);
    };
    std::vector<std::string> lines(kWords + 1);  // word 0: none; the marker last
    for (int w = 1; w < kWords; ++w) {
      const int n = 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < n; ++k) lines[w] += (k ? " " : "") + syllable();
      if (rng() % 10 == 0) lines[w] += " | " + syllable();
    }
    std::vector<std::pair<float, std::vector<uint32_t>>> items;
    for (int p = 0; p < hot; ++p) {
      std::vector<uint32_t> ids;
      for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n)
        ids.push_back(1 + rng() % (kWords - 1));
      items.push_back({1.0f, ids});
    }
    rescore_test::LatticeShape shape;
    shape.nodes = 200;
    shape.extraArcs = 1800;
    shape.words = kWords - 1;
    shape.epsilon = 0.0;
    rescore_test::random_lattice(11, shape, &lattice);
    ok = words.load(lines.size(), lines) && phrases.add(items) == 0 &&
         tree.create_py_tree(&phrases.hot, &words.syms) == 0;
  }
};

void BM_PinyinMatch(benchmark::State& state) {
  Data data(static_cast<int>(state.range(0)));
  if (!data.ok) {
    state.SkipWithError("fixture");
    return;
  }
  VELM_OXA::HotWordCounts counts;
  for (auto _ : state) {
    state.PauseTiming();
    LatticeVelm<VELM_OXA::OtherInfo> copy;
    VELM_OXA::copy_lattice(data.lattice, &copy);
    state.ResumeTiming();
    const int ret =
        VELM_OXA::match_hot_words(data.tree, data.words.syms, kWords, data.lattice, &copy, &counts);
    benchmark::DoNotOptimize(ret);
  }
  state.counters["arcs"] = data.lattice.nArcNum;
  state.counters["tree_nodes"] = data.tree.nodeCount;
  state.counters["tokens"] = static_cast<double>(counts.tokens);
  state.counters["shortcuts"] = static_cast<double>(counts.shortcuts);
}
BENCHMARK(BM_PinyinMatch)->Arg(10)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
