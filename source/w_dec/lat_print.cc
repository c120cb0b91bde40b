/*
 * Expands the lattice from node 0 with a queue of node ids and a visited flag per node, printing
 * an expanded node's arcs as it walks their linked list. Only arcs reachable from node 0 appear,
 * and an empty lattice still leaves an empty file.
 */
#include "lat_print.h"

#include <cstdio>
#include <deque>
#include <vector>

#include "log/logging.h"
#include "wfst/word_syms_res.h"

namespace VELM_OXA {

int print_lattice(const LatticeVelm<int>* lattice, const WordSymsRes* words, const char* path) {
  if (lattice == nullptr || path == nullptr) {
    LOG(ERROR) << "wDecPrintLattice | para lattice or path is NULL";
    return 0;
  }
  FILE* out = std::fopen(path, "w");
  if (out == nullptr) {
    LOG(ERROR) << "wDecPrintLattice | cannot open " << path;
    return 0;
  }
  const std::vector<LatticeVelmNode<int>>& nodes = lattice->vNodes;
  std::vector<bool> visited(nodes.size(), false);
  std::deque<int> queue;
  if (!nodes.empty()) {
    visited[0] = true;
    queue.push_back(0);
  }
  while (!queue.empty()) {
    const int n = queue.front();
    queue.pop_front();
    if (n == lattice->nEndNode) continue;
    for (const LatticeVelmArc<int>* a = lattice->get_node(n).pFirstArc; a != nullptr;
         a = a->pNext) {
      const char* text = "-";
      // The sign test comes before the cast to size_t, which would turn a negative id into a huge
      // index. The id is held against both the declared count and the vector's real size, and a
      // null entry also keeps "-".
      if (words != nullptr && a->nWordId >= 0 && a->nWordId < words->wordCount &&
          static_cast<size_t>(a->nWordId) < words->words.size() &&
          words->words[static_cast<size_t>(a->nWordId)] != nullptr)
        text = words->words[static_cast<size_t>(a->nWordId)];
      std::fprintf(out, "%-8d  %-8d  %d  %s  %f  %f  %f\n", n, a->nToNode, a->nWordId, text,
                   static_cast<double>(a->fAcScore), static_cast<double>(a->fLmScore),
                   static_cast<double>(a->fScore));
      // A target beyond the nodes has no out-arcs: nothing to visit.
      const int to = a->nToNode;
      // Marked when queued, not when taken out: two arcs into node 5 queue it once, and a cycle
      // cannot keep the loop running.
      if (to >= 0 && static_cast<size_t>(to) < nodes.size() && !visited[static_cast<size_t>(to)]) {
        visited[static_cast<size_t>(to)] = true;
        queue.push_back(to);
      }
    }
  }
  std::fclose(out);
  return 0;
}

}  // namespace VELM_OXA
