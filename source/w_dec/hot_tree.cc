#include "hottree/hot_tree.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <queue>

#include "log/logging.h"
#include "personal/personal_res.h"

namespace {

// The word entries of one item, when the item lies inside its table.
struct ItemWords {
  const uint32_t* ids;
  int32_t count;
};

bool item_words(const PersonalRes& t, uint16_t item, ItemWords* out) {
  if (item >= t.items.size()) return false;
  const OneHotWordItem& it = t.items[item];
  if (it.firstId < 0 || it.idCount < 0 ||
      static_cast<uint64_t>(it.firstId) + static_cast<uint64_t>(it.idCount) > t.ids.size())
    return false;
  out->ids = t.ids.data() + it.firstId;
  out->count = it.idCount;
  return true;
}

// <0, 0 or >0 as a comes before, equals or follows b: entries compared as
// signed 32-bit values, a sequence before its extensions.
int compare_words(const ItemWords& a, const ItemWords& b) {
  for (int32_t i = 0; i < a.count && i < b.count; ++i) {
    const int32_t x = static_cast<int32_t>(a.ids[i]), y = static_cast<int32_t>(b.ids[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.count < b.count ? -1 : a.count > b.count ? 1 : 0;
}

// A table's items are read in sorted order, so at random places: ask for
// the item two places ahead and the words of the one next in line (whose
// item was asked for one step earlier) while the other tables are merged.
void prefetch_ahead(const PersonalRes& t, size_t pos) {
  const size_t n = t.sortIndex.size();
  if (pos + 2 < n && t.sortIndex[pos + 2] < t.items.size())
    __builtin_prefetch(&t.items[t.sortIndex[pos + 2]]);
  if (pos + 1 < n && t.sortIndex[pos + 1] < t.items.size()) {
    const OneHotWordItem& next = t.items[t.sortIndex[pos + 1]];
    if (next.firstId >= 0 && static_cast<size_t>(next.firstId) < t.ids.size())
      __builtin_prefetch(&t.ids[static_cast<size_t>(next.firstId)]);
  }
}

}  // namespace

HotTree::HotTree()
    : pPersonalRes(),
      nPersonalResNum(0),
      pRoot(nullptr),
      pNodePool(new FixElementMemPool<HotTreeNode>(kNodesPerBlock, 1, 1)),
      nodeCount_(0) {}

HotTree::~HotTree() {}

int HotTree::set_personal_res(const PersonalRes* table) {
  if (table == nullptr) {
    LOG(WARNING) << "HotTree::set_personal_res | the personal res is NULL, ignored";
    return -1;
  }
  if (nPersonalResNum >= MAX_DEC_PERSONAL_RES_NUM) {
    LOG(WARNING) << "HotTree::set_personal_res | the number of personal res out of range, the "
                    "MAX_DEC_PERSONAL_RES_NUM is "
                 << MAX_DEC_PERSONAL_RES_NUM;
    return -1;
  }
  pPersonalRes[nPersonalResNum++] = table;
  return 0;
}

std::unique_ptr<PersonalRes> HotTree::merge_personal_sort_table() const {
  std::unique_ptr<PersonalRes> merged(new PersonalRes(nullptr));
  size_t ids = 0, items = 0;
  for (int t = 0; t < nPersonalResNum; ++t) {
    ids += pPersonalRes[t]->ids.size();
    items += pPersonalRes[t]->sortIndex.size();
  }
  merged->ids.reserve(std::max<size_t>(256, ids));
  merged->items.reserve(std::max<size_t>(256, items));

  // Heap of (table, position in its order), smallest sequence on top; equal
  // sequences come out in table order. The first word decides most
  // comparisons without reading the item again.
  struct Cursor {
    int table;
    size_t pos;
    ItemWords words;
    int32_t first;
  };
  auto after = [](const Cursor& a, const Cursor& b) {
    if (a.first != b.first) return a.first > b.first;
    const int c = compare_words(a.words, b.words);
    return c != 0 ? c > 0 : a.table > b.table;
  };
  std::vector<Cursor> storage;
  storage.reserve(static_cast<size_t>(nPersonalResNum));
  std::priority_queue<Cursor, std::vector<Cursor>, decltype(after)> heap(after, std::move(storage));
  // The next item of a table at or after `pos` that lies inside the table.
  auto push_from = [&](int t, size_t pos) {
    const PersonalRes& table = *pPersonalRes[t];
    for (; pos < table.sortIndex.size(); ++pos) {
      ItemWords w;
      if (item_words(table, table.sortIndex[pos], &w)) {
        heap.push(Cursor{t, pos, w, w.count > 0 ? static_cast<int32_t>(w.ids[0]) : INT32_MIN});
        prefetch_ahead(table, pos);
        return;
      }
    }
  };
  for (int t = 0; t < nPersonalResNum; ++t) push_from(t, 0);
  while (!heap.empty()) {
    const Cursor c = heap.top();
    heap.pop();
    merged->items.push_back(
        {1.0f, static_cast<int32_t>(merged->ids.size()), static_cast<int32_t>(c.words.count)});
    merged->ids.insert(merged->ids.end(), c.words.ids, c.words.ids + c.words.count);
    push_from(c.table, c.pos + 1);
  }
  merged->lineCount = static_cast<int32_t>(merged->items.size());
  // The order is the identity; the tree is built from the item order itself,
  // which also serves merges of more items than 16-bit indices reach.
  if (merged->items.size() <= 0x10000u) {
    merged->sortIndex.resize(merged->items.size());
    for (size_t i = 0; i < merged->sortIndex.size(); ++i)
      merged->sortIndex[i] = static_cast<uint16_t>(i);
  }
  return merged;
}

HotTreeNode* HotTree::newNode() {
  HotTreeNode* n = pNodePool->Malloc();
  n->clear();
  return n;
}

// Adds the items of `table`: in its sort order, or in item order for a merged
// table (whose order is the identity).
void HotTree::insertItems(const PersonalRes& table, bool tableOrder) {
  const size_t count = tableOrder ? table.sortIndex.size() : table.items.size();
  for (size_t k = 0; k < count; ++k) {
    const uint16_t item = tableOrder ? table.sortIndex[k] : static_cast<uint16_t>(k);
    ItemWords w;
    if (!item_words(table, item, &w)) continue;
    const float weight = table.items[item].weight;
    HotTreeNode* cur = pRoot;
    for (int32_t d = 1; d <= w.count; ++d) {
      const int32_t word = static_cast<int32_t>(w.ids[d - 1]);
      HotTreeNode* child = cur->firstChild;
      // Items arrive in ascending order, so a shared prefix always meets the
      // child it needs at the head of the list.
      if (child != nullptr && child->wordId() == HotTreeNode::storedWordId(word)) {
        child->setCount(child->count() + 1);
      } else {
        child = newNode();
        child->setWordId(word);
        child->weight = weight;
        child->depth = static_cast<uint8_t>(d);
        child->end = d == w.count ? 1 : 0;
        child->nextSibling = cur->firstChild;
        cur->firstChild = child;
        ++cur->childCount;
        ++nodeCount_;
      }
      cur = child;
    }
  }
}

// Numbers the nodes breadth-first into vNodes, children in sibling order.
int HotTree::numberNodes() {
  vNodes.clear();
  vNodes.reserve(static_cast<size_t>(nodeCount_));
  std::deque<HotTreeNode*> queue{pRoot};
  uint32_t next = 0;
  while (!queue.empty()) {
    HotTreeNode* n = queue.front();
    queue.pop_front();
    n->setNodeId(next++);
    vNodes.push_back(n);
    for (HotTreeNode* c = n->firstChild; c != nullptr; c = c->nextSibling) queue.push_back(c);
  }
  if (static_cast<int64_t>(next) != nodeCount_) {
    LOG(ERROR) << "HotTree::serializeHotTreeNode | curNodeID must equal nodeCount_, curNodeID = "
               << next << ", nodeCount_ = " << nodeCount_ << error_ret(-1);
    return -1;
  }
  return 0;
}

int HotTree::writeSearchNodes() {
  const size_t count = vNodes.size();
  pHotSearchEngineTree_.reset(new HotSearchEngineTree[count]);
  for (size_t i = 0; i < count; ++i)
    pHotSearchEngineTree_[i] = HotSearchEngineTree{0xFFFFFFFFu, -1, -1.0f, 65535, 0, 0};
  uint32_t firstChild = 1;
  int result = 0;
  for (size_t i = 0; i < count; ++i) {
    const HotTreeNode* n = vNodes[i];
    if (n->nodeId() != i) {
      LOG(ERROR) << "HotTree::serializeHotTree2SearchTree | never happen here error, "
                    "pHotSearchEngineTree_[iNode].nodeID_ = "
                 << n->nodeId() << ", iNode = " << i << error_ret(-1);
      return -1;
    }
    HotSearchEngineTree& s = pHotSearchEngineTree_[i];
    s.firstChild = firstChild;
    s.wordId = n->wordId();
    s.weight = n->weight;
    if (n->childCount > 0xFFFF) {
      // Children past the first 65535 stay out of reach of the search.
      LOG(ERROR) << "HotTree::serializeHotTree2SearchTree | node " << i << " has " << n->childCount
                 << " children, more than a search node holds" << error_ret(-1);
      result = -1;
    }
    s.childCount = static_cast<uint16_t>(std::min(n->childCount, 0xFFFF));
    s.depth = n->depth;
    s.end = n->end;
    firstChild += static_cast<uint32_t>(n->childCount);
  }
  return result;
}

int HotTree::createHotTree() {
  if (nPersonalResNum == 0 || pRoot != nullptr) return 0;
  std::unique_ptr<PersonalRes> merged;
  const PersonalRes* table = pPersonalRes[0];
  if (nPersonalResNum > 1) {
    merged = merge_personal_sort_table();
    table = merged.get();
  }
  pRoot = newNode();
  nodeCount_ = 1;
  insertItems(*table, merged == nullptr);
  const int numbered = numberNodes();
  const int written = writeSearchNodes();
  return numbered != 0 || written != 0 ? -1 : 0;
}
