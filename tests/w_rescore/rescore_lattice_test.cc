// The copy into the rescoring lattice and the connectivity test.
#include "rescore_lattice.h"

#include <gtest/gtest.h>

#include <string>

#include "lattice_text.h"

using rescore_test::lattice_from_text;
using rescore_test::lattice_to_text;
using VELM_OXA::OtherInfo;

namespace {

// Checks three graph operations on small lattices, mostly written as text. The copy walks from
// node 0 and gives the rescoring lattice just the arcs it reaches, each with a default hot-word
// record; the connectivity and cycle tests look at the whole node vector instead. Each
// table-driven test parses a row, runs one operation and compares the result, so a new shape needs
// just a new row.
TEST(CopyLattice, Cases) {
  struct Case {
    const char* what;
    // One arc per line: source node, target node, word id, then three scores. A target that is the
    // negated source, as in "3 -3 0 0 0 0", closes the end node.
    const char* src;
    const char* dst;
  };
  // In the first row the end node 3 also has an arc to 9; the copy drops it and keeps 3 to -3
  // alone.
  const Case cases[] = {
      {"reached nodes keep their ids and arcs; the end node gets a fresh closing arc",
       "0 2 5 -1 -1 -2\n0 1 0 -1 0 -1\n1 2 6 -2 -1 -3\n2 3 7 -1 0 -1\n3 9 8 -1 0 -1\n"
       "3 -3 0 0 0 0\n",
       "0 2 5 -1 -1 -2\n0 1 0 -1 0 -1\n1 2 6 -2 -1 -3\n2 3 7 -1 0 -1\n3 -3 0 0 0 0\n"},
      {"unreached nodes get no arcs", "0 1 5 -1 0 -1\n1 -1 0 0 0 0\n4 1 6 -1 0 -1\n5 4 6 -1 0 -1\n",
       "0 1 5 -1 0 -1\n1 -1 0 0 0 0\n"},
      {"a start without arcs gives the closing arc alone", "1 2 5 -1 0 -1\n2 -2 0 0 0 0\n",
       "2 -2 0 0 0 0\n"},
      {"targets beyond the node vector and negative targets are not walked",
       "0 7 5 -1 0 -1\n0 -4 6 -1 0 -1\n0 1 6 -1 0 -1\n1 -1 0 0 0 0\n",
       "0 7 5 -1 0 -1\n0 -4 6 -1 0 -1\n0 1 6 -1 0 -1\n1 -1 0 0 0 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LatticeVelm<int> src;
    lattice_from_text(c.src, &src);
    LatticeVelm<OtherInfo> dst;
    VELM_OXA::copy_lattice(src, &dst);
    EXPECT_EQ(c.dst, lattice_to_text(dst));
    EXPECT_EQ(src.nEndNode, dst.nEndNode);
    EXPECT_EQ(0, dst.nStartNode);
    // Exactly one arc: whatever else left the end node in the source must not follow the closing
    // arc.
    EXPECT_EQ(1, dst.vNodes[dst.nEndNode].nArcNum);
    for (const LatticeVelmNode<OtherInfo>& node : dst.vNodes) {
      for (const LatticeVelmArc<OtherInfo>* a = node.pFirstArc; a != nullptr; a = a->pNext) {
        EXPECT_EQ(nullptr, a->pWord);
        // The OR is 0 only if all four fields are 0, so one check covers them.
        EXPECT_EQ(0,
                  a->info.nReserved0 | a->info.nReserved1 | a->info.nHotWord | a->info.nReserved3);
        EXPECT_EQ(1.0f, a->info.fHotWordWeight);
        EXPECT_TRUE(a->info.vecHotWordIds.empty());
      }
    }
  }
}

// Clearing the caller's list after add_arc must leave the arc's 4, 5, 6 intact.
TEST(CopyLattice, RescoringArcsOwnTheirWordIds) {
  // Arcs reused after a reset take a fresh copy of the record.
  LatticeVelm<OtherInfo> lat;
  OtherInfo hot;
  hot.nHotWord = 1;
  hot.vecHotWordIds = {4, 5, 6};
  LatticeVelmArc<OtherInfo>* a = lat.add_arc(3, 4, 9, -1.0f, -1.0f, 0.0f, hot, nullptr);
  hot.vecHotWordIds.clear();
  EXPECT_EQ((std::vector<int32_t>{4, 5, 6}), a->info.vecHotWordIds);
  // The node vector grows to the source, not the target: an arc from 3 to 4 gives nodes 0 to 3.
  EXPECT_EQ(4u, lat.vNodes.size());
  lat.reset();
  a = lat.add_arc(0, 1, 2, 0.0f, 0.0f, 0.0f, OtherInfo(), nullptr);
  EXPECT_TRUE(a->info.vecHotWordIds.empty());
  EXPECT_EQ(0, a->info.nHotWord);
}

TEST(IsConnect, Cases) {
  struct Case {
    const char* what;
    const char* lattice;
    int connected;
  };
  // In the first row node 4 has no arcs and node 5 only a self-loop, and neither breaks
  // connectivity.
  const Case cases[] = {
      {"one source, every other node with both or neither",
       "0 1 5 0 0 0\n0 2 6 0 0 0\n1 3 7 0 0 0\n2 3 7 0 0 0\n3 -3 0 0 0 0\n5 5 0 0 0 0\n", 1},
      {"a second node with in-arcs and no out-arcs", "0 1 5 0 0 0\n0 2 6 0 0 0\n1 -1 0 0 0 0\n", 0},
      {"a second node with out-arcs and no in-arcs", "0 1 5 0 0 0\n4 1 6 0 0 0\n1 -1 0 0 0 0\n", 0},
      {"a target beyond the node vector has no out-arcs",
       "0 1 5 0 0 0\n0 9 6 0 0 0\n1 -1 0 0 0 0\n", 0},
      {"the end node without its closing arc", "0 1 5 0 0 0\n", 0},
      {"a start without arcs", "1 2 5 0 0 0\n2 -2 0 0 0 0\n", 0},
      {"no nodes", "", 0},
  };
  for (const Case& c : cases) {
    LatticeVelm<int> lat;
    lattice_from_text(c.lattice, &lat);
    EXPECT_EQ(c.connected, VELM_OXA::is_connect(lat)) << c.what;
  }
  // In-degrees are not 16-bit: 65536 arcs into one node do not wrap to 0.
  LatticeVelm<int> wide;
  for (int i = 0; i < 65536; ++i) wide.add_arc(0, 1, 5, 0, 0, 0, 0, nullptr);
  // Gives node 1 an out-arc; without it the result would be 0 whatever the in-degree count.
  wide.add_arc(1, -1, 0, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(1, VELM_OXA::is_connect(wide));
}

TEST(HasCycle, Cases) {
  struct Case {
    const char* what;
    const char* lattice;
    bool cycle;
  };
  // The diamond reaches node 3 twice without a cycle, so meeting a finished node again must not
  // count as one.
  const Case cases[] = {
      {"a diamond", "0 1 5 0 0 0\n0 2 6 0 0 0\n1 3 7 0 0 0\n2 3 7 0 0 0\n3 -3 0 0 0 0\n", false},
      {"a self-loop", "0 1 5 0 0 0\n1 1 0 0 0 0\n1 2 6 0 0 0\n2 -2 0 0 0 0\n", true},
      {"two nodes in a ring", "0 1 5 0 0 0\n1 2 0 0 0 0\n2 1 0 0 0 0\n2 3 6 0 0 0\n", true},
      {"a ring through the start", "0 1 5 0 0 0\n1 0 6 0 0 0\n", true},
      {"a ring the start does not reach", "0 1 5 0 0 0\n3 4 5 0 0 0\n4 3 5 0 0 0\n", true},
      {"targets beyond the node vector and below 0", "0 9 5 0 0 0\n0 -4 6 0 0 0\n", false},
      {"no nodes", "", false},
  };
  for (const Case& c : cases) {
    LatticeVelm<int> lat;
    lattice_from_text(c.lattice, &lat);
    EXPECT_EQ(c.cycle, VELM_OXA::has_cycle(lat)) << c.what;
  }
}

}  // namespace
