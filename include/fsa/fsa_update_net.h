// Working records of a slot update of a compiled grammar: the triphone
// network in an editable form (out-arc and in-arc lists, running node
// signatures, the node a folded node went into) and the entry and exit
// records of the new words. They live for one update only; the update
// writes the result back into FsaRes's own node and arc records.
// Signature updates are O(1) per arc; a node key is O(1).
#pragma once

#include <cstdint>
#include <vector>

#include "fsa/fsa_triphone_net_node.h"

// One working arc: the compiled arc's weight and packed word, its links in
// the source's out-list and the target's in-list, its source, and 1 on every
// arc the update made.
struct TriphoneArcMerge {
  int16_t weight;
  uint64_t packed;
  TriphoneArcMerge* nextOut;
  int32_t source;
  TriphoneArcMerge* nextIn;
  uint8_t flag;

  // A fresh arc: weight 0, target 0, no triphone, no label, no links.
  void reset() {
    weight = 0;
    packed = tagFsaTriphoneNetArc::kFresh;
    nextOut = nullptr;
    source = 0;
    nextIn = nullptr;
    flag = 0;
  }
  int32_t to() const { return static_cast<int32_t>(packed & tagFsaTriphoneNetArc::kNodeMask); }
  int32_t triphone() const {
    return static_cast<int32_t>((packed >> tagFsaTriphoneNetArc::kNodeBits) &
                                tagFsaTriphoneNetArc::kTriphoneMask);
  }
  int32_t label() const {
    return static_cast<int32_t>(
        packed >> (tagFsaTriphoneNetArc::kNodeBits + tagFsaTriphoneNetArc::kTriphoneBits));
  }
  void setTo(int32_t target) {
    packed = (packed & ~static_cast<uint64_t>(tagFsaTriphoneNetArc::kNodeMask)) |
             (static_cast<uint32_t>(target) & tagFsaTriphoneNetArc::kNodeMask);
  }
};

// Signature of a working node: h[3..5] are running sums over its out-arcs
// (wrapping on 32 bits); h[0..2] stay 0.
struct NodeHash {
  int32_t h[6];
};

// One working node, indexed by node number.
struct TriphoneNodeMerge {
  uint32_t info = 1;  // bits 0-7 level, bits 8-31 out-arc count
  TriphoneArcMerge* outArcs = nullptr;
  int32_t mergedInto = -1;  // the node this one was folded into, -1 when none
  int32_t weightSum = 0;    // sum of the weights of the out-arcs
  uint8_t removed = 0;      // folded into another node
  TriphoneArcMerge* inArcs = nullptr;
  NodeHash* sig = nullptr;

  int32_t arcCount() const { return static_cast<int32_t>(info) >> 8; }
  void setArcCount(int32_t n) { info = (info & 0xFFu) | (static_cast<uint32_t>(n) << 8); }
  // 64-bit key that groups candidate nodes for folding.
  uint64_t key() const {
    const uint32_t ws = static_cast<uint32_t>(weightSum);
    const uint32_t low =
        ws * ws + static_cast<uint32_t>(sig->h[4]) * static_cast<uint32_t>(sig->h[5]);
    return (static_cast<uint64_t>(static_cast<uint32_t>(sig->h[3])) << 32) + low;
  }
};

// The signature amounts of an arc with triphone t, label l and target n.
inline void addTriphoneArcSig(NodeHash* s, const TriphoneArcMerge& a, uint32_t sign) {
  const uint32_t t = static_cast<uint32_t>(a.triphone());
  const uint32_t l = static_cast<uint32_t>(a.label());
  const uint32_t n = static_cast<uint32_t>(a.to());
  s->h[3] =
      static_cast<int32_t>(static_cast<uint32_t>(s->h[3]) + sign * (5u * t + 3u * l + 2u * n));
  s->h[4] = static_cast<int32_t>(static_cast<uint32_t>(s->h[4]) +
                                 sign * (2u * t + 3u * l + 5u + 5u * (n + 1u)));
  s->h[5] =
      static_cast<int32_t>(static_cast<uint32_t>(s->h[5]) + sign * (7u * t + 9u * l + 11u * n));
}

// One entry or exit record of the new words of an update: the working node,
// the two phones and labels around it, the weight shares of the arcs of the
// word's last and first phone, and whether the word has two phones only.
struct UpdateNetInfo {
  uint32_t node = 0;
  int16_t firstPhone = 0;
  int16_t secondPhone = 0;
  int32_t firstLabel = 0;
  int32_t secondLabel = 0;
  int16_t exitShare = 0;
  int16_t entryShare = 0;
  uint8_t twoPhones = 0;
};
