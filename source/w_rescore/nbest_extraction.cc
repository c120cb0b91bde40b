// One-best and N-best extraction from the rescored lattice into the result
// list. The final node is the lattice's end node (the expansion's end state,
// 1); a dead end with another number is never taken for it.
//
// One-best: a walk in topological order from node 0 keeps per node the best
// total and the arc it came by (of equal totals the later arc), then the path
// is read back from the final node. N-best: forward scores (the best sum of
// a path from node 0 to each node), then a best-first search over the
// reversed lattice from the final node, ordered by back score plus forward
// score; a hypothesis is complete when the search reaches node 0. (Forward
// scores that start at 0.0 instead would stay 0.0 on scores below zero and
// leave the search blind: it then fills its pool with short partial paths
// before any long lattice gives a hypothesis.) Partial paths with equal keys (back score, node) are
// queued once; hypotheses whose word-id hash was found before are dropped.
//
// Cost: one-best O(nodes + arcs); N-best O(items x log items), its items
// bounded by 327680 per memctrol unit (taken in chunks of 4096 as the search
// goes) and its words by the instance's word pool of 2048.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <queue>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "log/logging.h"
#include "rescore/w_rescore_api.h"
#include "rescore_inst.h"
#include "util/string_util.h"
#include "wfst/word_syms_res.h"

namespace VELM_OXA {

// One item of the N-best search.
struct NodeInfoForNBest {
  float fBackScore;                 // summed fScore of its arcs from the final node
  float fTotalScore;                // fBackScore plus the forward score of its node
  uint32_t nSerial;                 // creation order
  const LatticeVelmArc<int>* pArc;  // the reversed arc it took; null for the first item
  NodeInfoForNBest* pParent;        // the item it extends; null for the first item
};

// The heap's order: the highest total on top, of equal totals the newest.
struct NodeInfoForNBestCompare {
  bool operator()(const NodeInfoForNBest* a, const NodeInfoForNBest* b) const {
    return a->fTotalScore < b->fTotalScore ||
           (a->fTotalScore == b->fTotalScore && a->nSerial < b->nSerial);
  }
};

namespace {

typedef LatticeVelmArc<int> Arc;

const size_t kTraceLimit = 1024;
const int kMaxWordsPerEntry = 32767;  // nWordNum is 16-bit

bool valid_utf8(const char* s, size_t n) {
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t w = c < 0x80                   ? 1
               : (c >= 0xC2 && c <= 0xDF) ? 2
               : (c >= 0xE0 && c <= 0xEF) ? 3
               : (c >= 0xF0 && c <= 0xF4) ? 4
                                          : 0;
    if (w == 0 || i + w > n) return false;
    for (size_t j = 1; j < w; ++j)
      if ((static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80) return false;
    i += w;
  }
  return true;
}

// Copies `src` into `dst` (256 bytes): at most 255 bytes and a NUL, cut at a
// character boundary (UTF-8 text by its lead bytes, other text as GBK pairs).
void copy_word_text(char (&dst)[256], const char* src) {
  if (src == nullptr) {
    dst[0] = '\0';
    return;
  }
  const size_t len = std::strlen(src);
  size_t cut = len;
  if (len > sizeof dst - 1) {
    const int width = valid_utf8(src, len) ? sp::kUtf8Width : 2;
    const char* end = src + len;
    cut = 0;
    for (const char* p = src; p < end;) {
      const size_t w = sp::char_bytes(p, end, width);
      if (cut + w > sizeof dst - 1) break;
      cut += w;
      p += w;
    }
  }
  std::memcpy(dst, src, cut);
  dst[cut] = '\0';
}

// The rescored lattice as the extractions see it: every node it names (a
// node without out-arcs may lie beyond its node vector) and the final node.
struct Graph {
  size_t nodes = 0;
  int32_t finalNode = -1;
};

// 0, 16015 (no nodes) or 16014 (no end node), each logged under `who`.
int prepare(const LatticeVelm<int>& lat, Graph* g, const char* who) {
  if (lat.vNodes.empty()) {
    LOG(ERROR) << who << " | lattice is empty" << error_ret(rescore_err::kOutOfRange);
    return rescore_err::kOutOfRange;
  }
  int64_t top = static_cast<int64_t>(lat.vNodes.size()) - 1;
  top = std::max<int64_t>(top, lat.nEndNode);
  for (const LatticeVelmNode<int>& node : lat.vNodes)
    for (const Arc* a = node.pFirstArc; a != nullptr; a = a->pNext)
      top = std::max<int64_t>(top, a->nToNode);
  g->nodes = static_cast<size_t>(top + 1);
  g->finalNode = lat.nEndNode > 0 ? lat.nEndNode : -1;
  if (g->finalNode < 0) {
    LOG(ERROR) << who << " | final_node == -1" << error_ret(rescore_err::kInvParaVal);
    return rescore_err::kInvParaVal;
  }
  return 0;
}

// Whether arc `a` gives a word: ids 1 .. word count - 2.
bool gives_word(const WordSymsRes* syms, int32_t id) {
  return syms != nullptr && id >= 1 && id <= syms->wordCount - 2 &&
         static_cast<size_t>(id) < syms->words.size();
}

void fill_word(const WordSymsRes* syms, const Arc* a, wRecWord* w) {
  w->nWordId = a->nWordId;
  copy_word_text(w->szWord, syms->words[static_cast<size_t>(a->nWordId)]);
  w->fLmScore = a->fLmScore;
  w->fAmScore = a->fAcScore;
}

// The search items of one request: up to `capacity`, taken in chunks as the
// search needs them (a short search does not touch the whole room) and never
// moved. Raises the int -1 when the room is used up or a chunk cannot be had.
class ItemStore {
 public:
  explicit ItemStore(int64_t capacity) : capacity_(capacity), used_(0) {}
  NodeInfoForNBest* take() {
    if (used_ >= capacity_) throw -1;
    const int64_t at = used_ % kChunk;
    if (at == 0) {
      try {
        std::unique_ptr<NodeInfoForNBest[]> chunk(new NodeInfoForNBest[kChunk]);
        chunks_.push_back(std::move(chunk));
      } catch (const std::bad_alloc&) {
        throw -1;
      }
    }
    ++used_;
    return &chunks_.back()[at];
  }
  int64_t used() const { return used_; }

 private:
  static const int64_t kChunk = 4096;
  int64_t capacity_;
  int64_t used_;
  std::vector<std::unique_ptr<NodeInfoForNBest[]>> chunks_;
};

// Key of an open item that reached node m with back score g.
int64_t open_key(float g, float forward, int32_t m) {
  uint32_t gb, tb;
  const float t = g + forward;
  std::memcpy(&gb, &g, 4);
  std::memcpy(&tb, &t, 4);
  return static_cast<int32_t>(gb * 131u + 13u * tb + static_cast<uint32_t>(m) * 1313u);
}

}  // namespace

int RescoreInst::get_onebest_from_lattice() {
  if (strErr_.size() < kTraceLimit) strErr_ += "1best:";
  pNbestRlt_.clear();
  // The entry points at its own words: an earlier request's are dropped.
  std::vector<wRecWord>().swap(vecOnebestWords_);
  const LatticeVelm<int>& lat = *pLattice2pass_;
  Graph g;
  const int ret = prepare(lat, &g, "RescoreInst::get_onebest_from_lattice");
  if (ret != 0) return ret;

  std::vector<float> best(g.nodes, -10000.0f);
  std::vector<const Arc*> via(g.nodes, nullptr);
  std::vector<int32_t> pred(g.nodes, -1);
  std::vector<uint32_t> inDegree;  // 32-bit counters
  std::vector<int32_t> order;
  lattice_topological_order(lat, &inDegree, &order);
  for (const int32_t n : order) {
    const float base = via[static_cast<size_t>(n)] == nullptr ? 0.0f : best[static_cast<size_t>(n)];
    for (const Arc* a = lat.get_node(n).pFirstArc; a != nullptr; a = a->pNext) {
      const int32_t t = a->nToNode;
      if (t <= 0) continue;
      const size_t ti = static_cast<size_t>(t);
      const float candidate = base + a->fScore;
      if (via[ti] == nullptr || best[ti] <= candidate) {
        best[ti] = candidate;
        via[ti] = a;
        pred[ti] = n;
      }
    }
  }
  const size_t fi = static_cast<size_t>(g.finalNode);
  if (via[fi] == nullptr) {
    LOG(ERROR) << "RescoreInst::get_onebest_from_lattice | final node not reached"
               << error_ret(rescore_err::kInvParaVal);
    return rescore_err::kInvParaVal;
  }
  std::vector<const Arc*> path;
  for (int32_t n = g.finalNode; n > 0 && path.size() <= g.nodes; n = pred[static_cast<size_t>(n)])
    path.push_back(via[static_cast<size_t>(n)]);
  std::reverse(path.begin(), path.end());

  wRecResult entry = {};
  for (const Arc* a : path) {
    if (gives_word(pWordSyms_, a->nWordId) &&
        vecOnebestWords_.size() < static_cast<size_t>(kMaxWordsPerEntry)) {
      vecOnebestWords_.emplace_back();
      fill_word(pWordSyms_, a, &vecOnebestWords_.back());
      if (strErr_.size() < kTraceLimit)
        strErr_ += std::to_string(a->nWordId) + "," + vecOnebestWords_.back().szWord + " ";
    }
    entry.fScore += a->fScore;
    entry.fAmScore += a->fAcScore;
    entry.fLmScore += a->fLmScore;
  }
  entry.nWordNum = static_cast<int16_t>(vecOnebestWords_.size());
  entry.pWords = vecOnebestWords_.empty() ? nullptr : vecOnebestWords_.data();
  if (strErr_.size() < kTraceLimit) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f,%.2f\n", static_cast<double>(entry.fAmScore),
                  static_cast<double>(entry.fScore));
    strErr_ += buf;
  }
  pNbestRlt_.push_back(entry);
  return 0;
}

int RescoreInst::get_nbest_from_lattice() {
  pNbestRlt_.clear();
  const int32_t units = std::min(8, std::max(1, CFG_RESCORE::get_inst().memctrol));
  counters_.nbestCapacity = static_cast<int64_t>(kNbestItemsPerUnit) * units;
  counters_.searchItems = 0;
  const LatticeVelm<int>& lat = *pLattice2pass_;
  Graph g;
  int ret = prepare(lat, &g, "RescoreInst::get_nbest_from_lattice");
  if (ret != 0) return ret;

  // Forward scores: the best sum of a path from node 0 (unreached nodes
  // lowest). They guide the search, so they must not exceed what a node can
  // still reach.
  std::vector<float> forward(g.nodes, -std::numeric_limits<float>::infinity());
  forward[0] = 0.0f;
  {
    std::vector<uint32_t> inDegree;  // 32-bit counters
    std::vector<int32_t> order;
    lattice_topological_order(lat, &inDegree, &order);
    for (const int32_t n : order) {
      for (const Arc* a = lat.get_node(n).pFirstArc; a != nullptr; a = a->pNext) {
        const int32_t t = a->nToNode;
        if (t <= 0) continue;
        const size_t ti = static_cast<size_t>(t);
        const float sum = forward[static_cast<size_t>(n)] + a->fScore;
        if (forward[ti] <= sum) forward[ti] = sum;
      }
    }
  }
  // The reversed lattice, final markers left out.
  LatticeVelm<int> reversed;
  for (size_t n = 0; n < lat.vNodes.size(); ++n)
    for (const Arc* a = lat.vNodes[n].pFirstArc; a != nullptr; a = a->pNext)
      if (a->nToNode >= 0)
        reversed.add_arc(a->nToNode, static_cast<int>(n), a->nWordId, a->fScore, a->fAcScore,
                         a->fLmScore, 0, nullptr);

  const int32_t cut = pCfg_->cut_nbest_count;
  std::unordered_set<int64_t> open;
  std::set<uint32_t> finished;
  std::priority_queue<NodeInfoForNBest*, std::vector<NodeInfoForNBest*>, NodeInfoForNBestCompare>
      heap;
  std::vector<const Arc*> path;
  try {
    ItemStore items(counters_.nbestCapacity);
    NodeInfoForNBest* first = items.take();
    *first = NodeInfoForNBest{0.0f, forward[static_cast<size_t>(g.finalNode)], 0, nullptr, nullptr};
    counters_.searchItems = 1;
    heap.push(first);
    uint32_t serial = 0;
    while (!heap.empty()) {
      NodeInfoForNBest* item = heap.top();
      heap.pop();
      int32_t node = g.finalNode;
      if (item->pArc != nullptr && item->pParent != nullptr) {
        node = item->pArc->nToNode;
        if (!open.empty())
          open.erase(open_key(item->fBackScore, forward[static_cast<size_t>(node)], node));
      }
      for (const Arc* r = reversed.get_node(node).pFirstArc; r != nullptr; r = r->pNext) {
        const int32_t m = r->nToNode;
        const float back = item->fBackScore + r->fScore;
        const float fm = forward[static_cast<size_t>(m)];
        const int64_t key = open_key(back, fm, m);
        if (open.count(key) != 0) continue;
        NodeInfoForNBest* next = items.take();
        *next = NodeInfoForNBest{back, back + fm, serial++, r, item};
        ++counters_.searchItems;
        if (m != 0) {
          open.insert(key);
          heap.push(next);
          continue;
        }
        // A complete hypothesis: the chain's arcs run from node 0 forward.
        path.clear();
        uint32_t hash = 0;
        int32_t withIds = 0;
        for (const NodeInfoForNBest* p = next; p != nullptr && p->pArc != nullptr; p = p->pParent) {
          path.push_back(p->pArc);
          if (p->pArc->nWordId > 0) {
            hash = static_cast<uint32_t>(p->pArc->nWordId) + hash * 131313u;
            ++withIds;
          }
        }
        if (finished.count(hash) == 0) {
          withIds = std::min(withIds, kMaxWordsPerEntry);
          wRecWord* words = pWordPool_->MallocAndCheck(withIds);
          for (int32_t i = 0; i < withIds; ++i) words[i] = wRecWord();
          wRecResult entry = {};
          int32_t filled = 0;
          for (const Arc* a : path) {
            if (gives_word(pWordSyms_, a->nWordId) && filled < withIds)
              fill_word(pWordSyms_, a, &words[filled++]);
            entry.fScore += a->fScore;
            entry.fAmScore += a->fAcScore;
            entry.fLmScore += a->fLmScore;
          }
          entry.nWordNum = static_cast<int16_t>(filled);
          entry.pWords = withIds == 0 ? nullptr : words;
          pNbestRlt_.push_back(entry);
          finished.insert(hash);
        }
        if (cut > 0 && pNbestRlt_.size() == static_cast<size_t>(cut)) return 0;
      }
    }
  } catch (int) {
    // The item room or the word pool ran out.
    if (pNbestRlt_.empty()) {
      LOG(ERROR) << "RescoreInst::get_nbest_from_lattice | memory pool exhausted"
                 << error_ret(rescore_err::kBufTooSmall);
      return rescore_err::kBufTooSmall;
    }
    LOG(WARNING) << "RescoreInst::get_nbest_from_lattice | memory pool exhausted after "
                 << pNbestRlt_.size() << " hypotheses";
  }
  return 0;
}

}  // namespace VELM_OXA
