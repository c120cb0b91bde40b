// The readings of a trimmed network that the matcher ranks: at most
// kNlpMaxReadings of them, the best first, found without listing every path.
//
// A reading is a path from node 0 to a node without arcs that opens a span
// and later closes one with a label. The selection ranks paths by the sums
// along them of (-score, characters before the first span, characters after
// the last span, spans, label offsets): for grammars whose spans do not nest
// this is exactly the ranking of the readings' spans (nlp_paths.h), and the
// matcher ranks the kept readings again by their spans. When there are no
// more readings than the bound, all of them are kept, so the results equal
// those of listing every path.
//
// Method: every node is split by phase (before the first span, between, after
// the last span); a backward pass gives each split node its best completion,
// and the k best paths are then drawn lazily (each node keeps the derivations
// asked of it so far and a heap of candidates), iteratively, so deep networks
// need no deep recursion. A reading is handed over as its score and its span
// arcs; stretches of a path without them are walked once and then skipped.
// Cost: O(V + E) for the backward pass plus at most O(K x path length x log)
// for K readings (far less where readings share their tails); memory in
// proportion, bounded by kNlpMaxDerivations; each thread keeps that storage
// for its next drawing unless a drawing grew it far.
#pragma once

#include <cstdint>
#include <vector>

#include "nlp_compose.h"

// The bound on the readings ranked by one parse.
const int32_t kNlpMaxReadings = 1024;
// The bound on the derivations and candidates the drawing may hold (about
// 56 bytes each). Sound grammars need far fewer (the readings times their
// length in arcs); a hostile network with very long paths stops here.
const int64_t kNlpMaxDerivations = 1000000;

// One reading: the sum of its arcs' scores and its arcs that open or close a
// span (indices into the trimmed network), in path order.
struct NlpReading {
  int64_t score = 0;
  std::vector<int32_t> events;
};

struct NlpReadings {
  std::vector<NlpReading> readings;  // best first
  bool cut = false;     // there were more readings than `max`, or the drawing hit its bound
  bool acyclic = true;  // false: the network had a cycle, nothing listed
};

// What a drawing hands over.
enum class NlpDraw {
  kSpans,     // each reading's arcs that open or close a span
  kBestCost,  // the same, stopping at the first reading that costs more than the best
  kPaths,     // each reading's every arc
};

// The best `max` readings of the network, best first.
void NlpBestReadings(const NlpTrimmedNet& net, int32_t max, NlpReadings* out,
                     int64_t budget = kNlpMaxDerivations, NlpDraw draw = NlpDraw::kSpans);

// The network's nodes in an order where every arc leads forwards; false when
// the network has a cycle.
bool NlpTopologicalOrder(const NlpTrimmedNet& net, std::vector<int32_t>* order,
                         std::vector<int32_t>* indegree);
