// Composition of a text lattice (nlp_lattice.h) with the grammar network of
// the number grammar resource, and its trimming to the states on a path from
// the start to a final state. A composed state pairs a lattice node with a
// grammar state; filler and label arcs consume one lattice arc, epsilon arcs
// stay at their position. The trimmed network goes to the path reading
// (nlp_kbest.h, nlp_paths.h).
//
// Cost: every composed state is expanded once; states are unique per (grammar
// state, position) through a hash map, so at most (grammar states) x (text
// length + 1) of them, and the work stops at kNlpMaxComposedStates states or
// kNlpMaxComposedArcs arcs. Trimming is two breadth-first walks, O(V + E).
#pragma once

#include <cstdint>
#include <vector>

#include "nlp_lattice.h"
#include "postproc/nlp_res_imp.h"

// The composition fails when it reaches composed state number 100000.
const int32_t kNlpMaxComposedStates = 100000;
// ... or when it has made this many composed arcs (a guard against hostile
// networks whose states carry huge arc counts; sound grammars stay far below).
const int32_t kNlpMaxComposedArcs = 2000000;

// What a composed arc does to the open spans of its path.
enum NlpOutKind : uint8_t { kNlpOutNone = 0, kNlpOutOpen = 1, kNlpOutClose = 2 };

struct NlpArc {
  int32_t src;  // composed node numbers
  int32_t dst;
  int32_t position;   // lattice node reached (where an epsilon arc stands)
  int32_t out_label;  // byte offset of the output label's name in chunk 2; 0 = none
  int32_t next;       // next arc of src's outgoing list, -1
  int32_t in_next;    // next arc of dst's incoming list in the reversed network, -1
  int16_t score;      // low 16 bits of weight (x span for fillers) + the lattice arc's score
  uint8_t kind;       // NlpOutKind of the grammar arc's output type
};

struct NlpComposedNet {
  std::vector<int32_t> first;     // per composed node: its first outgoing arc, -1
  std::vector<int32_t> position;  // per composed node: its lattice node
  std::vector<NlpArc> arcs;
  std::vector<int32_t> finals;  // composed nodes at the text's end in the final state
  int32_t states_made = 0;      // length of the state list when the composition ended
};

// The composed network's outgoing list of `node` in list order: its first
// arc, then the others from the most recent to the oldest.
template <class F>
void ForEachOutArc(const NlpComposedNet& net, int32_t node, F f) {
  for (int32_t a = net.first[node]; a >= 0; a = net.arcs[a].next) f(a);
}

// 0, or -1 when the composition reached kNlpMaxComposedStates states or
// kNlpMaxComposedArcs arcs (net is then incomplete).
int nlp_compose(const NlpLattice& lattice, const tagGrammar& grammar, NlpComposedNet* net);

// Trimmed network: the nodes reached from node 0 through arcs into
// co-accessible states, numbered in breadth-first order (node 0 first, even
// when no final state can be reached); arcs in outgoing-list order.
struct NlpTrimmedNet {
  std::vector<int32_t> position;   // per node: its lattice node
  std::vector<int32_t> arc_begin;  // arcs of node i: [arc_begin[i], arc_begin[i + 1])
  std::vector<NlpArc> arcs;        // src and dst renumbered; next/in_next not used
  std::vector<int32_t> finals;     // trimmed numbers of the final states
  int32_t node_count() const { return static_cast<int32_t>(position.size()); }
};

// Reverses the composed network (incoming lists), marks the co-accessible
// states and builds the trimmed network (get_senlat_reverse and connect).
void nlp_connect(NlpComposedNet* net, NlpTrimmedNet* trimmed);
