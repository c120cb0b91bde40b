/*
 * Shrinks a word lattice in place, by merging or by cutting. Each merge pass rebuilds an index of
 * incoming arcs, buckets nodes by an arc signature, splits the buckets into classes with equal arc
 * sets, and merges the members that still match into the first. Incoming lists exist only in that
 * index, so the merge steps must update it together with the linked outgoing lists and the arc
 * counts. Cutting computes best forward and backward acoustic sums, ranks the path scores into
 * levels and unlinks arcs below a threshold. Emptied nodes keep their slot, so node ids stay
 * valid.
 */
#include "lattice_merge.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "util/saturate.h"

namespace VELM_OXA {

namespace {

using Arc = LatticeVelmArc<int>;

struct InArc {
  int src;
  Arc* arc;
};

// (other node, word, acoustic integer): an arc as the merge compares it.
using ArcTriple = std::tuple<int, int, uint32_t>;

// The node fills the high 32 bits and the word the low 32. Going through uint32_t keeps a negative
// word from sign-extending over the node half.
uint64_t pair_key(int node, int word) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(node)) << 32) | static_cast<uint32_t>(word);
}

// Summed signatures of a node's arcs (unsigned 32-bit, wrapping).
struct Signature {
  // Sums do not depend on arc order, so nodes listing the same arcs in different orders get equal
  // keys. Different arc sets may collide, which is why pass compares the sets as well.
  uint32_t h[3] = {0, 0, 0};
  void add(uint32_t other, uint32_t word, uint32_t ac) {
    const uint32_t sq = other * other, sq1 = (other + 1) * (other + 1);
    h[0] += 3u * sq + 5u * word + ac;
    h[1] += 9u * (word + 1) + 11u * sq1 + ac + 1;
    h[2] += 7u * sq + 2u * word + ac;
  }
  void add_weighted(uint32_t other, uint32_t word) {
    h[0] += 3u * other * other + 5u * word;
    h[1] += 9u * (word + 1) + 11u * (other + 1) * (other + 1);
  }
  // The product wraps in 32 bits before it is widened, so it cannot spill into the half that holds
  // h[0].
  uint64_t plain_key() const { return (static_cast<uint64_t>(h[0]) << 32) | (h[1] * h[2]); }
  uint64_t weighted_key() const { return (static_cast<uint64_t>(h[0]) << 33) + h[1]; }
};

class Merger {
 public:
  explicit Merger(LatticeVelm<int>* lattice)
      : lat_(*lattice), n_(static_cast<int>(lattice->vNodes.size())) {}

  // The plain passes go first: folding parallel arcs there can leave a node with a single arc,
  // which is what the weighted passes ask for.
  void cycle() {
    left_to_right(false);
    right_to_left(false);
    left_to_right(true);
    right_to_left(true);
  }

 private:
  // Incoming arcs of every node, rebuilt at the start of each pass.
  void build_in() {
    // A target may lie beyond the node list, so the index is sized for the highest one: 10 nodes
    // and an arc to 12 give 13 slots.
    int slots = n_;
    for (int s = 0; s < n_; ++s)
      for (Arc* a = lat_.vNodes[s].pFirstArc; a != nullptr; a = a->pNext)
        slots = std::max(slots, a->nToNode + 1);
    in_.assign(static_cast<size_t>(slots), {});
    for (int s = 0; s < n_; ++s)
      for (Arc* a = lat_.vNodes[s].pFirstArc; a != nullptr; a = a->pNext)
        if (a->nToNode >= 0) in_[static_cast<size_t>(a->nToNode)].push_back({s, a});
  }

  // The end node is tested by id because it need not be the last one. Ruling out negative targets
  // also lets the merge steps index in_ by the target of an arc they move.
  bool eligible(int n) const {
    if (n < 1 || n > n_ - 2 || n == lat_.nEndNode) return false;
    for (const Arc* a = lat_.vNodes[n].pFirstArc; a != nullptr; a = a->pNext)
      if (a->nToNode < 0) return false;
    return true;
  }

  // A snapshot, needed because append rewrites pNext while merge_forward is still going through
  // the arcs.
  std::vector<Arc*> out_arcs(int n) const {
    std::vector<Arc*> v;
    for (Arc* a = lat_.vNodes[n].pFirstArc; a != nullptr; a = a->pNext) v.push_back(a);
    return v;
  }

  // The arc set a node is compared by: incoming (left to right) or outgoing
  // arcs; the weighted passes leave the acoustic integer out.
  std::vector<ArcTriple> arc_set(int n, bool incoming, bool weighted) const {
    std::vector<ArcTriple> v;
    auto put = [&](int other, const Arc* a) {
      v.emplace_back(other, a->nWordId, weighted ? 0u : acoustic_integer(a->fAcScore));
    };
    if (incoming) {
      for (const InArc& b : in_[static_cast<size_t>(n)]) put(b.src, b.arc);
    } else {
      for (const Arc* a = lat_.vNodes[n].pFirstArc; a != nullptr; a = a->pNext) put(a->nToNode, a);
    }
    // Sorting and dropping duplicates makes this a set, so neither arc order nor parallel arcs
    // with equal triples affect the comparison.
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  }

  // The outgoing count relies on nArcNum, so unlink, append and the merge steps have to keep it
  // exact.
  size_t degree(int n, bool incoming) const {
    return incoming ? in_[static_cast<size_t>(n)].size()
                    : static_cast<size_t>(lat_.vNodes[n].nArcNum);
  }

  uint64_t group_key(int n, bool incoming, bool weighted) const {
    Signature sig;
    auto put = [&](int other, const Arc* a) {
      if (weighted) {
        sig.add_weighted(static_cast<uint32_t>(other), static_cast<uint32_t>(a->nWordId));
      } else {
        sig.add(static_cast<uint32_t>(other), static_cast<uint32_t>(a->nWordId),
                acoustic_integer(a->fAcScore));
      }
    };
    if (incoming) {
      for (const InArc& b : in_[static_cast<size_t>(n)]) put(b.src, b.arc);
    } else {
      for (const Arc* a = lat_.vNodes[n].pFirstArc; a != nullptr; a = a->pNext) put(a->nToNode, a);
    }
    return weighted ? sig.weighted_key() : sig.plain_key();
  }

  // The single incoming or outgoing arc of a node in a weighted pass.
  Arc* single_arc(int n, bool incoming) const {
    return incoming ? in_[static_cast<size_t>(n)][0].arc : lat_.vNodes[n].pFirstArc;
  }

  void pass(bool incoming, bool weighted) {
    build_in();
    // Grouping ends before the first merge, since merging changes the arcs the keys are made from.
    // The ordered map fixes the order in which groups are merged.
    std::map<uint64_t, std::vector<int>> groups;
    for (int n = 1; n <= n_ - 2; ++n) {
      if (!eligible(n)) continue;
      const size_t deg = degree(n, incoming);
      // Nodes emptied by earlier merges have degree 0; without this test they would all look alike
      // and form a group.
      if (weighted ? deg != 1 : deg == 0) continue;
      groups[group_key(n, incoming, weighted)].push_back(n);
    }
    for (auto& g : groups) {
      if (g.second.size() < 2) continue;
      // Classes of nodes with equal arc sets, in the order of first members.
      std::vector<std::pair<std::vector<ArcTriple>, std::vector<int>>> classes;
      for (int n : g.second) {
        std::vector<ArcTriple> set = arc_set(n, incoming, weighted);
        auto it = std::find_if(classes.begin(), classes.end(),
                               [&](const auto& c) { return c.first == set; });
        if (it == classes.end()) {
          classes.emplace_back(std::move(set), std::vector<int>{});
          it = classes.end() - 1;
        }
        std::vector<int>& list = it->second;
        // Weighted passes: the node whose single arc scores lowest comes first.
        if (weighted && !list.empty() &&
            static_cast<double>(single_arc(list[0], incoming)->fAcScore -
                                single_arc(n, incoming)->fAcScore) > 0.00001) {
          // The new lowest takes the front and the displaced node goes to the back: scores 5, 3, 4
          // for nodes 1, 2, 3 give the list 2, 1, 3.
          list.push_back(list[0]);
          list[0] = n;
        } else {
          list.push_back(n);
        }
      }
      for (auto& c : classes) {
        const std::vector<int>& list = c.second;
        const int r = list[0];
        // A class holds at least one node, so size() - 1 cannot wrap, and a class of one skips the
        // loop.
        for (size_t i = list.size() - 1; i >= 1; --i) {
          const int m = list[i];
          // Earlier merges may have changed either node: merge only equals.
          if (weighted && (degree(m, incoming) != 1 || degree(r, incoming) != 1)) continue;
          if (arc_set(m, incoming, weighted) != arc_set(r, incoming, weighted)) continue;
          if (incoming) {
            merge_forward(r, m, weighted);
          } else {
            merge_backward(r, m, weighted);
          }
        }
      }
    }
  }

  void left_to_right(bool weighted) { pass(true, weighted); }
  void right_to_left(bool weighted) { pass(false, weighted); }

  // Takes `a` out of node s's list.
  void unlink(int s, Arc* a) {
    // The predecessor has to be found by a walk. Both list ends are repaired, so removing the only
    // arc leaves both pointers null. The index in_ is left to the caller.
    LatticeVelmNode<int>& node = lat_.vNodes[static_cast<size_t>(s)];
    Arc* prev = nullptr;
    for (Arc* x = node.pFirstArc; x != nullptr; prev = x, x = x->pNext) {
      if (x != a) continue;
      if (prev == nullptr) {
        node.pFirstArc = x->pNext;
      } else {
        prev->pNext = x->pNext;
      }
      if (node.pLastArc == x) node.pLastArc = prev;
      x->pNext = nullptr;
      --node.nArcNum;
      --lat_.nArcNum;
      return;
    }
  }

  // Raises only the node's count: the arc was already in the lattice total while it hung on the
  // merged node.
  void append(int r, Arc* a) {
    LatticeVelmNode<int>& node = lat_.vNodes[static_cast<size_t>(r)];
    a->pNext = nullptr;
    if (node.pFirstArc == nullptr) {
      node.pFirstArc = a;
    } else {
      node.pLastArc->pNext = a;
    }
    node.pLastArc = a;
    ++node.nArcNum;
  }

  InArc* find_in(int t, const Arc* a) {
    for (InArc& b : in_[static_cast<size_t>(t)])
      if (b.arc == a) return &b;
    return nullptr;
  }

  void erase_in(int t, const Arc* a) {
    std::vector<InArc>& v = in_[static_cast<size_t>(t)];
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i].arc != a) continue;
      v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }

  // With margin, a gain of 0.00001 or less is ignored, so tiny rounding differences after a
  // weighted shift do not alter the kept score.
  static void fold(Arc* kept, const Arc* a, bool margin) {
    const bool higher = margin ? static_cast<double>(a->fAcScore - kept->fAcScore) > 0.00001
                               : a->fAcScore > kept->fAcScore;
    if (higher) kept->fAcScore = a->fAcScore;
  }

  // m's incoming arcs equal r's: m's outgoing arcs go to r (or fold into
  // r's arcs with the same target and word), m's incoming arcs are removed.
  void merge_forward(int r, int m, bool weighted) {
    std::vector<Arc*> moving = out_arcs(m);
    if (weighted) {
      // Paths through m will enter r over r's own arc, so the difference moves onto m's outgoing
      // arcs. With 12.5 into m, 10 into r and an arc of 4 leaving m, d is 2.5 and the arc becomes
      // 6.5: 10 + 6.5 equals 12.5 + 4.
      const float d = single_arc(m, true)->fAcScore - single_arc(r, true)->fAcScore;
      for (Arc* a : moving) a->fAcScore += d;
    }
    std::unordered_map<uint64_t, Arc*> index;
    for (Arc* x = lat_.vNodes[r].pFirstArc; x != nullptr; x = x->pNext)
      index[pair_key(x->nToNode, x->nWordId)] = x;
    LatticeVelmNode<int>& mn = lat_.vNodes[static_cast<size_t>(m)];
    // The lattice total is not touched here; the loop below lowers it only for arcs that are
    // folded away.
    mn.pFirstArc = mn.pLastArc = nullptr;
    mn.nArcNum = 0;
    for (Arc* a : moving) {
      const int t = a->nToNode;
      auto it = index.find(pair_key(t, a->nWordId));
      if (it != index.end()) {
        fold(it->second, a, weighted);
        erase_in(t, a);
        --lat_.nArcNum;
      } else {
        append(r, a);
        // The index must name the new source, because later arc_set and unlink calls in this pass
        // read it.
        if (InArc* b = find_in(t, a)) b->src = r;
        index[pair_key(t, a->nWordId)] = a;
      }
    }
    // unlink leaves in_ alone, so the loop may run over it. Afterwards m has no arcs on either
    // side.
    for (const InArc& b : in_[static_cast<size_t>(m)]) unlink(b.src, b.arc);
    in_[static_cast<size_t>(m)].clear();
  }

  // m's outgoing arcs equal r's: m's incoming arcs are redirected to r (or
  // fold into r's incoming arcs with the same source and word), m's
  // outgoing arcs are removed.
  void merge_backward(int r, int m, bool weighted) {
    std::vector<InArc> incoming = in_[static_cast<size_t>(m)];
    in_[static_cast<size_t>(m)].clear();
    if (weighted) {
      // The mirror of the forward shift: paths through m will leave over r's arc. If m's arc
      // scores 7 and r's 6, each arc into m gains 1.
      const float d = single_arc(m, false)->fAcScore - single_arc(r, false)->fAcScore;
      for (InArc& b : incoming) b.arc->fAcScore += d;
    }
    std::unordered_map<uint64_t, Arc*> index;
    for (const InArc& x : in_[static_cast<size_t>(r)])
      index[pair_key(x.src, x.arc->nWordId)] = x.arc;
    for (const InArc& b : incoming) {
      auto it = index.find(pair_key(b.src, b.arc->nWordId));
      if (it != index.end()) {
        fold(it->second, b.arc, false);
        unlink(b.src, b.arc);
      } else {
        // A redirected arc stays in its source's list, so no count changes.
        b.arc->nToNode = r;
        in_[static_cast<size_t>(r)].push_back(b);
        index[pair_key(b.src, b.arc->nWordId)] = b.arc;
      }
    }
    LatticeVelmNode<int>& mn = lat_.vNodes[static_cast<size_t>(m)];
    for (Arc* o = mn.pFirstArc; o != nullptr;) {
      Arc* next = o->pNext;
      // A stale entry would still count towards the target's degree and arc set.
      erase_in(o->nToNode, o);
      o->pNext = nullptr;
      --lat_.nArcNum;
      o = next;
    }
    mn.pFirstArc = mn.pLastArc = nullptr;
    mn.nArcNum = 0;
  }

  LatticeVelm<int>& lat_;
  const int n_;
  // Indexed by target node. It mirrors the linked lists, so a change to an arc's source or target,
  // or its removal, has to be made in both.
  std::vector<std::vector<InArc>> in_;
};

}  // namespace

uint32_t acoustic_integer(float acScore) {
  // In double the scaling is exact. 10.003 × 256 is about 2560.768 and truncates to 2560, the same
  // integer as for 10.0.
  return sp::trunc_sat<uint32_t>(static_cast<double>(acScore) * 256.0);
}

int merge_lattice(LatticeVelm<int>* lattice, int cycles) {
  for (int c = 0; c < cycles; ++c) Merger(lattice).cycle();
  return 0;
}

int cut_lattice(LatticeVelm<int>* lattice, int levels) {
  LatticeVelm<int>& lat = *lattice;
  const int n = static_cast<int>(lat.vNodes.size());
  int slots = n;
  for (int s = 0; s < n; ++s)
    for (const Arc* a = lat.vNodes[s].pFirstArc; a != nullptr; a = a->pNext)
      slots = std::max(slots, a->nToNode + 1);
  const size_t m = static_cast<size_t>(slots);
  // Best acoustic sums, forward from node 0 and backward from the end node,
  // each node taken once all its arcs are in (32-bit in-degrees; backward,
  // the out-degrees over the reversed arcs).
  std::vector<std::vector<std::pair<int, float>>> rev(m);
  std::vector<uint32_t> outdeg(m, 0);
  for (int s = 0; s < n; ++s)
    for (const Arc* a = lat.vNodes[s].pFirstArc; a != nullptr; a = a->pNext) {
      // These arcs are left out of outdeg too; otherwise the backward sweep would wait for an arc
      // that it never relaxes.
      if (a->nToNode < 1) continue;
      rev[static_cast<size_t>(a->nToNode)].emplace_back(s, a->fAcScore);
      ++outdeg[static_cast<size_t>(s)];
    }
  std::vector<float> fwd(m, 0.0f), bwd(m, 0.0f);
  std::vector<uint32_t> indeg;
  std::vector<int32_t> order;
  lattice_topological_order(lat, &indeg, &order);
  for (const int s : order) {
    for (const Arc* a = lat.get_node(s).pFirstArc; a != nullptr; a = a->pNext) {
      const int t = a->nToNode;
      if (t < 1) continue;
      const float v = fwd[static_cast<size_t>(s)] + a->fAcScore;
      // The sums start at 0, so a negative sum never replaces the start value.
      if (!(v < fwd[static_cast<size_t>(t)])) fwd[static_cast<size_t>(t)] = v;
    }
  }
  std::deque<int> queue;
  if (lat.nEndNode >= 0 && static_cast<size_t>(lat.nEndNode) < m) queue.push_back(lat.nEndNode);
  while (!queue.empty()) {
    const size_t t = static_cast<size_t>(queue.front());
    queue.pop_front();
    for (const auto& e : rev[t]) {
      const size_t s = static_cast<size_t>(e.first);
      const float v = bwd[t] + e.second;
      if (!(v < bwd[s])) bwd[s] = v;
      // A node is queued once its last counted arc is relaxed, so its bwd is final when it is
      // taken from the queue.
      if (--outdeg[s] == 0 && s != 0) queue.push_back(static_cast<int>(s));
    }
  }
  auto path_score = [&](int s, const Arc* a) {
    // Callers check that the target is at least 1. The cut repeats this same order of additions,
    // so the arc that set the threshold compares equal to it and stays.
    return (fwd[static_cast<size_t>(s)] + a->fAcScore) + bwd[static_cast<size_t>(a->nToNode)];
  };
  std::set<float, std::greater<float>> values;
  for (int s = 1; s < n; ++s)
    for (const Arc* a = lat.vNodes[s].pFirstArc; a != nullptr; a = a->pNext)
      if (a->nToNode >= 1) values.insert(path_score(s, a));
  if (values.empty()) return 0;
  // Levels < 1 keep the first level: the arcs of one path add their scores
  // in different orders, so the best path's arcs may differ in the last bits.
  float threshold = *values.rbegin();
  float first = *values.begin(), previous = first;
  int fresh = 0;
  const int wanted = std::max(levels, 1);
  for (auto it = std::next(values.begin()); it != values.end(); ++it) {
    // The distance is measured from the level's first value, not from the neighbour: after 50 and
    // 49.9995, 49.9988 opens a new level because it lies 0.0012 below 50.
    if (static_cast<double>(first) - static_cast<double>(*it) > 0.001) {
      first = *it;
      if (++fresh == wanted) {
        // With scores 50, 40, 30, 20 and two levels, 30 opens the third level and the threshold
        // becomes the value before it, 40. If the opening value is the lowest of all and levels is
        // at least 1, it becomes the threshold itself. When this point is never reached, the
        // threshold stays at the lowest score and nothing is cut.
        threshold = levels >= 1 && std::next(it) == values.end() ? *it : previous;
        break;
      }
    }
    previous = *it;
  }
  for (int s = 1; s < n; ++s) {
    LatticeVelmNode<int>& node = lat.vNodes[static_cast<size_t>(s)];
    Arc* kept = nullptr;
    Arc* head = nullptr;
    int count = 0;
    for (Arc* a = node.pFirstArc; a != nullptr;) {
      // Read first, since both branches clear pNext; clearing it also ends the list at whichever
      // arc is kept last.
      Arc* next = a->pNext;
      if (a->nToNode >= 1 && path_score(s, a) < threshold) {
        a->pNext = nullptr;
        --lat.nArcNum;
      } else {
        a->pNext = nullptr;
        if (kept == nullptr) {
          head = a;
        } else {
          kept->pNext = a;
        }
        kept = a;
        ++count;
      }
      a = next;
    }
    node.pFirstArc = head;
    node.pLastArc = kept;
    node.nArcNum = count;
  }
  return 0;
}

}  // namespace VELM_OXA
