// The hot-word tree: prefix tree and search nodes from one or several
// personal tables, checked on small examples and, over generated tables,
// against plain references (the distinct prefixes of all items, a linear
// child search, a plain sort for the merge).
#include "hottree/hot_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "personal/personal_res.h"

namespace {

typedef std::vector<int32_t> Words;

// A personal table of the given items, sorted as the loader sorts them.
PersonalRes table(const std::vector<std::pair<float, Words>>& items) {
  PersonalRes t(nullptr);
  for (const auto& it : items) {
    t.items.push_back(
        {it.first, static_cast<int32_t>(t.ids.size()), static_cast<int32_t>(it.second.size())});
    for (int32_t w : it.second) t.ids.push_back(static_cast<uint32_t>(w));
  }
  t.lineCount = static_cast<int32_t>(t.items.size());
  t.buildSortIndex();
  return t;
}

// The search node reached by following `words` from the root, or -1.
int walk(const HotTree& tree, const Words& words) {
  int node = 0;
  for (int32_t w : words) {
    node = find_hot_tree_node(tree.pHotSearchEngineTree_.get(), node, w);
    if (node <= 0) return -1;
  }
  return node;
}

TEST(HotTree, NodeFieldsPackIndependently) {
  HotTreeNode n;
  n.clear();
  EXPECT_EQ(-1, n.wordId());
  EXPECT_EQ(0u, n.nodeId());
  EXPECT_EQ(1u, n.count());
  const struct {
    int32_t word, stored;
    uint32_t id, count;
  } cases[] = {{0, 0, 0, 0},
               {524287, 524287, 16777215, 1048575},  // the largest of each field
               {524288, -524288, 1, 2},              // word ids keep their low 20 bits
               {-2, -2, 123456, 77},
               {1048577, 1, 5, 6}};
  for (const auto& c : cases) {
    n.setWordId(c.word);
    n.setNodeId(c.id);
    n.setCount(c.count);
    EXPECT_EQ(c.stored, n.wordId()) << c.word;
    EXPECT_EQ(c.id, n.nodeId()) << c.word;
    EXPECT_EQ(c.count, n.count()) << c.word;
    EXPECT_EQ(c.stored, HotTreeNode::storedWordId(c.word));
  }
}

TEST(HotTree, OneWordAndItsExtension) {
  const int32_t A = 5, B = 9;
  PersonalRes t = table({{0.5f, {A, B}}, {0.25f, {A}}});
  HotTree tree;
  ASSERT_EQ(0, tree.set_personal_res(&t));
  ASSERT_EQ(0, tree.createHotTree());
  ASSERT_EQ(3, tree.nodeCount_);
  const HotTreeNode* root = tree.pRoot;
  EXPECT_EQ(-1, root->wordId());
  EXPECT_EQ(0u, root->nodeId());
  EXPECT_EQ(1, root->childCount);
  const HotTreeNode* a = root->firstChild;
  EXPECT_EQ(A, a->wordId());
  EXPECT_EQ(1u, a->nodeId());
  EXPECT_EQ(2u, a->count());
  EXPECT_EQ(1, a->end);
  EXPECT_EQ(1, a->depth);
  EXPECT_FLOAT_EQ(0.25f, a->weight);  // made by "A", which sorts first
  const HotTreeNode* b = a->firstChild;
  EXPECT_EQ(B, b->wordId());
  EXPECT_EQ(1, b->end);
  EXPECT_EQ(2, b->depth);
  EXPECT_EQ(1u, b->count());
  EXPECT_FLOAT_EQ(0.5f, b->weight);  // one table keeps its weights
  EXPECT_EQ(nullptr, b->firstChild);

  const HotSearchEngineTree* s = tree.pHotSearchEngineTree_.get();
  EXPECT_EQ(1u, s[0].firstChild);
  EXPECT_EQ(1, s[0].childCount);
  EXPECT_EQ(-1, s[0].wordId);
  EXPECT_EQ(2u, s[1].firstChild);
  EXPECT_EQ(1, s[1].childCount);
  EXPECT_EQ(A, s[1].wordId);
  EXPECT_EQ(1, s[1].end);
  EXPECT_EQ(0, s[2].childCount);
  EXPECT_EQ(B, s[2].wordId);
  EXPECT_EQ(2, s[2].depth);
  EXPECT_EQ(1, walk(tree, {A}));
  EXPECT_EQ(2, walk(tree, {A, B}));
  EXPECT_EQ(-1, walk(tree, {B}));
}

TEST(HotTree, TwoTablesSharingAnItem) {
  PersonalRes t1 = table({{0.3f, {7, 8}}, {0.4f, {2}}});
  PersonalRes t2 = table({{0.9f, {7, 8}}, {0.6f, {3, 1}}});
  HotTree tree;
  tree.set_personal_res(&t1);
  tree.set_personal_res(&t2);
  // The merged table: every item, ascending, weight 1.0, the shared one twice.
  std::unique_ptr<PersonalRes> m = tree.merge_personal_sort_table();
  std::vector<Words> merged;
  for (const OneHotWordItem& it : m->items) {
    EXPECT_FLOAT_EQ(1.0f, it.weight);
    merged.emplace_back(m->ids.begin() + it.firstId, m->ids.begin() + it.firstId + it.idCount);
  }
  EXPECT_EQ((std::vector<Words>{{2}, {3, 1}, {7, 8}, {7, 8}}), merged);
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3}), m->sortIndex);

  ASSERT_EQ(0, tree.createHotTree());
  EXPECT_EQ(6, tree.nodeCount_);  // root, 2, 3, 7, 3-1, 7-8
  const HotSearchEngineTree* s = tree.pHotSearchEngineTree_.get();
  const int seven = walk(tree, {7}), eight = walk(tree, {7, 8});
  ASSERT_GT(seven, 0);
  ASSERT_GT(eight, 0);
  EXPECT_EQ(2u, tree.vNodes[static_cast<size_t>(seven)]->count());
  EXPECT_EQ(2u, tree.vNodes[static_cast<size_t>(eight)]->count());
  for (int64_t i = 1; i < tree.nodeCount_; ++i) EXPECT_FLOAT_EQ(1.0f, s[i].weight);
  // Children in descending word order: the root's are 7, 3, 2.
  ASSERT_EQ(3, s[0].childCount);
  EXPECT_EQ(7, s[1].wordId);
  EXPECT_EQ(3, s[2].wordId);
  EXPECT_EQ(2, s[3].wordId);
}

TEST(HotTree, NoTableNoTree) {
  HotTree tree;
  EXPECT_EQ(0, tree.createHotTree());
  EXPECT_EQ(nullptr, tree.pRoot);
  EXPECT_EQ(0, tree.nodeCount_);
  EXPECT_EQ(nullptr, tree.pHotSearchEngineTree_);
  EXPECT_EQ(-1, tree.set_personal_res(nullptr));
  EXPECT_EQ(0, tree.nPersonalResNum);
}

// Broken items (outside the table's word entries) are skipped, not read.
TEST(HotTree, ItemsOutsideTheTableAreSkipped) {
  PersonalRes t = table({{1.0f, {4, 5}}, {1.0f, {6}}});
  t.items.push_back({1.0f, 2, 9});   // past the word entries
  t.items.push_back({1.0f, -1, 1});  // before them
  t.sortIndex.push_back(2);
  t.sortIndex.push_back(3);
  t.sortIndex.push_back(77);  // no such item
  HotTree tree;
  tree.set_personal_res(&t);
  ASSERT_EQ(0, tree.createHotTree());
  EXPECT_EQ(4, tree.nodeCount_);
  HotTree two;
  two.set_personal_res(&t);
  two.set_personal_res(&t);
  ASSERT_EQ(0, two.createHotTree());
  EXPECT_EQ(4, two.nodeCount_);
}

TEST(HotTree, GeneratedTablesAgainstPlainReferences) {
  std::mt19937 rng(11);
  for (int round = 0; round < 30; ++round) {
    const int tables = 1 + static_cast<int>(rng() % 4);
    std::vector<PersonalRes> made;
    std::vector<std::pair<Words, float>> all;  // every item with its weight
    for (int t = 0; t < tables; ++t) {
      std::vector<std::pair<float, Words>> items;
      const int n = static_cast<int>(rng() % 40);
      for (int i = 0; i < n; ++i) {
        Words w(1 + rng() % 4);
        for (int32_t& x : w) x = static_cast<int32_t>(rng() % 6) - 1;  // -1 .. 4, repeats
        items.push_back({0.125f * static_cast<float>(1 + rng() % 8), w});
        all.push_back({w, tables > 1 ? 1.0f : items.back().first});
      }
      made.push_back(table(items));
    }
    HotTree tree;
    for (const PersonalRes& t : made) tree.set_personal_res(&t);
    ASSERT_EQ(0, tree.createHotTree());
    if (all.empty()) {
      EXPECT_EQ(1, tree.nodeCount_);
      continue;
    }
    // One node per distinct prefix; each counts the items through it.
    std::map<Words, int> through;
    std::set<Words> ends;
    for (const auto& it : all) {
      ends.insert(it.first);
      for (size_t d = 1; d <= it.first.size(); ++d)
        ++through[Words(it.first.begin(), it.first.begin() + static_cast<long>(d))];
    }
    ASSERT_EQ(static_cast<int64_t>(through.size()) + 1, tree.nodeCount_) << round;
    const HotSearchEngineTree* s = tree.pHotSearchEngineTree_.get();
    for (const auto& p : through) {
      const int node = walk(tree, p.first);
      ASSERT_GT(node, 0) << round;
      EXPECT_EQ(static_cast<uint32_t>(p.second), tree.vNodes[static_cast<size_t>(node)]->count());
      EXPECT_EQ(ends.count(p.first) ? 1 : 0, s[node].end);
      EXPECT_EQ(p.first.size(), s[node].depth);
    }
    // Breadth-first layout, children descending; the look-up agrees with a
    // linear search over the children for every word.
    uint32_t next = 1;
    for (int64_t i = 0; i < tree.nodeCount_; ++i) {
      EXPECT_EQ(next, s[i].firstChild);
      EXPECT_EQ(static_cast<uint32_t>(i), tree.vNodes[static_cast<size_t>(i)]->nodeId());
      for (uint32_t c = 1; c < s[i].childCount; ++c)
        EXPECT_GT(s[s[i].firstChild + c - 1].wordId, s[s[i].firstChild + c].wordId);
      for (int32_t w = -3; w <= 6; ++w) {
        int want = 0;
        for (uint32_t c = 0; c < s[i].childCount; ++c)
          if (s[s[i].firstChild + c].wordId == w) want = static_cast<int>(s[i].firstChild + c);
        EXPECT_EQ(want, find_hot_tree_node(s, static_cast<int>(i), w));
      }
      next += s[i].childCount;
    }
    // The weight of a node is that of the first item (in sorted order) that
    // made it: one whose sequence is the least of those through the node
    // (with several tables every weight is 1.0).
    std::map<Words, std::pair<Words, std::set<float>>> maker;
    for (const auto& it : all)
      for (size_t d = 1; d <= it.first.size(); ++d) {
        auto m = maker.insert(
            {Words(it.first.begin(), it.first.begin() + static_cast<long>(d)), {it.first, {}}});
        auto& least = m.first->second;
        if (it.first < least.first) least = {it.first, {}};
        if (it.first == least.first) least.second.insert(it.second);
      }
    for (const auto& p : maker)
      EXPECT_EQ(1u, p.second.second.count(s[walk(tree, p.first)].weight)) << round;
  }
}

}  // namespace
