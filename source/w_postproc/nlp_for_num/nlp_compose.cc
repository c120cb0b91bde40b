// Composition of the text lattice with the grammar network, and trimming.
#include "nlp_compose.h"

#include "nlp_grammar_format.h"

namespace {

using nlp_fmt::I32;
using nlp_fmt::U32;

// Composed state numbers by (grammar state id, lattice node): an open
// addressing table whose size follows the states made, not the grammar.
class StateMap {
 public:
  // The size must be a power of two, because probing masks with size - 1; Grow keeps this by
  // doubling.
  StateMap() : keys_(1024, 0), values_(1024, -1), used_(0) {}

  // The value stored for key, or -1 with a slot reserved for it in *slot.
  int32_t Find(uint64_t key, size_t* slot) {
    const uint64_t k = key + 1;  // 0 marks an empty slot
    size_t i = Hash(k) & (keys_.size() - 1);
    // Ends because Insert keeps at least half of the table empty. The slot handed back is good
    // only until the next Insert, which may rehash.
    while (keys_[i] != 0) {
      if (keys_[i] == k) return values_[i];
      i = (i + 1) & (keys_.size() - 1);
    }
    *slot = i;
    return -1;
  }

  void Insert(size_t slot, uint64_t key, int32_t value) {
    keys_[slot] = key + 1;
    values_[slot] = value;
    // The 513th entry takes a table of 1024 to 2048.
    if (++used_ * 2 > keys_.size()) Grow();
  }

 private:
  static uint64_t Hash(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return k;
  }
  void Grow() {
    std::vector<uint64_t> keys(keys_.size() * 2, 0);
    std::vector<int32_t> values(keys.size(), -1);
    for (size_t j = 0; j < keys_.size(); ++j) {
      if (keys_[j] == 0) continue;
      // The mask has changed, so each key is placed anew. Keys are unique, so looking for a free
      // slot is enough.
      size_t i = Hash(keys_[j]) & (keys.size() - 1);
      while (keys[i] != 0) i = (i + 1) & (keys.size() - 1);
      keys[i] = keys_[j];
      values[i] = values_[j];
    }
    keys_.swap(keys);
    values_.swap(values);
  }

  std::vector<uint64_t> keys_;
  std::vector<int32_t> values_;
  size_t used_;
};

int32_t LowSigned16(int64_t v) {
  // Wraps instead of saturating: 40000 becomes -25536.
  const uint32_t u = static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFu);
  return u < 0x8000u ? static_cast<int32_t>(u) : static_cast<int32_t>(u) - 0x10000;
}

int32_t SignExtend24(int32_t v) {
  // The top byte is ignored: 0x00FFFFFF becomes -1.
  const uint32_t u = static_cast<uint32_t>(v) & 0xFFFFFFu;
  return u < 0x800000u ? static_cast<int32_t>(u) : static_cast<int32_t>(u) - 0x1000000;
}

// A lattice node paired with an index into the grammar's records (not a state_id). Its place in
// states_ is the composed state's number.
struct ComposeState {
  int32_t position;
  uint32_t record;
};

class Composer {
 public:
  Composer(const NlpLattice& lattice, const tagGrammar& g, NlpComposedNet* net)
      : lattice_(lattice), g_(g), net_(net) {}

  int Run() {
    const int32_t n = lattice_.length();
    states_.push_back(ComposeState{0, 0});  // the start pair is not entered in the map
    // states_ is also the work queue: AddArc appends pairs not met before while the loop runs, so
    // states are numbered in the order they are found.
    for (size_t s = 0; s < states_.size(); ++s) {
      if (s >= static_cast<size_t>(kNlpMaxComposedStates)) return Fail();
      // A copy, because AddArc can grow states_ and so invalidate a reference into it.
      const ComposeState st = states_[s];
      const NlpStateRecord& rec = g_.records[st.record];
      const tagSemanticNode& node = lattice_.node(st.position);
      net_->first.push_back(-1);
      net_->position.push_back(st.position);
      // Final only when the whole text is consumed and the grammar stands in its final state.
      if (st.position == n && rec.state_id == g_.final_state_id)
        net_->finals.push_back(static_cast<int32_t>(s));

      // Filler arcs consume the character arc (the node's first arc), never word arcs.
      const tagSemanticArc* ch = node.arcs;
      for (uint32_t k = 0; ch != nullptr && k < rec.fillers; ++k) {
        const uint32_t id = U32(g_.record_arc(rec, k) + nlp_fmt::kArcInput);
        if (nlp_fmt::IsExcludeFillerId(id) && (id & 0xFFFF) == (ch->id & 0xFFFF)) continue;
        if (!AddArc(s, ch, ch->to, rec, k)) return Fail();
      }
      // An epsilon arc takes no text, so the position stays. A loop of such arcs ends because
      // StateMap returns the pair already numbered.
      for (uint32_t k = 0; k < rec.epsilons; ++k)
        if (!AddArc(s, nullptr, st.position, rec, rec.fillers + k)) return Fail();
      if (!LabelArcs(s, rec, node)) return Fail();
    }
    net_->states_made = static_cast<int32_t>(states_.size());
    return 0;
  }

 private:
  int Fail() {
    net_->states_made = static_cast<int32_t>(states_.size());
    return -1;
  }

  // Walks the record's label arcs and the node's arcs together, both in
  // ascending id order (the character arc stands first whatever its id).
  bool LabelArcs(size_t s, const NlpStateRecord& rec, const tagSemanticNode& node) {
    if (rec.labels == 0) return true;
    const uint32_t first = rec.fillers + rec.epsilons;
    const uint32_t end = first + rec.labels;
    auto gid = [&](uint32_t k) { return U32(g_.record_arc(rec, k) + nlp_fmt::kArcInput); };
    uint32_t k = first;
    const tagSemanticArc* la = node.arcs;
    while (k < end && la != nullptr) {
      const uint32_t g = gid(k);
      if (la->id < g) {
        la = la->next;
      } else if (g < la->id) {
        ++k;
      } else {
        // Equal ids can repeat on both sides and every pairing gets an arc: two grammar arcs and
        // three lattice arcs make six. `after` ends at the first lattice arc with another id,
        // where the walk goes on.
        const tagSemanticArc* after = la;
        for (; k < end && gid(k) == g; ++k) {
          for (after = la; after != nullptr && after->id == g; after = after->next)
            if (!AddArc(s, after, after->to, rec, k)) return false;
        }
        la = after;
      }
    }
    return true;
  }

  bool AddArc(size_t s, const tagSemanticArc* lat, int32_t position, const NlpStateRecord& rec,
              uint32_t k) {
    if (net_->arcs.size() >= static_cast<size_t>(kNlpMaxComposedArcs)) return false;
    const uint8_t* garc = g_.record_arc(rec, k);
    int64_t score = I32(garc + nlp_fmt::kArcWeight);
    if (lat != nullptr) {
      // A filler's weight counts once per unit of span: weight 5 over span 3 gives 15 before the
      // lattice score is added. The sum is kept in 64 bits and cut to 16 only when stored.
      if (nlp_fmt::IsFillerId(U32(garc + nlp_fmt::kArcInput))) score *= lat->span;
      score += SignExtend24(lat->score);
    }
    const uint32_t target = g_.arc_target[rec.first_arc + k];
    // Unique while position is below node_count: with 10 nodes, state 3 at position 4 gives 34.
    const uint64_t key =
        static_cast<uint64_t>(g_.records[target].state_id) * lattice_.node_count() + position;
    size_t slot = 0;
    int32_t dst = map_.Find(key, &slot);
    if (dst < 0) {
      dst = static_cast<int32_t>(states_.size());
      states_.push_back(ComposeState{position, target});
      map_.Insert(slot, key, dst);
    }
    const uint32_t type = U32(garc + nlp_fmt::kArcOutType);
    NlpArc a;
    a.src = static_cast<int32_t>(s);
    a.dst = dst;
    a.position = position;
    a.out_label = I32(garc + nlp_fmt::kArcOutLabel);
    a.next = -1;
    a.in_next = -1;
    a.score = static_cast<int16_t>(LowSigned16(score));
    a.kind = nlp_fmt::OpensSpan(type)    ? kNlpOutOpen
             : nlp_fmt::ClosesSpan(type) ? kNlpOutClose
                                         : kNlpOutNone;
    const int32_t index = static_cast<int32_t>(net_->arcs.size());
    // The first arc stays at the head and each later one is linked directly behind it, so arcs
    // added as 0, 1, 2, 3 are chained 0, 3, 2, 1.
    int32_t& head = net_->first[s];
    if (head < 0) {
      head = index;
    } else {
      a.next = net_->arcs[head].next;  // right after the first arc
      net_->arcs[head].next = index;
    }
    net_->arcs.push_back(a);
    return true;
  }

  const NlpLattice& lattice_;
  const tagGrammar& g_;
  NlpComposedNet* net_;
  std::vector<ComposeState> states_;
  StateMap map_;
};

}  // namespace

int nlp_compose(const NlpLattice& lattice, const tagGrammar& grammar, NlpComposedNet* net) {
  *net = NlpComposedNet();
  return Composer(lattice, grammar, net).Run();
}

// Keeps the states that lie on a path from state 0 to a final state, and overwrites in_next in
// `net` on the way. It needs a net whose composition returned 0: after a failure, arcs can lead to
// states that have no entry in `first`, which sizes the arrays here.
void nlp_connect(NlpComposedNet* net, NlpTrimmedNet* trimmed) {
  *trimmed = NlpTrimmedNet();
  const int32_t n = static_cast<int32_t>(net->first.size());
  if (n == 0) return;
  // get_senlat_reverse: each incoming list in the reverse of the order met.
  std::vector<int32_t> in_first(n, -1);
  for (int32_t s = 0; s < n; ++s)
    ForEachOutArc(*net, s, [&](int32_t a) {
      net->arcs[a].in_next = in_first[net->arcs[a].dst];
      in_first[net->arcs[a].dst] = a;
    });

  // Co-accessible states: backwards from every final state.
  std::vector<uint8_t> co(n, 0);
  std::vector<int32_t> queue;
  for (int32_t f : net->finals) {
    if (co[f] != 0) continue;
    co[f] = 1;
    queue.push_back(f);
  }
  for (size_t q = 0; q < queue.size(); ++q)
    for (int32_t a = in_first[queue[q]]; a >= 0; a = net->arcs[a].in_next) {
      const int32_t src = net->arcs[a].src;
      if (co[src] == 0) {
        co[src] = 1;
        queue.push_back(src);
      }
    }

  // Accessible states through kept arcs, numbered in breadth-first order.
  std::vector<int32_t> number(n, -1);
  std::vector<uint8_t> reached(n, 0);
  // State 0 is kept even when no final state can be reached; the result is then one state without
  // arcs or finals.
  queue.assign(1, 0);
  reached[0] = 1;
  for (size_t q = 0; q < queue.size(); ++q) {
    const int32_t u = queue[q];
    number[u] = static_cast<int32_t>(trimmed->position.size());
    trimmed->position.push_back(net->position[u]);
    trimmed->arc_begin.push_back(static_cast<int32_t>(trimmed->arcs.size()));
    ForEachOutArc(*net, u, [&](int32_t a) {
      const int32_t dst = net->arcs[a].dst;
      if (co[dst] == 0) return;
      // Copied with the old state numbers, since dst may not have its new number until the queue
      // reaches it; the loop at the end translates both ends.
      trimmed->arcs.push_back(net->arcs[a]);
      if (reached[dst] == 0) {
        reached[dst] = 1;
        queue.push_back(dst);
      }
    });
  }
  // Closing entry, so that the arcs of state i are [arc_begin[i], arc_begin[i + 1]) for the last
  // state too: states with 2, 1 and 0 arcs give 0, 2, 3, 3.
  trimmed->arc_begin.push_back(static_cast<int32_t>(trimmed->arcs.size()));
  for (NlpArc& a : trimmed->arcs) {
    a.src = number[a.src];
    a.dst = number[a.dst];
    a.next = -1;
    a.in_next = -1;
  }
  for (int32_t f : net->finals)
    if (number[f] >= 0) trimmed->finals.push_back(number[f]);
}
