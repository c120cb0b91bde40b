// FAInst: one forced alignment instance behind the wFA* entry points. It
// binds the word, triphone and state tables, builds the alignment network of a
// word sequence (FABuildNet), runs a Viterbi search without pruning over the
// evidence's frames (two steps per frame, every state arc with a self-loop)
// and cuts the best path into word, triphone and state segments.
// Time: O(F * (A + nDim)) per search for F frames and A state arcs; up to
// 2 * F * V search records (V state nodes), all from a pool reset per call.
#pragma once

#include <cstdint>
#include <vector>

#include "fa/w_fa_api.h"
#include "fa_net.h"
#include "util/fix_element_mem_pool.h"

namespace VELM_OXA {

// One search record: the best path that leaves, at one step, one of the
// states whose arcs end at one node.
struct PathInfo {
  int32_t nId;       // state id of the arc the path leaves
  int32_t nFrame;    // frame index of the step
  int32_t nScore;    // path score up to and including the step
  int32_t nTriphId;  // triphone id of that arc
  int32_t nWordIdx;  // word position of that arc
  PathInfo* pPrev;   // the record through which the path entered that state
};

class FAInst {
 public:
  // Most frames an evidence may hold: 2 steps of -32768 per frame stay above
  // the "no path" score.
  static const int32_t kMaxFrames = 16383;

  FAInst();
  ~FAInst();

  // 0, or 19006 when an entry has an unknown kind (the others are bound).
  int start(const tagFAResSet* pResSet, int n);
  int stop();
  int reset() { return stop(); }
  // 0; 19014 for refused evidence or word ids, or when no path reaches the
  // end of the network; -1 when the network cannot be built.
  int doFAProcess(const int32_t* wordsID, int nWordCount, const FAFea* pFeaVec);

  const FARslt* result() const { return &pFARslt; }
  const FABuildNet& builder() const { return pBuildNet; }
  size_t scoreCapacity() const { return pScoreBuf.size(); }
  uint64_t pathPoolBlocks() const { return pPathPool.block_count(); }

 private:
  friend class FAInstPeer;  // tests: the search on a hand-made network
  FAInst(const FAInst&) = delete;
  FAInst& operator=(const FAInst&) = delete;

  int checkInput(const int32_t* wordsID, int nWordCount, const FAFea* fea) const;
  int buildFADecNet(const int32_t* wordsID, int nWordCount);
  int doFADecoder(const FADecodeNet* net, PathInfo*& best);
  int transAcScore(const int16_t* frame, int32_t nTopN, int16_t* scores, int32_t nDim) const;
  int updateArcInfo(const int16_t* scores, PathInfo* const* records);
  int updatePAthInfo(int32_t frame, PathInfo** records);
  int getFAResult(const int32_t* wordsID, int nWordCount, const PathInfo* best);

  FixElementMemPool<PathInfo> pPathPool;
  FixElementMemPool<FARsltTriph> pTriphPool;
  FixElementMemPool<FARsltWord> pWordPool;
  FABuildNet pBuildNet;
  const FADecodeNet* pDecNet;
  const WordSymsRes* pWordSyms;
  const TriphoneSymsBase* pTriphSyms;
  const int32_t* pStateMap;
  uint64_t nStateMapCount;
  std::vector<int16_t> pScoreBuf;
  FARslt pFARslt;
  const FAFea* pFAFea;
};

}  // namespace VELM_OXA
