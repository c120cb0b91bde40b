// Merging and cutting of lattices above the merge gate, up to the pass's
// 9999-arc limit: generated decoder-like lattices (no word-less arcs) with
// positive acoustic scores from a few levels, so that many nodes merge.
// Args: nodes, extra arcs (total ≈ 2·nodes + extra), words.
#include <benchmark/benchmark.h>

#include <random>

#include "lattice_merge.h"
#include "w_rescore/lattice_text.h"

namespace {

void make(uint32_t seed, int nodes, int extra, int words, LatticeVelm<int>* lat) {
  rescore_test::LatticeShape shape;
  shape.nodes = nodes;
  shape.extraArcs = extra;
  shape.words = words;
  shape.epsilon = 0.0;
  rescore_test::random_lattice(seed, shape, lat);
  std::mt19937 rng(seed);
  for (auto& node : lat->vNodes)
    for (auto* a = node.pFirstArc; a != nullptr; a = a->pNext)
      if (a->nToNode >= 0) a->fAcScore = 0.5f * static_cast<float>(1 + rng() % 8);
}

void BM_MergeCut(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0)), extra = static_cast<int>(state.range(1));
  const int words = static_cast<int>(state.range(2));
  uint32_t seed = 1;
  double before = 0, after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LatticeVelm<int> lat;
    make(seed++, nodes, extra, words, &lat);
    before += lat.nArcNum;
    state.ResumeTiming();
    VELM_OXA::merge_lattice(&lat, 1);
    VELM_OXA::cut_lattice(&lat, 16);
    after += lat.nArcNum;
  }
  state.counters["arcs_in"] = before / static_cast<double>(state.iterations());
  state.counters["arcs_out"] = after / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MergeCut)
    ->Args({200, 1700, 5})
    ->Args({900, 8190, 5})
    ->Args({900, 8190, 500})
    ->Args({400, 9150, 50})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
