// VELM_OXA::RescoreInst: one rescoring instance behind the wRescore* handle:
// its configuration copy, resource bindings (word symbols, the n-gram model,
// the recurrent model, the decoder's hot-word tree), its per-utterance state
// (the result list and the words it points to, the trace) and its lifecycle:
// stopped -> start -> started -> (build, result, reset)* -> stop -> stopped.
// Used by one session at a time; holds no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cfg_rescore.h"
#include "dec/lat_def.h"
#include "look_up_score.h"
#include "ngram_struct.h"
#include "other_info.h"
#include "rescore/w_rescore_api.h"
#include "util/fix_element_mem_pool.h"
#include "util/nbest_mempool.h"

class WordSymsRes;
class HotTree;

namespace VELM_OXA {

class RescoreInst {
 public:
  static const int kSidSize = 256;
  static const int kWordPoolSize = 2048;

  // Configuration from the engine-wide record; sid "UNDEFINED"; stopped.
  RescoreInst();
  ~RescoreInst();

  // Binds the entries in order ("WORDSYMS", "LM", "RLM", "RES_HOTWORD"; a
  // null hot-word tree means no hot words). 16005 when started, 16014 for a
  // null set, a null LM or an LM whose order is not the expansion order (3,
  // or 4 with use_higher_ngram), 16008 for null word symbols, 16006 for
  // another type. A failing entry ends the start; earlier bindings stay.
  int start(const RescoreResSet* set, int n);
  // 16004 when not started. Restores the configuration copy from the
  // engine-wide record, unbinds the word symbols, clears the per-utterance
  // state and the trace, closes the model file.
  int stop();
  // Clears the per-utterance state (rescored lattice, n-gram pool, result
  // list, words). Returns 0.
  int reset();
  // Empties the result list and gives every word of the word pool back, empty.
  void NbestMsgReset();

  // The pass over a decoder lattice, and the result request.
  int get_lattice_2pass(void* lattice);
  int get_result(wRecResult** out, int* count);

  // Stages of the pass (epsilon_removal.h, rescore_lattice.h).
  int removeEpsionArc(LatticeVelm<int>* src, LatticeVelm<int>* dst);
  void copy_lattice(LatticeVelm<int>* src, LatticeVelm<OtherInfo>* dst);

  void set_sid(const char* sid);
  const char* get_sid() const { return szSid_; }
  const std::string& get_err_str() const { return strErr_; }
  // Arc key of the merge step: b | (a << 20) in the upper 32 bits, c
  // sign-extended into the lower bits.
  static int64_t calc_archash(int a, int b, int c);

  // Parameters by name (rescore_param_str). Codes as wRescoreSetParameter and
  // wRescoreGetParameter give them.
  int set_parameter(const char* name, const char* value);
  int get_parameter(const char* name, char* buf, int len);

  bool started() const { return bStart_; }
  CFG_RESCORE& config() { return *pCfg_; }
  LookUpScore& lookup() { return lookUpScore_; }
  FixElementMemPool<NgramPointToArc>& ngram_pool() { return *pNgramPool_; }
  LatticeVelm<int>& lattice_2pass() { return *pLattice2pass_; }
  int lm_order() const { return nLmOrder_; }
  const WordSymsRes* word_syms() const { return pWordSyms_; }
  const HotTree* hot_tree() const { return pHotTree_; }

 private:
  RescoreInst(const RescoreInst&) = delete;
  RescoreInst& operator=(const RescoreInst&) = delete;

  std::unique_ptr<CFG_RESCORE> pCfg_;
  bool bStart_;
  char szSid_[kSidSize];
  // Arc lists of the n-gram expansion, 64 per block; emptied as a whole.
  std::unique_ptr<FixElementMemPool<NgramPointToArc>> pNgramPool_;
  // The rescored lattice that the expansion writes and the extraction reads.
  std::unique_ptr<LatticeVelm<int>> pLattice2pass_;
  LookUpScore lookUpScore_;
  const WordSymsRes* pWordSyms_;
  std::vector<wRecWord> vecOnebestWords_;
  std::vector<wRecResult> pNbestRlt_;
  // The words of N-best entries; every element is constructed for the
  // pool's lifetime (NbestMempool hands out raw storage).
  std::unique_ptr<NbestMempool<wRecWord>> pWordPool_;
  std::string strErr_;
  const void* pRlmModel_;  // the bound recurrent model, read by the recurrent step
  const HotTree* pHotTree_;
  int32_t nLmOrder_;
};

}  // namespace VELM_OXA
