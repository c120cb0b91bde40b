// The token-passing search's records: back-pointers (tagPath) and their
// alternative tokens (path_score_acscore), active arcs with their HMM states
// (tagArc) and active network nodes with their tokens (tagNode). They come
// from the decoder's pools and are read by the search, the lattice and the
// one-best result. Scores are int32 with 8 fractional bits (1.0 = 256);
// SCORE_MIN is minus infinity and a score is alive when greater.
#pragma once

#include <cstdint>

namespace VELM_OXA {

const int32_t SCORE_MIN = static_cast<int32_t>(0xC0000001);  // -1073741823

// HMM states per arc are 1 to 3; slot 0 of an arc is its entry slot.
const int kDecMaxStates = 3;
// Tokens a node keeps besides its best one.
const int kDecMaxAlt = 8;
// Active-node lists, one per network node level.
const int kDecLevels = 16;

struct tagPath;

// One alternative token of a frozen token set.
struct path_score_acscore {
  int32_t nScore;
  int32_t nAcScore;
  tagPath* pPath;
};

// One back-pointer: an arc exit (network or silence arc), an epsilon arc
// with a word, a frozen token set or the close of a final path. 48 bytes.
struct tagPath {
  // The network arc whose traversal made the record (a WfstNetArc in the
  // network decoder, a tagFsaTriphoneNetArc in the grammar decoder; read it
  // through DecNet<T>), or null.
  const void* pArc;
  uint16_t nHotState;      // hot-word search node reached (0 = root)
  uint16_t nFrame : 12;    // (frame counter - 1) & 0xFFF at creation
  uint16_t nAltCount : 4;  // entries of pAltScores
  int32_t nScore;
  int32_t nAcouScore;  // acoustic part of nScore
  uint16_t nStateCount;
  int32_t nStateAcSum;
  path_score_acscore* pAltScores;
  tagPath* pPrev;
};
static_assert(sizeof(tagPath) == 48, "path records are 48 bytes");

// A token in one slot of an arc.
struct tagArcState {
  int32_t nScore;
  int32_t nAcScore;
  tagPath* pPath;
};

// Confidence inputs of one slot of an arc.
struct tagStateInfo {
  int32_t nStateAcSum;  // sum of mean positive acoustic scores of the states before
  int32_t nPosAcSum;    // positive acoustic scores received in this state
  uint16_t nFrames;     // frames spent in this state
  uint16_t nStateCount;
};

// An arc being traversed by tokens. Slot 0 is the entry slot, slots
// 1..states the HMM states.
struct tagArc {
  const void* pArc;   // the network arc; null for a silence arc
  int32_t iDestNode;  // silence arc: node that receives its exit token
  int32_t nMaxScore;  // best state after the last update
  int32_t nMaxAcScore;
  int16_t nStateId[kDecMaxStates + 1];  // acoustic output of each state
  tagArcState state[kDecMaxStates + 1];
  int32_t nNodeBase;  // added to the network arc's destination id
  uint8_t bSilArc;
  tagArc* pNext;  // next active arc of the same node
  tagStateInfo stateInfo[kDecMaxStates + 1];
};

// An active network node (or silence copy of one) with its tokens.
struct tagNode {
  uint32_t iNode : 24;  // node id; above the node count a silence copy
  uint32_t nAltCount : 7;
  uint32_t bDead : 1;  // nothing left: recycled at its next visit
  int32_t nScore;      // best token
  int32_t nAcScore;
  int32_t nStateAcSum;
  int32_t nStateCount;
  tagPath* pWPath;
  int32_t nAltScore[kDecMaxAlt];  // alternatives, by descending score
  int32_t nAltAcScore[kDecMaxAlt];
  tagPath* pAltPath[kDecMaxAlt];
  tagArc* pArcList;  // active arcs in network order, the silence arc last
  uint8_t bSilCopy;
  uint8_t bHasSilArc;
};

// Node ids fit the 24-bit field, silence copies included.
const int64_t kDecMaxNodeId = (int64_t{1} << 24) - 1;

}  // namespace VELM_OXA
