// DecNet<T>: how the search reads its network in place, for the network
// decoder (T = WfstNet: contiguous arcs, emitting then epsilon, each group
// ordered by weight, levels 0..15) and the grammar decoder (T =
// DecFsaNetMgr: one chain of emitting arcs per node in no weight order, the
// start node 0 with the entry arcs into every grammar network as its only
// epsilon arcs; nodes at level 1, the start node at level 2). Labels read 0
// for "none" in both. Path records keep arcs as const void*; read them with
// the arc functions of the decoder's kind. All O(1) but the grammar's node
// look-up, which is O(1) while it stays in one network.
#pragma once

#include <cstdint>

#include "dec/w_dec_api.h"
#include "fsa/dec_fsa_mgr.h"
#include "fsa/fsa_res.h"
#include "fsa/fsa_triphone_net_node.h"
#include "wfst/wfst_net.h"

namespace VELM_OXA {

template <class T>
struct DecNet;

template <>
struct DecNet<WfstNet> {
  typedef WfstNetArc Arc;
  static const DecKind kKind = kDecKindWfst;  // reported by wDecGetDecoderType
  // Emitting arcs are ordered by weight: the walk stops at the first weak one.
  static const bool kOrdered = true;

  // Arcs of one group, in order.
  struct Iter {
    const Arc* p;
    const Arc* end;
    bool done() const { return p == end; }
    void next() { ++p; }
    const Arc* get() const { return p; }
  };
  // What the search reads of one node.
  struct View {
    Iter emit;
    Iter eps;
    int32_t base;  // added to the arcs' destination ids
    bool noArcs;
  };

  static int32_t node_count(const WfstNet* net) { return net->nodeCount; }
  static int top_level(const WfstNet* net) { return net->maxLevel; }
  // Level of node `id` (< node_count).
  static int level(const WfstNet* net, uint32_t id) { return net->nodes[id].level(); }
  static void view(WfstNet* net, uint32_t id, View* v) {
    const WfstNetNode& n = net->nodes[id];
    const Arc* first = net->arcs + n.firstArc();
    v->emit.p = first;
    v->emit.end = v->eps.p = first + n.emittingCount();
    v->eps.end = v->eps.p + n.epsilonCount();
    v->base = 0;
    v->noArcs = n.emittingCount() == 0 && n.epsilonCount() == 0;
  }

  static int32_t weight(const Arc* a) { return a->weight(); }
  static int32_t to(const Arc* a) { return static_cast<int32_t>(a->nextNode()); }
  static int32_t input(const Arc* a) { return static_cast<int32_t>(a->inputLabel()); }
  static int32_t output(const Arc* a) { return static_cast<int32_t>(a->outputLabel()); }
  // The same, for an arc kept in a path record or an active arc.
  static int32_t input_label(const void* a) { return input(static_cast<const Arc*>(a)); }
  static int32_t output_label(const void* a) { return output(static_cast<const Arc*>(a)); }
};

template <>
struct DecNet<DecFsaNetMgr> {
  typedef tagFsaTriphoneNetArc Arc;
  static const DecKind kKind = kDecKindFsa;
  // Compiled chains are not ordered by weight: every arc is judged alone.
  static const bool kOrdered = false;

  struct Iter {
    const Arc* p;
    bool done() const { return p == nullptr; }
    void next() { p = p->next; }
    const Arc* get() const { return p; }
  };
  struct View {
    Iter emit;
    Iter eps;
    int32_t base;
    bool noArcs;
  };

  // The networks' node counts and the start node.
  static int32_t node_count(const DecFsaNetMgr* m) {
    int64_t n = 1;
    for (int i = 0; i < m->nNetCount; ++i) n += m->nNetNodeCount[i];
    return static_cast<int32_t>(n);
  }
  static int top_level(const DecFsaNetMgr*) { return 2; }
  static int level(const DecFsaNetMgr*, uint32_t id) { return id == 0 ? 2 : 1; }
  // A node no network owns (logged by the look-up) has no arcs.
  static void view(DecFsaNetMgr* m, uint32_t id, View* v) {
    v->emit.p = v->eps.p = nullptr;
    v->base = 0;
    v->noArcs = true;
    if (id == 0) {
      v->eps.p = m->rootNode.arcs;
      v->noArcs = v->eps.p == nullptr;
      return;
    }
    uint32_t local = 0;
    const int net = m->get_fsa_index(id, local);
    if (net < 0) return;
    const tagFsaTriphoneNetNode& n = m->pNets[net]->nodes[local];
    v->emit.p = n.arcCount() > 0 ? n.arcs : nullptr;
    v->base = static_cast<int32_t>(m->nNetStart[net]);
    v->noArcs = v->emit.p == nullptr;
  }

  static int32_t weight(const Arc* a) { return a->weight; }
  static int32_t to(const Arc* a) { return a->to(); }
  static int32_t input(const Arc* a) {
    const int32_t t = a->triphone();
    return t == static_cast<int32_t>(Arc::kTriphoneMask) ? 0 : t;
  }
  static int32_t output(const Arc* a) {
    const int32_t w = a->label();
    return w == static_cast<int32_t>(Arc::kLabelMask) ? 0 : w;
  }
  static int32_t input_label(const void* a) { return input(static_cast<const Arc*>(a)); }
  static int32_t output_label(const void* a) { return output(static_cast<const Arc*>(a)); }
};

// Network index of global grammar node `v` from the networks' node counts
// (ids start at 1, node 0 counts to the first network), or -1 when no
// network reaches that far or there is none.
inline int dec_net_of_node(const DecFsaNetMgr& m, uint32_t v) {
  if (m.nNetCount == 0) return -1;
  int k = 0;
  uint64_t s = m.nNetNodeCount[0];
  while (v > s) {
    if (++k >= m.nNetCount) return -1;
    s += m.nNetNodeCount[k];
  }
  return k;
}

}  // namespace VELM_OXA
