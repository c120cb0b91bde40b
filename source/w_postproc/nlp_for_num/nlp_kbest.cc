// Lazy k-best readings of the trimmed network, over nodes split by phase.
#include "nlp_kbest.h"

#include <algorithm>

namespace {

// Path cost, compared member by member; smaller is better.
struct Cost {
  int64_t neg_score = 0;
  int32_t before = 0;  // characters before the first span
  int32_t after = 0;   // characters after the last span
  int32_t spans = 0;
  int64_t labels = 0;  // sum of label offsets
};

bool Less(const Cost& a, const Cost& b) {
  if (a.neg_score != b.neg_score) return a.neg_score < b.neg_score;
  if (a.before != b.before) return a.before < b.before;
  if (a.after != b.after) return a.after < b.after;
  if (a.spans != b.spans) return a.spans < b.spans;
  return a.labels < b.labels;
}

Cost Add(const Cost& a, const Cost& b) {
  Cost c;
  c.neg_score = a.neg_score + b.neg_score;
  c.before = a.before + b.before;
  c.after = a.after + b.after;
  c.spans = a.spans + b.spans;
  c.labels = a.labels + b.labels;
  return c;
}

// Phases of a split node.
enum Phase { kBefore = 0, kInside = 1, kAfter = 2 };
const int kPhases = 3;

struct Step {
  int phase;
  Cost delta;
};

// The moves of arc `a` (advancing `advance` characters) from phase p. A
// reading enters kInside at its first opening arc and kAfter at its last
// labelled closing arc; after that no labelled closing arc may follow.
int Steps(const NlpArc& a, int32_t advance, int p, Step out[2]) {
  Cost d;
  d.neg_score = -static_cast<int64_t>(a.score);
  const bool opens = a.kind == kNlpOutOpen;
  const bool records = a.kind == kNlpOutClose && a.out_label != 0;
  if (p == kBefore) {
    d.before = advance;
    out[0] = Step{opens ? kInside : kBefore, d};
    return 1;
  }
  if (p == kInside) {
    if (!records) {
      out[0] = Step{kInside, d};
      return 1;
    }
    d.spans = 1;
    d.labels = a.out_label;
    out[0] = Step{kInside, d};
    out[1] = Step{kAfter, d};
    return 2;
  }
  if (records) return 0;
  d.after = advance;
  out[0] = Step{kAfter, d};
  return 1;
}

struct Deriv {
  Cost cost;
  int32_t arc;    // -1: the empty completion at a node without arcs
  int32_t phase;  // of the node the arc leads to
  int32_t rank;   // which derivation of that node
  // Once known: the first derivation down this one's chain whose arc opens
  // or closes a span, or that ends the path (-1 while unknown).
  int32_t skip_node;
  int32_t skip_rank;
};

// Heap order: the best derivation on top; equal costs by arc, phase, rank.
bool Worse(const Deriv& a, const Deriv& b) {
  if (Less(a.cost, b.cost)) return false;
  if (Less(b.cost, a.cost)) return true;
  if (a.arc != b.arc) return a.arc > b.arc;
  if (a.phase != b.phase) return a.phase > b.phase;
  return a.rank > b.rank;
}

struct KBestNode {
  std::vector<Deriv> d;     // derivations found so far, best first
  std::vector<Deriv> heap;  // candidates for the next one
  size_t succ_done = 0;     // derivations whose next-rank candidate was pushed
  bool init = false;
  bool exhausted = false;
};

// The storage of one drawing. Each thread keeps one between parses, so that
// a parse reuses the room the previous one grew instead of allocating (and
// the allocator returning) it again; a drawing that grew it past
// kKeepDerivations gives it back.
struct KBestRoom {
  std::vector<Cost> best;
  std::vector<uint8_t> finite;
  std::vector<KBestNode> nodes;
  std::vector<int32_t> order;
  std::vector<int32_t> indegree;
  std::vector<std::pair<size_t, size_t>> stack;
  std::vector<std::pair<size_t, size_t>> walk;
};

const int64_t kKeepDerivations = 200000;

class KBest {
 public:
  KBest(const NlpTrimmedNet& net, KBestRoom* room)
      : net_(net),
        room_(*room),
        best_(room->best),
        finite_(room->finite),
        nodes_(room->nodes),
        stack_(room->stack),
        walk_(room->walk) {}

  bool Prepare() {
    const int32_t n = net_.node_count();
    std::vector<int32_t>& order = room_.order;
    if (!TopologicalOrder(&order)) return false;
    best_.assign(static_cast<size_t>(n) * kPhases, Cost());
    finite_.assign(best_.size(), 0);
    for (size_t i = order.size(); i-- > 0;) {
      const int32_t u = order[i];
      for (int p = 0; p < kPhases; ++p) {
        const size_t x = Index(u, p);
        if (Begin(u) == End(u)) {
          finite_[x] = p == kAfter ? 1 : 0;
          continue;
        }
        ForEachCompletion(u, p, [&](int32_t, const Step&, const Cost& c) {
          if (finite_[x] == 0 || Less(c, best_[x])) {
            best_[x] = c;
            finite_[x] = 1;
          }
        });
      }
    }
    if (nodes_.size() < best_.size()) nodes_.resize(best_.size());
    for (size_t x = 0; x < best_.size(); ++x) {
      Node& node = nodes_[x];
      node.d.clear();
      node.heap.clear();
      node.succ_done = 0;
      node.init = false;
      node.exhausted = false;
    }
    return true;
  }

  // Makes node x hold more than k derivations if it has them; true if so.
  bool Ensure(size_t x, size_t k) {
    if (nodes_[x].d.size() > k) return true;
    std::vector<std::pair<size_t, size_t>>& stack = stack_;
    stack.assign(1, std::make_pair(x, k));
    while (!stack.empty()) {
      const size_t y = stack.back().first;
      const size_t want = stack.back().second;
      Node& s = nodes_[y];
      if (!s.init) Init(y);
      if (s.d.size() > want || s.exhausted) {
        stack.pop_back();
        continue;
      }
      if (s.succ_done < s.d.size()) {
        // The next derivation of the last one taken: same arc, next rank below.
        const Deriv last = s.d.back();
        if (last.arc < 0) {
          ++s.succ_done;
        } else {
          const size_t child = Index(net_.arcs[last.arc].dst, last.phase);
          const size_t need = static_cast<size_t>(last.rank) + 1;
          Node& c = nodes_[child];
          if (!c.init) Init(child);
          if (c.d.size() > need) {
            Deriv next = last;
            next.rank = static_cast<int32_t>(need);
            next.skip_node = -1;  // its chain is not last's
            next.cost = Add(Delta(last.arc, y % kPhases, last.phase), c.d[need].cost);
            s.heap.push_back(next);
            std::push_heap(s.heap.begin(), s.heap.end(), Worse);
            ++work_;
            ++s.succ_done;
          } else if (c.exhausted) {
            ++s.succ_done;
          } else {
            stack.emplace_back(child, need);
            continue;
          }
        }
      }
      if (s.heap.empty()) {
        s.exhausted = true;
        stack.pop_back();
        continue;
      }
      std::pop_heap(s.heap.begin(), s.heap.end(), Worse);
      s.d.push_back(s.heap.back());
      s.heap.pop_back();
      ++work_;
    }
    return nodes_[x].d.size() > k;
  }

  // The arcs that open or close a span along derivation `rank` of node x.
  // Stretches without them are walked once and then skipped.
  void Events(size_t x, size_t rank, std::vector<int32_t>* events) {
    for (;;) {
      Ensure(x, rank);
      const Deriv d = nodes_[x].d[rank];
      if (d.arc < 0) return;
      if (net_.arcs[d.arc].kind != kNlpOutNone) {
        events->push_back(d.arc);
        x = Index(net_.arcs[d.arc].dst, d.phase);
        rank = static_cast<size_t>(d.rank);
        continue;
      }
      if (d.skip_node < 0) {
        // Walk to the first derivation with an event (or the end), then note
        // it in every derivation passed on the way.
        walk_.clear();
        size_t y = x, r = rank;
        for (;;) {
          Ensure(y, r);
          const Deriv& e = nodes_[y].d[r];
          if (e.arc < 0 || net_.arcs[e.arc].kind != kNlpOutNone) break;
          if (e.skip_node >= 0) {
            const size_t ny = static_cast<size_t>(e.skip_node);
            r = static_cast<size_t>(e.skip_rank);
            y = ny;
            break;
          }
          walk_.emplace_back(y, r);
          const size_t ny = Index(net_.arcs[e.arc].dst, e.phase);
          r = static_cast<size_t>(e.rank);
          y = ny;
        }
        for (const auto& w : walk_) {
          nodes_[w.first].d[w.second].skip_node = static_cast<int32_t>(y);
          nodes_[w.first].d[w.second].skip_rank = static_cast<int32_t>(r);
        }
      }
      const Deriv& e = nodes_[x].d[rank];
      const size_t nx = static_cast<size_t>(e.skip_node);
      rank = static_cast<size_t>(e.skip_rank);
      x = nx;
    }
  }

  // Every arc along derivation `rank` of node x.
  void Path(size_t x, size_t rank, std::vector<int32_t>* arcs) {
    for (;;) {
      Ensure(x, rank);
      const Deriv& d = nodes_[x].d[rank];
      if (d.arc < 0) return;
      arcs->push_back(d.arc);
      x = Index(net_.arcs[d.arc].dst, d.phase);
      rank = static_cast<size_t>(d.rank);
    }
  }

  const Cost& CostOf(size_t x, size_t rank) const { return nodes_[x].d[rank].cost; }

  // Derivations and candidates made so far.
  int64_t work() const { return work_; }

 private:
  using Node = KBestNode;

  static size_t Index(int32_t node, int phase) {
    return static_cast<size_t>(node) * kPhases + static_cast<size_t>(phase);
  }
  int32_t Begin(int32_t u) const { return net_.arc_begin[u]; }
  int32_t End(int32_t u) const { return net_.arc_begin[u + 1]; }
  int32_t Advance(int32_t a) const {
    return net_.position[net_.arcs[a].dst] - net_.position[net_.arcs[a].src];
  }

  Cost Delta(int32_t arc, int from_phase, int to_phase) const {
    Step steps[2];
    const int m = Steps(net_.arcs[arc], Advance(arc), from_phase, steps);
    for (int j = 0; j < m; ++j)
      if (steps[j].phase == to_phase) return steps[j].delta;
    return Cost();  // not reached: derivations only follow existing steps
  }

  // Calls f(arc, step, cost) for each move from node u in phase p to a node
  // that completes a reading, with the cost of the move and the best completion.
  template <class F>
  void ForEachCompletion(int32_t u, int p, F f) const {
    for (int32_t a = Begin(u); a < End(u); ++a) {
      Step steps[2];
      const int m = Steps(net_.arcs[a], Advance(a), p, steps);
      for (int j = 0; j < m; ++j) {
        const size_t child = Index(net_.arcs[a].dst, steps[j].phase);
        if (finite_[child] != 0) f(a, steps[j], Add(steps[j].delta, best_[child]));
      }
    }
  }

  void Init(size_t y) {
    Node& s = nodes_[y];
    s.init = true;
    const int32_t u = static_cast<int32_t>(y / kPhases);
    const int p = static_cast<int>(y % kPhases);
    if (Begin(u) == End(u)) {
      if (p == kAfter)
        s.d.push_back(Deriv{Cost(), -1, 0, 0, -1, 0});
      else
        s.exhausted = true;
      return;
    }
    ForEachCompletion(u, p, [&](int32_t a, const Step& step, const Cost& c) {
      s.heap.push_back(Deriv{c, a, step.phase, 0, -1, 0});
      ++work_;
    });
    std::make_heap(s.heap.begin(), s.heap.end(), Worse);
  }

  bool TopologicalOrder(std::vector<int32_t>* order) const {
    return NlpTopologicalOrder(net_, order, &room_.indegree);
  }

  const NlpTrimmedNet& net_;
  KBestRoom& room_;
  std::vector<Cost>& best_;
  std::vector<uint8_t>& finite_;
  std::vector<KBestNode>& nodes_;
  std::vector<std::pair<size_t, size_t>>& stack_;  // of Ensure
  std::vector<std::pair<size_t, size_t>>& walk_;   // of Events
  int64_t work_ = 0;
};

KBestRoom& ThreadRoom() {
  thread_local KBestRoom room;
  return room;
}

// Gives the thread's room back after a drawing that grew it too far.
struct GiveBack {
  const KBest& kbest;
  ~GiveBack() {
    if (kbest.work() > kKeepDerivations) ThreadRoom() = KBestRoom();
  }
};

}  // namespace

bool NlpTopologicalOrder(const NlpTrimmedNet& net, std::vector<int32_t>* order,
                         std::vector<int32_t>* indegree) {
  const int32_t n = net.node_count();
  order->clear();
  indegree->assign(static_cast<size_t>(n), 0);
  for (const NlpArc& a : net.arcs) ++(*indegree)[a.dst];
  for (int32_t u = 0; u < n; ++u)
    if ((*indegree)[u] == 0) order->push_back(u);
  for (size_t q = 0; q < order->size(); ++q) {
    const int32_t u = (*order)[q];
    for (int32_t a = net.arc_begin[u]; a < net.arc_begin[u + 1]; ++a)
      if (--(*indegree)[net.arcs[a].dst] == 0) order->push_back(net.arcs[a].dst);
  }
  return static_cast<int32_t>(order->size()) == n;
}

void NlpBestReadings(const NlpTrimmedNet& net, int32_t max, NlpReadings* out, int64_t budget,
                     NlpDraw draw) {
  *out = NlpReadings();
  if (net.node_count() == 0 || max <= 0) return;
  KBest kbest(net, &ThreadRoom());
  const GiveBack give_back{kbest};
  if (!kbest.Prepare()) {
    out->acyclic = false;
    return;
  }
  const size_t root = 0;  // node 0 before any span
  for (size_t r = 0; r < static_cast<size_t>(max) && kbest.Ensure(root, r); ++r) {
    if (draw == NlpDraw::kBestCost && Less(kbest.CostOf(root, 0), kbest.CostOf(root, r))) return;
    out->readings.emplace_back();
    out->readings.back().score = -kbest.CostOf(root, r).neg_score;
    if (draw == NlpDraw::kPaths)
      kbest.Path(root, r, &out->readings.back().events);
    else
      kbest.Events(root, r, &out->readings.back().events);
    if (kbest.work() > budget) {
      out->cut = r + 1 < static_cast<size_t>(max) || kbest.Ensure(root, r + 1);
      return;
    }
  }
  if (out->readings.size() == static_cast<size_t>(max))
    out->cut = kbest.Ensure(root, out->readings.size());
}
