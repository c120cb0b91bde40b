#include "epsilon_removal.h"

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "log/logging.h"
#include "rescore/w_rescore_api.h"

namespace VELM_OXA {

namespace {

typedef LatticeVelmArc<int> Arc;

uint64_t arc_key(int32_t to, int32_t word) {
  return static_cast<uint64_t>(static_cast<uint32_t>(to)) << 32 | static_cast<uint32_t>(word);
}

void take_scores(Arc* x, float score, float am, float lm) {
  x->fScore = score;
  x->fAcScore = am;
  x->fLmScore = lm;
}

// Folds arcs of node `n` with the target and word of an earlier one: the
// earlier takes the later's scores when they are higher, and the later leaves
// the list; otherwise both stay. `seen` maps each key to its first arc.
void fold_duplicates(LatticeVelm<int>* src, int n, std::unordered_map<uint64_t, Arc*>* seen) {
  LatticeVelmNode<int>& node = src->vNodes[static_cast<size_t>(n)];
  Arc* prev = nullptr;
  for (Arc* a = node.pFirstArc; a != nullptr;) {
    auto ins = seen->emplace(arc_key(a->nToNode, a->nWordId), a);
    if (ins.second || a->fScore <= ins.first->second->fScore) {
      prev = a;
      a = a->pNext;
      continue;
    }
    take_scores(ins.first->second, a->fScore, a->fAcScore, a->fLmScore);
    // `prev` exists: the first arc of a key is never a duplicate.
    prev->pNext = a->pNext;
    if (node.pLastArc == a) node.pLastArc = prev;
    --node.nArcNum;
    --src->nArcNum;
    a = prev->pNext;
  }
}

// Appends to node `n` the word arcs at the end of every epsilon path leaving
// it, walking its list while it grows (an appended epsilon arc is met later
// in the same walk). False once more than `*budget` arcs were appended in all.
bool close_epsilon_paths(LatticeVelm<int>* src, int n, std::unordered_map<uint64_t, Arc*>* seen,
                         uint64_t* budget) {
  const int32_t before = src->nArcNum;
  auto spend = [&]() {
    const uint64_t added = static_cast<uint64_t>(src->nArcNum - before);
    return added <= *budget;
  };
  for (Arc* e = src->vNodes[static_cast<size_t>(n)].pFirstArc; e != nullptr; e = e->pNext) {
    if (!spend()) return false;
    if (e->nWordId != 0 || e->nToNode < 0) continue;
    for (const Arc* a = src->get_node(e->nToNode).pFirstArc; a != nullptr; a = a->pNext) {
      const float score = e->fScore + a->fScore;
      const float am = e->fAcScore + a->fAcScore;
      const float lm = e->fLmScore + a->fLmScore;
      const uint64_t key = arc_key(a->nToNode, a->nWordId);
      auto it = seen->find(key);
      if (it == seen->end()) {
        (*seen)[key] = src->add_arc(n, a->nToNode, a->nWordId, score, am, lm, 0, nullptr);
      } else if (am > it->second->fAcScore) {
        if (a->nWordId != 0)
          take_scores(it->second, score, am, lm);
        else
          src->add_arc(n, a->nToNode, a->nWordId, score, am, lm, 0, nullptr);
      }
    }
  }
  if (!spend()) return false;
  *budget -= static_cast<uint64_t>(src->nArcNum - before);
  return true;
}

}  // namespace

int remove_epsilon_arcs(LatticeVelm<int>* src, LatticeVelm<int>* dst, uint64_t max_closure_arcs) {
  uint64_t budget = max_closure_arcs;
  std::unordered_map<int32_t, int32_t> number;  // source node -> new number
  std::unordered_set<int32_t> queued;
  std::deque<int32_t> queue;
  std::unordered_map<uint64_t, Arc*> seen;
  number[0] = 0;
  int32_t next = 1;
  queue.push_back(0);
  queued.insert(0);
  while (!queue.empty()) {
    const int32_t n = queue.front();
    queue.pop_front();
    if (n == src->nEndNode || static_cast<size_t>(n) >= src->vNodes.size()) continue;
    seen.clear();
    fold_duplicates(src, n, &seen);
    if (!close_epsilon_paths(src, n, &seen, &budget)) {
      LOG(ERROR) << "lattice_1pass_removearc | epsilon closure beyond " << max_closure_arcs
                 << " arcs" << error_ret(rescore_err::kOutOfRange);
      return rescore_err::kOutOfRange;
    }
    const int32_t from = number[n];
    for (const Arc* a = src->vNodes[static_cast<size_t>(n)].pFirstArc; a != nullptr; a = a->pNext) {
      if (a->nWordId <= 0 || a->nToNode < 0) continue;
      auto ins = number.emplace(a->nToNode, next);
      if (ins.second) ++next;
      dst->add_arc(from, ins.first->second, a->nWordId, a->fScore, a->fAcScore, a->fLmScore, 0,
                   nullptr);
      if (queued.insert(a->nToNode).second) queue.push_back(a->nToNode);
    }
  }
  auto end = number.find(src->nEndNode);
  if (src->nEndNode == 0 || end == number.end()) {
    LOG(ERROR) << "lattice_1pass_removearc_endnode must be not 0"
               << error_ret(rescore_err::kInvParaVal);
    return rescore_err::kInvParaVal;
  }
  const int32_t e = end->second;
  dst->add_arc(e, -e, 0, 0.0f, 0.0f, 0.0f, 0, nullptr);
  dst->nEndNode = e;
  dst->nStartNode = 0;
  return 0;
}

}  // namespace VELM_OXA
