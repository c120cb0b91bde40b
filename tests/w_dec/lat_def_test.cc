// The word lattice template: arcs appended in order, nodes grown only to an
// arc's source, reads of absent nodes, a reset that keeps the first block
// (this program counts the global allocations), and the topological walk.
#include "dec/lat_def.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

// Each case: arcs (from, to) in insertion order, the nodes named and the
// walk from node 0.
TEST(LatticeVelm, TopologicalOrderFromNodeZero) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> arcs;
    size_t nodes;
    std::vector<int32_t> order;
  } cases[] = {
      {"no arcs", {}, 0, {0}},
      {"diamond, a node joins after its last in-arc",
       {{0, 2}, {0, 1}, {1, 2}, {2, 3}, {3, -3}},
       4,
       {0, 1, 2, 3}},
      {"first in, first out", {{0, 3}, {0, 1}, {1, 2}, {3, 2}, {0, 4}}, 5, {0, 3, 1, 4, 2}},
      {"a target beyond the node vector", {{0, 1}, {1, 7}}, 8, {0, 1, 7}},
      {"arcs into node 0 are not followed", {{0, 1}, {1, 0}, {1, 2}}, 3, {0, 1, 2}},
      {"a cycle and what lies behind it never join",
       {{0, 1}, {1, 2}, {2, 3}, {3, 2}, {3, 4}, {1, 5}},
       6,
       {0, 1, 5}},
      {"an in-arc from an unreached node holds its target back",
       {{0, 1}, {6, 1}, {0, 2}},
       7,
       {0, 2}},
  };
  for (const Case& c : cases) {
    LatticeVelm<int> lat;
    for (const auto& a : c.arcs) lat.add_arc(a.first, a.second, 1, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(c.nodes, lattice_node_count(lat)) << c.what;
    std::vector<uint32_t> inDegree(3, 9);  // scratch: resized and cleared
    std::vector<int32_t> order(2, 5);
    lattice_topological_order(lat, &inDegree, &order);
    EXPECT_EQ(c.order, order) << c.what;
  }
}

// 16-bit counters wrap: a node with 65537 in-arcs joins after its first one
// and again after 65536 more; 32-bit counters wait for all of them.
TEST(LatticeVelm, TopologicalOrderKeepsTheCounterWidth) {
  LatticeVelm<int> lat;
  for (int i = 0; i < 65537; ++i) lat.add_arc(0, 1, 1, 0, 0, 0, 0, nullptr);
  std::vector<int32_t> order;
  std::vector<uint16_t> narrow;
  lattice_topological_order(lat, &narrow, &order);
  EXPECT_EQ((std::vector<int32_t>{0, 1, 1}), order);
  std::vector<uint32_t> wide;
  lattice_topological_order(lat, &wide, &order);
  EXPECT_EQ((std::vector<int32_t>{0, 1}), order);
}

}  // namespace
