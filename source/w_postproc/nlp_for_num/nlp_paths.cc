// Spans of one path, ranking of readings and the merge into results.
#include "nlp_paths.h"

#include <algorithm>
#include <deque>

// Works in two steps: a stack pairs each closing arc with the latest open one, then a backward
// scan over the closed spans removes the nested ones. An opening that is never closed leaves no
// span, and a closing arc with nothing open is ignored.
void get_semantic_seq(const std::vector<const NlpArc*>& path, std::vector<SemanticSeq>* spans) {
  std::vector<int32_t> open;
  std::vector<SemanticSeq> recorded;  // in the order closed
  for (const NlpArc* a : path) {
    if (a->kind == kNlpOutOpen) {
      open.push_back(a->position);
    } else if (a->kind == kNlpOutClose && !open.empty()) {
      // Label 0 closes the span without recording it; the pop still happens, so the outer spans
      // keep their pairing.
      if (a->out_label != 0)
        recorded.push_back(SemanticSeq{open.back(), a->position, a->out_label});
      open.pop_back();
    }
  }
  if (recorded.empty()) return;
  // From the last closed span backwards: keep what lies wholly after or
  // wholly before the kept ones, drop what overlaps them.
  std::deque<SemanticSeq> kept(1, recorded.back());
  // lo and hi bound the text covered by the kept spans. An outer span closes after its inner ones,
  // so the backward scan meets it first. With (2,3) and then (0,6) recorded, (0,6) is kept and
  // (2,3) fails both tests. With (0,2) and (2,4), the first ends at lo = 2 and goes to the front.
  int32_t lo = recorded.back().begin;
  int32_t hi = recorded.back().end;
  for (size_t i = recorded.size() - 1; i-- > 0;) {
    const SemanticSeq& s = recorded[i];
    if (s.begin >= hi) {
      kept.push_back(s);
      hi = s.end;
    } else if (s.end <= lo) {
      kept.push_front(s);
      lo = s.begin;
    }
  }
  spans->insert(spans->end(), kept.begin(), kept.end());
}

// Both readings need at least one span, as front() and back() are taken unchecked.
bool sort_by_begin_and_length(const NlpCandidate& a, const NlpCandidate& b) {
  if (a.score != b.score) return a.score > b.score;
  const SemanticSeq& af = a.spans.front();
  const SemanticSeq& bf = b.spans.front();
  if (af.begin != bf.begin) return af.begin < bf.begin;
  const int64_t acov = static_cast<int64_t>(a.spans.back().end) - af.begin;
  const int64_t bcov = static_cast<int64_t>(b.spans.back().end) - bf.begin;
  if (acov != bcov) return acov > bcov;
  // For equal score, begin and coverage, one span (0,4) ranks before the pair (0,2), (2,4).
  if (a.spans.size() != b.spans.size()) return a.spans.size() < b.spans.size();
  int64_t alab = 0;
  int64_t blab = 0;
  for (const SemanticSeq& s : a.spans) alab += s.label;
  for (const SemanticSeq& s : b.spans) blab += s.label;
  if (alab != blab) return alab < blab;
  // Both have the same number of spans here, so one index serves both.
  for (size_t i = 0; i < a.spans.size(); ++i) {
    if (a.spans[i].begin != b.spans[i].begin) return a.spans[i].begin < b.spans[i].begin;
    if (a.spans[i].end != b.spans[i].end) return a.spans[i].end > b.spans[i].end;
  }
  for (size_t i = 0; i < a.spans.size(); ++i)
    if (a.spans[i].label != b.spans[i].label) return a.spans[i].label < b.spans[i].label;
  return false;
}

namespace {

// The first five keys of sort_by_begin_and_length, as one comparable tuple.
struct RankKey {
  // Score and coverage are negated so that plain ascending order puts the larger ones first.
  int64_t neg_score;
  int32_t begin;
  int64_t neg_coverage;
  size_t spans;
  int64_t labels;
  uint32_t index;  // of the reading
  bool operator<(const RankKey& o) const {
    if (neg_score != o.neg_score) return neg_score < o.neg_score;
    if (begin != o.begin) return begin < o.begin;
    if (neg_coverage != o.neg_coverage) return neg_coverage < o.neg_coverage;
    if (spans != o.spans) return spans < o.spans;
    return labels < o.labels;
  }
};

bool SharesCharacter(const SemanticSeq& a, const SemanticSeq& b) {
  // Ends are exclusive: (0,2) and (2,4) give 2 < 2, so they share nothing.
  return std::max(a.begin, b.begin) < std::min(a.end, b.end);
}

}  // namespace

void RankReadings(std::vector<NlpCandidate>* readings) {
  std::vector<RankKey> keys;
  keys.reserve(readings->size());
  for (size_t i = 0; i < readings->size(); ++i) {
    const NlpCandidate& c = (*readings)[i];
    int64_t labels = 0;
    for (const SemanticSeq& s : c.spans) labels += s.label;
    keys.push_back(RankKey{-c.score, c.spans.front().begin,
                           -(static_cast<int64_t>(c.spans.back().end) - c.spans.front().begin),
                           c.spans.size(), labels, static_cast<uint32_t>(i)});
  }
  // Equal keys fall back to the whole order, which only identical readings tie.
  std::sort(keys.begin(), keys.end(), [readings](const RankKey& a, const RankKey& b) {
    if (a < b) return true;
    if (b < a) return false;
    return sort_by_begin_and_length((*readings)[a.index], (*readings)[b.index]);
  });
  std::vector<NlpCandidate> sorted;
  sorted.reserve(readings->size());
  // Moving empties the readings, so it must follow the sort, whose comparison still reads them.
  for (const RankKey& k : keys) sorted.push_back(std::move((*readings)[k.index]));
  readings->swap(sorted);
}

std::vector<SemanticSeq> MergeReadings(const std::vector<NlpCandidate>& ranked) {
  std::deque<SemanticSeq> results;
  if (ranked.empty()) return {};
  // last_end is the end of the span last appended by the first branch, and pivot the left edge
  // before which readings go to the front. At -1 the best reading takes the first branch. If it is
  // (4,6), they become 6 and 4; then (6,8) is appended and sets last_end to 8, and (1,3) goes to
  // the front and sets pivot to 1.
  int32_t last_end = -1;
  int32_t pivot = ranked.front().spans.front().begin;
  for (const NlpCandidate& c : ranked) {
    const SemanticSeq& first = c.spans.front();
    const SemanticSeq& last = c.spans.back();
    bool clash = false;
    for (const SemanticSeq& s : c.spans)
      for (const SemanticSeq& r : results) clash = clash || SharesCharacter(s, r);
    if (clash) continue;
    if (last_end <= first.begin) {
      for (const SemanticSeq& s : c.spans) {
        results.push_back(s);
        last_end = s.end;
      }
    } else if (last.end > pivot) {
      // Reached by a reading that starts before last_end and ends after pivot. After a best
      // reading (0,2), (5,7), the reading (3,4) fits the gap and is added, while (2,4) touches
      // (0,2) and is skipped. Only the reading's first span is tested for touching; the clash test
      // has already covered shared characters for all its spans.
      bool touches = false;  // spans that only touch count as overlapping here
      for (const SemanticSeq& r : results)
        touches = touches || (r.begin <= first.end && first.begin <= r.end);
      if (touches) continue;
      results.insert(results.end(), c.spans.begin(), c.spans.end());
    } else {
      for (const SemanticSeq& s : c.spans) results.push_front(s);
      pivot = last.begin;
    }
  }
  return std::vector<SemanticSeq>(results.begin(), results.end());
}
