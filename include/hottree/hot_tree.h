// HotTree: the user's personal hot words (word-id sequences from up to 16
// personal word tables) as a prefix tree over word ids, and the same tree as
// a compact array of 16-byte search nodes in breadth-first order, in which
// the children of every node are contiguous and sorted by descending word
// id. A decoder builds one at every start and frees it at stop; its search
// rewards paths that follow a hot word (find_hot_tree_node), and rescoring
// walks the prefix tree (pRoot, first child / next sibling) itself.
//
//   HotTree tree;
//   tree.set_personal_res(&table);   // once per table
//   tree.createHotTree();
//   int child = find_hot_tree_node(tree.pHotSearchEngineTree_, 0, wordId);
//
// Build: O(W log T) for W words in T tables (a heap merge when T > 1) plus
// O(N) for the N nodes; look-up: O(log children).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "util/fix_element_mem_pool.h"

class PersonalRes;

// One node of the prefix tree, 40 bytes. The first word packs the word id
// of the arc into the node (bits 0-19, signed; -1 for the root), the node's
// breadth-first number (bits 20-43) and how many hot words pass through it
// (bits 44-63).
struct HotTreeNode {
  static constexpr int kWordBits = 20;
  static constexpr int kIdBits = 24;
  static constexpr int kCountBits = 20;
  static constexpr uint64_t kWordMask = (uint64_t{1} << kWordBits) - 1;
  static constexpr uint64_t kIdMask = (uint64_t{1} << kIdBits) - 1;
  static constexpr uint64_t kCountMask = (uint64_t{1} << kCountBits) - 1;

  uint64_t packed;
  float weight;              // weight of the hot word that created the node (0 for the root)
  uint8_t depth;             // position of the word in its hot word, from 1 (0 for the root)
  uint8_t end;               // 1 when a hot word ends here
  HotTreeNode* firstChild;   // the child added last
  HotTreeNode* nextSibling;  // the next older child of the same parent
  int32_t childCount;

  // A fresh node: word id -1, number 0, count 1, weight 0, depth 0, not an
  // end, no children, no sibling.
  void clear() {
    packed = kWordMask | (uint64_t{1} << (kWordBits + kIdBits));
    weight = 0.0f;
    depth = 0;
    end = 0;
    firstChild = nullptr;
    nextSibling = nullptr;
    childCount = 0;
  }

  // The word id a node keeps of `id`: its low 20 bits, signed.
  static int32_t storedWordId(int32_t id) {
    const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(id) & kWordMask);
    return low >= (1 << (kWordBits - 1)) ? low - (1 << kWordBits) : low;
  }

  int32_t wordId() const { return storedWordId(static_cast<int32_t>(packed & kWordMask)); }
  uint32_t nodeId() const { return static_cast<uint32_t>((packed >> kWordBits) & kIdMask); }
  uint32_t count() const { return static_cast<uint32_t>(packed >> (kWordBits + kIdBits)); }

  // Each keeps the low bits of its value (a word id its low 20, signed).
  void setWordId(int32_t id) {
    packed = (packed & ~kWordMask) | (static_cast<uint32_t>(id) & kWordMask);
  }
  void setNodeId(uint32_t id) {
    packed = (packed & ~(kIdMask << kWordBits)) | (uint64_t{id & kIdMask} << kWordBits);
  }
  void setCount(uint32_t n) {
    packed = (packed & ~(kCountMask << (kWordBits + kIdBits))) |
             (uint64_t{n & kCountMask} << (kWordBits + kIdBits));
  }
};
static_assert(sizeof(HotTreeNode) == 40, "hot-word tree nodes are 40 bytes");

// One search node, 16 bytes: the node's children are the entries
// firstChild .. firstChild + childCount - 1, in descending word-id order.
struct HotSearchEngineTree {
  uint32_t firstChild;
  int32_t wordId;
  float weight;
  uint16_t childCount;
  uint8_t depth;
  uint8_t end;
};
static_assert(sizeof(HotSearchEngineTree) == 16, "hot-word search nodes are 16 bytes");

class HotTree {
 public:
  static const int MAX_DEC_PERSONAL_RES_NUM = 16;
  static const uint64_t kNodesPerBlock = 64;

  HotTree();
  ~HotTree();

  // Binds one personal word table (borrowed; it must outlive the tree). A
  // table beyond the 16th is ignored with a warning and gives -1.
  int set_personal_res(const PersonalRes* table);
  // Builds the prefix tree and the search nodes from the bound tables, once.
  // Without a table nothing is built (no root, no search nodes). Returns 0,
  // or -1 after a consistency error (logged; the nodes are still written).
  int createHotTree();
  // One table holding every item of the bound tables in ascending order of
  // their word sequences, each with weight 1.0 (equal sequences kept), and
  // the identity as its order (left empty past 65536 items).
  std::unique_ptr<PersonalRes> merge_personal_sort_table() const;

  const PersonalRes* pPersonalRes[MAX_DEC_PERSONAL_RES_NUM];
  int32_t nPersonalResNum;
  HotTreeNode* pRoot;
  std::unique_ptr<FixElementMemPool<HotTreeNode>> pNodePool;
  int64_t nodeCount_;                // nodes in the tree, root included
  std::vector<HotTreeNode*> vNodes;  // breadth-first; index = node number
  // nodeCount_ search nodes, or null.
  std::unique_ptr<HotSearchEngineTree[]> pHotSearchEngineTree_;

 private:
  HotTree(const HotTree&) = delete;
  HotTree& operator=(const HotTree&) = delete;

  HotTreeNode* newNode();
  void insertItems(const PersonalRes& table, bool tableOrder);
  int numberNodes();
  int writeSearchNodes();
};

// Index of the child of search node `node` whose word id is `wordId`, or 0
// when it has none (the root is nobody's child). `node` must be an index of
// `tree`.
inline int find_hot_tree_node(const HotSearchEngineTree* tree, int node, int wordId) {
  const HotSearchEngineTree& n = tree[node];
  if (n.childCount == 0) return 0;
  int lo = static_cast<int>(n.firstChild);
  int hi = lo + n.childCount - 1;
  if (tree[lo].wordId < wordId || tree[hi].wordId > wordId) return 0;
  if (tree[lo].wordId == wordId) return lo;
  if (tree[hi].wordId == wordId) return hi;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int32_t w = tree[mid].wordId;
    if (wordId < w) {
      lo = mid + 1;
    } else if (wordId > w) {
      hi = mid - 1;
    } else {
      return mid;
    }
  }
  return 0;
}
