// Epsilon removal of the rescoring pass: the decoder's word lattice becomes
// one without word-less arcs. Every node reached keeps its own word arcs and,
// for every path of epsilon arcs leaving it, gets the word arcs at the end of
// that path with the three scores summed along the path. Duplicate arcs (same
// target and word) of a node are folded to the better one on the way; the
// nodes reached are renumbered in the order they are first met (the start
// stays 0), and the end node gets its closing arc.
//
// The source lattice must have no cycle (the closure over epsilon paths is
// unbounded on one; the pass refuses such lattices first). It is changed in place: closure arcs are
// appended to its node lists and folded duplicates taken out of them. Cost: O(closure arcs), which
// for a lattice without epsilon diamonds is linear in its arcs.
#pragma once

#include <cstdint>

#include "dec/lat_def.h"

namespace VELM_OXA {

// Closure arcs appended in all before the removal gives up: epsilon
// "diamonds" (two epsilon paths between two nodes, the later one better)
// double the closure arcs at every step of a chain of them.
const uint64_t kMaxClosureArcs = 1000000;

// Builds `dst` (just constructed, empty) from `src`: 0, 16014 when the end
// node is never the target of a word arc of a reached node (dst then keeps
// the arcs added so far and no closing arc), or 16015 when the closure would
// append more than `max_closure_arcs` arcs to src. Targets beyond the node
// vector read as nodes without arcs; negative targets are not followed. The
// arc pools' std::bad_alloc propagates.
int remove_epsilon_arcs(LatticeVelm<int>* src, LatticeVelm<int>* dst,
                        uint64_t max_closure_arcs = kMaxClosureArcs);

}  // namespace VELM_OXA
