// Pinyin hot-word matching: tokens move along an epsilon-free lattice,
// extending the class-path hash of the syllables they matched (first
// pronunciation of each word); where a token reaches an end-flagged node of
// the syllable tree (pinyin_tree.h), one shortcut arc from the node where the
// match began to the arc's target is added to the rescoring copy. The
// shortcut carries the hot-word marker word, the acoustic scores of the
// matched arcs minus the syllable prices (pinyin_syllables.h) and the hot
// phrase's word ids; the expansion spells the phrase out.
//
//   int ret = match_hot_words(tree, syms, marker, plain, copy);
//
// Cost: per node, arc and token one hash lookup and a walk over the tree
// nodes that share the hash. Tokens are unique by (hash, start node, target
// node, score within 0.00001); a node's tokens are extended once, when the
// breadth-first walk takes it.
#pragma once

#include <cstdint>

#include "dec/lat_def.h"
#include "other_info.h"
#include "pinyin_tree.h"
#include "wfst/word_syms_res.h"

namespace VELM_OXA {

// Copies above this many arcs end the matching.
const int32_t kMaxHotWordCopyArcs = 10000;

// What one matching did, for tests and benchmarks.
struct HotWordCounts {
  uint64_t tokens = 0;     // tokens put into token lists (start tokens included)
  uint64_t shortcuts = 0;  // shortcut arcs added
};

// Adds the shortcut arcs of the hot phrases of `tree` matched along
// `lattice` to `copy` (same node numbers). 0 (also without a root), or 16015
// (logged) as soon as `copy` holds more than kMaxHotWordCopyArcs arcs; the
// shortcuts added so far stay in `copy`.
int match_hot_words(const PYTree& tree, const WordSymsRes& syms, int32_t marker,
                    const LatticeVelm<int>& lattice, LatticeVelm<OtherInfo>* copy,
                    HotWordCounts* counts = nullptr);

}  // namespace VELM_OXA
