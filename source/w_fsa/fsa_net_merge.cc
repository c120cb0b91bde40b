// Grammar compile, word level: merging of the pooled network. Nodes whose
// incoming arcs are equal share a prefix and are merged left to right; nodes
// whose outgoing arcs are equal share a suffix and are merged right to left.
// The 64-bit node keys only group candidates: two nodes merge when their arc
// multisets are equal, so the merged network accepts exactly what the
// unmerged one does. Time per pass: O((V + E) log(V + E)) for the grouping
// plus the arcs of the groups compared.
#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "fsa/fsa_net.h"

namespace {

// An arc as seen from one of its ends: everything but that end.
struct ArcView {
  int32_t peer;
  int32_t inWordId;
  int32_t outWordId;
  uint8_t slotIndex;
  uint8_t wordEnd;
  int16_t weight;
  bool operator<(const ArcView& o) const {
    return std::tie(peer, inWordId, outWordId, slotIndex, wordEnd, weight) <
           std::tie(o.peer, o.inWordId, o.outWordId, o.slotIndex, o.wordEnd, o.weight);
  }
  bool operator==(const ArcView& o) const { return !(*this < o) && !(o < *this); }
};

ArcView view_from_source(const tagFsaWordNetArc& a) {
  return {a.to, a.inWordId, a.outWordId, a.slotIndex, a.wordEnd, a.weight};
}
ArcView view_from_target(const tagFsaWordNetArc& a) {
  return {a.from, a.inWordId, a.outWordId, a.slotIndex, a.wordEnd, a.weight};
}

// The sorted multiset of a node's incoming (or outgoing) arcs.
std::vector<ArcView> arc_multiset(const tagFsaWordNetNode& node, bool incoming) {
  std::vector<ArcView> v;
  const FsaWordNetArcSet& arcs = incoming ? node.inArcs : node.outArcs;
  v.reserve(arcs.size());
  for (const tagFsaWordNetArc* a : arcs)
    v.push_back(incoming ? view_from_target(*a) : view_from_source(*a));
  std::sort(v.begin(), v.end());
  return v;
}

int32_t find_root(std::vector<int32_t>& parent, int32_t x) {
  int32_t root = x;
  while (parent[static_cast<size_t>(root)] != root) root = parent[static_cast<size_t>(root)];
  while (parent[static_cast<size_t>(x)] != root) {
    const int32_t next = parent[static_cast<size_t>(x)];
    parent[static_cast<size_t>(x)] = root;
    x = next;
  }
  return root;
}

class WordNetMerger {
 public:
  WordNetMerger(std::vector<tagFsaWordNetNode>& nodes, FixElementMemPool<tagFsaWordNetArc>* pool)
      : nodes_(nodes), pool_(pool), parent_(nodes.size()) {
    for (size_t i = 0; i < parent_.size(); ++i) parent_[i] = static_cast<int32_t>(i);
  }

  // One pass; `prefix` merges equal incoming arcs, else equal outgoing arcs.
  // True when something was merged.
  bool pass(bool prefix) {
    std::vector<std::pair<uint64_t, int32_t>> keyed;
    keyed.reserve(nodes_.size());
    for (size_t i = 0; i < nodes_.size(); ++i) {
      const tagFsaWordNetNode& n = nodes_[i];
      if (n.inArcs.empty() && n.outArcs.empty()) continue;
      keyed.push_back({prefix ? n.inKey() : n.outKey(), static_cast<int32_t>(i)});
    }
    std::sort(keyed.begin(), keyed.end());
    bool merged = false;
    for (size_t b = 0; b < keyed.size();) {
      size_t e = b + 1;
      while (e < keyed.size() && keyed[e].first == keyed[b].first) ++e;
      if (e - b >= 2) merged |= mergeGroup(keyed, b, e, prefix);
      b = e;
    }
    return merged;
  }

  int32_t root(int32_t x) { return find_root(parent_, x); }
  bool mergedAway(size_t i) const { return parent_[i] != static_cast<int32_t>(i); }

 private:
  struct Rep {
    int32_t node;
    std::vector<ArcView> multiset;  // the compared side, refreshed before use
    bool indexed = false;
    std::set<ArcView> kept;  // the other side, for dropping duplicates
  };

  bool mergeGroup(const std::vector<std::pair<uint64_t, int32_t>>& keyed, size_t b, size_t e,
                  bool prefix) {
    std::vector<Rep> reps;
    bool merged = false;
    for (size_t k = b; k < e; ++k) {
      const int32_t m = keyed[k].second;
      std::vector<ArcView> mine = arc_multiset(nodes_[static_cast<size_t>(m)], prefix);
      // A node without arcs on the compared side (the start node, the final
      // node) stands for itself.
      if (mine.empty()) continue;
      Rep* target = nullptr;
      for (Rep& r : reps) {
        // With one representative its compared side cannot change while the
        // group is merged (the network is acyclic); with more it can.
        if (reps.size() > 1) r.multiset = arc_multiset(nodes_[static_cast<size_t>(r.node)], prefix);
        if (r.multiset == mine) {
          target = &r;
          break;
        }
      }
      if (target == nullptr) {
        reps.emplace_back();
        reps.back().node = m;
        reps.back().multiset.swap(mine);
        continue;
      }
      mergeInto(*target, m, prefix);
      merged = true;
    }
    return merged;
  }

  // Merges m into r. m's compared-side arcs are copies of r's and are
  // dropped; its other arcs move to r unless r has an equal one already.
  void mergeInto(Rep& r, int32_t m, bool prefix) {
    tagFsaWordNetNode& node = nodes_[static_cast<size_t>(m)];
    const tagFsaWordNetNode& survivor = nodes_[static_cast<size_t>(r.node)];
    if (!r.indexed) {
      for (const tagFsaWordNetArc* a : prefix ? survivor.outArcs : survivor.inArcs)
        r.kept.insert(prefix ? view_from_source(*a) : view_from_target(*a));
      r.indexed = true;
    }
    std::vector<tagFsaWordNetArc*> copies(prefix ? node.inArcs.begin() : node.outArcs.begin(),
                                          prefix ? node.inArcs.end() : node.outArcs.end());
    for (tagFsaWordNetArc* a : copies) {
      unlinkWordArc(nodes_, a);
      pool_->Free(a);
    }
    std::vector<tagFsaWordNetArc*> moving(prefix ? node.outArcs.begin() : node.inArcs.begin(),
                                          prefix ? node.outArcs.end() : node.inArcs.end());
    for (tagFsaWordNetArc* a : moving) {
      unlinkWordArc(nodes_, a);
      if (prefix)
        a->from = r.node;
      else
        a->to = r.node;
      if (r.kept.insert(prefix ? view_from_source(*a) : view_from_target(*a)).second) {
        linkWordArc(nodes_, a);
      } else {
        pool_->Free(a);
      }
    }
    parent_[static_cast<size_t>(m)] = r.node;
  }

  std::vector<tagFsaWordNetNode>& nodes_;
  FixElementMemPool<tagFsaWordNetArc>* pool_;
  std::vector<int32_t> parent_;  // union-find: every merged node points at its survivor
};

// Passes of each direction.
const int kMergeRounds = 3;

}  // namespace

void FsaNet::mergeWordLevel(std::vector<tagFsaWordNetNode>& nodes,
                            FixElementMemPool<tagFsaWordNetArc>* pool,
                            std::unordered_map<int32_t, int32_t>& mergeMap) {
  WordNetMerger merger(nodes, pool);
  for (int round = 0; round < kMergeRounds; ++round) {
    const bool prefixMerged = merger.pass(true);
    const bool suffixMerged = merger.pass(false);
    if (!prefixMerged && !suffixMerged) break;
  }
  const int32_t count = static_cast<int32_t>(nodes.size());
  auto resolve = [&](int32_t v) { return v >= 0 && v < count ? merger.root(v) : v; };
  for (auto& entry : mergeMap) entry.second = resolve(entry.second);
  for (int32_t i = 0; i < count; ++i)
    if (merger.mergedAway(static_cast<size_t>(i))) mergeMap[i] = merger.root(i);
  for (auto& entry : slotBoundaryMap) entry.second = resolve(entry.second);
}
