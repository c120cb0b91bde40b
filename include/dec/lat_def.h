// LatticeVelm<T>: the engine's word lattice, a directed acyclic graph whose
// nodes are numbered from 0 and whose arcs carry a word id, three scores, an
// optional text and one extra record of type T. The decoder builds lattices
// with T = int; result formatting and rescoring walk them in place, and
// rescoring builds its own. A plain structure: users read the fields.
//
//   LatticeVelm<int> lat;
//   lat.add_arc(0, 1, wordId, score, acScore, score - acScore, 0, nullptr);
//   for (auto* a = lat.get_node(0).pFirstArc; a != nullptr; a = a->pNext) ...
//
// add_arc is O(1) amortised; arcs come from blocks of 2048 and reset() takes
// them all back while keeping the blocks and the node storage, so a lattice
// reused utterance after utterance stops allocating once it has grown.
//
// Conventions: node 0 is the start of every traversal; the end node
// `nEndNode` holds exactly one out-arc, the terminator (target -nEndNode,
// word 0, scores 0), which no traversal follows. add_arc grows the nodes
// only up to the source of the new arc, so a node that only receives arcs
// may lie beyond vNodes: get_node gives such a node as one without arcs.
// lattice_topological_order gives the walk of the passes that relax arcs in
// topological order from node 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "util/fix_element_mem_pool.h"

template <class T>
struct LatticeVelmArc {
  int32_t nToNode = -1;
  int32_t nWordId = 0;  // 0: no word (an epsilon arc)
  float fScore = 0.0f;  // total, natural units (integer search score / 256)
  float fAcScore = 0.0f;
  float fLmScore = 0.0f;            // fScore - fAcScore: network weights, language model, rewards
  LatticeVelmArc* pNext = nullptr;  // next out-arc of the same source node
  const char* pWord = nullptr;      // not owned; a grammar slot name, or null
  T info = T();
};

template <class T>
struct LatticeVelmNode {
  LatticeVelmArc<T>* pFirstArc = nullptr;
  LatticeVelmArc<T>* pLastArc = nullptr;
  int32_t nArcNum = 0;  // arcs added to the node
};

template <class T>
struct LatticeVelm {
  static const uint64_t kArcsPerBlock = 2048;
  static const uint64_t kReservedNodes = 2048;

  LatticeVelm()
      : nStartNode(0),
        nEndNode(0),
        nArcNum(0),
        pArcPool(new FixElementMemPool<LatticeVelmArc<T>>(kArcsPerBlock, 1, 1)) {
    vNodes.reserve(kReservedNodes);
  }

  // Appends an arc to node `from`'s list (after its last arc) and returns it.
  // Nodes up to `from` are created as needed; `to` and `wordId` are not
  // checked. A negative `from` adds nothing and gives null. When no arc or
  // node can be had, std::bad_alloc leaves the lattice as it was.
  LatticeVelmArc<T>* add_arc(int from, int to, int wordId, float score, float acScore,
                             float lmScore, T info, const char* word) {
    if (from < 0) return nullptr;
    LatticeVelmArc<T>* arc = pArcPool->Malloc();
    if (vNodes.size() < static_cast<size_t>(from) + 1) vNodes.resize(static_cast<size_t>(from) + 1);
    arc->nToNode = to;
    arc->nWordId = wordId;
    arc->fScore = score;
    arc->fAcScore = acScore;
    arc->fLmScore = lmScore;
    arc->pNext = nullptr;
    arc->pWord = word;
    arc->info = info;
    LatticeVelmNode<T>& node = vNodes[static_cast<size_t>(from)];
    if (node.pFirstArc == nullptr) {
      node.pFirstArc = arc;
    } else {
      node.pLastArc->pNext = arc;
    }
    node.pLastArc = arc;
    ++node.nArcNum;
    ++nArcNum;
    return arc;
  }

  // Node `id`; a node beyond vNodes reads as one without arcs. A negative id
  // is a broken lattice: it is reported on standard output and also reads
  // as a node without arcs.
  const LatticeVelmNode<T>& get_node(int id) const {
    static const LatticeVelmNode<T> kNoArcs;
    if (id < 0) {
      std::fputs("Error: lat_def | get_node\n", stdout);
      return kNoArcs;
    }
    if (static_cast<size_t>(id) >= vNodes.size()) return kNoArcs;
    return vNodes[static_cast<size_t>(id)];
  }

  // Empties the lattice; the arc blocks and the node storage are kept.
  void reset() {
    nStartNode = 0;
    nEndNode = 0;
    nArcNum = 0;
    pArcPool->reset();
    vNodes.clear();
  }

  int32_t nStartNode;
  int32_t nEndNode;
  int32_t nArcNum;  // arcs added since construction or the last reset
  std::unique_ptr<FixElementMemPool<LatticeVelmArc<T>>> pArcPool;
  std::vector<LatticeVelmNode<T>> vNodes;

 private:
  LatticeVelm(const LatticeVelm&) = delete;
  LatticeVelm& operator=(const LatticeVelm&) = delete;
};

// The nodes the lattice names: those of vNodes and any an arc reaches beyond
// them. O(arcs).
template <class T>
size_t lattice_node_count(const LatticeVelm<T>& lat) {
  size_t n = lat.vNodes.size();
  for (const LatticeVelmNode<T>& node : lat.vNodes)
    for (const LatticeVelmArc<T>* a = node.pFirstArc; a != nullptr; a = a->pNext)
      if (a->nToNode >= 0 && static_cast<size_t>(a->nToNode) >= n)
        n = static_cast<size_t>(a->nToNode) + 1;
  return n;
}

// The nodes reached from node 0 in topological order, the order in which the
// best-path and forward-score passes relax their arcs. In-degrees count the
// arcs with a target of 0 or more; a first-in first-out queue starts with
// node 0, and for each node taken each of its arcs in list order whose target
// t is above 0 lowers t's in-degree, t joining the queue when it reaches 0.
// Nodes on a cycle, or reached only through one, never join. The counters are
// of the caller's type: one too narrow for a node's in-arcs wraps, and that
// node joins early (and again at each further wrap to 0). `inDegree` is
// scratch, one counter per node of lattice_node_count; `order` receives the
// nodes. O(nodes + arcs).
template <class Count, class T>
void lattice_topological_order(const LatticeVelm<T>& lat, std::vector<Count>* inDegree,
                               std::vector<int32_t>* order) {
  inDegree->assign(lattice_node_count(lat), 0);
  for (const LatticeVelmNode<T>& node : lat.vNodes)
    for (const LatticeVelmArc<T>* a = node.pFirstArc; a != nullptr; a = a->pNext)
      if (a->nToNode >= 0) ++(*inDegree)[static_cast<size_t>(a->nToNode)];
  order->assign(1, 0);
  for (size_t q = 0; q < order->size(); ++q) {
    for (const LatticeVelmArc<T>* a = lat.get_node((*order)[q]).pFirstArc; a != nullptr;
         a = a->pNext) {
      const int32_t t = a->nToNode;
      if (t > 0 && --(*inDegree)[static_cast<size_t>(t)] == 0) order->push_back(t);
    }
  }
}
