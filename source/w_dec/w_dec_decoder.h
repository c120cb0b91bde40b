// wDecDecoder<T>: one single decoder, the network decoder (T = WfstNet) or
// the grammar decoder (T = DecFsaNetMgr), one code for both. A
// frame-synchronous Viterbi token-passing search over network arcs that
// carry HMM models of 1 to 3 states: tokens wait in active nodes, enter the
// node's arcs, move through the arcs' states with each frame's acoustic
// scores and leave at the arc's end for the destination node; epsilon arcs
// pass tokens on within the frame, from higher levels to lower ones; word
// arcs write back-pointer records and may earn hot-word rewards. After the
// last frame a final pass follows the remaining epsilon arcs and closes the
// best final path.
//
//   dec.wDecStart(entries, n, language, nullptr);
//   for (each frame) dec.wDecProcessFrame(scores, false);
//   dec.wDecProcessFrame(nullptr, true);   // pMaxPath: the final path
//   dec.wDecReset();                       // next utterance
//   dec.wDecStop();
//
// Per frame: O(active nodes + their entered arcs + active arcs x states);
// the histogram limit bounds the active arcs. Records come from pools made
// at construction, so a frame allocates nothing once the pools, lists and
// node chunks have grown to the utterance's needs. One thread per decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dec_extend.h"
#include "dec_prune.h"
#include "deccoder_inst.h"
#include "util/fix_element_mem_pool.h"
#include "w_node_mem_pool_mul_thr.h"

namespace VELM_OXA {

template <class T>
class wDecDecoder : public DeccoderInst<T> {
 public:
  static const int kFrameArcs = 16384;  // arcs that can pass tokens on per frame
  static const int kMaxResEntries = 19;

  wDecDecoder();
  // Stops a running decoder first.
  ~wDecDecoder() override;

  int wDecSetParameter(const char* key, const char* value) override;
  int wDecGetParameter(const char* key, char* buf, int len) override;
  // 0; 12004 when not running.
  int wDecReset() override;
  // 0; 12005 running; 12015 count outside 1..19; 12013 or 12014 for
  // resources that are refused, missing, or that the search would read
  // beyond (then the decoder stays stopped with nothing bound).
  int wDecStart(tagDecResSet* entries, int n, OXA_LANGUAGE_TYPE language,
                CFG_OXA_DEC* config) override;
  // 0; 12004 when not running. The configuration copy returns to the
  // engine-wide one.
  int wDecStop() override;
  // One frame of nFrameSplit sub-frames of nDimSplitStep + nDialects scores,
  // or with `last` the final pass. 0; 12014 for a configuration the search
  // cannot run (nothing decoded); 12011 when memory ran out.
  int wDecProcessFrame(const short* scores, bool last) override;
  // 0, 12011 (after the first frame or while stopped) or 12013; binds nothing.
  int wDecUpdateDecRes(tagDecResSet* entries, int n) override;

  // --- Search state (read by tests and benchmarks) ---
  std::unique_ptr<WNodeMemPoolMulThr> nodePool;
  std::unique_ptr<FixElementMemPool<tagPath>> pathPool;
  std::unique_ptr<FixElementMemPool<path_score_acscore>> scorePool;
  std::unique_ptr<FixElementMemPool<tagArc>> arcPool;
  std::vector<tagNode*> activeLists[kDecLevels];
  std::unique_ptr<tagArc*[]> frameArcs;
  std::unique_ptr<DecPrune> prune;
  std::unique_ptr<DecExtend> extend;
  int nActiveNodes;
  int nActiveArcs;
  // Since the start: tokens dropped for want of a node record, and arc exits
  // beyond the per-frame limit.
  int64_t nDroppedTokens;
  int64_t nFrameArcsCapHits;
  // Path, alternative and arc records taken since the last start or reset.
  int64_t nPathRecords;

 private:
  typedef DecNet<T> Net;
  typedef typename Net::Arc Arc;

  int start(tagDecResSet* entries, int n, OXA_LANGUAGE_TYPE language, CFG_OXA_DEC* config);
  // Ends the search: no running state, empty pools, no hot-word tree.
  void halt();
  // Returns a failed start to the stopped state with nothing bound.
  void unwind();
  // 12014 (logged) when the search would index outside the state map, the
  // score vector or the node ids; remembers what it checked.
  int check_bounds();
  int check_triphone(int64_t triphone, const char* what);
  // The network's own checks (arc labels only with valid `states`) and its
  // final node ids.
  int check_network(bool states);
  // Empties the search; `keepBlocks` keeps the pools' grown blocks.
  void clear_search(bool keepBlocks);
  void add_start_node();
  int frame_config_error();

  int wDecProcessFrameDNN(const short* scores, bool last);
  int wPropagateCurNode(tagNode* node, const short* scores, tagArc** arcs, int count);
  bool wPropagateCurArcDNN(tagArc* arc, const short* scores);
  void wPropagateTokenToNodeDNN(int32_t id, tagPath* path, int32_t score, int32_t acScore,
                                int32_t stateAcSum, int32_t stateCount);
  void dumpErrStr();

  // Search steps.
  void seed_predict_score(const short* scores);
  void walk_levels(const short* scores, bool finalPass, int* count);
  void walk_epsilon(tagNode* node, typename Net::Iter eps, int32_t threshold);
  // Advances, or frees, the active arcs from *link up to the silence arc.
  int visit_pruned_arcs(tagNode* node, tagArc** link, const short* scores, int32_t prune,
                        tagArc** arcs, int count, int appended, bool stopAtSilence);
  tagArc* new_arc(tagNode* node, const Arc* e, int32_t entry, int32_t a, int32_t base);
  void freeze_tokens(tagNode* node);
  tagPath* new_path(const void* arc, int hotState, int altCount, int32_t score, int32_t acScore,
                    int32_t stateCount, int32_t stateAcSum, tagPath* prev);
  void exit_arcs(int count);
  void final_path();
  int level_of(uint32_t id) const;
  int32_t map_state(int32_t triphone, int j) const {
    return stateMap_[static_cast<int64_t>(triphone - 1) * this->nState_ + j - 1];
  }

  const int32_t* stateMap_;
  int32_t nodeCount_;  // N: ids above it name silence copies
  std::vector<int32_t> finalIds_;
  // What the last start checked: states per arc and score vector width;
  // the outputs the state map names (its highest + 1).
  int checkedStates_;
  int32_t checkedDim_;
  int32_t mapOutputs_ = 0;
};

template <>
int wDecDecoder<WfstNet>::check_network(bool states);
template <>
int wDecDecoder<DecFsaNetMgr>::check_network(bool states);

extern template class wDecDecoder<WfstNet>;
extern template class wDecDecoder<DecFsaNetMgr>;

}  // namespace VELM_OXA
