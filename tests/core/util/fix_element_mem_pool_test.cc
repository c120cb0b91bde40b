/*
 * Pins down which addresses FixElementMemPool hands out and when it adds or drops blocks. The
 * constructor arguments are, in order, the elements in a block, the elements one Malloc() takes
 * and the blocks made up front. The fixed sequences compare returned pointers with earlier ones
 * and watch block_count(), so they depend on units lying side by side within a block. The last
 * test drives a pool with random calls and checks it against a model of live and freed units.
 */
#include "util/fix_element_mem_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <new>
#include <random>
#include <vector>

namespace {

// With 10 elements and a step of 3, units start at offsets 0, 3 and 6. The tenth element is left
// over, because a unit is never split across two blocks.
TEST(FixElementMemPool, BlockHoldsWholeUnitsOnly) {
  FixElementMemPool<int> pool(10, 3, 1);
  int* a = pool.Malloc();
  EXPECT_EQ(pool.Malloc(), a + 3);
  EXPECT_EQ(pool.Malloc(), a + 6);
  EXPECT_EQ(pool.block_count(), 1u);
  int* d = pool.Malloc();  // only 9 of 10 fit: a new block
  EXPECT_EQ(pool.block_count(), 2u);
  EXPECT_TRUE(d < a || d >= a + 10);
}

TEST(FixElementMemPool, GrowsByBlocksAndResetKeepsInitialOnes) {
  FixElementMemPool<int64_t> pool(4096, 1, 1);
  int64_t* first = pool.Malloc();
  for (int i = 1; i < 4096; ++i) ASSERT_EQ(pool.Malloc(), first + i);
  EXPECT_EQ(pool.block_count(), 1u);
  pool.Malloc();
  EXPECT_EQ(pool.block_count(), 2u);
  // reset() drops the block added by growth and starts again at the first element of the initial
  // one, so the next Malloc() returns the same address as the very first call.
  pool.reset();
  EXPECT_EQ(pool.block_count(), 1u);
  EXPECT_EQ(pool.Malloc(), first);
}

TEST(FixElementMemPool, RewindKeepsEveryBlockInOrder) {
  FixElementMemPool<int> pool(2, 1, 1);
  std::vector<int*> got;
  for (int i = 0; i < 5; ++i) got.push_back(pool.Malloc());
  // This unit must not come back after rewind(). If it stayed on the free list, it would be handed
  // out once the first block was full, and the third pointer would be got[1] instead of got[2].
  pool.Free(got[1]);
  EXPECT_EQ(pool.block_count(), 3u);
  pool.rewind();
  EXPECT_EQ(pool.block_count(), 3u);
  for (int i = 0; i < 6; ++i) {
    int* p = pool.Malloc();  // the blocks from the first one on, the free list emptied
    if (i < 5) ASSERT_EQ(p, got[i]);
  }
  EXPECT_EQ(pool.block_count(), 3u);
  pool.Malloc();
  EXPECT_EQ(pool.block_count(), 4u);
}

TEST(FixElementMemPool, InitialBlocksAreReusedBeforeNewOnesAndKeepContents) {
  FixElementMemPool<int> pool(2, 1, 3);
  EXPECT_EQ(pool.block_count(), 3u);
  std::vector<int*> got;
  for (int i = 0; i < 6; ++i) {
    got.push_back(pool.Malloc());
    *got.back() = 100 + i;
  }
  EXPECT_EQ(pool.block_count(), 3u);
  pool.Malloc();
  EXPECT_EQ(pool.block_count(), 4u);
  pool.reset();
  EXPECT_EQ(pool.block_count(), 3u);
  for (int i = 0; i < 6; ++i) {
    int* p = pool.Malloc();
    ASSERT_EQ(p, got[i]);
    EXPECT_EQ(*p, 100 + i);  // not reconstructed
  }
}

TEST(FixElementMemPool, FreeListIsFifoAndUsedOnlyWhenBlockIsFull) {
  FixElementMemPool<int> pool(4, 1, 1);
  int* a = pool.Malloc();
  int* b = pool.Malloc();
  pool.Free(b);
  pool.Free(a);
  int* c = pool.Malloc();
  int* d = pool.Malloc();
  EXPECT_EQ(c, a + 2);  // the block still had room
  EXPECT_EQ(d, a + 3);
  EXPECT_EQ(pool.Malloc(), b);  // first given back, first reused
  EXPECT_EQ(pool.Malloc(), a);
  EXPECT_EQ(pool.block_count(), 1u);
  pool.Malloc();
  EXPECT_EQ(pool.block_count(), 2u);
}

TEST(FixElementMemPool, NullOnFreeListRaises) {
  FixElementMemPool<int> pool(1, 1, 1);
  // Uses up the only element, so the next Malloc() has to turn to the free list.
  pool.Malloc();
  pool.Free(nullptr);
  EXPECT_THROW(pool.Malloc(), std::bad_alloc);
  // The failed call has already taken the null entry off the list, so this one goes on to a new
  // block.
  EXPECT_NE(pool.Malloc(), nullptr);  // still usable
}

TEST(FixElementMemPool, RunsSkipTheRestAndAreLimitedToOneBlock) {
  FixElementMemPool<char> pool(16, 1, 1);
  char* a = pool.Malloc(10);
  char* b = pool.Malloc(7);  // 6 left: starts the next block
  EXPECT_TRUE(b < a || b >= a + 16);
  EXPECT_EQ(pool.Malloc(9), b + 7);
  EXPECT_THROW(pool.Malloc(17), std::bad_alloc);
  // Block two is full here, with 16 elements used. Adding UINT64_MAX to 16 wraps to 15, so a fit
  // test on the plain sum would wrongly accept the request.
  EXPECT_THROW(pool.Malloc(UINT64_MAX), std::bad_alloc);
  EXPECT_EQ(pool.block_count(), 2u);
  char* whole = pool.Malloc(16);
  // An empty run needs no room: even on a full block it returns the one-past-the-end address and
  // adds no block.
  EXPECT_EQ(pool.Malloc(0), whole + 16);
  EXPECT_EQ(pool.block_count(), 3u);
}

TEST(FixElementMemPool, StepLargerThanBlockRaises) {
  FixElementMemPool<int> pool(2, 3, 1);
  EXPECT_THROW(pool.Malloc(), std::bad_alloc);
}

// Counts constructions and destructions of pool elements.
struct Counted {
  // Shared by all Counted objects, so it gives the number alive at any moment.
  static int live;
  Counted() { ++live; }
  ~Counted() { --live; }
  int v = 7;
};
int Counted::live = 0;

TEST(FixElementMemPool, ElementsAreConstructedOncePerBlockAndDestroyedWithIt) {
  {
    FixElementMemPool<Counted> pool(8, 2, 1);
    EXPECT_EQ(Counted::live, 8);
    for (int i = 0; i < 5; ++i) pool.Malloc()->v = i;
    // A block of 8 holds four units of 2, so the fifth Malloc() brings in a second block, whose 8
    // elements are all constructed at once.
    EXPECT_EQ(Counted::live, 16);
    pool.reset();
    EXPECT_EQ(Counted::live, 8);
    // The 0 was written by the first pass of the loop. A fresh construction would show 7.
    EXPECT_EQ(pool.Malloc()->v, 0);
  }
  EXPECT_EQ(Counted::live, 0);
}

// Random Malloc / Malloc(n) / Free / reset against the one property a pool
// must keep: no two live units overlap, and units given back are reused in
// the order they came back.
TEST(FixElementMemPool, RandomUseNeverHandsOutOverlappingUnits) {
  const uint64_t kStep = 3;
  FixElementMemPool<int> pool(20, kStep, 2);
  std::map<int*, uint64_t> live;  // start -> length
  std::deque<int*> freed;
  std::mt19937 rng(5);
  // Treats units as half-open ranges [start, start + length). Live units are disjoint, so only the
  // neighbours on either side of p can collide. A unit starting exactly at p is skipped by
  // upper_bound and caught as the left neighbour.
  auto overlaps = [&](int* p, uint64_t n) {
    auto it = live.upper_bound(p);
    if (it != live.end() && it->first < p + n) return true;
    if (it != live.begin()) {
      --it;
      if (it->first + it->second > p) return true;
    }
    return false;
  };
  for (int op = 0; op < 20000; ++op) {
    unsigned r = rng() % 100;
    if (r < 1) {
      pool.reset();
      // The model is emptied together with the pool, since addresses handed out again after a
      // reset would otherwise count as overlaps.
      live.clear();
      freed.clear();
    } else if (r < 35 && !live.empty()) {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      // Free() is given no length, so only units of exactly one step go back. Longer or shorter
      // runs stay live until the next reset.
      if (it->second == kStep) {
        pool.Free(it->first);
        freed.push_back(it->first);
        live.erase(it);
      }
    } else if (r < 40) {
      uint64_t n = 1 + rng() % 18;  // a block holds 18
      int* p = pool.Malloc(n);
      ASSERT_FALSE(overlaps(p, n)) << "op " << op;
      live[p] = n;
    } else {
      int* p = pool.Malloc();
      ASSERT_FALSE(overlaps(p, kStep)) << "op " << op;
      auto f = std::find(freed.begin(), freed.end(), p);
      if (f != freed.end()) {
        // A reused unit must be the one that has waited longest. An address not found in freed is
        // fresh memory and needs no such check.
        ASSERT_EQ(f, freed.begin()) << "op " << op;
        freed.pop_front();
      }
      live[p] = kStep;
    }
  }
}

}  // namespace
