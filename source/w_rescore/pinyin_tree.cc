/*
 * Turns the hot-word tree into a tree of syllables and indexes it by class-path hash. The build
 * walks the hot tree breadth first and remembers, per hot-tree node, the syllable nodes where its
 * pronunciations end; the syllables of its children are hung below these. The index then hashes
 * each path from the root, so a matcher that extends the same hash finds its nodes in one lookup.
 * It holds bare pointers into the tree, which must outlive it.
 */
#include "pinyin_tree.h"

#include <deque>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "log/logging.h"
#include "pinyin_syllables.h"
#include "rescore/w_rescore_api.h"

namespace VELM_OXA {

namespace {

// A child below a parent: (parent number, class, last syllable, word id on
// the last syllable, end flag). Kept whole, so distinct words or classes
// never share a node by a packing accident.
using ChildKey = std::tuple<uint32_t, uint32_t, bool, int32_t, uint32_t>;

}  // namespace

PYTree::PYTree()
    : root(nullptr), pool(new FixElementMemPool<PYTreeNode>(kNodesPerBlock, 1, 1)), nodeCount(0) {}

PYTreeNode* PYTree::new_node() {
  PYTreeNode* node = pool->Malloc();
  *node = PYTreeNode();
  return node;
}

int PYTree::create_py_tree(const HotTree* hotTree, const WordSymsRes* wordSyms) {
  if (hotTree == nullptr || wordSyms == nullptr) {
    LOG(ERROR) << "PYTree::create_py_tree | pHotTree must be not NULL"
               << error_ret(rescore_err::kResMissing);
    return rescore_err::kResMissing;
  }
  root = new_node();
  root->set(static_cast<uint32_t>(nodeCount++), 0);
  if (hotTree->pRoot == nullptr) return 0;

  std::map<ChildKey, PYTreeNode*> children;
  // Tree nodes where the phrases through each hot-tree node continue.
  std::unordered_map<const HotTreeNode*, std::deque<PYTreeNode*>> ends;
  std::unordered_set<const HotTreeNode*> queued{hotTree->pRoot};
  std::deque<const HotTreeNode*> queue{hotTree->pRoot};
  ends[hotTree->pRoot].push_back(root);
  while (!queue.empty()) {
    const HotTreeNode* h = queue.front();
    queue.pop_front();
    const std::deque<PYTreeNode*> parents = std::move(ends[h]);
    ends.erase(h);
    for (PYTreeNode* p : parents) {
      for (const HotTreeNode* c = h->firstChild; c != nullptr; c = c->nextSibling) {
        const int32_t word = c->wordId();
        const int prons = word_pronunciation_count(*wordSyms, word);
        for (int k = 0; k < prons; ++k) {
          const SyllableRun run = word_syllables(*wordSyms, word, k);
          // An empty run would leave cur at p, and the phrase would go on as if this word had been
          // matched.
          if (run.count == 0) continue;
          PYTreeNode* cur = p;
          for (uint32_t i = 0; i < run.count; ++i) {
            const uint32_t x = run.entries[i];
            const bool last = i + 1 == run.count;
            const uint32_t end = last ? c->end : 0u;
            const ChildKey key(cur->nodeId(), syllable_class(x), last, last ? word : 0, end);
            auto it = children.find(key);
            if (it != children.end()) {
              // A shared node keeps the weight and syllable id of the word that made it first.
              cur = it->second;
              continue;
            }
            PYTreeNode* node = new_node();
            node->wordId = last ? word : -1;
            node->set(static_cast<uint32_t>(nodeCount++), end);
            node->weight = c->weight;
            node->syllable = static_cast<uint16_t>(syllable_id(x));
            node->syllableClass = static_cast<uint16_t>(syllable_class(x));
            node->parent = cur;
            node->nextSibling = cur->firstChild;
            cur->firstChild = node;
            children.emplace(key, node);
            cur = node;
          }
          // Two pronunciations with the same classes put one node here twice; the second pass
          // below it finds its keys in children and adds no node.
          ends[c].push_front(cur);
        }
        // c is queued under the first parent but taken only after the loop over all parents, so
        // its list in ends is complete by then.
        if (queued.insert(c).second) queue.push_back(c);
      }
    }
  }
  return 0;
}

void build_py_index(const PYTree& tree, PYTreeIndex* index) {
  index->clear();
  if (tree.root == nullptr) return;
  (*index)[0].push_back(tree.root);
  std::deque<std::pair<const PYTreeNode*, uint64_t>> queue{{tree.root, 0}};
  while (!queue.empty()) {
    const auto taken = queue.front();
    queue.pop_front();
    for (const PYTreeNode* c = taken.first->firstChild; c != nullptr; c = c->nextSibling) {
      // Classes 2 then 5 hash to 3, then 4099 * 3 + 6 = 12303. The added 1 keeps class 0 from
      // leaving the root's hash at 0.
      const uint64_t h = extend_class_hash(taken.second, c->syllableClass);
      std::vector<const PYTreeNode*>& list = (*index)[h];
      if (c->endFlag() != 0) {
        list.insert(list.begin(), c);
      } else {
        list.push_back(c);
      }
      queue.emplace_back(c, h);
    }
  }
}

}  // namespace VELM_OXA
