// Labelled spans of the matcher's readings: the spans one path opens and
// closes (outermost of nested ones kept), the ranking of readings and the
// merge of the ranked readings into non-overlapping results.
//
// Cost: O(arcs) per path; ranking O(R log R) comparisons of R readings; the
// merge O(R x spans x results).
#pragma once

#include <cstdint>
#include <vector>

#include "nlp_compose.h"

// One labelled span of a path: lattice nodes begin and end (covering
// characters begin to end - 1) and the label's byte offset in chunk 2.
struct SemanticSeq {
  int32_t begin;
  int32_t end;
  int32_t label;
  bool operator==(const SemanticSeq& o) const {
    return begin == o.begin && end == o.end && label == o.label;
  }
};

// A reading: the sum of its arcs' scores and its spans in text order.
struct NlpCandidate {
  int64_t score = 0;
  std::vector<SemanticSeq> spans;
};

// Appends the spans of a path (its arcs in order) to *spans: an opening arc
// pushes its position; a closing arc with a label records (top, its
// position, label), and every closing arc pops; spans nested in a later
// recorded one are dropped, spans side by side all stay.
void get_semantic_seq(const std::vector<const NlpArc*>& path, std::vector<SemanticSeq>* spans);

// True when reading a ranks before reading b (both with spans): higher
// score, earlier first span, larger coverage (last end - first begin), fewer
// spans, smaller sum of label offsets; then span by span in text order the
// earlier begin and the later end (the longer span), then the labels; so
// only identical readings tie.
bool sort_by_begin_and_length(const NlpCandidate& a, const NlpCandidate& b);

// Sorts readings (each with spans) into the order of
// sort_by_begin_and_length, with the five keys worked out once per reading.
void RankReadings(std::vector<NlpCandidate>* readings);

// The spans of the ranked readings that go to the results. The best reading
// gives all its spans; a lower-ranked one adds its spans where they fit, and
// never a span that shares a character with a result.
std::vector<SemanticSeq> MergeReadings(const std::vector<NlpCandidate>& ranked);
