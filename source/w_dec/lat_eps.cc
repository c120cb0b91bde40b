// Epsilon removal of a generated lattice, node by node in breadth-first
// order: merge duplicate arcs, close the node over its epsilon arcs (closure
// arcs are appended to the node itself), then copy its word arcs.
#include <cstdint>
#include <vector>

#include "dec/w_dec_api.h"
#include "lat_gen.h"
#include "log/logging.h"

namespace VELM_OXA {

namespace {

const int kMaxSweeps = 20;

typedef LatticeVelmArc<int> Arc;

uint64_t pair_key(const Arc* a) {
  return static_cast<uint64_t>(static_cast<uint32_t>(a->nToNode)) << 32 |
         static_cast<uint32_t>(a->nWordId);
}

}  // namespace

int remove_epsilon_arcs(LatticeVelm<int>* src, LatticeVelm<int>* dst) {
  EpsRemovalWork work;
  return remove_epsilon_arcs(src, dst, &work);
}

int remove_epsilon_arcs(LatticeVelm<int>* src, LatticeVelm<int>* dst, EpsRemovalWork* work) {
  if (src->vNodes.empty()) return 0;
  std::vector<int32_t>& newId = work->newId;
  std::vector<uint8_t>& queued = work->queued;
  newId.assign(src->vNodes.size(), 0);
  queued.assign(src->vNodes.size(), 0);
  auto grow = [&](int32_t id) {
    if (id >= 0 && static_cast<size_t>(id) >= newId.size()) {
      newId.resize(static_cast<size_t>(id) + 1, 0);
      queued.resize(static_cast<size_t>(id) + 1, 0);
    }
  };
  int32_t next = 1;
  std::vector<int32_t>& queue = work->queue;
  queue.assign(1, 0);
  size_t head = 0;
  bool sweep = true;
  FlatIndex& seen = work->seen;
  std::vector<Arc*>& seenArcs = work->seenArcs;
  // The arc kept for a (target, word) pair, or null; `add` records one.
  auto find = [&](const Arc* a) -> Arc** {
    int32_t* k = seen.find(pair_key(a));
    return k == nullptr ? nullptr : &seenArcs[static_cast<size_t>(*k)];
  };
  auto add = [&](const Arc* a, Arc* kept) {
    seen.find_or_insert(pair_key(a), static_cast<int32_t>(seenArcs.size()));
    seenArcs.push_back(kept);
  };

  while (head < queue.size()) {
    const int32_t u = queue[head++];
    if (u == src->nEndNode || u < 0 || static_cast<size_t>(u) >= src->vNodes.size()) continue;
    LatticeVelmNode<int>& node = src->vNodes[static_cast<size_t>(u)];
    if (node.pFirstArc == nullptr) continue;

    // Duplicates: the better total score stays; a worse later one stays too.
    seen.clear();
    seenArcs.clear();
    for (Arc *prev = nullptr, *a = node.pFirstArc; a != nullptr;) {
      Arc* const after = a->pNext;
      Arc** it = find(a);
      if (it == nullptr) {
        add(a, a);
      } else if ((*it)->fScore < a->fScore) {
        (*it)->fScore = a->fScore;
        (*it)->fAcScore = a->fAcScore;
        (*it)->fLmScore = a->fLmScore;
        prev->pNext = after;
        if (node.pLastArc == a) node.pLastArc = prev;
        a = after;
        continue;
      }
      prev = a;
      a = after;
    }

    // Closure over epsilon arcs, including the ones appended here.
    int i = 0;
    int m = node.nArcNum;
    int sweeps = 0;
    for (Arc* a = node.pFirstArc; a != nullptr; a = a->pNext) {
      // Terminators (negative targets) are not followed.
      if (a->nWordId == 0 && a->nToNode >= 0) {
        const int32_t t = a->nToNode;
        if (sweep && i < m) {
          if (++sweeps > kMaxSweeps) {
            LOG(ERROR) << "too much EPS arc in FSA lattice";
            return dec_err::kOutOfRange;
          }
          sweep = false;
        }
        const LatticeVelmNode<int>& target = src->get_node(t);
        // Only the arcs the target has now: a node closing over itself
        // must not chase the arcs it appends.
        const Arc* const last = target.pLastArc;
        for (const Arc* b = target.pFirstArc; b != nullptr; b = b == last ? nullptr : b->pNext) {
          const float s = a->fScore + b->fScore;
          const float ac = a->fAcScore + b->fAcScore;
          const float lm = a->fLmScore + b->fLmScore;
          Arc** it = find(b);
          if (it != nullptr) {
            Arc* e = *it;
            if (e->fAcScore < ac) {
              if (b->nWordId == 0) {
                src->add_arc(u, b->nToNode, 0, s, ac, lm, 0, nullptr);
              } else {
                e->fScore = s;
                e->fAcScore = ac;
                e->fLmScore = lm;
              }
            }
          } else {
            add(b, src->add_arc(u, b->nToNode, b->nWordId, s, ac, lm, 0, nullptr));
          }
        }
      }
      ++i;
      if (i == m - 1) {
        sweep = true;
        m = node.nArcNum;
      }
    }

    // Word arcs into the result.
    for (const Arc* a = node.pFirstArc; a != nullptr; a = a->pNext) {
      if (a->nWordId < 1 || a->nToNode < 0) continue;
      const int32_t t = a->nToNode;
      grow(t);
      if (newId[static_cast<size_t>(t)] == 0) newId[static_cast<size_t>(t)] = next++;
      dst->add_arc(newId[static_cast<size_t>(u)], newId[static_cast<size_t>(t)], a->nWordId,
                   a->fScore, a->fAcScore, a->fLmScore, 0, nullptr);
      if (!queued[static_cast<size_t>(t)]) {
        queued[static_cast<size_t>(t)] = 1;
        queue.push_back(t);
      }
    }
  }

  const int32_t end = src->nEndNode >= 0 && static_cast<size_t>(src->nEndNode) < newId.size()
                          ? newId[static_cast<size_t>(src->nEndNode)]
                          : 0;
  if (end == 0) {
    LOG(ERROR) << "lattice_1pass_removearc_endnode must be not 0" << error_ret(-1);
    return -1;
  }
  dst->add_arc(end, -end, 0, 0, 0, 0, 0, nullptr);
  dst->nEndNode = end;
  return 0;
}

}  // namespace VELM_OXA
