// The readings of a trimmed network that decide a parse's results, ranked.
//
// The results merge the ranked readings (nlp_paths.h): the best reading gives
// all its spans, and a lower-ranked one adds spans only if none of them
// shares a character with a result, so none with the best reading's spans.
// Every other reading is dropped without changing what the merge does. Only
// the best reading and the readings whose spans keep clear of it therefore
// need to be drawn, where they can be told apart without drawing them all:
//
// - when every path opens and closes its spans one after the other (never an
//   open inside an open, every close labelled and after an open, nothing left
//   open at the end), a path's spans and its cost in the drawing (nlp_kbest.h)
//   agree, so the best reading is among the readings of the best cost;
// - the readings are counted on the network, and the readings clear of the
//   best one's characters on the network with every arc inside a span that
//   crosses such a character taken out.
//
// However many readings there are in all, the best one and the best `max`
// of those clear of it are drawn, so a long sentence with many ways of
// reading its numbers keeps every span a full ranking would merge. In every
// other case (spans that nest or do not pair up, more readings of the best
// cost than `max`, a network whose paths are so long that the drawing could
// reach its bound, a best reading whose spans are all empty) all readings
// are drawn, and only the best `max` of them ranked.
//
// Cost of the narrow case: a few passes over the network (O(V + E)), the
// readings of the best cost and at most `max` readings clear of the best one.
#pragma once

#include <cstdint>
#include <vector>

#include "nlp_compose.h"
#include "nlp_paths.h"

struct NlpSelection {
  std::vector<NlpCandidate> ranked;  // the readings that can reach the results, in rank order
  int32_t readings = 0;              // readings ranked: all of them, at most `max`
  bool cut = false;                  // more readings than `max`, or the drawing hit its bound
  bool acyclic = true;               // false: the network had a cycle, nothing ranked
  bool narrowed = false;             // only the best reading and the best `max` clear of it were
                                     // drawn, however many readings there are (`cut` or not)
  int32_t clear = 0;  // narrowed: the readings clear of the best one, at most max + 1;
                      // the results are those of a full ranking when it is at most max
};

void NlpSelectReadings(const NlpTrimmedNet& net, int32_t max, NlpSelection* out);

// The same, always drawing and ranking all readings (at most `max`).
void NlpSelectAllReadings(const NlpTrimmedNet& net, int32_t max, NlpSelection* out);
