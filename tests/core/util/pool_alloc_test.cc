// Steady state of the pools: after the first utterances, an utterance-like
// cycle of Malloc, Free, Malloc(n) and reset allocates nothing. This program
// replaces the global operator new to count allocations.
#include <gtest/gtest.h>

#include "counting_new.h"
#include "util/fix_element_mem_pool.h"
#include "util/fix_size_vec.h"

namespace {

struct Arc {
  int from = -1, to = -1;
  float score = 0.f;
};

// Utterance-like cycles: a search that takes arcs, prunes half of them back
// onto the free list, keeps frames in a ring and takes text runs; then reset.
TEST(PoolSteadyState, UtteranceCycleAllocatesNothingAfterWarmUp) {
  FixElementMemPool<Arc> arcs(4096, 1, 3);
  FixElementMemPool<char> texts(1024, 1, 2);
  FixSizeVec<Arc*> ring;
  ring.resize(256);
  Arc* kept[8192];
  long per_cycle[6];
  for (int cycle = 0; cycle < 6; ++cycle) {
    long before = counting_new::count().load();
    for (int frame = 0; frame < 100; ++frame) {
      int n = 0;
      for (int i = 0; i < 80; ++i) {
        Arc* a = arcs.Malloc();
        a->from = frame;
        kept[n++] = a;
      }
      for (int i = 0; i < n; i += 2) arcs.Free(kept[i]);  // pruned
      ring.push_back(kept[1]);
      if (ring.size() > 200) ring.pop_front();
      texts.Malloc(static_cast<uint64_t>(1 + frame % 17));
    }
    arcs.reset();
    texts.reset();
    ring.clear();
    per_cycle[cycle] = counting_new::count().load() - before;
  }
  EXPECT_GT(per_cycle[0], 0) << "the free list grows during the first utterance";
  for (int cycle = 2; cycle < 6; ++cycle) EXPECT_EQ(per_cycle[cycle], 0) << "cycle " << cycle;
}

}  // namespace
