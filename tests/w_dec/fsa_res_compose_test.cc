// Slot names of a grammar result: the composition of a word list with the
// grammar's compact word network, against an exhaustive path search over
// small random networks, plus the cases that matter by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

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

}  // namespace
