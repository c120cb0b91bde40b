// Merging and cutting of large lattices: case tables, and properties over
// generated lattices against plain references written here (the word
// sequences a lattice accepts and the best acoustic sum of each).
#include "lattice_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cfg_rescore.h"
#include "lattice_text.h"
#include "rescore_inst.h"

using rescore_test::lattice_from_text;
using rescore_test::lattice_to_text;
using VELM_OXA::cut_lattice;
using VELM_OXA::merge_lattice;

namespace {

using Arc = LatticeVelmArc<int>;

// Best acoustic sum over the paths from `node` to the end node that spell
// words[pos..]; -inf when there is none. Memoised recursion, no order of
// node ids assumed.
struct BestSum {
  const LatticeVelm<int>& lat;
  const std::vector<int>& words;
  std::map<std::pair<int, size_t>, double> memo;
  double go(int node, size_t pos) {
    if (node == lat.nEndNode && pos == words.size()) return 0.0;
    auto key = std::make_pair(node, pos);
    auto it = memo.find(key);
    if (it != memo.end()) return it->second;
    double best = -INFINITY;
    if (pos < words.size()) {
      for (const Arc* a = lat.get_node(node).pFirstArc; a != nullptr; a = a->pNext) {
        if (a->nToNode < 0 || a->nWordId != words[pos]) continue;
        best = std::max(best, a->fAcScore + go(a->nToNode, pos + 1));
      }
    }
    memo[key] = best;
    return best;
  }
};

double best_sum(const LatticeVelm<int>& lat, const std::vector<int>& words) {
  BestSum b{lat, words, {}};
  return b.go(0, 0);
}

// A word sequence of a random path from node 0 to the end node.
std::vector<int> random_sequence(const LatticeVelm<int>& lat, std::mt19937& rng) {
  std::vector<int> words;
  int node = 0;
  while (node != lat.nEndNode) {
    std::vector<const Arc*> arcs;
    for (const Arc* a = lat.get_node(node).pFirstArc; a != nullptr; a = a->pNext)
      if (a->nToNode >= 0) arcs.push_back(a);
    if (arcs.empty()) return {};  // a dead end: no sequence
    const Arc* a = arcs[rng() % arcs.size()];
    words.push_back(a->nWordId);
    node = a->nToNode;
  }
  return words;
}

std::set<std::vector<int>> sequences(const LatticeVelm<int>& lat) {
  std::set<std::vector<int>> out;
  for (const auto& p : rescore_test::word_paths(lat)) out.insert(p.words);
  return out;
}

// Node and lattice arc counts agree with the lists.
void expect_counts(const LatticeVelm<int>& lat) {
  int total = 0;
  for (size_t n = 0; n < lat.vNodes.size(); ++n) {
    int count = 0;
    const Arc* last = nullptr;
    for (const Arc* a = lat.vNodes[n].pFirstArc; a != nullptr; a = a->pNext) {
      ++count;
      last = a;
    }
    EXPECT_EQ(count, lat.vNodes[n].nArcNum) << "node " << n;
    EXPECT_EQ(last, lat.vNodes[n].pLastArc) << "node " << n;
    total += count;
  }
  EXPECT_EQ(total, lat.nArcNum);
}

// A decoder-like lattice without word-less arcs and with acoustic scores from
// a few levels (plus a jitter below 1/512, so equal levels give equal
// acoustic integers most of the time), which makes many nodes mergeable.
void mergeable_lattice(uint32_t seed, int nodes, int extraArcs, int words, LatticeVelm<int>* lat) {
  rescore_test::LatticeShape shape;
  shape.nodes = nodes;
  shape.extraArcs = extraArcs;
  shape.words = words;
  shape.epsilon = 0.0;
  shape.duplicates = 0.2;
  rescore_test::random_lattice(seed, shape, lat);
  std::mt19937 rng(seed ^ 0x9e3779b9u);
  for (auto& node : lat->vNodes)
    for (Arc* a = node.pFirstArc; a != nullptr; a = a->pNext) {
      if (a->nToNode < 0) continue;
      a->fAcScore = 0.5f * static_cast<float>(1 + rng() % 3) +
                    static_cast<float>(rng() % 1000) / 1000.0f / 512.0f;
    }
}

TEST(AcousticInteger, Cases) {
  const struct {
    float in;
    uint32_t out;
  } cases[] = {{0.0f, 0},    {1.0f, 256}, {1.999f, 511},       {-0.5f, 0},
               {-100.0f, 0}, {NAN, 0},    {2e7f, 4294967295u}, {16777215.0f, 4294967040u}};
  for (const auto& c : cases) EXPECT_EQ(c.out, VELM_OXA::acoustic_integer(c.in)) << c.in;
}

TEST(MergeLattice, Cases) {
  struct Case {
    const char* what;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"nodes 1 and 2 reached from node 0 by the same word and acoustic integer: node 2's "
       "arcs go to node 1, its arc to 3 with word 6 folds into node 1's, keeping the higher "
       "acoustic score",
       "0 1 5 2 0 2\n0 2 5 2.001 0 2\n1 3 6 1 0 1\n2 3 6 3 0 3\n2 3 7 1 0 1\n3 4 8 1 0 1\n"
       "4 -4 0 0 0 0\n",
       "0 1 5 2 0 2\n1 3 6 3 0 1\n1 3 7 1 0 1\n3 4 8 1 0 1\n4 -4 0 0 0 0\n"},
      {"negative acoustic scores all give integer 0",
       "0 1 5 -1 0 -1\n0 2 5 -7 0 -7\n1 3 6 -1 0 -1\n2 3 7 -1 0 -1\n3 4 8 -1 0 -1\n"
       "4 -4 0 0 0 0\n",
       "0 1 5 -1 0 -1\n1 3 6 -1 0 -1\n1 3 7 -1 0 -1\n3 4 8 -1 0 -1\n4 -4 0 0 0 0\n"},
      {"different acoustic integers: the plain passes keep both; the weighted pass keeps "
       "node 1 (the lower arc) and moves the difference onto node 2's arcs",
       "0 1 5 1 0 1\n0 2 5 3 0 3\n1 3 6 1 0 1\n2 3 7 1 0 1\n3 4 8 1 0 1\n4 -4 0 0 0 0\n",
       "0 1 5 1 0 1\n1 3 6 1 0 1\n1 3 7 3 0 1\n3 4 8 1 0 1\n4 -4 0 0 0 0\n"},
      {"equal outgoing arcs: node 2's incoming arc is redirected to node 1",
       "0 1 5 1 0 1\n0 2 6 1 0 1\n1 3 7 1 0 1\n2 3 7 1 0 1\n3 4 8 1 0 1\n4 -4 0 0 0 0\n",
       "0 1 5 1 0 1\n0 1 6 1 0 1\n1 3 7 1 0 1\n3 4 8 1 0 1\n4 -4 0 0 0 0\n"},
      {"summed signatures collide ({5 from 1, 6 from 2} against {5 from 2, 6 from 1}): no merge",
       "0 1 1 1 0 1\n0 2 2 1 0 1\n1 3 5 1 0 1\n1 4 6 1 0 1\n2 3 6 1 0 1\n2 4 5 1 0 1\n"
       "3 5 7 1 0 1\n4 5 8 1 0 1\n5 6 9 1 0 1\n6 -6 0 0 0 0\n",
       "0 1 1 1 0 1\n0 2 2 1 0 1\n1 3 5 1 0 1\n1 4 6 1 0 1\n2 3 6 1 0 1\n2 4 5 1 0 1\n"
       "3 5 7 1 0 1\n4 5 8 1 0 1\n5 6 9 1 0 1\n6 -6 0 0 0 0\n"},
      {"fewer than three node slots: nothing to merge", "0 1 5 1 0 1\n1 -1 0 0 0 0\n",
       "0 1 5 1 0 1\n1 -1 0 0 0 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LatticeVelm<int> lat;
    lattice_from_text(c.in, &lat);
    const auto before = sequences(lat);
    EXPECT_EQ(0, merge_lattice(&lat, 1));
    EXPECT_EQ(c.out, lattice_to_text(lat));
    EXPECT_EQ(before, sequences(lat));
    expect_counts(lat);
  }
}

// Arcs to nodes 4096 apart with the same word are different arcs.
TEST(MergeLattice, TargetsFarApartStayApart) {
  LatticeVelm<int> lat;
  const int far = 5 + 4096, end = far + 1;
  lat.add_arc(0, 1, 5, 1, 1, 0, 0, nullptr);
  lat.add_arc(0, 2, 5, 1, 1, 0, 0, nullptr);
  lat.add_arc(1, 5, 3, 1, 1, 0, 0, nullptr);
  lat.add_arc(2, far, 3, 1, 1, 0, 0, nullptr);
  lat.add_arc(5, end, 7, 1, 1, 0, 0, nullptr);
  lat.add_arc(far, end, 8, 1, 1, 0, 0, nullptr);
  lat.add_arc(end, -end, 0, 0, 0, 0, 0, nullptr);
  lat.nEndNode = end;
  const auto before = sequences(lat);
  ASSERT_EQ(2u, before.size());
  merge_lattice(&lat, 2);
  EXPECT_EQ(before, sequences(lat));
  EXPECT_EQ(0, lat.vNodes[2].nArcNum);  // node 2 merged into node 1
  expect_counts(lat);
}

// The number of cycles is the engine-wide value, whatever the instance's
// copy says; below 1 nothing changes.
TEST(MergeLattice, EngineWideCycles) {
  const char* text = "0 1 5 1 0 1\n0 2 5 1 0 1\n1 3 6 1 0 1\n2 3 7 1 0 1\n3 -3 0 0 0 0\n";
  CFG_RESCORE& engine = CFG_RESCORE::get_inst();
  const int saved = engine.compose_loop_count;
  for (int cycles : {0, -3}) {
    VELM_OXA::RescoreInst inst;
    engine.compose_loop_count = cycles;
    inst.config().compose_loop_count = 4;
    LatticeVelm<int> lat;
    lattice_from_text(text, &lat);
    EXPECT_EQ(0, inst.mergeLattice(&lat));
    EXPECT_EQ(text, lattice_to_text(lat)) << cycles;
  }
  engine.compose_loop_count = saved;
}

// Generated lattices above the merge gate (arcs per node above 10, more than
// 2000 arcs) and smaller ones: the word sequences never change, nor (within
// the acoustic integer's 1/256 per arc) their best acoustic sums; the arcs'
// other scores are untouched; the counts agree with the lists.
TEST(MergeLattice, GeneratedKeepSequencesAndBestSums) {
  struct Shape {
    int nodes, extraArcs, words, lattices, cycles;
  };
  const Shape shapes[] = {
      {12, 20, 2, 60, 1}, {30, 60, 3, 30, 2}, {190, 2100, 3, 2, 1}, {190, 2100, 2, 1, 3}};
  uint32_t seed = 1;
  for (const Shape& s : shapes) {
    for (int i = 0; i < s.lattices; ++i, ++seed) {
      SCOPED_TRACE(seed);
      LatticeVelm<int> before, after;
      mergeable_lattice(seed, s.nodes, s.extraArcs, s.words, &before);
      mergeable_lattice(seed, s.nodes, s.extraArcs, s.words, &after);
      std::multiset<std::pair<float, float>> others;
      for (auto& node : before.vNodes)
        for (const Arc* a = node.pFirstArc; a != nullptr; a = a->pNext)
          others.insert({a->fScore, a->fLmScore});
      merge_lattice(&after, s.cycles);
      expect_counts(after);
      for (auto& node : after.vNodes)
        for (const Arc* a = node.pFirstArc; a != nullptr; a = a->pNext)
          EXPECT_EQ(1u, others.count({a->fScore, a->fLmScore}) > 0 ? 1u : 0u);
      if (s.nodes <= 30) {
        const auto words = sequences(before);
        ASSERT_EQ(words, sequences(after));
      }
      std::mt19937 rng(seed);
      for (int k = 0; k < 100; ++k) {
        const LatticeVelm<int>& from = k % 2 == 0 ? before : after;
        const std::vector<int> w = random_sequence(from, rng);
        ASSERT_FALSE(w.empty());
        const double a = best_sum(before, w), b = best_sum(after, w);
        ASSERT_TRUE(std::isfinite(a) && std::isfinite(b)) << k;
        EXPECT_NEAR(a, b, static_cast<double>(w.size()) * 2.0 / 256.0 + 1e-3) << k;
      }
      if (s.nodes > 30) {
        EXPECT_LT(after.nArcNum, before.nArcNum);
      }
    }
  }
}

// A star: node 0 to nodes 1..k (acoustic 0), node i to the end with the
// given acoustic score, so the path scores of the arcs into the end are the
// scores themselves.
void star(const std::vector<float>& scores, LatticeVelm<int>* lat) {
  const int end = static_cast<int>(scores.size()) + 1;
  for (size_t i = 0; i < scores.size(); ++i)
    lat->add_arc(0, static_cast<int>(i) + 1, 5, 0, 0, 0, 0, nullptr);
  for (size_t i = 0; i < scores.size(); ++i)
    lat->add_arc(static_cast<int>(i) + 1, end, 6, scores[i], scores[i], 0, 0, nullptr);
  lat->add_arc(end, -end, 0, 0, 0, 0, 0, nullptr);
  lat->nEndNode = end;
}

TEST(CutLattice, Levels) {
  struct Case {
    std::vector<float> scores;
    int levels;
    std::vector<int> kept;  // 1 where node i+1 keeps its arc
  };
  const Case cases[] = {
      {{10.0f, 9.9995f, 9.5f, 9.0f, 8.0f}, 2, {1, 1, 1, 0, 0}},
      {{10.0f, 9.5f, 9.0f}, 2, {1, 1, 1}},
      {{9.0f, 10.0f, 9.5f, 10.0f}, 0, {0, 1, 0, 1}},
      {{9.0f, 10.0f, 9.5f}, -2, {0, 1, 0}},
      {{9.0f, 10.0f, 9.9995f, 9.5f}, 0, {0, 1, 1, 0}},
      {{10.0f, 9.9995f, 9.5f, 9.0f, 8.0f}, 16, {1, 1, 1, 1, 1}},
      {{10.0f, 9.9995f, 9.5f, 9.0f, 8.0f}, 1, {1, 1, 0, 0, 0}},
      {{10.0f, 9.5f, 9.5f, 9.0f, 8.0f, 7.0f}, 3, {1, 1, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.scores) + " K=" + std::to_string(c.levels));
    LatticeVelm<int> lat;
    star(c.scores, &lat);
    const int arcsBefore = lat.nArcNum;
    EXPECT_EQ(0, cut_lattice(&lat, c.levels));
    int cut = 0;
    for (size_t i = 0; i < c.scores.size(); ++i) {
      EXPECT_EQ(c.kept[i], lat.vNodes[i + 1].nArcNum) << "node " << i + 1;
      cut += 1 - c.kept[i];
      if (c.kept[i] == 0) {
        EXPECT_EQ(nullptr, lat.vNodes[i + 1].pFirstArc);
      }
    }
    EXPECT_EQ(arcsBefore - cut, lat.nArcNum);
    EXPECT_EQ(static_cast<int>(c.scores.size()), lat.vNodes[0].nArcNum);  // node 0 never cut
    expect_counts(lat);
  }
}

// Generated lattices: the best acoustic path survives every cut, the kept
// arcs' path scores (recomputed here) are never below a cut one's, and the
// counts agree with the lists.
TEST(CutLattice, GeneratedKeepBestPath) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    LatticeVelm<int> lat;
    mergeable_lattice(seed, 10 + static_cast<int>(seed % 30), 40, 4, &lat);
    // Plain forward/backward best sums over node ids (topological here).
    const int n = static_cast<int>(lat.vNodes.size());
    std::vector<double> fwd(static_cast<size_t>(n), 0.0), bwd(static_cast<size_t>(n), 0.0);
    for (int s = 0; s < n; ++s)
      for (const Arc* a = lat.vNodes[s].pFirstArc; a != nullptr; a = a->pNext)
        if (a->nToNode > 0) fwd[a->nToNode] = std::max(fwd[a->nToNode], fwd[s] + a->fAcScore);
    for (int s = n - 1; s >= 0; --s)
      for (const Arc* a = lat.vNodes[s].pFirstArc; a != nullptr; a = a->pNext)
        if (a->nToNode > 0) bwd[s] = std::max(bwd[s], bwd[a->nToNode] + a->fAcScore);
    std::map<const Arc*, double> score;
    for (int s = 1; s < n; ++s)
      for (const Arc* a = lat.vNodes[s].pFirstArc; a != nullptr; a = a->pNext)
        if (a->nToNode > 0) score[a] = fwd[s] + a->fAcScore + bwd[a->nToNode];
    const double best = bwd[0];
    cut_lattice(&lat, static_cast<int>(seed % 5));
    expect_counts(lat);
    double lowestKept = INFINITY;
    for (int s = 1; s < n; ++s)
      for (const Arc* a = lat.vNodes[s].pFirstArc; a != nullptr; a = a->pNext) {
        if (a->nToNode <= 0) continue;
        lowestKept = std::min(lowestKept, score[a]);
        score.erase(a);
      }
    for (const auto& e : score) EXPECT_LT(e.second, lowestKept + 1e-4);
    std::vector<double> after(static_cast<size_t>(n), 0.0);
    for (int s = n - 1; s >= 0; --s)
      for (const Arc* a = lat.vNodes[s].pFirstArc; a != nullptr; a = a->pNext)
        if (a->nToNode > 0) after[s] = std::max(after[s], after[a->nToNode] + a->fAcScore);
    EXPECT_NEAR(best, after[0], 1e-4);
  }
}

}  // namespace
