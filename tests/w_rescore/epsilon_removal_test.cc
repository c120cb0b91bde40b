// Epsilon removal: hand-made cases, and word sequences kept on generated
// decoder-like lattices.
#include "epsilon_removal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lattice_text.h"
#include "rescore_lattice.h"

using rescore_test::lattice_from_text;
using rescore_test::lattice_to_text;

namespace {

// Each case runs the removal on a small lattice in text form and compares return code, result and,
// where given, the changed source. A line reads from, to, word, acoustic, language model and total
// score; word 0 is epsilon, and a negative target marks the closing arc of the end node.
TEST(EpsilonRemoval, Cases) {
  struct Case {
    const char* what;
    const char* src;
    // 0 on success, 16014 when no word arc reaches the end node.
    int code;
    const char* dst;       // expected arcs of the result
    const char* srcAfter;  // expected arcs of the source afterwards, or null
  };
  // The acoustic score alone decides which parallel path wins. In the fourth case the epsilon path
  // sums to -1 + -2 = -3, which beats -10, so its total of -13 replaces the better -10.1; the
  // fifth case is the reverse. Result nodes are renumbered as their targets are met, so source
  // node 2 becomes node 1 there.
  const Case cases[] = {
      {"a later duplicate with a higher total replaces the earlier's scores and leaves the list",
       "0 1 5 -1 -1 -2\n0 1 5 -0.5 -1 -1.5\n1 2 6 -1 0 -1\n2 -2 0 0 0 0\n", 0,
       "0 1 5 -0.5 -1 -1.5\n1 2 6 -1 0 -1\n2 -2 0 0 0 0\n",
       "0 1 5 -0.5 -1 -1.5\n1 2 6 -1 0 -1\n2 -2 0 0 0 0\n"},
      {"a later duplicate with an equal total stays, and both are copied",
       "0 1 5 -1 -1 -2\n0 1 5 -1.5 -0.5 -2\n1 2 6 -1 0 -1\n2 -2 0 0 0 0\n", 0,
       "0 1 5 -1 -1 -2\n0 1 5 -1.5 -0.5 -2\n1 2 6 -1 0 -1\n2 -2 0 0 0 0\n", nullptr},
      {"a chain of two epsilon arcs: the word arc after it gets the sums of all three",
       "0 1 0 -1 -0.5 -1.5\n1 2 0 -2 -0.25 -2.25\n2 3 7 -3 -1 -4\n3 4 8 -1 -1 -2\n"
       "4 -4 0 0 0 0\n",
       0, "0 1 7 -6 -1.75 -7.75\n1 2 8 -1 -1 -2\n2 -2 0 0 0 0\n",
       "0 1 0 -1 -0.5 -1.5\n0 2 0 -3 -0.75 -3.75\n0 3 7 -6 -1.75 -7.75\n"
       "1 2 0 -2 -0.25 -2.25\n2 3 7 -3 -1 -4\n3 4 8 -1 -1 -2\n4 -4 0 0 0 0\n"},
      {"an epsilon path with a higher acoustic score replaces all three scores, total worse",
       "0 2 7 -10 -0.1 -10.1\n0 1 0 -1 -1 -2\n1 2 7 -2 -9 -11\n2 3 8 -1 0 -1\n3 -3 0 0 0 0\n", 0,
       "0 1 7 -3 -10 -13\n1 2 8 -1 0 -1\n2 -2 0 0 0 0\n", nullptr},
      {"an epsilon path with a lower acoustic score changes nothing, total better",
       "0 2 7 -2 -9 -11\n0 1 0 -1 -0.5 -1.5\n1 2 7 -2 -0.5 -2.5\n2 3 8 -1 0 -1\n3 -3 0 0 0 0\n", 0,
       "0 1 7 -2 -9 -11\n1 2 8 -1 0 -1\n2 -2 0 0 0 0\n", nullptr},
      {"epsilon arcs into nodes without arcs add nothing",
       "0 1 5 -1 0 -1\n1 2 0 -1 0 -1\n1 4 0 -1 0 -1\n1 3 6 -1 0 -1\n3 -3 0 0 0 0\n", 0,
       "0 1 5 -1 0 -1\n1 2 6 -1 0 -1\n2 -2 0 0 0 0\n", nullptr},
      {"nodes not reached from the start are left out",
       "0 1 5 -1 0 -1\n1 2 6 -1 0 -1\n2 -2 0 0 0 0\n7 1 9 -1 0 -1\n8 7 9 -1 0 -1\n", 0,
       "0 1 5 -1 0 -1\n1 2 6 -1 0 -1\n2 -2 0 0 0 0\n", nullptr},
      {"numbers follow the order targets are met; closure arcs come after a node's own",
       "0 3 5 -1 0 -1\n0 1 6 -2 0 -2\n0 2 0 -3 0 -3\n1 4 8 -4 0 -4\n2 4 7 -5 0 -5\n"
       "3 4 9 -6 0 -6\n4 5 1 -7 0 -7\n5 -5 0 0 0 0\n",
       0,
       "0 1 5 -1 0 -1\n0 2 6 -2 0 -2\n0 3 7 -8 0 -8\n1 3 9 -6 0 -6\n2 3 8 -4 0 -4\n"
       "3 4 1 -7 0 -7\n4 -4 0 0 0 0\n",
       nullptr},
      {"a start without arcs: no word arc reaches the end", "1 2 5 -1 0 -1\n2 -2 0 0 0 0\n", 16014,
       "", nullptr},
      {"an epsilon arc into the end node is not followed past the closing arc",
       "0 1 5 -1 0 -1\n1 2 0 -1 0 -1\n2 -2 0 0 0 0\n", 16014, "0 1 5 -1 0 -1\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LatticeVelm<int> src, dst;
    lattice_from_text(c.src, &src);
    EXPECT_EQ(c.code, VELM_OXA::remove_epsilon_arcs(&src, &dst));
    // Compared on failure too: in the last case the word arc already copied stays in the result,
    // without a closing arc.
    EXPECT_EQ(c.dst, lattice_to_text(dst));
    // Only a successful run promises this shape. After 16014 the result can be empty or lack its
    // closing arc, and the last node could not be read this way.
    if (c.code == 0) {
      EXPECT_EQ(0, dst.nStartNode);
      EXPECT_EQ(static_cast<int>(dst.vNodes.size()) - 1, dst.nEndNode);
      const LatticeVelmNode<int>& end = dst.vNodes.back();
      EXPECT_EQ(1, end.nArcNum);
      // The closing arc points to the negated number of its own node, so a result of three nodes
      // ends in "2 -2".
      EXPECT_EQ(-dst.nEndNode, end.pFirstArc->nToNode);
    }
    // The removal works inside the source lattice, adding the arcs that bypass epsilon arcs and
    // dropping replaced duplicates.
    if (c.srcAfter != nullptr) {
      EXPECT_EQ(c.srcAfter, lattice_to_text(src));
      // Counts follow the arcs added and taken out.
      int arcs = 0;
      for (const LatticeVelmNode<int>& node : src.vNodes) {
        int n = 0;
        for (auto* a = node.pFirstArc; a != nullptr; a = a->pNext) ++n;
        EXPECT_EQ(n, node.nArcNum);
        arcs += n;
      }
      EXPECT_EQ(arcs, src.nArcNum);
    }
  }
}

// Several paths can spell the same words, so each sequence keeps one total per path, repeated
// values included.
std::map<std::vector<int>, std::vector<float>> by_words(
    const std::vector<rescore_test::WordPath>& paths) {
  std::map<std::vector<int>, std::vector<float>> m;
  for (const rescore_test::WordPath& p : paths) m[p.words].push_back(p.total);
  return m;
}

// Compares the word paths of random lattices before and after the removal, both in the result and
// in the source it changed.
TEST(EpsilonRemoval, GeneratedLatticesKeepTheirWordSequences) {
  int checked = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    rescore_test::LatticeShape shape;
    // The remainders by 9, 11 and 5 repeat together only after 495 seeds, so no two of the 300
    // share a shape. Seed 7 gives 11 nodes, 7 extra arcs, 4 words and an epsilon value of 0.3;
    // every fifth seed has an epsilon value of 0.
    shape.nodes = 4 + static_cast<int>(seed % 9);
    shape.extraArcs = static_cast<int>(seed % 11);
    shape.words = 2 + static_cast<int>(seed % 5);
    shape.epsilon = 0.15 * (seed % 5);
    LatticeVelm<int> src, dst;
    rescore_test::random_lattice(seed, shape, &src);
    // Must be collected before the call below, which modifies the source.
    const auto before = by_words(rescore_test::word_paths(src));
    ASSERT_EQ(0, VELM_OXA::remove_epsilon_arcs(&src, &dst)) << "seed " << seed;
    const auto after = by_words(rescore_test::word_paths(dst));
    const auto sourceAfter = by_words(rescore_test::word_paths(src));
    // The same word sequences, in the result and in the changed source.
    std::set<std::vector<int>> a, b, c;
    for (const auto& kv : before) a.insert(kv.first);
    for (const auto& kv : after) b.insert(kv.first);
    for (const auto& kv : sourceAfter) c.insert(kv.first);
    // Equality of the sets catches lost sequences as well as invented ones.
    EXPECT_EQ(a, b) << "seed " << seed;
    EXPECT_EQ(a, c) << "seed " << seed;
    // Each path of the result sums the scores of a source path of its words.
    for (const auto& kv : after) {
      for (float total : kv.second) {
        // A sequence unknown to the source makes at() throw and ends the test, since the set
        // comparison above reports a difference but does not stop.
        const std::vector<float>& sums = before.at(kv.first);
        const bool found = std::any_of(sums.begin(), sums.end(), [&](float s) {
          // Float sums made in another order differ slightly, so the tolerance grows with the size
          // of the total: 0.01 for a total of -9.
          return std::fabs(s - total) <= 1e-3f * (1.0f + std::fabs(s));
        });
        EXPECT_TRUE(found) << "seed " << seed << " total " << total;
      }
    }
    // No word-less arc but the closing one; nodes numbered without gaps, all
    // on a path from the start to the end.
    for (size_t n = 0; n < dst.vNodes.size(); ++n)
      for (auto* x = dst.vNodes[n].pFirstArc; x != nullptr; x = x->pNext)
        EXPECT_TRUE(x->nWordId != 0 || x->nToNode < 0) << "seed " << seed;
    EXPECT_EQ(1, VELM_OXA::is_connect(dst)) << "seed " << seed;
    ++checked;
  }
  EXPECT_EQ(300, checked);
}

// A chain of epsilon diamonds whose second path is the better one doubles
// the closure arcs at each diamond; the removal gives up past its bound.
TEST(EpsilonRemoval, ClosureOverEpsilonDiamondsIsBounded) {
  // Two ways through each of 12 diamonds make 2^12 = 4096 epsilon paths.
  const int diamonds = 12;
  std::string text;
  for (int i = 0; i < diamonds; ++i) {
    // Neighbouring diamonds share a corner: the second one uses nodes 3, 4, 5 and 6, and node 6
    // starts the third.
    const int a = 3 * i, b = a + 1, c = a + 2, next = a + 3;
    text += std::to_string(a) + " " + std::to_string(b) + " 0 -2 0 -2\n";
    text += std::to_string(a) + " " + std::to_string(c) + " 0 -1 0 -1\n";
    text += std::to_string(b) + " " + std::to_string(next) + " 0 0 0 0\n";
    text += std::to_string(c) + " " + std::to_string(next) + " 0 0 0 0\n";
  }
  // The single word arc runs from node 36 to node 37; without it no word arc would reach the end
  // and the call would return 16014.
  const int last = 3 * diamonds, end = last + 1;
  text += std::to_string(last) + " " + std::to_string(end) + " 7 -1 0 -1\n";
  text += std::to_string(end) + " " + std::to_string(-end) + " 0 0 0 0\n";
  LatticeVelm<int> src, dst;
  lattice_from_text(text, &src);
  const int before = src.nArcNum;
  ASSERT_EQ(0, VELM_OXA::remove_epsilon_arcs(&src, &dst));
  // Added arcs stay in the source, so the growth of its arc count measures the work done and
  // serves as the exact bound below.
  const int appended = src.nArcNum - before;
  EXPECT_GT(appended, 1 << diamonds);
  // The best epsilon path costs -1 per diamond.
  EXPECT_EQ("0 1 7 -13 0 -13\n1 -1 0 0 0 0\n", lattice_to_text(dst));
  // The bound is inclusive: a limit equal to the number of appended arcs succeeds, one less gives
  // 16015. Each run needs a freshly read lattice because the earlier call already expanded its
  // source.
  for (int limit : {appended, appended - 1}) {
    LatticeVelm<int> s2, d2;
    lattice_from_text(text, &s2);
    EXPECT_EQ(limit == appended ? 0 : 16015,
              VELM_OXA::remove_epsilon_arcs(&s2, &d2, static_cast<uint64_t>(limit)));
  }
}

}  // namespace
