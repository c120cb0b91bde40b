// The n-gram expansion of the rescoring pass: every node of the expanded
// lattice stands for one node of the input lattice together with one history
// of at most N - 1 words, so each expanded arc carries the score of its word
// given one history. States: 0 the start, 1 the end (every history of N - 1
// words at the input's end node), the others numbered from 2 as they are
// made. The n-grams of all arcs are scored in one batch; hot-word shortcut
// arcs are then spelled out as chains of their words, and the part reachable
// from the start is copied into the rescored lattice.
//
// Cost: O(distinct histories x out-arcs) for the arcs, one lookup per
// distinct n-gram. The histories are found by walks of up to N - 1 arcs from
// every node; a key met before is not walked again (its continuations are
// the same), so the walks cost O(distinct keys x out-arcs), never the number
// of paths. Bounds: 100000 states and expanded nodes, 1000000 expanded arcs
// and walked keys, max_ngram_count n-grams; beyond them the instance is reset
// and 16015 returned.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <unordered_set>
#include <utility>

#include "log/logging.h"
#include "rescore/w_rescore_api.h"
#include "rescore_inst.h"
#include "wfst/word_syms_res.h"

namespace VELM_OXA {

namespace {

typedef LatticeVelm<OtherInfo> RLattice;
typedef LatticeVelmArc<OtherInfo> RArc;

const size_t kTraceLimit = 1024;

struct Visit {
  int32_t node;
  NgramStruct key;
};

// Unlinks `arc` (whose predecessor in node's list is `prev`, or null) from
// the list of `node`; the arc stays in the pool.
void unlink_arc(RLattice* lat, LatticeVelmNode<OtherInfo>* node, RArc* prev, RArc* arc) {
  if (prev == nullptr)
    node->pFirstArc = arc->pNext;
  else
    prev->pNext = arc->pNext;
  if (node->pLastArc == arc) node->pLastArc = prev;
  arc->pNext = nullptr;
  --node->nArcNum;
  --lat->nArcNum;
}

}  // namespace

int32_t RescoreInst::marker_word() const {
  return pWordSyms_ == nullptr ? -1 : pWordSyms_->wordCount - 1;
}

int RescoreInst::find_histories(RLattice* lattice, NgramHistoryMap* histories, RLattice* expanded) {
  const int n = nLmOrder_;
  const NgramStruct fresh(static_cast<uint8_t>(n));
  int32_t next = 2;
  auto limit = [&](const char* what) {
    LOG(ERROR) << "RescoreInst::expand | " << what << " beyond its limits"
               << error_ret(rescore_err::kOutOfRange);
    reset();
    return rescore_err::kOutOfRange;
  };
  // Start states: every key of 1 word (N = 3) or of 1 and 2 words (N = 4)
  // reached from the start node. A start arc whose key exists already gets
  // its own arc to that state.
  std::deque<Visit> queue;
  queue.push_back(Visit{0, fresh});
  while (!queue.empty()) {
    const Visit v = queue.front();
    queue.pop_front();
    if (v.key.length >= n - 2) continue;
    const int32_t* own = histories->find(v.key);
    const int32_t from = own == nullptr ? 0 : *own;
    for (const RArc* a = lattice->get_node(v.node).pFirstArc; a != nullptr; a = a->pNext) {
      if (a->nToNode <= 0) continue;
      const NgramStruct k = extend_key(v.key, a->nWordId, a->nToNode);
      const auto ins = histories->insert(k, next);
      if (ins.second) {
        ++next;
        if (histories->size() > static_cast<size_t>(kMaxExpandedNodes))
          return limit("history count");
        queue.push_back(Visit{a->nToNode, k});
      }
      expanded->add_arc(from, *ins.first, a->nWordId, a->fScore, a->fAcScore, a->fLmScore, a->info,
                        nullptr);
    }
  }
  // Histories of N - 1 words: the walks of up to N - 1 arcs from every node.
  std::unordered_set<NgramStruct, NgramHistoryHash, NgramEqual> walked;
  const int32_t endNode = lattice->nEndNode;
  const size_t nodes = lattice->vNodes.size();
  for (size_t i = 0; i < nodes; ++i) {
    queue.push_back(Visit{static_cast<int32_t>(i), fresh});
    while (!queue.empty()) {
      const Visit v = queue.front();
      queue.pop_front();
      if (v.key.length >= n - 1) continue;
      for (const RArc* a = lattice->get_node(v.node).pFirstArc; a != nullptr; a = a->pNext) {
        if (a->nToNode <= 0) continue;
        const NgramStruct k = extend_key(v.key, a->nWordId, a->nToNode);
        if (k.length < n - 1) {
          if (!walked.insert(k).second) continue;
          if (walked.size() > static_cast<size_t>(kMaxExpandedArcs)) return limit("history walk");
          queue.push_back(Visit{a->nToNode, k});
          continue;
        }
        if (histories->find(k) != nullptr) continue;
        histories->insert(k, a->nToNode == endNode ? 1 : next++);
        if (histories->size() > static_cast<size_t>(kMaxExpandedNodes))
          return limit("history count");
      }
    }
  }
  return 0;
}

int RescoreInst::recursion_find_ngram(RLattice* lattice, const NgramHistoryMap& histories,
                                      NgramArcMap* ngrams, RLattice* expanded) {
  const int n = nLmOrder_;
  const int64_t maxNgrams = pCfg_->max_ngram_count;
  auto limit = [&]() {
    LOG(ERROR) << "RescoreInst::expand | ngram count out of range, ngrams = " << ngrams->size()
               << ", nodes = " << expanded->vNodes.size() << ", arcs = " << expanded->nArcNum
               << error_ret(rescore_err::kOutOfRange);
    reset();
    return rescore_err::kOutOfRange;
  };
  // The history map is only read here: its entries stay where they are.
  for (size_t e = 0; e < histories.size(); ++e) {
    const NgramStruct& k = histories.at(e).first;
    const int32_t s = histories.at(e).second;
    for (const RArc* a = lattice->get_node(k.node).pFirstArc; a != nullptr; a = a->pNext) {
      if (a->nToNode <= 0) continue;
      NgramPointToArc* element = pNgramPool_->Malloc();
      const NgramStruct k2 = extend_key(k, a->nWordId, a->nToNode);
      NgramStruct h = k2;
      if (k2.length == n) {
        for (int i = 0; i + 1 < n; ++i) h.words[i] = k2.words[i + 1];
        h.words[n - 1] = -1;
        h.length = static_cast<uint8_t>(n - 1);
      }
      if (static_cast<int64_t>(ngrams->size()) > maxNgrams ||
          expanded->vNodes.size() > static_cast<size_t>(kMaxExpandedNodes) ||
          expanded->nArcNum > kMaxExpandedArcs)
        return limit();
      const int32_t* t = histories.find(h);
      if (t == nullptr) {
        LOG(ERROR) << "RescoreInst::expand | ngram struct not find"
                   << error_ret(rescore_err::kResInvalid);
        return rescore_err::kResInvalid;
      }
      element->arc = expanded->add_arc(s, *t, a->nWordId, a->fScore, a->fAcScore, a->fLmScore,
                                       a->info, nullptr);
      element->next = nullptr;
      const auto ins = ngrams->insert(k2, element);
      if (!ins.second) {
        NgramPointToArc* first = *ins.first;
        element->next = first->next;
        first->next = element;
      }
    }
  }
  // One n-gram, node or arc over its limit fails the expansion.
  if (static_cast<int64_t>(ngrams->size()) > maxNgrams ||
      expanded->vNodes.size() > static_cast<size_t>(kMaxExpandedNodes) ||
      expanded->nArcNum > kMaxExpandedArcs)
    return limit();
  if (n == 4 && expanded->vNodes.size() <= static_cast<size_t>(n)) {
    expanded->add_arc(static_cast<int>(expanded->vNodes.size()), 1, 0, 0.0f, 0.0f, 0.0f,
                      OtherInfo(), nullptr);
  }
  expanded->nEndNode = 1;
  return 0;
}

int RescoreInst::expand_lattice_pernameid(RLattice* expanded) {
  const int32_t marker = marker_word();
  // The next free node: above every node the expanded lattice names (a
  // state without out-arcs lies beyond its node vector), and above the end.
  int64_t top = 1;
  for (size_t v = 0; v < expanded->vNodes.size(); ++v) {
    top = std::max<int64_t>(top, static_cast<int64_t>(v));
    for (const RArc* a = expanded->vNodes[v].pFirstArc; a != nullptr; a = a->pNext)
      top = std::max<int64_t>(top, a->nToNode);
  }
  int32_t f = static_cast<int32_t>(top + 1);
  // Spelling out: v -> f (marker) -> the hot word's words -> (marker) -> the
  // shortcut's target (no word, the shortcut's scores); the shortcut leaves
  // v's list.
  std::unordered_set<int32_t> queued{0};
  std::deque<int32_t> queue{0};
  std::vector<RArc*> arcs;
  while (!queue.empty()) {
    const int32_t v = queue.front();
    queue.pop_front();
    if (v == 1 || static_cast<size_t>(v) >= expanded->vNodes.size()) continue;
    arcs.clear();
    for (RArc* a = expanded->vNodes[static_cast<size_t>(v)].pFirstArc; a != nullptr; a = a->pNext)
      arcs.push_back(a);
    for (RArc* a : arcs) {
      const std::vector<int32_t>& ids = a->info.vecHotWordIds;
      if (!ids.empty()) {
        const int32_t k = static_cast<int32_t>(ids.size());
        expanded->add_arc(v, f, marker, 0.0f, 0.0f, 0.0f, OtherInfo(), nullptr);
        for (int32_t j = 0; j < k; ++j)
          expanded->add_arc(f + j, f + j + 1, ids[static_cast<size_t>(k - 1 - j)], 0.0f, 0.0f, 0.0f,
                            OtherInfo(), nullptr);
        expanded->add_arc(f + k, f + k + 1, marker, 0.0f, 0.0f, 0.0f, OtherInfo(), nullptr);
        expanded->add_arc(f + k + 1, a->nToNode, 0, a->fScore, a->fAcScore, a->fLmScore,
                          OtherInfo(), nullptr);
        a->fScore = a->fAcScore = a->fLmScore = 0.0f;
        LatticeVelmNode<OtherInfo>& node = expanded->vNodes[static_cast<size_t>(v)];
        RArc* prev = nullptr;
        for (RArc* p = node.pFirstArc; p != a; p = p->pNext) prev = p;
        unlink_arc(expanded, &node, prev, a);
        f += k + 2;
      }
      if (a->nToNode >= 0 && queued.insert(a->nToNode).second) queue.push_back(a->nToNode);
    }
  }
  // The copy: breadth first from the start, the end not expanded.
  LatticeVelm<int>& out = *pLattice2pass_;
  queued = {0};
  queue = {0};
  while (!queue.empty()) {
    const int32_t v = queue.front();
    queue.pop_front();
    if (v == 1) continue;
    for (const RArc* a = expanded->get_node(v).pFirstArc; a != nullptr; a = a->pNext) {
      out.add_arc(v, a->nToNode, a->nWordId, a->fScore, a->fAcScore, a->fLmScore, 0, nullptr);
      if (a->nToNode >= 0 && queued.insert(a->nToNode).second) queue.push_back(a->nToNode);
    }
  }
  return 0;
}

int RescoreInst::expand(RLattice* lattice) {
  pLattice2pass_->reset();
  pNgramPool_->reset();  // its elements live for one expansion
  counters_.histories = counters_.ngrams = counters_.expandedArcs = 0;
  std::unique_ptr<RLattice> expanded(new RLattice());
  NgramHistoryMap histories;
  NgramArcMap ngrams;
  int ret = find_histories(lattice, &histories, expanded.get());
  if (ret == 0) ret = recursion_find_ngram(lattice, histories, &ngrams, expanded.get());
  counters_.histories = histories.size();
  counters_.ngrams = ngrams.size();
  counters_.expandedArcs = static_cast<uint64_t>(expanded->nArcNum);
  if (ret != 0) {
    LOG(ERROR) << "RescoreInst::expand function | recursion_find_ngram error" << error_ret(ret);
    return ret;
  }
  ret = lookUpScore_.UpdateNgramScoreToNewArc(ngrams, pCfg_->lmscale, pCfg_->wordpenalty);
  if (ret != 0) {
    LOG(ERROR) << "RescoreInst::expand function | pLookUpScore_->UpdateNgramScoreToNewArc error"
               << error_ret(ret);
    return ret;
  }
  ret = expand_lattice_pernameid(expanded.get());
  if (strErr_.size() < kTraceLimit) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Lpsco=%d\n", ret);
    strErr_ += buf;
  }
  pLattice2pass_->nEndNode = 1;
  return 0;
}

}  // namespace VELM_OXA
