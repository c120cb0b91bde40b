// VELM_OXA::PYTree: the user's hot phrases (the decoder's HotTree) as a tree
// of syllables, made at each rescoring start from the syllable data of the
// word symbols (pinyin_syllables.h). Below one parent, the syllables of a
// word other than its last share a node per class; a word's last syllable
// gets a node of its own per class, word and end flag, which carries the
// word id. Every pronunciation of a hot word is a branch; the phrase
// continues below the last node of each. A word without syllable data adds
// no node, so phrases through it end there.
//
//   PYTree tree;
//   tree.create_py_tree(hotTree, wordSyms);  // once, on an empty tree
//   for (PYTreeNode* c = tree.root->firstChild; c; c = c->nextSibling) ...
//
// Cost: O(syllables of the hot phrases' pronunciations · log nodes).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "hottree/hot_tree.h"
#include "util/fix_element_mem_pool.h"
#include "wfst/word_syms_res.h"

namespace VELM_OXA {

struct PYTreeNode {
  static constexpr uint32_t kNodeIdMask = (1u << 30) - 1;

  int32_t wordId = -1;              // decoder word id on a word's last syllable, else -1
  uint32_t idAndEnd = 0;            // node number (bits 0-29), end flag (bits 30-31)
  float weight = 1.0f;              // weight of the hot phrase that made the node
  uint16_t syllable = 0xFFFF;       // syllable id; 0xFFFF on the root
  uint16_t syllableClass = 0xFFFF;  // syllable class; 0xFFFF on the root
  PYTreeNode* parent = nullptr;
  PYTreeNode* firstChild = nullptr;   // the child added last
  PYTreeNode* nextSibling = nullptr;  // the next older child of the same parent

  uint32_t nodeId() const { return idAndEnd & kNodeIdMask; }
  uint32_t endFlag() const { return idAndEnd >> 30; }
  void set(uint32_t id, uint32_t end) { idAndEnd = (id & kNodeIdMask) | (end << 30); }
};

class PYTree {
 public:
  static const uint64_t kNodesPerBlock = 64;

  PYTree();

  // Builds the tree from `hotTree` (walked breadth first from its root) and
  // the syllables of `wordSyms`. 0; 16008 (logged) when either is null. A
  // hot tree without root gives the root alone.
  int create_py_tree(const HotTree* hotTree, const WordSymsRes* wordSyms);

  PYTreeNode* root;
  std::unique_ptr<FixElementMemPool<PYTreeNode>> pool;
  int32_t nodeCount;  // the next node number

 private:
  PYTree(const PYTree&) = delete;
  PYTree& operator=(const PYTree&) = delete;

  PYTreeNode* new_node();
};

// Class-path hash of a node below `parent`'s hash: 4099 · parent + class + 1
// (unsigned 64-bit, wrapping); the root's is 0. A lattice word extends a hash
// the same way with the classes of its syllables.
inline uint64_t extend_class_hash(uint64_t hash, uint32_t syllableClass) {
  return 4099u * hash + syllableClass + 1u;
}

// The tree's nodes by class-path hash, built breadth first: the root alone
// under 0; under each other hash the nodes with the end flag first (the
// latest taken first), then the others in the order taken.
using PYTreeIndex = std::unordered_map<uint64_t, std::vector<const PYTreeNode*>>;
void build_py_index(const PYTree& tree, PYTreeIndex* index);

}  // namespace VELM_OXA
