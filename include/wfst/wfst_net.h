// WfstNet: the decoding network of a "WFST" resource, read in place by the
// decoder. One buffer holds the plain network section; the node, final-node
// and arc tables are pointers into it. attach() checks every count, index
// and level of the section before the network is used. Time: O(N + F + A).
#pragma once

#include <cstdint>
#include <cstring>

// Node record, 8 bytes: byte 0 the level (signed), the upper 24 bits of the
// 32-bit word at 0 the first arc (read as signed by the decoder), u16 number
// of emitting arcs, u16 number of epsilon arcs.
struct WfstNetNode {
  uint8_t raw[8];

  int level() const { return static_cast<int8_t>(raw[0]); }
  int32_t firstArc() const { return static_cast<int32_t>(word0()) >> 8; }
  uint16_t emittingCount() const { return static_cast<uint16_t>(raw[4] | raw[5] << 8); }
  uint16_t epsilonCount() const { return static_cast<uint16_t>(raw[6] | raw[7] << 8); }

 private:
  uint32_t word0() const {
    return static_cast<uint32_t>(raw[0]) | static_cast<uint32_t>(raw[1]) << 8 |
           static_cast<uint32_t>(raw[2]) << 16 | static_cast<uint32_t>(raw[3]) << 24;
  }
};
static_assert(sizeof(WfstNetNode) == 8, "node records are 8 bytes");

// Arc record, 10 bytes, 80 bits from the least significant bit of byte 0:
// weight 0-15, nextNode 16-37, inputLabel 38-60, outputLabel 61-79.
struct WfstNetArc {
  uint8_t raw[10];

  uint16_t weight() const { return static_cast<uint16_t>(raw[0] | raw[1] << 8); }
  uint32_t nextNode() const {
    return static_cast<uint32_t>(raw[2]) | static_cast<uint32_t>(raw[3]) << 8 |
           static_cast<uint32_t>(raw[4] & 0x3F) << 16;
  }
  uint32_t inputLabel() const {
    uint32_t w = static_cast<uint32_t>(raw[4]) | static_cast<uint32_t>(raw[5]) << 8 |
                 static_cast<uint32_t>(raw[6]) << 16 | static_cast<uint32_t>(raw[7]) << 24;
    return (w >> 6) & 0x7FFFFF;
  }
  uint32_t outputLabel() const {
    return static_cast<uint32_t>(raw[7] >> 5) | static_cast<uint32_t>(raw[8]) << 3 |
           static_cast<uint32_t>(raw[9]) << 11;
  }
};
static_assert(sizeof(WfstNetArc) == 10, "arc records are 10 bytes");

// Largest values of the packed arc fields and of a node's first-arc index.
const uint32_t kWfstMaxNextNode = (1u << 22) - 1;
const uint32_t kWfstMaxInputLabel = (1u << 23) - 1;
const uint32_t kWfstMaxOutputLabel = (1u << 19) - 1;
const uint32_t kWfstMaxFirstArc = (1u << 23) - 1;
// The decoder keeps one active-node list per level.
const int kWfstMaxLevel = 15;
// Layout of the plain network section.
const int16_t kWfstNetVersion = 1000;
const uint64_t kWfstNetHeaderSize = 544;

struct WfstNet {
  WfstNet() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
  ~WfstNet();

  // Takes ownership of `buffer` (allocated with new char[]), whose first
  // `plainSize` bytes are the plain network section, and sets the counts
  // and pointers from it. Returns 0, or 15008 when the version is not 1000
  // or any count, index, target, final id or level does not fit; the
  // buffer is owned (and freed) by the network either way.
  int attach(char* buffer, uint64_t plainSize);

  int32_t startWordId;
  int32_t endWordId;
  uint32_t finalNodesOnly;
  const WfstNetNode* nodes;
  int32_t nodeCount;
  const int32_t* finalNodes;
  int32_t finalNodeCount;
  int32_t maxLevel;
  const WfstNetArc* arcs;
  uint32_t arcCount;
  char* netData;
  uint64_t netDataSize;

 private:
  WfstNet(const WfstNet&) = delete;
  WfstNet& operator=(const WfstNet&) = delete;
};
