// Records of the triphone-level network of a compiled grammar: the arcs and
// nodes that the decoder searches in place (kept in FsaRes), the identifier
// of a node by the pair of phone arcs it lies between, and the slot border
// contexts that the slot update and the saved format keep. The arc layout is
// shared by the grammar compiler, the saved format and the decoder.
#pragma once

#include <boost/unordered_set.hpp>
#include <cstddef>
#include <cstdint>

struct tagFsaPhoneNetArc;

#pragma pack(push, 1)
// One triphone arc, fields back to back: the cost the decoder subtracts from
// a path's score when it takes the arc (8 fractional bits), the packed word
// (bits 0-21 target node, 22-44 triphone id, 45-63 output label) and the next
// out-arc of the same node. Fields all-ones mean "none".
struct tagFsaTriphoneNetArc {
  static constexpr int kNodeBits = 22;
  static constexpr int kTriphoneBits = 23;
  static constexpr int kLabelBits = 19;
  static constexpr uint32_t kNodeMask = (1u << kNodeBits) - 1;          // 4194303
  static constexpr uint32_t kTriphoneMask = (1u << kTriphoneBits) - 1;  // 8388607
  static constexpr uint32_t kLabelMask = (1u << kLabelBits) - 1;        // 524287
  // The largest values that are stored as themselves; above them a value
  // would lose bits (a triphone id or label of all ones reads as "none").
  static constexpr int32_t kMaxNode = static_cast<int32_t>(kNodeMask);
  static constexpr int32_t kMaxTriphone = static_cast<int32_t>(kTriphoneMask) - 1;
  static constexpr int32_t kMaxLabel = static_cast<int32_t>(kLabelMask) - 1;
  static constexpr uint64_t kFresh =
      ~static_cast<uint64_t>(kNodeMask);  // target 0, others all ones

  int16_t weight;
  uint64_t packed;
  tagFsaTriphoneNetArc* next;

  // A fresh arc: weight 0, target 0, triphone id and label all ones, no next.
  void reset() {
    weight = 0;
    packed = kFresh;
    next = nullptr;
  }

  int32_t to() const { return static_cast<int32_t>(packed & kNodeMask); }
  // The stored triphone id (kTriphoneMask when none).
  int32_t triphone() const { return static_cast<int32_t>((packed >> kNodeBits) & kTriphoneMask); }
  // The stored label (kLabelMask when none).
  int32_t label() const { return static_cast<int32_t>(packed >> (kNodeBits + kTriphoneBits)); }

  // Stores the fields; -1 as triphone id or label stores all ones. Callers
  // check the ranges first (fits()): the upper bits of a larger value are lost.
  void set(int32_t target, int32_t triphoneId, int32_t outLabel) {
    packed =
        (static_cast<uint64_t>(static_cast<uint32_t>(target) & kNodeMask)) |
        (static_cast<uint64_t>(static_cast<uint32_t>(triphoneId) & kTriphoneMask) << kNodeBits) |
        (static_cast<uint64_t>(static_cast<uint32_t>(outLabel) & kLabelMask)
         << (kNodeBits + kTriphoneBits));
  }
  void setTo(int32_t target) {
    packed =
        (packed & ~static_cast<uint64_t>(kNodeMask)) | (static_cast<uint32_t>(target) & kNodeMask);
  }

  static bool fitsNode(int64_t v) { return v >= 0 && v <= kMaxNode; }
  static bool fitsTriphone(int64_t v) { return v >= -1 && v <= kMaxTriphone; }
  static bool fitsLabel(int64_t v) { return v >= -1 && v <= kMaxLabel; }
};
#pragma pack(pop)
static_assert(sizeof(tagFsaTriphoneNetArc) == 10 + sizeof(void*), "packed triphone arc");

// One triphone node: bits 0-7 of `info` the level (1 for compiled nodes),
// bits 8-31 the number of out-arcs; a node without out-arcs is final. The
// slot update marks folded nodes `removed`.
struct tagFsaTriphoneNetNode {
  static constexpr int32_t kMaxArcs = (1 << 23) - 1;  // the count is read as a signed 24-bit value

  uint32_t info = 1;
  tagFsaTriphoneNetArc* arcs = nullptr;
  bool removed = false;

  uint32_t level() const { return info & 0xFFu; }
  // The out-arc count, read as a signed 24-bit value.
  int32_t arcCount() const { return static_cast<int32_t>(info) >> 8; }
  void setArcCount(int32_t n) { info = (info & 0xFFu) | (static_cast<uint32_t>(n) << 8); }
  // Puts the arc at the head of the list and counts it.
  void pushArc(tagFsaTriphoneNetArc* arc) {
    arc->next = arcs;
    arcs = arc;
    setArcCount(arcCount() + 1);
  }
};

// A triphone node named by where it lies in the phone-level network: the
// phone node the entering phone arc starts at, the phone node the node sits
// at, the entering arc (left context) and the leaving arc whose triphone the
// node's out-arcs carry. All zero / null for nodes 0 and spares.
struct NodeIdentifier {
  int32_t prevPhoneNode = 0;
  int32_t phoneNode = 0;
  const tagFsaPhoneNetArc* enteringArc = nullptr;
  const tagFsaPhoneNetArc* leavingArc = nullptr;
};

// Slot border context: a triphone node and the two phones (with their labels)
// around it at the edge of a slot. 16 bytes, stored as such.
struct TriNetInfo {
  int32_t node;
  int16_t firstPhone;
  int16_t secondPhone;
  int32_t firstLabel;
  int32_t secondLabel;
};
static_assert(sizeof(TriNetInfo) == 16, "border context record");

// node | second phone << 32 | first phone << 48, each widened as a signed value.
struct TriNetInfoHash {
  size_t operator()(const TriNetInfo& t) const {
    const uint64_t node = static_cast<uint64_t>(static_cast<int64_t>(t.node));
    const uint64_t second = static_cast<uint64_t>(static_cast<int64_t>(t.secondPhone));
    const uint64_t first = static_cast<uint64_t>(static_cast<int64_t>(t.firstPhone));
    return static_cast<size_t>(node | (second << 32) | (first << 48));
  }
};

// Equal node and phones; the labels take no part, so a set keeps the first
// record inserted for each (node, first phone, second phone).
struct TriNetInfoCmp {
  bool operator()(const TriNetInfo& a, const TriNetInfo& b) const {
    return a.node == b.node && a.firstPhone == b.firstPhone && a.secondPhone == b.secondPhone;
  }
};

typedef boost::unordered_set<TriNetInfo, TriNetInfoHash, TriNetInfoCmp> TriNetInfoSet;
