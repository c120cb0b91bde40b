// LatGen: the word lattice of an utterance from the decoder's back-pointer
// records, walked backwards from the best final path, best first by score
// loss against it: one node per record reached within the beam, one arc per
// predecessor link (the best predecessor and each kept alternative token).
// Node 0 is the start (one arc to node 1 with the sentence-begin word), node
// 1 the source of records without predecessor, node 2 the best final record
// (one arc to the end node with the sentence-end word).
//
//   LatGen gen;
//   gen.wDecGenerateLattice(begin, end, beam, pMaxPath, &lattice, outputLabel);
//
// O(records reached x their alternatives); the pending records sit in a
// fixed stack of 8192 entries ordered by loss (the smallest on top). Kept
// between calls, the node map stops allocating once it has grown.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dec/lat_def.h"
#include "dec_records.h"
#include "flat_index.h"

namespace VELM_OXA {

class LatGen {
 public:
  static constexpr int kStackSize = 8192;
  // Output label of a record's network arc.
  typedef int32_t (*OutputLabel)(const void* arc);

  LatGen();

  // Inserts keeping gaps non-increasing from the bottom; among equal gaps
  // the earlier push lies higher. With the stack full the top entry is lost.
  int wPushStack(tagPath* path, int gap);
  // The top entry (its gap through `gap`), or null when empty.
  tagPath* wPopStack(int* gap);
  // Output label of `arc`, 0 for none or for either sentence word.
  static int32_t filter_label(const void* arc, int label1, int label2, OutputLabel label);

  // Writes the lattice of `bestPath` into `lattice` (empty on entry). A
  // non-positive beam keeps only the best path. 0, or 12014 when bestPath
  // is null.
  int wDecGenerateLattice(int beginWord, int endWord, int beam, tagPath* bestPath,
                          LatticeVelm<int>* lattice, OutputLabel label);

  int count() const { return count_; }

 private:
  struct Entry {
    tagPath* path;
    int32_t gap;
  };
  // The node id of a record, a new one for a record met first.
  int32_t id_of(tagPath* p);
  static uint64_t key(const tagPath* p) { return reinterpret_cast<uintptr_t>(p); }

  std::unique_ptr<Entry[]> stack_;
  int count_;
  FlatIndex ids_;  // record -> node id, negative once its arcs are made
  int32_t counter_;
  int32_t highest_;
};

// The lattice beam: BeamThreshold << 8 scaled by LatticeBeamThreshold,
// truncated toward zero; held to the int range (not a number: 0).
int lattice_beam(int32_t beamThreshold, float latticeBeamThreshold);

}  // namespace VELM_OXA

namespace VELM_OXA {

// Copies the word arcs of `src` into `dst` with the epsilon arcs closed
// over: a word arc reached through a chain of epsilon arcs carries the
// chain's summed scores; nodes are renumbered in breadth-first order from
// node 0. Duplicate (target, word) arcs of a node keep the better score.
// Arcs appended while closing are written into `src`. 0; 12015 after more
// than 20 counted sweeps at one node; -1 when the end node is not reached.
int remove_epsilon_arcs(LatticeVelm<int>* src, LatticeVelm<int>* dst);

// What one removal works in; kept by a decoder between utterances so that a
// removal allocates nothing once these have grown.
struct EpsRemovalWork {
  std::vector<int32_t> newId;
  std::vector<uint8_t> queued;
  std::vector<int32_t> queue;
  FlatIndex seen;  // (target, word) -> index in seenArcs
  std::vector<LatticeVelmArc<int>*> seenArcs;
};
// The same, working in `work`.
int remove_epsilon_arcs(LatticeVelm<int>* src, LatticeVelm<int>* dst, EpsRemovalWork* work);

}  // namespace VELM_OXA
