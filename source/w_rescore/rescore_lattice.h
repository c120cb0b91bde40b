// Walks over word lattices of the rescoring pass: the copy of an epsilon-free
// LatticeVelm<int> into a rescoring lattice LatticeVelm<OtherInfo>, and a
// connectivity test. Both go breadth first from node 0; a target beyond the
// node vector reads as a node without arcs, a negative one is not followed.
// Cost: O(nodes + arcs) of the part reachable from node 0.
#pragma once

#include "dec/lat_def.h"
#include "other_info.h"

namespace VELM_OXA {

// Copies the part of `src` reachable from node 0 into `dst` (just
// constructed, empty), node ids kept: each reached node other than the end
// node gets its arcs in list order, with default OtherInfo records; then the
// end node gets the closing arc (to -nEndNode, word 0, scores 0) as its only
// arc, and dst's nEndNode is src's. Requires 0 <= src->nEndNode. The arc
// pool's std::bad_alloc propagates.
void copy_lattice(const LatticeVelm<int>& src, LatticeVelm<OtherInfo>* dst);

// 1 when exactly one node has out-arcs but no in-arcs or in-arcs but no
// out-arcs, and node 0 has out-arcs (so node 0 is the only source, and the
// end node, whose closing arc counts as an out-arc, no sink); else 0.
// Negative targets are not counted; in-degrees are 32-bit.
int is_connect(const LatticeVelm<int>& lattice);

// True when the arcs among the nodes of the node vector form a cycle (a node
// that only receives arcs lies on none; negative targets are not followed).
// Kahn's count over 32-bit in-degrees: O(nodes + arcs).
bool has_cycle(const LatticeVelm<int>& lattice);

}  // namespace VELM_OXA
