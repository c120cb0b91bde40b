// FABuildNet: the alignment network of one word sequence, built in three
// levels from the bound word, triphone and state tables: phones (every
// pronunciation of every word, optional silences before the inner words),
// triphones (each phone in its left and right context) and HMM states (S arcs
// per triphone, each a state with a self-loop in the search). The state level
// is what FAInst searches. Tables are fixed arrays (1024 phone, 3072 triphone,
// 6144 state nodes); a build that needs more fails with -1.
// Time: O(A) per level for A arcs (existing nodes are found through a key
// index), plus clearing the tables.
#pragma once

#include <boost/unordered_map.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "util/fix_element_mem_pool.h"

class WordSymsRes;
class TriphoneSymsBase;

namespace VELM_OXA {

struct PathInfo;

// Score of a state arc that no path has entered yet.
const int32_t kFAScoreNone = static_cast<int32_t>(0xC0000001);

// An arc of any level; a node's arcs form a list from the newest to the
// oldest, and an arc's index is its place from the head.
struct FAArc {
  int32_t nId;       // phone, triphone or HMM state id, by level
  int16_t nTarget;   // target node in the same level's table
  int16_t nWordIdx;  // position of the arc's word in the sequence
  int32_t nTriphId;  // -1 at the phone level
  int32_t nScore;    // search score of a state arc
  PathInfo* pPath;   // search record through which the state was entered
  FAArc* pNext;
};

// A phone-level or state-level node; a state node without arcs is final.
struct FANode {
  int16_t nArcNum;
  int16_t nTriphNodeIdx;  // state level: the triphone node it stands for
  FAArc* pArc;
};

// A triphone-level node: a pair of consecutive phone arcs (left, centre);
// its arcs are the centre phone in each right context.
struct FATriphNode {
  int16_t nArcNum;
  FAArc* pArc;
  int16_t nLeftNode;
  int16_t nCentreNode;
  int16_t nLeftArc;
  int16_t nCentreArc;
  int64_t nKey;
};

// What the search reads: the state level.
struct FADecodeNet {
  int32_t nNodeNum;
  FANode* pNode;
};

class FABuildNet {
 public:
  static const int32_t kPhoneNodeMax = 1024;
  static const int32_t kTriphNodeMax = 3072;
  static const int32_t kStateNodeMax = 6144;

  explicit FABuildNet(int32_t statesPerTriph);
  ~FABuildNet();

  // The instance's bindings; any may be null. `stateMap` holds `stateCount`
  // state ids.
  void setRes(const WordSymsRes* words, const TriphoneSymsBase* triphones, const int32_t* stateMap,
              uint64_t stateCount);
  bool bound() const { return pWordSyms && pTriphSyms && pStateMap; }

  // Makes the missing tables, zero-fills all three and resets the arc pool.
  void clearTables();

  // Builds the three levels for the sequence with S states per triphone and
  // state ids below nDim: 0 (also when a binding is missing: then nothing is
  // built and the state level is empty) or -1 with the failing level's log.
  int build(const int32_t* wordsID, int32_t nWordCount, int32_t statesPerTriph, int32_t nDim);

  // The levels, public for their tests. Each returns 0 or -1 (a table bound
  // or a table entry the network needs is missing) with an ERROR line.
  int BuildWord2PhoneLevelNet(const int32_t* wordsID, int32_t nWordCount, FANode* phoneNode,
                              int32_t& nodeNum);
  int ExpandPhoneNet2TriphNet(const FANode* phoneNode, FATriphNode* triphNode, int32_t& nodeNum);
  int BuildStateLevelNet(const FATriphNode* triphNode, FANode* stateNode, int32_t& nodeNum);

  // Index of the first of `count` nodes with the key of these four values,
  // or `count`.
  int32_t checkTriNodeExist(const FATriphNode* triphNode, int32_t count, int16_t leftNode,
                            int16_t leftArc, int16_t centreNode, int16_t centreArc) const;
  // The first state node from `start` down to 0 that stands for triphone
  // node `triphNode`, or start + 1.
  int32_t checkStateNodeExist(const FANode* stateNode, int16_t triphNode, int32_t start) const;
  // The S state ids of a triphone id: 0, or -1 when the id is below 1 or its
  // states lie outside the state map.
  int getStatesofTriph(int32_t triphId, int32_t* states, int32_t S) const;

  static int64_t makeKey(int16_t leftNode, int16_t leftArc, int16_t centreNode, int16_t centreArc);

  FANode* phoneTable() { return pPhoneNode.get(); }
  FATriphNode* triphTable() { return pTriphNode.get(); }
  FANode* stateTable() { return pStateNode.get(); }
  const FADecodeNet* decNet() const { return &pDecNet; }
  // Left, centre and right phone of the first triple that got `triphId`, or null.
  const std::vector<int32_t>* triphPhones(int32_t triphId) const;
  void setShape(int32_t statesPerTriph, int32_t nDim) {
    nStatePerTriph = statesPerTriph;
    nDim_ = nDim;
  }
  int32_t silPhone() const { return nSilPhone_; }
  uint64_t arcPoolBlocks() const { return pArcPool.block_count(); }

 private:
  FABuildNet(const FABuildNet&) = delete;
  FABuildNet& operator=(const FABuildNet&) = delete;

  // One pronunciation as a chain of phone arcs from `start` to the word's end.
  int BuildOneArc(FANode* phoneNode, const std::vector<int16_t>& phones, int32_t& wordEnd,
                  int32_t& nextFree, int32_t& start, int32_t wordIdx);
  FAArc* newArc(int32_t id, int16_t target, int16_t wordIdx, int32_t triphId);
  static void pushArc(FANode* node, FAArc* arc);
  int triphoneOf(int left, int centre, int right) const;

  std::unique_ptr<FANode[]> pPhoneNode;
  std::unique_ptr<FATriphNode[]> pTriphNode;
  std::unique_ptr<FANode[]> pStateNode;
  FADecodeNet pDecNet;
  boost::unordered_map<int32_t, std::vector<int32_t>> mapTriphPhone;
  int32_t nStatePerTriph;
  const WordSymsRes* pWordSyms;
  const TriphoneSymsBase* pTriphSyms;
  const int32_t* pStateMap;
  FixElementMemPool<FAArc> pArcPool;

  uint64_t nStateMapCount_;
  int32_t nDim_;
  int32_t nSilPhone_;
  boost::unordered_map<int64_t, int32_t> triphByKey_;  // triphone node of a key
  std::vector<int32_t> stateOfTriph_;                  // state node of a triphone node, -1 none
};

}  // namespace VELM_OXA
