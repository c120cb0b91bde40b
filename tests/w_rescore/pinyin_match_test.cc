// Matching of hot phrases along lattices: case tables with hand-made
// lattices, and a property over generated layered lattices against an
// oracle that enumerates every path segment.
#include "pinyin_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "hot_phrases.h"
#include "pinyin_syllables.h"
#include "rescore_inst.h"
#include "rescore_lattice.h"

namespace {

using VELM_OXA::OtherInfo;
using VELM_OXA::PYTree;

struct Shortcut {
  int from, to;
  float score;
  std::vector<int32_t> ids;
  float weight;
};

struct Arc {
  int from, to, word;
  float ac;
};

// A lattice of `arcs` whose end node is `end` (with its terminator).
void make_lattice(const std::vector<Arc>& arcs, int end, LatticeVelm<int>* lat) {
  for (const Arc& a : arcs) lat->add_arc(a.from, a.to, a.word, a.ac, a.ac, 0.0f, 0, nullptr);
  lat->add_arc(end, -end, 0, 0.0f, 0.0f, 0.0f, 0, nullptr);
  lat->nEndNode = end;
}

// The marker-word arcs of `copy`, which must be shortcuts.
std::vector<Shortcut> shortcuts_of(const LatticeVelm<OtherInfo>& copy, int32_t marker) {
  std::vector<Shortcut> out;
  for (size_t n = 0; n < copy.vNodes.size(); ++n)
    for (const auto* a = copy.vNodes[n].pFirstArc; a != nullptr; a = a->pNext) {
      if (a->nWordId != marker) {
        EXPECT_EQ(0, a->info.nHotWord);
        continue;
      }
      EXPECT_EQ(1, a->info.nHotWord);
      EXPECT_EQ(0.0f, a->fScore);
      EXPECT_EQ(0.0f, a->fLmScore);
      out.push_back({static_cast<int>(n), a->nToNode, a->fAcScore, a->info.vecHotWordIds,
                     a->info.fHotWordWeight});
    }
  return out;
}

struct Matcher {
  SyllableWords words;
  HotPhrases phrases;
  PYTree tree;
  int32_t marker = 0;

  // `lines`: syllables per word; the table has one more word, the marker.
  void make(const std::vector<std::string>& lines,
            const std::vector<std::pair<float, std::vector<uint32_t>>>& hot) {
    ASSERT_TRUE(words.load(lines.size() + 1, lines));
    ASSERT_EQ(0, phrases.add(hot));
    ASSERT_EQ(0, tree.create_py_tree(&phrases.hot, &words.syms));
    marker = static_cast<int32_t>(lines.size());
  }

  std::vector<Shortcut> run(const std::vector<Arc>& arcs, int end, int* ret = nullptr) {
    LatticeVelm<int> lat;
    make_lattice(arcs, end, &lat);
    LatticeVelm<OtherInfo> copy;
    VELM_OXA::copy_lattice(lat, &copy);
    const int r = VELM_OXA::match_hot_words(tree, words.syms, marker, lat, &copy);
    if (ret != nullptr) *ret = r;
    EXPECT_EQ(0, r);
    return shortcuts_of(copy, marker);
  }
};

// Word ids of the table below.
enum : uint32_t {
  kEps,
  kZhang1,
  kSan1,
  kLi3,
  kZhangSan,
  kLan2,
  kNan2,
  kShen1,
  kJing1,
  kZen4,
  kNone,
  kZheng4,
  kLan3,
  kSen1,
  kJin1,
  kTwoReadings,
  kCount
};

const std::vector<std::string> kLines = {
    "",  // kEps
    "zhang1",
    "san1",
    "li3",
    "zhang1 san1",  // kZhangSan
    "lan2",
    "nan2",
    "shen1",
    "jing1",
    "zen4",
    "",  // kNone: no syllables
    "zheng4",
    "lan3",
    "sen1",
    "jin1",
    "li3 | zhang1 san1",  // kTwoReadings: matched by its second reading
};

TEST(PinyinMatch, ExactMatchNestingAndStartAnywhere) {
  Matcher s;
  // [zhang-san] (0.5) and [zhang-san li] (2.0).
  s.make(kLines, {{0.5f, {kZhangSan}}, {2.0f, {kZhangSan, kLi3}}});
  // 0 -li3-> 1 -zhang1-> 2 -san1-> 3 -li3-> 4
  const auto got = s.run(
      {{0, 1, kLi3, -1.0f}, {1, 2, kZhang1, -2.0f}, {2, 3, kSan1, -3.0f}, {3, 4, kLi3, -4.0f}}, 4);
  ASSERT_EQ(2u, got.size());
  // The shorter phrase where the match passes its end, from the first
  // matched arc's source, then the longer one; the ids last word first.
  EXPECT_EQ(1, got[0].from);
  EXPECT_EQ(3, got[0].to);
  EXPECT_FLOAT_EQ(-5.0f, got[0].score);
  EXPECT_EQ(std::vector<int32_t>({kZhangSan}), got[0].ids);
  EXPECT_FLOAT_EQ(0.5f, got[0].weight);
  EXPECT_EQ(1, got[1].from);
  EXPECT_EQ(4, got[1].to);
  EXPECT_FLOAT_EQ(-9.0f, got[1].score);
  EXPECT_EQ(std::vector<int32_t>({kLi3, kZhangSan}), got[1].ids);
  // The weight of the topmost end on the walk up (the nested phrase's).
  EXPECT_FLOAT_EQ(0.5f, got[1].weight);
}

// Similar-sounding syllables match at a price: the score is the arcs'
// acoustic sum minus the prices, each lattice syllable priced against the
// tree syllable at its place.
TEST(PinyinMatch, PricesOfSimilarSyllables) {
  struct Case {
    std::vector<uint32_t> lattice;  // one arc per word, each acoustic -1
    uint32_t hot;
    float price;
  } cases[] = {
      {{kNan2}, kLan2, 60},
      {{kLan3}, kLan2, 40},
      {{kShen1}, kSen1, 60},
      {{kJin1}, kJing1, 60},
      {{kZheng4}, kZen4, 120},
      {{kLan2}, kLan2, 0},
      {{kZhang1, kSan1}, kZhangSan, 0},
      {{kZhangSan}, kZhangSan, 0},
  };
  for (const Case& c : cases) {
    Matcher s;
    s.make(kLines, {{1.0f, {c.hot}}});
    std::vector<Arc> arcs;
    for (size_t i = 0; i < c.lattice.size(); ++i)
      arcs.push_back(
          {static_cast<int>(i), static_cast<int>(i) + 1, static_cast<int>(c.lattice[i]), -1.0f});
    const auto got = s.run(arcs, static_cast<int>(c.lattice.size()));
    ASSERT_EQ(1u, got.size()) << c.hot;
    EXPECT_FLOAT_EQ(-static_cast<float>(c.lattice.size()) - c.price, got[0].score) << c.hot;
    EXPECT_EQ(std::vector<int32_t>({static_cast<int32_t>(c.hot)}), got[0].ids);
  }
}

// Only the first reading of a lattice word is matched; every reading of a
// hot word is in the tree. A word without syllables passes tokens on.
TEST(PinyinMatch, ReadingsAndWordsWithoutSyllables) {
  Matcher s;
  s.make(kLines, {{1.0f, {kZhangSan}}, {1.0f, {kLi3, kLi3}}});
  // kTwoReadings in the lattice reads li3 only: it matches [li li] with li3
  // and never zhang-san.
  auto got = s.run({{0, 1, kTwoReadings, -1.0f}, {1, 2, kLi3, -1.0f}}, 2);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(std::vector<int32_t>({kLi3, kLi3}), got[0].ids);

  Matcher t;
  t.make(kLines, {{1.0f, {kTwoReadings}}});
  // Both readings of the hot word: zhang1 san1 across a word without
  // syllables (which costs nothing), and li3.
  got = t.run(
      {{0, 1, kZhang1, -1.0f}, {1, 2, kNone, -1.0f}, {2, 3, kSan1, -1.0f}, {3, 4, kLi3, -1.0f}}, 4);
  std::set<std::tuple<int, int, float>> spans;
  for (const auto& g : got) {
    spans.insert(std::make_tuple(g.from, g.to, g.score));
    EXPECT_EQ(std::vector<int32_t>({kTwoReadings}), g.ids);
  }
  const std::set<std::tuple<int, int, float>> expected = {std::make_tuple(0, 3, -3.0f),
                                                          std::make_tuple(3, 4, -1.0f)};
  EXPECT_EQ(expected, spans);
}

TEST(PinyinMatch, NoTreeNoChange) {
  Matcher s;
  ASSERT_TRUE(s.words.load(kCount + 1, kLines));
  PYTree empty;  // never built: no root
  LatticeVelm<int> lat;
  make_lattice({{0, 1, kZhang1, -1.0f}}, 1, &lat);
  LatticeVelm<OtherInfo> copy;
  VELM_OXA::copy_lattice(lat, &copy);
  EXPECT_EQ(0, VELM_OXA::match_hot_words(empty, s.words.syms, kCount, lat, &copy));
  EXPECT_EQ(2, copy.nArcNum);
  // The instance without a hot-word tree adds nothing either.
  VELM_OXA::RescoreInst inst;
  EXPECT_EQ(0, inst.postArcUsePYTree(&lat, &copy));
  EXPECT_EQ(2, copy.nArcNum);
}

// The copy may hold 10000 arcs; the shortcut that makes 10001 ends the
// step with 16015, the shortcut staying in the copy.
TEST(PinyinMatch, ArcLimit) {
  for (int filled : {9999, 10000}) {
    Matcher s;
    s.make(kLines, {{1.0f, {kLi3}}});
    LatticeVelm<int> lat;
    make_lattice({{0, 1, kLi3, -1.0f}}, 1, &lat);
    LatticeVelm<OtherInfo> copy;
    VELM_OXA::copy_lattice(lat, &copy);  // 2 arcs
    for (int i = 2; i < filled; ++i) copy.add_arc(1, 5, 1, 0.0f, 0.0f, 0.0f, OtherInfo(), nullptr);
    ASSERT_EQ(filled, copy.nArcNum);
    const int ret = VELM_OXA::match_hot_words(s.tree, s.words.syms, s.marker, lat, &copy);
    EXPECT_EQ(filled + 1 > 10000 ? 16015 : 0, ret) << filled;
    EXPECT_EQ(filled + 1, copy.nArcNum);
  }
}

// Generated layered lattices (breadth-first order is topological there)
// against every path segment: a shortcut (from, to, phrase) exists exactly
// where a segment's syllable classes (first readings) spell a reading of a
// hot phrase, and its best score is the best such segment's acoustic sum.
// Every class has one syllable here (no prices; those are the tables'
// above).
TEST(PinyinMatch, GeneratedLatticesAgainstSegments) {
  const std::vector<std::string> syllables = {"zhang1", "san1", "li3", "lan2", "jin1", "wu3"};
  std::mt19937 rng(32);
  auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  size_t rounds = 0, found = 0;
  for (int round = 0; round < 40; ++round) {
    // 12 words: 1..11 with one or two readings of one or two syllables, a
    // few without syllables.
    std::vector<std::string> lines(12);
    for (size_t w = 1; w < lines.size(); ++w) {
      if (pick(6) == 0) continue;
      const size_t readings = 1 + pick(2);
      for (size_t r = 0; r < readings; ++r) {
        if (r != 0) lines[w] += " | ";
        const size_t n = 1 + pick(2);
        for (size_t k = 0; k < n; ++k)
          lines[w] += (k ? " " : "") + syllables[pick(syllables.size())];
      }
    }
    // Hot phrases of one to three words with syllables.
    std::vector<std::pair<float, std::vector<uint32_t>>> hot;
    for (int p = 0; p < 4; ++p) {
      std::vector<uint32_t> ids;
      const size_t n = 1 + pick(3);
      while (ids.size() < n) {
        const uint32_t w = 1 + static_cast<uint32_t>(pick(11));
        if (!lines[w].empty()) ids.push_back(w);
      }
      hot.push_back({1.0f, ids});
    }
    Matcher s;
    s.make(lines, hot);
    // Class sequences of every reading combination of each phrase; rounds
    // where two phrases share one are skipped (the shortcut set keeps one).
    std::map<std::vector<uint32_t>, std::vector<int32_t>> phraseOf;
    bool clash = false;
    for (const auto& h : hot) {
      std::vector<std::vector<uint32_t>> combos{{}};
      for (uint32_t w : h.second) {
        std::vector<std::vector<uint32_t>> next;
        for (int r = 0; r < VELM_OXA::word_pronunciation_count(s.words.syms, w); ++r) {
          const auto run = VELM_OXA::word_syllables(s.words.syms, static_cast<int>(w), r);
          for (const auto& c : combos) {
            next.push_back(c);
            next.back().insert(next.back().end(), run.entries, run.entries + run.count);
          }
        }
        combos = next;
      }
      std::vector<int32_t> ids(h.second.rbegin(), h.second.rend());
      for (const auto& c : combos) {
        std::vector<uint32_t> classes;
        for (uint32_t e : c) classes.push_back(VELM_OXA::syllable_class(e));
        auto it = phraseOf.find(classes);
        if (it != phraseOf.end() && it->second != ids) clash = true;
        phraseOf[classes] = ids;
      }
    }
    if (clash) continue;
    // Layers 0..5: node 0, then two or three nodes per layer, one end node.
    std::vector<std::vector<int>> layers{{0}};
    int next = 1;
    for (int l = 1; l < 5; ++l) {
      layers.emplace_back();
      for (size_t k = 0, n = 2 + pick(2); k < n; ++k) layers.back().push_back(next++);
    }
    layers.push_back({next});
    const int end = next;
    std::vector<Arc> arcs;
    for (size_t l = 0; l + 1 < layers.size(); ++l)
      for (int from : layers[l])
        for (int to : layers[l + 1])
          if (pick(3) != 0 || to == layers[l + 1][0])
            arcs.push_back(
                {from, to, 1 + static_cast<int>(pick(11)), -static_cast<float>(1 + pick(9))});
    const auto got = s.run(arcs, end);
    // Oracle: every segment from every node.
    std::map<std::tuple<int, int, std::vector<int32_t>>, float> expected;
    struct Walk {
      int node;
      std::vector<uint32_t> entries;
      float ac;
    };
    // Segments begin at nodes reached from node 0 (arcs go layer to layer,
    // in node order).
    std::set<int> reached{0};
    for (const Arc& a : arcs)
      if (reached.count(a.from)) reached.insert(a.to);
    for (int start : reached) {
      std::vector<Walk> stack{{start, {}, 0.0f}};
      while (!stack.empty()) {
        const Walk w = stack.back();
        stack.pop_back();
        for (const Arc& a : arcs) {
          if (a.from != w.node) continue;
          Walk x{a.to, w.entries, w.ac + a.ac};
          const auto run = VELM_OXA::word_syllables(s.words.syms, a.word, 0);
          x.entries.insert(x.entries.end(), run.entries, run.entries + run.count);
          std::vector<uint32_t> classes;
          for (uint32_t e : x.entries) classes.push_back(VELM_OXA::syllable_class(e));
          const auto it = phraseOf.find(classes);
          if (it != phraseOf.end()) {
            const auto key = std::make_tuple(start, a.to, it->second);
            auto e = expected.find(key);
            if (e == expected.end() || e->second < x.ac) expected[key] = x.ac;
          }
          stack.push_back(x);
        }
      }
    }
    std::map<std::tuple<int, int, std::vector<int32_t>>, float> best;
    for (const auto& g : got) {
      const auto key = std::make_tuple(g.from, g.to, g.ids);
      auto e = best.find(key);
      if (e == best.end() || e->second < g.score) best[key] = g.score;
    }
    EXPECT_EQ(expected, best) << "round " << round;
    ++rounds;
    found += best.size();
  }
  // Most rounds are compared, and they find matches.
  EXPECT_GE(rounds, 30u);
  EXPECT_GE(found, 5 * rounds);
}

}  // namespace
