// Shrinking of large epsilon-free word lattices before the n-gram expansion:
// merging of interchangeable nodes and cutting of arcs that lie only on poor
// acoustic paths. Both work in place on a LatticeVelm<int> without cycles.
//
// Merging never changes the set of word sequences from node 0 to the end
// node. Four passes per cycle:
//  - left to right: nodes whose incoming arcs are equal as sets of (source,
//    word, acoustic integer) become one node (the lowest id), which takes the
//    outgoing arcs of the others;
//  - right to left: the mirror image on outgoing arcs (target, word,
//    acoustic integer); the incoming arcs of the others are redirected;
//  - weighted left to right / right to left: nodes with a single incoming
//    (outgoing) arc from the same source (to the same target) with the same
//    word, whatever its acoustic score; the node whose arc scores lowest
//    stays and the difference moves onto the other nodes' remaining arcs, so
//    the acoustic sum of every path is kept.
// An arc that lands beside an arc with the same target (source) and word is
// folded into it; the kept arc takes the higher acoustic score. Acoustic
// integers are fAcScore × 256 truncated into 0 .. 2^32-1 (below 0 and NaN
// give 0), so the plain passes may fold paths whose acoustic scores differ by
// less than 1/256 per arc (and negative scores entirely).
// Nodes are grouped by summed signatures of their arcs in key order (a
// pre-filter only: group members merge only when their arc sets are equal).
// Node 0, the end node and nodes holding an arc with a negative target take
// no part. Removed arcs stay in the lattice's pool; node and lattice arc
// counts follow. Cost per cycle: O(arcs · log nodes + Σ degree²) in the worst
// case (taking an arc out of its source's list walks that list).
#pragma once

#include <cstdint>

#include "dec/lat_def.h"

namespace VELM_OXA {

// fAcScore × 256 truncated toward zero into an unsigned 32-bit integer,
// saturating; below 0 and NaN give 0.
uint32_t acoustic_integer(float acScore);

// Runs `cycles` merge cycles (none when below 1). Always 0.
int merge_lattice(LatticeVelm<int>* lattice, int cycles);

// Keeps the arcs whose acoustic path score (best forward sum into the source
// + the arc + best backward sum from the target, sums starting at 0 and only
// growing) lies within the best `levels` distinct score levels (values more
// than 0.001 below a level's first value begin a new level); levels < 1 keeps
// only the arcs of the first level (the highest score and those within 0.001
// of it, so rounding cannot cut the best path). Arcs of node 0 and closing arcs are
// never cut; a node may end with an empty list. Always 0.
int cut_lattice(LatticeVelm<int>* lattice, int levels);

}  // namespace VELM_OXA
