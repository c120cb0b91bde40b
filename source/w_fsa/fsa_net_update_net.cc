// Working triphone network of a slot update: the compiled network turned into
// nodes with out-arc and in-arc lists and running signatures, folding of
// equivalent nodes, compaction and renumbering, and the write-back into the
// compiled grammar's own node and arc records.
//
// Folding groups nodes by their signature key and folds a node into another
// only when their out-arcs are equal (triphone, label, target and weight), so
// the network accepts the same paths before and after. A folded node's border
// contexts move to the node that took its place.
#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "fsa/fsa_net.h"
#include "fsa/fsa_update_net.h"
#include "log/perf_log_rpt.h"

namespace {

typedef std::tuple<int32_t, int32_t, int32_t, int16_t> ArcKey;  // triphone, label, target, weight

// The node that took a folded node's place (itself when not folded).
int32_t survivor(const std::vector<TriphoneNodeMerge>& net, int32_t v) {
  for (size_t guard = 0; guard <= net.size(); ++guard) {
    if (v < 0 || static_cast<size_t>(v) >= net.size()) return -1;
    const TriphoneNodeMerge& n = net[static_cast<size_t>(v)];
    if (n.removed == 0) return v;
    v = n.mergedInto;
  }
  return -1;
}

}  // namespace

void FsaNet::addWorkArc(std::vector<TriphoneNodeMerge>& net, TriphoneArcMerge* a, int32_t from) {
  TriphoneNodeMerge& f = net[static_cast<size_t>(from)];
  a->source = from;
  a->nextOut = f.outArcs;
  f.outArcs = a;
  addTriphoneArcSig(f.sig, *a, 1u);
  f.weightSum += a->weight;
  TriphoneNodeMerge& t = net[static_cast<size_t>(a->to())];
  a->nextIn = t.inArcs;
  t.inArcs = a;
}

void FsaNet::rebuildInArcs(std::vector<TriphoneNodeMerge>& net) {
  for (TriphoneNodeMerge& n : net) n.inArcs = nullptr;
  for (size_t i = 0; i < net.size(); ++i) {
    if (net[i].removed != 0) continue;
    for (TriphoneArcMerge* a = net[i].outArcs; a != nullptr; a = a->nextOut) {
      TriphoneNodeMerge& t = net[static_cast<size_t>(a->to())];
      a->nextIn = t.inArcs;
      t.inArcs = a;
    }
  }
}

int FsaNet::transform_triphone_net(std::vector<TriphoneNodeMerge>& net,
                                   FixElementMemPool<TriphoneArcMerge>* pool) {
  PerfLogRpt timer("transform_triphone_net");
  FsaRes& res = *fsaRes_;
  delete res.workSigPool;
  res.workSigPool = nullptr;
  res.workSigPool = new FixElementMemPool<NodeHash>(512, 1, 1);
  // Node count + 1 working nodes, the last the spare new nodes are made from
  // (also for a network without nodes).
  if (res.nodeCount < 0) res.nodeCount = 0;
  const size_t count = static_cast<size_t>(res.nodeCount) + 1;
  firstUpdateNode_ = res.nodeCount;
  net.assign(count, TriphoneNodeMerge());
  for (size_t i = 0; i < count; ++i) net[i].sig = newNodeHash();
  for (size_t i = 0; i < std::min(count, res.nodes.size()); ++i) {
    net[i].info = res.nodes[i].info;
  }
  std::vector<const tagFsaTriphoneNetArc*> arcs;
  for (size_t i = 0; i < std::min(count, res.nodes.size()); ++i) {
    arcs.clear();
    for (const tagFsaTriphoneNetArc* a = res.nodes[i].arcs; a != nullptr; a = a->next)
      arcs.push_back(a);
    for (const tagFsaTriphoneNetArc* c : arcs) {
      TriphoneArcMerge* a = pool->Malloc();
      a->reset();
      a->weight = c->weight;
      a->packed = c->packed;
      addWorkArc(net, a, static_cast<int32_t>(i));
    }
    // The compiled arcs stay as they are until clean_triphone_net replaces
    // the whole table, so an update that fails on the way leaves them intact.
  }
  return 0;
}

NodeHash* FsaNet::newNodeHash() {
  NodeHash* h = fsaRes_->workSigPool->Malloc();
  for (int k = 0; k < 6; ++k) h->h[k] = 0;
  return h;
}

namespace {

typedef std::tuple<int32_t, int32_t, int32_t, int16_t> InKey;  // source, triphone, label, weight

// Marks an arc dropped by folding; it leaves its source's out-list when the
// pass sweeps the lists.
const uint8_t kDropped = 2;

// One folding pass's bookkeeping: the in-arcs each surviving node already
// has, and the nodes whose out-lists hold dropped arcs.
struct FoldPass {
  std::map<int32_t, std::set<InKey>> present;
  std::vector<int32_t> touched;
};

std::vector<ArcKey> live_out_multiset(const TriphoneNodeMerge& n) {
  std::vector<ArcKey> v;
  for (const TriphoneArcMerge* a = n.outArcs; a != nullptr; a = a->nextOut)
    if (a->flag != kDropped) v.emplace_back(a->triphone(), a->label(), a->to(), a->weight);
  std::sort(v.begin(), v.end());
  return v;
}

// Folds v into keep (their out-arcs are equal): v's out-arcs go, its in-arcs
// move to keep unless keep has an equal one from the same source.
void fold_node(std::vector<TriphoneNodeMerge>& net, int32_t v, int32_t keep, FoldPass& pass) {
  TriphoneNodeMerge& node = net[static_cast<size_t>(v)];
  TriphoneNodeMerge& k = net[static_cast<size_t>(keep)];
  for (TriphoneArcMerge* a = node.outArcs; a != nullptr; a = a->nextOut) {
    if (a->flag == kDropped) continue;
    addTriphoneArcSig(node.sig, *a, ~0u);
    node.weightSum -= a->weight;
  }
  node.setArcCount(0);
  node.outArcs = nullptr;
  node.removed = 1;
  node.mergedInto = keep;
  auto found = pass.present.find(keep);
  if (found == pass.present.end()) {
    found = pass.present.emplace(keep, std::set<InKey>()).first;
    for (const TriphoneArcMerge* a = k.inArcs; a != nullptr; a = a->nextIn)
      if (a->flag != kDropped && net[static_cast<size_t>(a->source)].removed == 0 &&
          a->to() == keep)
        found->second.emplace(a->source, a->triphone(), a->label(), a->weight);
  }
  std::set<InKey>& present = found->second;
  TriphoneArcMerge* b = node.inArcs;
  while (b != nullptr) {
    TriphoneArcMerge* nextIn = b->nextIn;
    TriphoneNodeMerge& f = net[static_cast<size_t>(b->source)];
    if (b->flag != kDropped && f.removed == 0 && b->to() == v) {
      const int16_t w = b->weight;
      if (!present.emplace(b->source, b->triphone(), b->label(), w).second) {
        addTriphoneArcSig(f.sig, *b, ~0u);
        f.weightSum -= w;
        f.setArcCount(f.arcCount() - 1);
        b->flag = kDropped;
        pass.touched.push_back(b->source);
      } else {
        addTriphoneArcSig(f.sig, *b, ~0u);
        b->setTo(keep);
        addTriphoneArcSig(f.sig, *b, 1u);
        b->nextIn = k.inArcs;
        k.inArcs = b;
      }
    }
    b = nextIn;
  }
  node.inArcs = nullptr;
}

}  // namespace

int FsaNet::merge_triphone_net(std::vector<TriphoneNodeMerge>& net) {
  std::vector<std::pair<uint64_t, int32_t>> keyed;
  keyed.reserve(net.size());
  for (size_t i = 0; i < net.size(); ++i)
    if (net[i].removed == 0) keyed.emplace_back(net[i].key(), static_cast<int32_t>(i));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const std::pair<uint64_t, int32_t>& a,
                      const std::pair<uint64_t, int32_t>& b) { return a.first < b.first; });
  FoldPass pass;
  for (size_t b = 0; b < keyed.size();) {
    size_t e = b + 1;
    while (e < keyed.size() && keyed[e].first == keyed[b].first) ++e;
    if (e - b >= 2) {
      std::vector<int32_t> reps;
      for (size_t k = b; k < e; ++k) {
        const int32_t v = keyed[k].second;
        TriphoneNodeMerge& node = net[static_cast<size_t>(v)];
        if (node.removed != 0) continue;
        int32_t keep = -1;
        // A node without in-arcs (the start) or without out-arcs (a final
        // node) stays itself.
        if (node.arcCount() > 0 && node.inArcs != nullptr) {
          const std::vector<ArcKey> mine = live_out_multiset(node);
          for (int32_t r : reps)
            if (live_out_multiset(net[static_cast<size_t>(r)]) == mine) {
              keep = r;
              break;
            }
        }
        if (keep < 0) {
          reps.push_back(v);
          continue;
        }
        fold_node(net, v, keep, pass);
      }
    }
    b = e;
  }
  // Dropped arcs leave their sources' out-lists.
  for (int32_t f : pass.touched) {
    TriphoneArcMerge** link = &net[static_cast<size_t>(f)].outArcs;
    while (*link != nullptr) {
      if ((*link)->flag == kDropped)
        *link = (*link)->nextOut;
      else
        link = &(*link)->nextOut;
    }
  }
  return 0;
}

int FsaNet::clean_net(std::vector<TriphoneNodeMerge>& net) {
  std::vector<int32_t> number(net.size(), -1);
  int32_t next = 0;
  for (size_t i = 0; i < net.size(); ++i)
    if (net[i].removed == 0) number[i] = next++;
  auto renumber = [&](int32_t v) {
    const int32_t s = survivor(net, v);
    return s >= 0 ? number[static_cast<size_t>(s)] : -1;
  };
  std::vector<TriphoneNodeMerge> kept;
  kept.reserve(net.size());
  for (size_t i = 0; i < net.size(); ++i) {
    if (net[i].removed != 0) continue;
    for (TriphoneArcMerge* a = net[i].outArcs; a != nullptr; a = a->nextOut)
      a->setTo(renumber(a->to()));
    kept.push_back(net[i]);
    kept.back().mergedInto = -1;
  }
  fsaRes_->nodeCount = static_cast<int32_t>(kept.size()) - 1;
  // Border contexts follow their nodes; a folded node's contexts go to the
  // node that took its place.
  for (auto* table : {&leftBorderContexts, &rightBorderContexts}) {
    for (auto& entry : *table) {
      TriNetInfoSet moved;
      for (const TriNetInfo& t : entry.second) {
        TriNetInfo m = t;
        const int32_t n = renumber(t.node);
        if (n < 0) continue;
        m.node = n;
        moved.insert(m);
      }
      entry.second.swap(moved);
    }
  }
  net.swap(kept);
  return 0;
}

int FsaNet::clean_triphone_net(std::vector<TriphoneNodeMerge>& net) {
  FsaRes& res = *fsaRes_;
  delete res.workSigPool;
  res.workSigPool = nullptr;
  std::unique_ptr<FixElementMemPool<tagFsaTriphoneNetArc>> arcs(
      new FixElementMemPool<tagFsaTriphoneNetArc>(FsaRes::kPoolBlock, 1, 1));
  std::vector<tagFsaTriphoneNetNode> nodes(net.size());
  for (size_t i = 0; i < net.size(); ++i) {
    tagFsaTriphoneNetNode& n = nodes[i];
    n.info = net[i].info;
    n.removed = net[i].removed != 0;
    n.arcs = nullptr;
    for (const TriphoneArcMerge* a = net[i].outArcs; a != nullptr; a = a->nextOut) {
      tagFsaTriphoneNetArc* c = arcs->Malloc();
      c->weight = a->weight;
      c->packed = a->packed;
      c->next = n.arcs;
      n.arcs = c;
    }
  }
  res.nodes.swap(nodes);
  res.arcPool.swap(arcs);
  return 0;
}
