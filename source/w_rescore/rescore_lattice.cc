/*
 * Prepares word lattices for rescoring and tests their shape. copy_lattice moves the reachable
 * part of a lattice into the OtherInfo form and closes the end node with an arc to its negated id.
 * The walks rely on that convention: a negative target counts as an out-arc of its node but is not
 * followed, so a closed end node is no sink and its closing arc adds no cycle. The two tests leave
 * their lattice unchanged.
 */
#include "rescore_lattice.h"

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace VELM_OXA {

void copy_lattice(const LatticeVelm<int>& src, LatticeVelm<OtherInfo>* dst) {
  std::unordered_set<int32_t> queued{0};
  std::deque<int32_t> queue{0};
  while (!queue.empty()) {
    const int32_t n = queue.front();
    queue.pop_front();
    if (n == src.nEndNode) continue;
    for (const LatticeVelmArc<int>* a = src.get_node(n).pFirstArc; a != nullptr; a = a->pNext) {
      dst->add_arc(n, a->nToNode, a->nWordId, a->fScore, a->fAcScore, a->fLmScore, OtherInfo(),
                   nullptr);
      // Marking a node when it is queued, not when it is taken out, keeps a node with two in-arcs
      // from having its arcs added twice.
      if (a->nToNode >= 0 && queued.insert(a->nToNode).second) queue.push_back(a->nToNode);
    }
  }
  dst->add_arc(src.nEndNode, -src.nEndNode, 0, 0.0f, 0.0f, 0.0f, OtherInfo(), nullptr);
  dst->nEndNode = src.nEndNode;
}

int is_connect(const LatticeVelm<int>& lattice) {
  if (lattice.vNodes.empty()) return 0;
  std::unordered_map<int32_t, uint32_t> in;
  for (const LatticeVelmNode<int>& node : lattice.vNodes)
    for (const LatticeVelmArc<int>* a = node.pFirstArc; a != nullptr; a = a->pNext)
      if (a->nToNode >= 0) ++in[a->nToNode];
  int odd = 0;
  for (size_t i = 0; i < lattice.vNodes.size(); ++i) {
    auto it = in.find(static_cast<int32_t>(i));
    const bool hasIn = it != in.end();
    const bool hasOut = lattice.vNodes[i].nArcNum != 0;
    // With arcs 0->1, 1->2 and 2->-2 just node 0 differs here and odd ends at 1; without 2->-2
    // node 2 counts too and the result is 0.
    if (hasIn != hasOut) ++odd;
  }
  // Targets beyond the node vector have in-arcs and no out-arcs.
  for (const auto& t : in)
    if (static_cast<size_t>(t.first) >= lattice.vNodes.size()) ++odd;
  return odd == 1 && lattice.vNodes[0].nArcNum != 0 ? 1 : 0;
}

bool has_cycle(const LatticeVelm<int>& lattice) {
  const size_t n = lattice.vNodes.size();
  std::vector<uint32_t> in(n, 0);
  for (const LatticeVelmNode<int>& node : lattice.vNodes)
    for (const LatticeVelmArc<int>* a = node.pFirstArc; a != nullptr; a = a->pNext)
      if (a->nToNode >= 0 && static_cast<size_t>(a->nToNode) < n) ++in[a->nToNode];
  std::vector<int32_t> ready;
  for (size_t i = 0; i < n; ++i)
    if (in[i] == 0) ready.push_back(static_cast<int32_t>(i));
  size_t done = 0;
  while (!ready.empty()) {
    const int32_t v = ready.back();
    ready.pop_back();
    ++done;
    for (const LatticeVelmArc<int>* a = lattice.vNodes[v].pFirstArc; a != nullptr; a = a->pNext)
      if (a->nToNode >= 0 && static_cast<size_t>(a->nToNode) < n && --in[a->nToNode] == 0)
        ready.push_back(a->nToNode);
  }
  // Nodes on a cycle, and those behind one, do not reach in-degree 0 and so are missing from done.
  return done != n;
}

}  // namespace VELM_OXA
