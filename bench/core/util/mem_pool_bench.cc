// Fixed-element pools against plain new/delete, and allocations per
// utterance-like cycle once the pools are warm (a counting operator new).
//
// Run: build/<dir>/bench/core/util/mem_pool_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "counting_new.h"
#include "util/fix_element_mem_pool.h"
#include "util/nbest_mempool.h"

namespace {

// A search arc's size and shape.
struct Arc {
  int from = -1, to = -1;
  float score = 0.f, lm = 0.f;
  Arc* next = nullptr;
};

const int kLive = 4000;  // records made per round, half given back

void BM_PoolMallocFree(benchmark::State& state) {
  FixElementMemPool<Arc> pool(4096, 1, 2);
  std::vector<Arc*> got(kLive);
  for (auto _ : state) {
    for (int i = 0; i < kLive; ++i) got[i] = pool.Malloc();
    for (int i = 0; i < kLive; i += 2) pool.Free(got[i]);
    for (int i = 0; i < kLive / 2; ++i) benchmark::DoNotOptimize(pool.Malloc());
    pool.reset();
  }
  state.SetItemsProcessed(state.iterations() * (kLive + kLive / 2));
}
BENCHMARK(BM_PoolMallocFree);

void BM_NewDelete(benchmark::State& state) {
  std::vector<Arc*> got(kLive);
  for (auto _ : state) {
    for (int i = 0; i < kLive; ++i) got[i] = new Arc;
    for (int i = 0; i < kLive; i += 2) delete got[i];
    for (int i = 0; i < kLive; i += 2) got[i] = new Arc;
    for (int i = 0; i < kLive; ++i) delete got[i];
  }
  state.SetItemsProcessed(state.iterations() * (kLive + kLive / 2));
}
BENCHMARK(BM_NewDelete);

void BM_NbestMallocAndCheck(benchmark::State& state) {
  NbestMempool<Arc> pool(327680);
  for (auto _ : state) {
    pool.set_used(0);
    try {
      for (;;) benchmark::DoNotOptimize(pool.MallocAndCheck(1));
    } catch (int) {
    }
  }
  state.SetItemsProcessed(state.iterations() * 327680);
}
BENCHMARK(BM_NbestMallocAndCheck);

// One utterance: per frame 80 arcs taken, half pruned back, a text run taken;
// reset at the end. Reported: allocations per utterance after three warm-up
// utterances, for a pool whose initial blocks hold the utterance (must be 0)
// and for one that outgrows them (its extra blocks are made again each time).
void Utterance(FixElementMemPool<Arc>* arcs, FixElementMemPool<char>* texts, Arc** kept) {
  for (int frame = 0; frame < 120; ++frame) {
    for (int i = 0; i < 80; ++i) kept[i] = arcs->Malloc();
    for (int i = 0; i < 80; i += 2) arcs->Free(kept[i]);
    benchmark::DoNotOptimize(texts->Malloc(static_cast<uint64_t>(1 + frame % 17)));
  }
  arcs->reset();
  texts->reset();
}

void BM_UtteranceCycle(benchmark::State& state) {
  FixElementMemPool<Arc> arcs(4096, 1, static_cast<uint64_t>(state.range(0)));
  FixElementMemPool<char> texts(1024, 1, 2);
  Arc* kept[80];
  for (int i = 0; i < 3; ++i) Utterance(&arcs, &texts, kept);
  long before = counting_new::count().load();
  for (auto _ : state) Utterance(&arcs, &texts, kept);
  state.counters["allocs_per_utterance"] =
      benchmark::Counter(static_cast<double>(counting_new::count().load() - before) /
                         static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UtteranceCycle)->Arg(1)->Arg(2);

}  // namespace
