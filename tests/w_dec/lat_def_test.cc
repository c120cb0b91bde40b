// The word lattice template: arcs appended in order, nodes grown only to an
// arc's source, reads of absent nodes, and a reset that keeps the first block
// (this program counts the global allocations).
#include "dec/lat_def.h"

#include <gtest/gtest.h>

#include "counting_new.h"

namespace {

TEST(LatticeVelm, ArcsGrowNodesOnlyToTheirSource) {
  LatticeVelm<int> lat;
  EXPECT_EQ(0, lat.nStartNode);
  EXPECT_EQ(0, lat.nEndNode);
  EXPECT_TRUE(lat.vNodes.empty());
  EXPECT_GE(lat.vNodes.capacity(), 2048u);
  LatticeVelmArc<int>* a = lat.add_arc(5, 9, 42, -1.5f, -1.0f, -0.5f, 7, "slot");
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(6u, lat.vNodes.size());
  EXPECT_EQ(1, lat.nArcNum);
  for (int n = 0; n < 5; ++n) EXPECT_EQ(nullptr, lat.get_node(n).pFirstArc);
  EXPECT_EQ(9, a->nToNode);
  EXPECT_EQ(42, a->nWordId);
  EXPECT_FLOAT_EQ(-1.5f, a->fScore);
  EXPECT_FLOAT_EQ(-1.0f, a->fAcScore);
  EXPECT_FLOAT_EQ(-0.5f, a->fLmScore);
  EXPECT_STREQ("slot", a->pWord);
  EXPECT_EQ(7, a->info);
  // Node 9 was never a source: it reads as a node without arcs.
  EXPECT_EQ(nullptr, lat.get_node(9).pFirstArc);
  EXPECT_EQ(0, lat.get_node(9).nArcNum);
  testing::internal::CaptureStdout();
  EXPECT_EQ(nullptr, lat.get_node(-1).pFirstArc);
  EXPECT_EQ("Error: lat_def | get_node\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(nullptr, lat.add_arc(-1, 0, 1, 0, 0, 0, 0, nullptr));
  EXPECT_EQ(1, lat.nArcNum);
}

TEST(LatticeVelm, ArcsKeepInsertionOrder) {
  LatticeVelm<int> lat;
  LatticeVelmArc<int>* first = lat.add_arc(0, 1, 1, 0, 0, 0, 0, nullptr);
  lat.add_arc(1, 2, 5, 0, 0, 0, 0, nullptr);
  LatticeVelmArc<int>* second = lat.add_arc(0, 2, 1, 0, 0, 0, 0, nullptr);  // a duplicate pair
  LatticeVelmArc<int>* third = lat.add_arc(0, 1, 1, 0, 0, 0, 0, nullptr);   // kept as well
  const LatticeVelmNode<int>& n = lat.get_node(0);
  EXPECT_EQ(first, n.pFirstArc);
  EXPECT_EQ(second, first->pNext);
  EXPECT_EQ(third, second->pNext);
  EXPECT_EQ(nullptr, third->pNext);
  EXPECT_EQ(third, n.pLastArc);
  EXPECT_EQ(3, n.nArcNum);
  EXPECT_EQ(4, lat.nArcNum);
}

TEST(LatticeVelm, ResetReusesTheStorage) {
  LatticeVelm<int> lat;
  // Twice a pool block of arcs, over more nodes than were reserved.
  auto fill = [&](int arcs) {
    for (int i = 0; i < arcs; ++i) lat.add_arc(i % 3000, i % 3000 + 1, i, 0, 0, 0, i, nullptr);
    lat.nEndNode = 3000;
  };
  fill(4100);
  const uint64_t blocks = lat.pArcPool->block_count();
  EXPECT_EQ(3u, blocks);
  lat.reset();
  EXPECT_EQ(0, lat.nArcNum);
  EXPECT_EQ(0, lat.nEndNode);
  EXPECT_TRUE(lat.vNodes.empty());
  EXPECT_EQ(1u, lat.pArcPool->block_count());
  // The first block and the node storage serve again without allocating;
  // only the blocks beyond the first are made anew (two allocations each:
  // the block and its elements).
  const long before = counting_new::count().load();
  fill(2048);
  EXPECT_EQ(before, counting_new::count().load());
  fill(2052);
  EXPECT_EQ(before + 2 * static_cast<long>(blocks - 1), counting_new::count().load());
  EXPECT_EQ(4100, lat.nArcNum);
  // The lists hold what was added after the reset only.
  int count = 0;
  for (auto* a = lat.get_node(0).pFirstArc; a != nullptr; a = a->pNext) {
    EXPECT_EQ(0, a->nWordId % 3000);
    ++count;
  }
  EXPECT_EQ(lat.get_node(0).nArcNum, count);
}

}  // namespace
