// The readings that decide a parse's results: the narrow case and the full
// drawing.
#include "nlp_select.h"

#include <algorithm>

#include "nlp_kbest.h"

namespace {

// Turns drawn readings into candidates with spans (readings without spans
// are passed over).
void AddCandidates(const NlpTrimmedNet& net, const NlpReadings& readings,
                   std::vector<NlpCandidate>* out) {
  std::vector<const NlpArc*> arcs;
  for (const NlpReading& reading : readings.readings) {
    NlpCandidate c;
    c.score = reading.score;
    arcs.clear();
    for (int32_t a : reading.events) arcs.push_back(&net.arcs[a]);
    get_semantic_seq(arcs, &c.spans);
    if (!c.spans.empty()) out->push_back(std::move(c));
  }
}

// Counts of paths, saturating at a cap.
uint64_t AddCapped(uint64_t a, uint64_t b, uint64_t cap) { return std::min(a + b, cap); }

class Narrow {
 public:
  Narrow(const NlpTrimmedNet& net, int32_t max) : net_(net), max_(max) {}

  // Fills *out and returns true when the narrow case applies.
  bool Run(NlpSelection* out) {
    const int32_t n = net_.node_count();
    if (n == 0 || max_ <= 0) return false;
    std::vector<int32_t> indegree;
    if (!NlpTopologicalOrder(net_, &order_, &indegree)) return false;
    if (!SpansSideBySide() || !DrawingWithinBound()) return false;

    const uint64_t cap = static_cast<uint64_t>(max_) + 1;
    const uint64_t readings = CountReadings(nullptr, cap);

    NlpReadings best;
    NlpBestReadings(net_, max_ + 1, &best, kNlpMaxDerivations, NlpDraw::kBestCost);
    if (!best.acyclic || best.readings.size() > static_cast<size_t>(max_)) return false;
    if (best.cut) return false;  // the drawing stopped at its bound
    std::vector<NlpCandidate> ranked;
    AddCandidates(net_, best, &ranked);
    if (ranked.size() != best.readings.size()) return false;
    if (!ranked.empty()) {
      RankReadings(&ranked);
      ranked.resize(1);
      // Characters of the best reading's spans.
      const int32_t length = *std::max_element(net_.position.begin(), net_.position.end());
      blocked_.assign(static_cast<size_t>(length) + 1, 0);
      bool any = false;
      for (const SemanticSeq& s : ranked[0].spans)
        for (int32_t c = s.begin; c < s.end; ++c) {
          blocked_[c + 1] = 1;
          any = true;
        }
      if (!any) return false;
      for (size_t i = 1; i < blocked_.size(); ++i) blocked_[i] += blocked_[i - 1];
      const uint64_t clear = CountReadings(&blocked_, cap);
      out->clear = static_cast<int32_t>(clear);
      if (clear > 0) {
        BuildClearNet();
        if (!DrawClear(clear, &ranked)) return false;
        RankReadings(&ranked);
      }
    }
    out->ranked.swap(ranked);
    out->readings = static_cast<int32_t>(std::min<uint64_t>(readings, max_));
    out->cut = readings > static_cast<uint64_t>(max_);
    out->acyclic = true;
    out->narrowed = true;
    return true;
  }

 private:
  int32_t Begin(int32_t u) const { return net_.arc_begin[u]; }
  int32_t End(int32_t u) const { return net_.arc_begin[u + 1]; }

  // The depth (0 outside a span, 1 inside) after arc `a` taken at depth d,
  // or -1 when the arc does not keep spans side by side.
  int NextDepth(const NlpArc& a, int d) const {
    if (a.kind == kNlpOutOpen) return d == 0 ? 1 : -1;
    if (a.kind == kNlpOutClose) return d == 1 && a.out_label != 0 ? 0 : -1;
    return d;
  }

  // Every path opens and closes its spans one after the other and ends
  // outside a span. Marks the depths each node is reached at.
  bool SpansSideBySide() {
    reach_.assign(2 * static_cast<size_t>(net_.node_count()), 0);
    reach_[0] = 1;
    for (int32_t u : order_) {
      for (int d = 0; d < 2; ++d) {
        if (reach_[2 * u + d] == 0) continue;
        if (Begin(u) == End(u) && d != 0) return false;
        for (int32_t a = Begin(u); a < End(u); ++a) {
          const int nd = NextDepth(net_.arcs[a], d);
          if (nd < 0) return false;
          reach_[2 * net_.arcs[a].dst + nd] = 1;
        }
      }
    }
    return true;
  }

  // The drawing of at most max + 2 readings, here or on the network of the
  // readings clear of the best one (at most twice the nodes and arcs), stays
  // below its bound on derivations: each reading takes at most two per arc
  // of its path, each node's candidates at most two per arc and phase.
  bool DrawingWithinBound() const {
    std::vector<int64_t> longest(static_cast<size_t>(net_.node_count()), 0);
    for (size_t i = order_.size(); i-- > 0;) {
      const int32_t u = order_[i];
      for (int32_t a = Begin(u); a < End(u); ++a)
        longest[u] = std::max(longest[u], longest[net_.arcs[a].dst] + 1);
    }
    const int64_t arcs = static_cast<int64_t>(net_.arcs.size());
    const int64_t work = 12 * arcs + 2 * (static_cast<int64_t>(max_) + 2) * (longest[0] + 2);
    return work <= kNlpMaxDerivations;
  }

  // True when arc `a` taken at depth d stays clear of the blocked characters
  // (prefix counts); every arc is clear without them.
  bool Clear(const NlpArc& a, int d, const std::vector<int32_t>* blocked) const {
    if (blocked == nullptr || d == 0) return true;
    const int32_t from = net_.position[a.src];
    const int32_t to = net_.position[a.dst];
    return (*blocked)[to] == (*blocked)[from];
  }

  // Paths from node 0 that end with at least one span (all of them, or those
  // whose spans keep clear of the blocked characters), capped.
  uint64_t CountReadings(const std::vector<int32_t>* blocked, uint64_t cap) {
    // count_[(u * 2 + depth) * 2 + spanned]: completions from u.
    count_.assign(4 * static_cast<size_t>(net_.node_count()), 0);
    for (size_t i = order_.size(); i-- > 0;) {
      const int32_t u = order_[i];
      for (int d = 0; d < 2; ++d) {
        for (int h = 0; h < 2; ++h) {
          uint64_t& c = count_[(2 * u + d) * 2 + h];
          if (Begin(u) == End(u)) {
            c = d == 0 && h == 1 ? 1 : 0;
            continue;
          }
          for (int32_t a = Begin(u); a < End(u); ++a) {
            const NlpArc& arc = net_.arcs[a];
            const int nd = NextDepth(arc, d);
            if (nd < 0 || !Clear(arc, d, blocked)) continue;
            const int nh = h == 1 || arc.kind == kNlpOutClose ? 1 : 0;
            c = AddCapped(c, count_[(2 * arc.dst + nd) * 2 + nh], cap);
          }
        }
      }
    }
    return count_[0];
  }

  // The network of the readings clear of the best one's characters: (node,
  // depth) pairs without the arcs that cross them, trimmed to the pairs on a
  // path from (0, 0) to a node without arcs outside a span; node 0 first.
  void BuildClearNet() {
    const int32_t n = net_.node_count();
    const std::vector<int32_t>* blocked = &blocked_;
    std::vector<uint8_t> co(2 * static_cast<size_t>(n), 0);
    for (size_t i = order_.size(); i-- > 0;) {
      const int32_t u = order_[i];
      for (int d = 0; d < 2; ++d) {
        uint8_t& c = co[2 * u + d];
        if (Begin(u) == End(u)) {
          c = d == 0 ? 1 : 0;
          continue;
        }
        for (int32_t a = Begin(u); a < End(u) && c == 0; ++a) {
          const int nd = NextDepth(net_.arcs[a], d);
          if (nd >= 0 && Clear(net_.arcs[a], d, blocked) && co[2 * net_.arcs[a].dst + nd] != 0)
            c = 1;
        }
      }
    }
    std::vector<int32_t> number(2 * static_cast<size_t>(n), -1);
    std::vector<int32_t> queue(1, 0);
    number[0] = 0;
    sub_ = NlpTrimmedNet();
    for (size_t q = 0; q < queue.size(); ++q) {
      const int32_t pair = queue[q];
      const int32_t u = pair / 2;
      const int d = pair % 2;
      sub_.position.push_back(net_.position[u]);
      sub_.arc_begin.push_back(static_cast<int32_t>(sub_.arcs.size()));
      for (int32_t a = Begin(u); a < End(u); ++a) {
        const NlpArc& arc = net_.arcs[a];
        const int nd = NextDepth(arc, d);
        if (nd < 0 || !Clear(arc, d, blocked)) continue;
        const int32_t next = 2 * arc.dst + nd;
        if (co[next] == 0) continue;
        if (number[next] < 0) {
          number[next] = static_cast<int32_t>(queue.size());
          queue.push_back(next);
        }
        NlpArc copy = arc;
        copy.src = static_cast<int32_t>(q);
        copy.dst = number[next];
        sub_.arcs.push_back(copy);
      }
    }
    sub_.arc_begin.push_back(static_cast<int32_t>(sub_.arcs.size()));
  }

  // Draws the best of the readings clear of the best one's characters (all
  // of them, or the best `max` when there are more) and adds them to
  // *ranked: they are all the readings, besides the best one, that can add
  // a span to the results, whatever the number of readings in all.
  bool DrawClear(uint64_t clear, std::vector<NlpCandidate>* ranked) {
    NlpReadings readings;
    NlpBestReadings(sub_, max_, &readings);
    clear = std::min<uint64_t>(clear, static_cast<uint64_t>(max_));
    if (!readings.acyclic || readings.readings.size() != clear) return false;
    const size_t before = ranked->size();
    AddCandidates(sub_, readings, ranked);
    return ranked->size() - before == clear;
  }

  const NlpTrimmedNet& net_;
  const int32_t max_;
  std::vector<int32_t> order_;
  std::vector<uint8_t> reach_;
  std::vector<uint64_t> count_;
  std::vector<int32_t> blocked_;  // prefix counts of the best reading's characters
  NlpTrimmedNet sub_;             // the network of the readings clear of them
};

}  // namespace

void NlpSelectAllReadings(const NlpTrimmedNet& net, int32_t max, NlpSelection* out) {
  *out = NlpSelection();
  NlpReadings readings;
  NlpBestReadings(net, max, &readings);
  if (!readings.acyclic) {
    out->acyclic = false;
    return;
  }
  out->cut = readings.cut;
  out->readings = static_cast<int32_t>(readings.readings.size());
  AddCandidates(net, readings, &out->ranked);
  RankReadings(&out->ranked);
}

void NlpSelectReadings(const NlpTrimmedNet& net, int32_t max, NlpSelection* out) {
  *out = NlpSelection();
  if (Narrow(net, max).Run(out)) return;
  NlpSelectAllReadings(net, max, out);
}
