// Slot names of a grammar result and of a grammar lattice: the composition
// of a word list with the grammar's compact word network, against an
// exhaustive path search over small random networks, plus the cases that
// matter by hand; the composition of a lattice by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dec/lat_def.h"
#include "fsa/fsa_res.h"

namespace {

const int kEnd = 2;

struct Arc {
  int from, word, to, slot;
};

void set_net(FsaRes& res, int nodes, const std::vector<Arc>& arcs) {
  res.wordNet.assign(static_cast<size_t>(nodes), WordNetNodeMin());
  for (const Arc& a : arcs)
    res.wordNet[static_cast<size_t>(a.from)].push_back(
        WordNetArcMin{a.word, static_cast<uint16_t>(a.slot), a.to, 0});
  for (WordNetNodeMin& n : res.wordNet) std::stable_sort(n.begin(), n.end(), sort_by_wordid);
}

// Every path that consumes the words from node 0 and may end, in the order
// of its arc choices (the first difference decides, earlier arcs first).
// The end node whose first path came last is the one chosen; its first path
// names the slots.
struct Reference {
  const FsaRes& res;
  const std::vector<int>& words;
  std::vector<int> order;                         // end nodes by first path
  std::map<int, std::vector<std::string>> first;  // end node -> names of its first path

  void walk(int node, size_t i, std::vector<std::string>& names) {
    const WordNetNodeMin& arcs = res.wordNet[static_cast<size_t>(node)];
    if (i == words.size()) {
      bool ends = false;
      for (const WordNetArcMin& a : arcs) ends = ends || a.wordId == kEnd;
      if (ends && first.count(node) == 0) {
        first[node] = names;
        order.push_back(node);
      }
      return;
    }
    for (const WordNetArcMin& a : arcs) {
      if (a.wordId != words[i]) continue;
      const uint8_t s = static_cast<uint8_t>(a.slotIndex);
      names.push_back(s != 255 && s < res.slotNames.size() ? res.slotNames[s] : "");
      walk(a.to, i + 1, names);
      names.pop_back();
    }
  }
};

TEST(FsaResCompose, CasesByHand) {
  FsaRes res;
  res.slotNames = {"city", "name"};
  // 0 -A-> 1 (city) and 0 -A-> 1 (name): the same words twice, one end node.
  // 1 -B-> 2 outside slots, 1 -C-> 2 with slot index past the names.
  set_net(res, 4, {{0, 3, 1, 0}, {0, 3, 1, 1}, {1, 4, 2, 255}, {1, 5, 2, 7}, {2, kEnd, 3, 255}});
  struct Case {
    std::vector<int> words;
    int ret;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{3, 4}, 0, {"city", ""}},  // the earlier arc wins
      {{3, 5}, 0, {"city", ""}},  // index past the names
      {{3}, -1, {}},              // node 1 cannot end
      {{4}, -1, {}},              // not accepted from the start
      {{}, -1, {}},               // node 0 cannot end
      {{3, 4, 4}, -1, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    EXPECT_EQ(c.ret, res.wordnet_compose(c.words, names));
    EXPECT_EQ(c.names, names);
  }
  // An empty list is accepted when node 0 may end; the names are appended.
  set_net(res, 2, {{0, kEnd, 1, 255}});
  std::vector<std::string> names = {"kept"};
  EXPECT_EQ(0, res.wordnet_compose({}, names));
  EXPECT_EQ(std::vector<std::string>{"kept"}, names);
}

// Node numbers and word positions beyond 1024 do not collide.
TEST(FsaResCompose, LargeNodesAndLongLists) {
  FsaRes res;
  res.slotNames = {"s0", "s1"};
  const int nodes = 3000;
  std::vector<Arc> arcs;
  for (int i = 0; i + 1 < nodes; ++i) arcs.push_back({i, 3, i + 1, i % 2});
  arcs.push_back({nodes - 1, kEnd, 0, 255});
  set_net(res, nodes, arcs);
  std::vector<std::string> names;
  ASSERT_EQ(0, res.wordnet_compose(std::vector<int>(nodes - 1, 3), names));
  ASSERT_EQ(static_cast<size_t>(nodes - 1), names.size());
  EXPECT_EQ("s0", names[0]);
  EXPECT_EQ("s1", names[1025]);
  names.clear();
  EXPECT_EQ(-1, res.wordnet_compose(std::vector<int>(nodes, 3), names));
  EXPECT_TRUE(names.empty());
}

TEST(FsaResCompose, RandomNetworksMatchExhaustiveSearch) {
  std::mt19937 rng(114);
  int accepted = 0;
  for (int iter = 0; iter < 400; ++iter) {
    FsaRes res;
    res.slotNames = {"a", "b", "c"};
    const int nodes = 2 + static_cast<int>(rng() % 5);
    std::vector<Arc> arcs;
    const int slots[] = {0, 1, 2, 255, 9};
    for (int n = 0; n < nodes; ++n)
      for (int k = static_cast<int>(rng() % 5); k > 0; --k)
        arcs.push_back({n, 2 + static_cast<int>(rng() % 4), static_cast<int>(rng() % nodes),
                        slots[rng() % 5]});
    set_net(res, nodes, arcs);
    std::vector<int> words(rng() % 5);
    for (int& w : words) w = 3 + static_cast<int>(rng() % 3);

    Reference ref{res, words, {}, {}};
    std::vector<std::string> path;
    ref.walk(0, 0, path);
    std::vector<std::string> names;
    const int ret = res.wordnet_compose(words, names);
    if (ref.order.empty()) {
      EXPECT_EQ(-1, ret) << iter;
      EXPECT_TRUE(names.empty()) << iter;
    } else {
      ++accepted;
      EXPECT_EQ(0, ret) << iter;
      EXPECT_EQ(ref.first[ref.order.back()], names) << iter;
    }
  }
  EXPECT_GT(accepted, 40);
}

// One line per arc, "from>to word score name", nodes in order; then the end.
std::string dump(const LatticeVelm<int>& lat) {
  std::string out;
  for (size_t k = 0; k < lat.vNodes.size(); ++k)
    for (const LatticeVelmArc<int>* a = lat.vNodes[k].pFirstArc; a != nullptr; a = a->pNext) {
      out += std::to_string(k) + ">" + std::to_string(a->nToNode) + " " +
             std::to_string(a->nWordId) + " " + std::to_string(static_cast<int>(a->fScore)) + " " +
             (a->pWord == nullptr ? "-" : a->pWord) + "\n";
    }
  return out + "end " + std::to_string(lat.nEndNode) + " arcs " + std::to_string(lat.nArcNum);
}

void add(LatticeVelm<int>& lat, int from, int to, int word, float score) {
  lat.add_arc(from, to, word, score, score / 2, score / 2, 7, nullptr);
}

TEST(FsaResLatticeCompose, KeepsTheGrammarsArcsAndNamesTheirSlots) {
  FsaRes res;
  res.slotNames = {"city", "name"};
  // Word 3 in two slots (two arcs to different nodes), word 4 outside slots
  // from node 1 only, word 5 from node 2 only.
  set_net(res, 4, {{0, 3, 1, 0}, {0, 3, 2, 1}, {1, 4, 3, 255}, {2, 5, 3, 9}, {3, kEnd, 3, 255}});
  LatticeVelm<int> lat;
  // 0 -1-> 1 -3-> 2 -4-> 3 -2-> 4 (end), 2 -5-> 3, 2 -6-> 5 (no grammar arc).
  add(lat, 0, 1, 1, 0);
  add(lat, 1, 2, 3, 10);
  add(lat, 2, 3, 4, 20);
  add(lat, 2, 3, 5, 30);
  add(lat, 2, 5, 6, 40);
  add(lat, 3, 4, kEnd, 0);
  lat.add_arc(4, -4, 0, 0, 0, 0, 0, nullptr);
  lat.nEndNode = 4;
  EXPECT_EQ(0, res.lattice_compose(&lat));
  // States: 0 (1,0); 1 (2,1) city; 2 (2,2) name; 3 (3,3) by 4 from state 1
  // and by 5 from state 2; 4 (4,3) the end. Word 6 is dropped.
  EXPECT_EQ(
      "0>1 1 0 -\n"
      "1>2 3 10 city\n"
      "1>3 3 10 name\n"
      "2>4 4 20 -\n"
      "3>4 5 30 -\n"
      "4>5 2 0 -\n"
      "5>-5 0 0 -\n"
      "5>-5 0 0 -\n"
      "end 5 arcs 8",
      dump(lat));
  EXPECT_EQ(0, lat.vNodes[1].pFirstArc->info);
  EXPECT_FLOAT_EQ(5.0f, lat.vNodes[1].pFirstArc->fAcScore);
  EXPECT_EQ(res.slotNames[0].c_str(), lat.vNodes[1].pFirstArc->pWord);
}

TEST(FsaResLatticeCompose, UnchangedWithoutASentenceEnd) {
  FsaRes res;
  res.slotNames = {"city"};
  set_net(res, 3, {{0, 3, 1, 0}, {1, kEnd, 2, 255}});
  LatticeVelm<int> lat;
  add(lat, 0, 1, 1, 0);
  add(lat, 1, 2, 4, 10);  // the grammar takes 3 only
  add(lat, 2, 3, kEnd, 0);
  lat.add_arc(3, -3, 0, 0, 0, 0, 0, nullptr);
  lat.nEndNode = 3;
  const std::string before = dump(lat);
  EXPECT_EQ(0, res.lattice_compose(&lat));
  EXPECT_EQ(before, dump(lat));
  // Without node 1 nothing is composed either.
  LatticeVelm<int> one;
  add(one, 0, 0, 3, 1);
  EXPECT_EQ(0, res.lattice_compose(&one));
  EXPECT_EQ("0>0 3 1 -\nend 0 arcs 1", dump(one));
}

// A prefix the grammar cannot continue stays as a dead end; leaf states past
// the last source node get terminators of their own.
TEST(FsaResLatticeCompose, DeadEndsAndNodesBeyondLatticeIds) {
  FsaRes res;
  res.slotNames = {"a"};
  set_net(res, 4, {{0, 3, 1, 0}, {0, 4, 2, 0}, {1, kEnd, 3, 255}});
  LatticeVelm<int> lat;
  add(lat, 0, 1, 1, 0);
  add(lat, 1, 2000, 3, 1);  // node ids past 1024 do not collide with others
  add(lat, 1, 3000, 4, 2);  // accepted by the grammar, but node 2 cannot end
  add(lat, 2000, 4000, kEnd, 0);
  lat.add_arc(4000, -4000, 0, 0, 0, 0, 0, nullptr);
  lat.nEndNode = 4000;
  EXPECT_EQ(0, res.lattice_compose(&lat));
  EXPECT_EQ(
      "0>1 1 0 -\n"
      "1>2 3 1 a\n"
      "1>3 4 2 a\n"
      "2>4 2 0 -\n"
      "3>-3 0 0 -\n"
      "4>-4 0 0 -\n"
      "4>-4 0 0 -\n"
      "end 4 arcs 7",
      dump(lat));
}

}  // namespace
