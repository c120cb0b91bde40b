// Hot-word tree speed: building the tree and its search nodes from 16
// personal tables of 2,000 items (done at every decoder start, freed at
// stop), and the child look-up the search makes at every word arc.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "hottree/hot_tree.h"
#include "personal/personal_res.h"

namespace {

const int kTables = 16;
const int kItems = 2000;
const int kVocabulary = 9000;

// Tables of 1 to 4 words (most of 2 or 3) over the vocabulary, sorted as
// the loader sorts them.
std::vector<std::unique_ptr<PersonalRes>> make_tables(int tables) {
  std::mt19937 rng(2024);
  std::vector<std::unique_ptr<PersonalRes>> out;
  for (int t = 0; t < tables; ++t) {
    std::unique_ptr<PersonalRes> p(new PersonalRes(nullptr));
    for (int i = 0; i < kItems; ++i) {
      static const int kLengths[] = {1, 2, 2, 2, 3, 3, 3, 4};
      const int n = kLengths[rng() % 8];
      p->items.push_back({1.0f, static_cast<int32_t>(p->ids.size()), n});
      for (int k = 0; k < n; ++k) p->ids.push_back(1 + rng() % kVocabulary);
    }
    p->lineCount = kItems;
    p->buildSortIndex();
    out.push_back(std::move(p));
  }
  return out;
}

void BM_HotTreeBuild(benchmark::State& state) {
  const int tables = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<PersonalRes>> t = make_tables(tables);
  int64_t nodes = 0;
  for (auto _ : state) {
    HotTree tree;
    for (const auto& p : t) tree.set_personal_res(p.get());
    benchmark::DoNotOptimize(tree.createHotTree());
    nodes = tree.nodeCount_;
  }
  state.counters["items"] = tables * kItems;
  state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_HotTreeBuild)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

// Look-ups as a search makes them: from the root or from a node inside a
// hot word, for a word that continues it (1) or any word of the vocabulary
// (0: mostly misses, each a full search of the root's children).
void BM_HotTreeLookup(benchmark::State& state) {
  const bool hits = state.range(0) != 0;
  std::vector<std::unique_ptr<PersonalRes>> t = make_tables(kTables);
  HotTree tree;
  for (const auto& p : t) tree.set_personal_res(p.get());
  tree.createHotTree();
  const HotSearchEngineTree* s = tree.pHotSearchEngineTree_.get();
  std::mt19937 rng(7);
  struct Query {
    int node;
    int word;
  };
  std::vector<Query> queries;
  while (queries.size() < 4096) {
    // Half from the root (thousands of children), half from inner nodes.
    const int node = queries.size() % 2 == 0 ? 0 : static_cast<int>(rng() % tree.nodeCount_);
    if (hits && s[node].childCount == 0) continue;
    const int word = hits ? s[s[node].firstChild + rng() % s[node].childCount].wordId
                          : static_cast<int>(1 + rng() % kVocabulary);
    queries.push_back({node, word});
  }
  size_t i = 0;
  for (auto _ : state) {
    const Query& q = queries[i++ & 4095];
    benchmark::DoNotOptimize(find_hot_tree_node(s, q.node, q.word));
  }
  state.counters["root_children"] = s[0].childCount;
}
BENCHMARK(BM_HotTreeLookup)->Arg(1)->Arg(0);

}  // namespace
