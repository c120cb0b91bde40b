// Records of the phone-level network that a grammar compile builds between
// the merged word-level network and the triphone-level network: pooled phone
// arcs, phone nodes with their output signature, and the arc-set hash. The
// grammar object FsaNet owns the arc pool and the out-arc sets; the triphone
// expansion reads them and the border identifiers of the triphone network
// point at the arcs, so they live as long as the grammar object.
#pragma once

#include <boost/unordered_set.hpp>
#include <cstddef>
#include <cstdint>

// One phone arc. A word's last phone arc carries the word id as label, the
// word's weight and its slot index; every other arc carries the epsilon word
// id, weight 0 and slot 255.
struct tagFsaPhoneNetArc {
  int32_t from = -1;
  int32_t to = -1;
  int32_t phone = -1;
  int32_t label = -1;
  tagFsaPhoneNetArc* next = nullptr;  // next arc of the source's construction list
  int16_t weight = 0;
  uint8_t slot = 255;

  // Back to the state of a fresh arc (pooled arcs are reused as they were left).
  void reset() { *this = tagFsaPhoneNetArc(); }
};

// Hash of an arc pointer for the arc sets: from ^ to ^ (phone & label) on 32
// bits, widened as a signed value. An arc leaves its set before its `to`
// changes and goes back in afterwards.
struct tagFsaPhoneArcHash {
  size_t operator()(const tagFsaPhoneNetArc* a) const {
    const int32_t h = a->from ^ a->to ^ (a->phone & a->label);
    return static_cast<size_t>(static_cast<int64_t>(h));
  }
};

// A set of phone arcs, compared by pointer identity.
typedef boost::unordered_set<tagFsaPhoneNetArc*, tagFsaPhoneArcHash> PhoneArcSet;

// One phone node: its construction list (newest first) and the running output
// signature of its out-arcs. The signature words wrap around on 32 bits.
struct tagFsaPhoneNetNode {
  tagFsaPhoneNetArc* arcs = nullptr;
  int32_t arcCount = 0;
  uint32_t sig[5] = {0, 0, 0, 0, 0};

  // Adds the arc's terms to the output signature.
  void updateOutputHash(const tagFsaPhoneNetArc& arc) { addTerms(arc, 1u); }
  // Subtracts what updateOutputHash added for the arc.
  void removeOutputHash(const tagFsaPhoneNetArc& arc) { addTerms(arc, ~0u); }
  // The signature change of an out-arc whose target moves by `delta` nodes.
  void moveTarget(int32_t delta) {
    const uint32_t d = static_cast<uint32_t>(delta);
    sig[0] += 2u * d;
    sig[1] += 5u * d;
    sig[2] += 11u * d;
    sig[3] += 9u * d;
  }
  // The node key that groups candidate nodes for folding; 0 without out-arcs.
  uint64_t key() const {
    return (static_cast<uint64_t>(sig[0]) << 32) |
           static_cast<uint32_t>(sig[3] + sig[4] + sig[1] * sig[2]);
  }

 private:
  // sign is 1 to add and 0xFFFFFFFF (minus one) to subtract.
  void addTerms(const tagFsaPhoneNetArc& arc, uint32_t sign) {
    const uint32_t a = static_cast<uint32_t>(arc.to);
    const uint32_t b = static_cast<uint32_t>(arc.phone);
    const uint32_t c = static_cast<uint32_t>(arc.label);
    const uint32_t d = arc.slot;
    const uint32_t e = static_cast<uint32_t>(static_cast<int32_t>(arc.weight));
    sig[0] += sign * (2u * a + 5u * b + 3u * c + 7u * d);
    sig[1] += sign * (2u * b + 3u * c + 5u + 5u * (a + 1u) + 9u * (d + 1u));
    sig[2] += sign * (11u * a + 7u * b + 9u * c + 13u * d);
    sig[3] += sign * (9u * a + 13u * b + 11u * c + 7u * d);
    sig[4] += sign * e;
  }
};
