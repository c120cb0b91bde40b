// The syllable tree of the hot phrases, built from a decoder hot-word tree
// made by its own builder and hand-made syllable data, against the paths
// expected of it.
#include "pinyin_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hot_phrases.h"
#include "rescore_inst.h"

namespace {

using VELM_OXA::PYTree;
using VELM_OXA::PYTreeNode;

uint32_t entry(uint32_t cls, uint32_t id, uint32_t tone) { return (cls << 17) | (id << 3) | tone; }

// Every node below the root as "class[:word:end]/..." from the root down
// (word and end flag only on nodes that carry a word), with checks of the
// links and numbers on the way.
void collect(const PYTreeNode* node, const std::string& prefix, std::set<std::string>* out,
             std::set<uint32_t>* numbers) {
  for (const PYTreeNode* c = node->firstChild; c != nullptr; c = c->nextSibling) {
    EXPECT_EQ(node, c->parent);
    EXPECT_TRUE(numbers->insert(c->nodeId()).second) << "number " << c->nodeId();
    std::string step = std::to_string(c->syllableClass);
    if (c->wordId >= 0)
      step += ":" + std::to_string(c->wordId) + ":" + std::to_string(c->endFlag());
    out->insert(prefix + step);
    collect(c, prefix + step + "/", out, numbers);
  }
}

struct Fixture {
  HotPhrases phrases;
  HotTree& hot = phrases.hot;
  WordSymsRes syms;
  std::vector<std::vector<uint32_t>> runs;
  std::vector<std::vector<const uint32_t*>> pointers;
  std::vector<std::vector<uint8_t>> sizes;

  // prons[w]: the pronunciations of word w as (class, id) lists.
  void words(const std::vector<std::vector<std::vector<std::pair<uint32_t, uint32_t>>>>& prons) {
    runs.clear();
    for (const auto& w : prons)
      for (const auto& p : w) {
        runs.emplace_back();
        for (const auto& s : p) runs.back().push_back(entry(s.first, s.second, 1));
      }
    size_t next = 0;
    pointers.assign(prons.size(), {});
    sizes.assign(prons.size(), {0});
    syms.units.assign(prons.size(), WordUnits{nullptr, nullptr, 0});
    for (size_t w = 0; w < prons.size(); ++w) {
      for (size_t k = 0; k < prons[w].size(); ++k, ++next) {
        pointers[w].push_back(runs[next].data());
        sizes[w].push_back(static_cast<uint8_t>(runs[next].size()));
      }
      if (!prons[w].empty())
        syms.units[w] =
            WordUnits{sizes[w].data(), pointers[w].data(), static_cast<int32_t>(prons[w].size())};
    }
  }

  void hot_words(const std::vector<std::pair<float, std::vector<uint32_t>>>& items) {
    ASSERT_EQ(0, phrases.add(items));
  }
};

TEST(PinyinTree, PhrasesPronunciationsAndNesting) {
  Fixture f;
  // Word 3: "zhang1 san1" (classes 1, 2) and a second reading (classes 1, 5);
  // word 4: one syllable of class 3; word 5: no syllable data.
  f.words({{}, {}, {}, {{{1, 10}, {2, 11}}, {{1, 13}, {5, 14}}}, {{{3, 12}}}, {}});
  f.hot_words({{0.25f, {3}}, {0.5f, {3, 4}}, {2.0f, {5, 4}}});
  PYTree tree;
  ASSERT_EQ(0, tree.create_py_tree(&f.hot, &f.syms));
  ASSERT_NE(nullptr, tree.root);
  EXPECT_EQ(0u, tree.root->nodeId());
  EXPECT_EQ(0xFFFF, tree.root->syllable);
  std::set<std::string> paths;
  std::set<uint32_t> numbers{0};
  collect(tree.root, "", &paths, &numbers);
  // Both readings of word 3 share the node of their first syllable; each
  // reading's last node ends the phrase [3] and continues with word 4; the
  // phrase through word 5 (no syllables) adds nothing.
  const std::set<std::string> expected = {"1", "1/2:3:1", "1/5:3:1", "1/2:3:1/3:4:1",
                                          "1/5:3:1/3:4:1"};
  EXPECT_EQ(expected, paths);
  EXPECT_EQ(static_cast<int32_t>(numbers.size()), tree.nodeCount);
  for (const PYTreeNode* a = tree.root->firstChild->firstChild; a != nullptr; a = a->nextSibling) {
    ASSERT_NE(nullptr, a->firstChild);
    EXPECT_FLOAT_EQ(0.5f, a->firstChild->weight);
  }
}

// Words whose last syllables share a class stay apart (distinct word ids),
// as do the same syllables with and without the end flag.
TEST(PinyinTree, LastSyllablesKeepTheirWords) {
  Fixture f;
  f.words({{}, {{{7, 1}}}, {{{7, 2}}}, {{{7, 3}, {8, 4}}}, {{{9, 5}}}});
  // 1 and 2 sound alike; [1] ends a phrase; [2 4] does not end at 2.
  f.hot_words({{1.0f, {1}}, {1.0f, {2, 4}}, {1.0f, {3}}});
  PYTree tree;
  ASSERT_EQ(0, tree.create_py_tree(&f.hot, &f.syms));
  std::set<std::string> paths;
  std::set<uint32_t> numbers{0};
  collect(tree.root, "", &paths, &numbers);
  const std::set<std::string> expected = {"7:1:1", "7:2:0", "7:2:0/9:4:1", "7", "7/8:3:1"};
  EXPECT_EQ(expected, paths);
}

TEST(PinyinTree, MissingInputs) {
  Fixture f;
  PYTree a, b;
  EXPECT_EQ(16008, a.create_py_tree(nullptr, &f.syms));
  EXPECT_EQ(16008, b.create_py_tree(&f.hot, nullptr));
  PYTree c;  // a hot tree without root: the root alone
  EXPECT_EQ(0, c.create_py_tree(&f.hot, &f.syms));
  ASSERT_NE(nullptr, c.root);
  EXPECT_EQ(nullptr, c.root->firstChild);
  EXPECT_EQ(1, c.nodeCount);
}

// Every node sits under the hash of its class path (recomputed here from
// the root down), end-flagged nodes before the others; nothing else is
// indexed.
TEST(PinyinTree, IndexByClassPath) {
  Fixture f;
  f.words({{}, {{{7, 1}}}, {{{7, 2}}}, {{{7, 3}, {8, 4}}, {{6, 5}}}, {{{9, 5}}}});
  f.hot_words({{1.0f, {1}}, {1.0f, {2, 4}}, {1.0f, {3}}, {0.5f, {3, 4}}, {1.0f, {1, 1}}});
  PYTree tree;
  ASSERT_EQ(0, tree.create_py_tree(&f.hot, &f.syms));
  VELM_OXA::PYTreeIndex index;
  VELM_OXA::build_py_index(tree, &index);
  std::map<uint64_t, std::multiset<const PYTreeNode*>> expected;
  std::vector<const PYTreeNode*> stack{tree.root};
  while (!stack.empty()) {
    const PYTreeNode* n = stack.back();
    stack.pop_back();
    std::vector<uint32_t> classes;
    for (const PYTreeNode* p = n; p->parent != nullptr; p = p->parent)
      classes.insert(classes.begin(), p->syllableClass);
    uint64_t h = 0;
    for (uint32_t c : classes) h = h * 4099u + c + 1u;
    expected[h].insert(n);
    for (const PYTreeNode* c = n->firstChild; c != nullptr; c = c->nextSibling) stack.push_back(c);
  }
  ASSERT_EQ(expected.size(), index.size());
  size_t nodes = 0;
  for (const auto& e : expected) {
    const auto it = index.find(e.first);
    ASSERT_NE(index.end(), it);
    EXPECT_EQ(e.second, std::multiset<const PYTreeNode*>(it->second.begin(), it->second.end()));
    bool others = false;
    for (const PYTreeNode* n : it->second) {
      if (n->endFlag() == 0) others = true;
      EXPECT_FALSE(others && n->endFlag() != 0) << "an end node after another node";
    }
    nodes += it->second.size();
  }
  EXPECT_EQ(static_cast<size_t>(tree.nodeCount), nodes);
}

RescoreResSet entry(void* res, const char* type) {
  RescoreResSet e{res, {}};
  std::snprintf(e.szResType, sizeof e.szResType, "%s", type);
  return e;
}

// The instance makes the tree at start when the hot-word tree has a root and
// the word symbols carry syllables, and frees it at stop.
TEST(PinyinTree, MadeAtStart) {
  Fixture f;
  f.words({{}, {{{7, 1}}}});
  WordSymsRes plain;  // no syllable data
  HotTree empty;      // no root
  f.hot_words({{1.0f, {1}}});
  struct Case {
    WordSymsRes* syms;
    HotTree* hot;
    bool made;
  };
  const Case cases[] = {{&f.syms, &f.hot, true},
                        {&plain, &f.hot, false},
                        {&f.syms, &empty, false},
                        {&f.syms, nullptr, false}};
  for (const Case& c : cases) {
    VELM_OXA::RescoreInst inst;
    const RescoreResSet set[] = {entry(c.syms, "WORDSYMS"), entry(c.hot, "RES_HOTWORD")};
    ASSERT_EQ(0, inst.start(set, 2));
    EXPECT_EQ(c.made, inst.py_tree() != nullptr);
    if (c.made) {
      ASSERT_NE(nullptr, inst.py_tree()->root->firstChild);
      EXPECT_EQ(1, inst.py_tree()->root->firstChild->wordId);
    }
    ASSERT_EQ(0, inst.stop());
    EXPECT_EQ(nullptr, inst.py_tree());
  }
}

}  // namespace
