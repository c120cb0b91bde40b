// Composition of a grammar decoder's word lattice with the grammar's word
// network, so that every arc names the slot of the grammar arc it matched.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "dec/lat_def.h"
#include "flat_index.h"

class FsaRes;

namespace VELM_OXA {

// What one composition works in; kept by a decoder between utterances so
// that a composition allocates nothing once these have grown.
struct LatComposeWork {
  LatticeVelm<int> out;
  FlatIndex byPair;                                 // (lattice node, grammar node) -> state
  std::vector<std::pair<int32_t, int32_t>> states;  // state -> (lattice node, grammar node)
};

// Rewrites `lattice` in place into its breadth-first composition with the
// word network of `res`, started at (lattice node 1, grammar node 0): node
// s + 1 stands for composed state s, node 0 keeps the sentence-begin arc
// (word 1, scores 0), each kept arc carries its scores and, in pWord, the
// name of the grammar arc's slot (null outside slots; the names live in
// `res`). States without a node of their own past the last source node, and
// the final node, get terminator arcs; nEndNode is the node reached by the
// last sentence-end (word 2) arc. A lattice without node 1, or none of whose
// paths the grammar ends with word 2, is left unchanged. Always 0.
int compose_lattice(const FsaRes& res, LatticeVelm<int>* lattice, LatComposeWork* work);

}  // namespace VELM_OXA
