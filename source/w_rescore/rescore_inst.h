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
#include "ngram_map.h"
#include "ngram_struct.h"
#include "other_info.h"
#include "pass_stages.h"
#include "pinyin_tree.h"
#include "rescore/w_rescore_api.h"
#include "rlm_inst.h"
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

  // Limits of the pass and of the expansion.
  static const int kMinNodes = 3;     // decoder lattices below are not rescored
  static const int kMaxNodes = 7999;  // ... nor above
  static const int kMaxArcs = 9999;   // ... nor with more arcs
  static const int kMaxExpandedNodes = 100000;
  static const int kMaxExpandedArcs = 1000000;
  static const int kNbestItemsPerUnit = 327680;  // N-best search items per memctrol unit

  // The pass over a decoder lattice (a LatticeVelm<int>, changed in place by
  // epsilon removal): fills the rescored lattice. 0 also when the lattice is
  // outside the size limits (nothing rescored); 16004 when not started; 16014
  // for a lattice with a cycle or whose end node is lost; the stages' codes.
  // The working lattices are freed on every path; after an exception the
  // rescored lattice is left empty.
  int get_lattice_2pass(void* lattice);
  // The result request: rebuilds the result list from the rescored lattice
  // (N-best or one-best by `nbest`, the recurrent model when armed) and hands
  // out its first entry and count. An empty list leaves *out null and *count
  // untouched; a code may come with a list.
  int get_result(wRecResult** out, int* count);
  // Replaces the result list by its entry of the highest fScore above
  // -10000 (the first of equal ones), or by an all-zero entry.
  void get1BestRlmScoreFromNbest();

  // Extractions from the rescored lattice into the result list (emptied
  // first); the final node is the lattice's end node. One-best: 0, 16015 (no
  // nodes), 16014 (no end node, or the end node not reached). N-best: 0,
  // 16015, 16014, or 16010 when a pool ran out before any hypothesis.
  int get_onebest_from_lattice();
  int get_nbest_from_lattice();

  // Stages of the pass (epsilon_removal.h, rescore_lattice.h).
  int removeEpsionArc(LatticeVelm<int>* src, LatticeVelm<int>* dst);
  void copy_lattice(LatticeVelm<int>* src, LatticeVelm<OtherInfo>* dst);

  // The n-gram expansion of `lattice` (not changed) into the rescored
  // lattice: 0, or 16015 (limits; the instance is reset), 16009 (a history
  // not registered, a word not in the model), 16002 (model file).
  int expand(LatticeVelm<OtherInfo>* lattice);
  // Its steps. The states of the start node's arcs and of every history of
  // N - 1 words into `histories`, the start arcs into `expanded`: 0 or 16015.
  int find_histories(LatticeVelm<OtherInfo>* lattice, NgramHistoryMap* histories,
                     LatticeVelm<OtherInfo>* expanded);
  // The arcs of every state and the n-gram map: 0, 16009 or 16015.
  int recursion_find_ngram(LatticeVelm<OtherInfo>* lattice, const NgramHistoryMap& histories,
                           NgramArcMap* ngrams, LatticeVelm<OtherInfo>* expanded);
  // Spells out hot-word shortcut arcs and copies the part of `expanded`
  // reachable from node 0 into the rescored lattice. Returns 0.
  int expand_lattice_pernameid(LatticeVelm<OtherInfo>* expanded);

  // The conditional stages, called through the PassStages in force: merging
  // (engine-wide compose_loop_count cycles) and cutting (the copy's
  // cut_nbest_count levels) of large lattices, see lattice_merge.h; the
  // pinyin hot-word step (pinyin_match.h; 0 without a syllable tree). The
  // recurrent model is not built yet: it is never armed.
  int mergeLattice(LatticeVelm<int>* lattice);
  int cutLattice(LatticeVelm<int>* lattice);
  int postArcUsePYTree(LatticeVelm<int>* lattice, LatticeVelm<OtherInfo>* copy);
  bool rlm_armed() const;
  int getRlmScoreFromNbest(std::vector<wRecResult>& list);
  // Puts `stages` (borrowed; null: the default) in place of the stages above.
  void set_stages(PassStages* stages);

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
  const PYTree* py_tree() const { return pPYTree_.get(); }
  std::vector<wRecResult>& result_list() { return pNbestRlt_; }
  // The hot-word marker word: the last id of the word table (-1 without one).
  int32_t marker_word() const;

  // What the last pass and request did, for tests and benchmarks.
  struct Counters {
    uint64_t histories = 0;     // entries of the history map (states but 0)
    uint64_t ngrams = 0;        // entries of the n-gram map
    uint64_t expandedArcs = 0;  // arcs of the expanded lattice
    uint64_t searchItems = 0;   // N-best search items taken
    int64_t nbestCapacity = 0;  // room of the N-best item pool
  };
  const Counters& counters() const { return counters_; }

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
  RlmInst_fix rlm_;        // armed from start to stop when the model can be run
  const HotTree* pHotTree_;
  // Syllable tree of the hot phrases, made at start when the hot-word tree
  // has a root and the word symbols carry syllables; freed at stop.
  std::unique_ptr<PYTree> pPYTree_;
  int32_t nLmOrder_;
  PassStages* pStages_;  // the stages in force; the default one unless a test set one
  Counters counters_;
};

}  // namespace VELM_OXA
