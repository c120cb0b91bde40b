// G2pRes: the letter-to-phone model, a weighted transducer from letter groups
// to phone groups; inner object of a "G2P" resource (also a section of a
// "WFST" container). The grammar compiler's converter Fst_g2p reads it; it is
// read only once loaded and may be shared.
//
// Section layout: four blocks, each a 128-byte section header whose 64-bit
// little-endian size at byte 96 gives the length of the payload after it:
// input symbols, output symbols (NUL-terminated texts, index = order, an
// empty text ends the list), states (per state an int32 arc count and that
// many 8-byte packed arcs), finals (int32 state id, int32 weight records).
// Loading is O(section size).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/fix_element_mem_pool.h"

// One packed arc: bits 0-23 weight (a cost), 24-43 next state, 44-53 input
// label, 54-63 output label. Label 0 is epsilon; 1023 marks the implicit
// epsilon loop of the composition.
struct WfstArcG2p {
  uint64_t bits = 0;

  static const uint32_t kMaxWeight = 0xFFFFFF;
  static const uint32_t kMaxState = 0xFFFFF;
  static const uint32_t kMaxLabel = 0x3FF;

  static WfstArcG2p make(uint32_t weight, uint32_t next, uint32_t ilabel, uint32_t olabel) {
    WfstArcG2p a;
    a.bits = (static_cast<uint64_t>(weight) & kMaxWeight) |
             ((static_cast<uint64_t>(next) & kMaxState) << 24) |
             ((static_cast<uint64_t>(ilabel) & kMaxLabel) << 44) |
             ((static_cast<uint64_t>(olabel) & kMaxLabel) << 54);
    return a;
  }
  uint32_t weight() const { return static_cast<uint32_t>(bits & kMaxWeight); }
  uint32_t next() const { return static_cast<uint32_t>((bits >> 24) & kMaxState); }
  uint32_t ilabel() const { return static_cast<uint32_t>((bits >> 44) & kMaxLabel); }
  uint32_t olabel() const { return static_cast<uint32_t>((bits >> 54) & kMaxLabel); }
};

// A state of a network: node i of a network has id i.
struct NetNode {
  int32_t id = 0;
  std::vector<WfstArcG2p*> arcs;  // into an arc pool, in stored order
};

class G2pRes {
 public:
  static const uint32_t kEpsilonLoopLabel = 1023;
  static const uint32_t kMaxSymbols = 1023;     // indices 0 .. 1022
  static const uint32_t kMaxStates = 1u << 20;  // ids 0 .. 2^20 - 1
  static const uint64_t kBlockHeader = 128;

  G2pRes();
  ~G2pRes();

  // Fills the tables from the `size` bytes at `data` (copied). 0, or 15008
  // with one log line when a block runs past the section, a symbol text
  // lacks its NUL, a table exceeds its packed width, a state record is cut,
  // an arc names a state or an output symbol the model lacks, or a final
  // record is cut or names no state. A refused model stays empty.
  int load_model(const char* data, uint64_t size);

  std::unordered_map<std::string, int32_t>
      inputSymbolIndex;  // a repeated text keeps the last index
  std::vector<std::string> inputSymbols;
  std::unordered_map<std::string, int32_t> outputSymbolIndex;
  std::vector<std::string> outputSymbols;
  std::vector<NetNode> states;        // arcs of each state sorted by input label
  std::map<int32_t, int32_t> finals;  // state id -> final weight, in id order

 private:
  G2pRes(const G2pRes&) = delete;
  G2pRes& operator=(const G2pRes&) = delete;
  void clear();

  std::unique_ptr<FixElementMemPool<WfstArcG2p>> arcPool_;
};
