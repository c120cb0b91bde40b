// RlmInst_fix: the fixed-point recurrent language model of rescoring. It
// binds a loaded RlmModelRes at start and computes one step at a time: the
// probability of a word after the previous word and the recurrent state,
// and the state after the word. The matrices stay in the resource; the
// embedding row of the previous word and the output row of the word are read
// from the model file (pread) at each step.
//
// Activations and weights are Q11 (value x 2048); products go through the
// kernels in kernels/ (sums divided by 2048 toward zero). The state is S
// int32 values in Q11.
#pragma once

#include <cstdint>
#include <vector>

#include "rescore/w_rescore_api.h"
#include "util/nbest_mempool.h"

namespace VELM_OXA {

class RlmModelRes;

// One node of the prefix tree over an N-best list: a word after its parent's
// word, the model's probability of it and the state after it.
struct RlmTreeNode {
  int32_t nWordId;
  RlmTreeNode* pParent;
  RlmTreeNode* pChild;    // first child
  RlmTreeNode* pSibling;  // next sibling
  float fProb;
  int32_t state[129];
};

class RlmInst_fix {
 public:
  // A model row at or above this is outside the model.
  static const uint32_t kMaxModelRow = 35552;
  // Room for the state in a prefix-tree node: S may not exceed this.
  static const int kMaxStateSize = 129;

  RlmInst_fix() = default;
  ~RlmInst_fix();

  // Binds `model` (an RlmModelRes), makes or resizes the work buffers and
  // arms. 0, or -1 (unbound, unarmed) for a null model, a state size above
  // 129, sizes that are not multiples of 4, matrices whose stored shapes do
  // not fit their roles, or file tables whose stored rows are not aligned.
  int start(const void* model);
  // Zeroes the work buffers; the instance stays armed.
  void reset();
  // Disarms and unbinds; closes the model file if a scoring call left it open.
  void stop();
  bool armed() const { return bRlmOn_; }
  // The bound model's state size S (0 when unbound).
  int state_size() const { return nS_; }

  // Opens the model file for a run of steps (one scoring call); the steps
  // between open_model and close_model share it. 0 or -1.
  int open_model();
  void close_model();

  // One step: `prevWord` and `word` are word-symbol ids, `stateIn` the S
  // values of the state before it; writes the state after it to `stateOut`
  // and the word's probability to `prob`. 0, or -1 (unbound, file not
  // opened, word outside the word map, model row at or above 35552 or
  // beyond the tables, short read).
  int forward(int prevWord, int word, const int32_t* stateIn, int32_t* stateOut, float* prob);

  // Rescores every hypothesis of `list` (see buildRlmTree) with a node pool
  // of the list's total word count, the model file open for the whole call.
  // 0, or -1 ("err in nbest" on standard output for a list without words).
  int getRlmScoreFromNbest(std::vector<wRecResult>& list);
  // Scores each hypothesis word by word through a prefix tree (shared
  // prefixes are stepped once; the first word is the root's), then sets
  // fLmScore = rlmscale * sum(log10 p) * lmscale + (1 - rlmscale) * fLmScore
  // and fScore = fAmScore + fLmScore, scales from the engine-wide settings.
  // A failed step ends the walk with its code; hypotheses done keep their
  // new scores.
  int buildRlmTree(NbestMempool<RlmTreeNode>* pool, std::vector<wRecResult>& list);
  // The root of the last prefix tree (valid during a scoring call only).
  const RlmTreeNode* root() const { return pRlmRoot_; }
  // Steps run by the last scoring call.
  int64_t steps() const { return nSteps_; }

  // x <- 1 / (1 + e^-x) for n values, the exponent clamped to [-50, 50].
  static void sigmoid(int n, float* x);
  // Zeroes every work buffer and the logit.
  void reset_data();

 private:
  RlmInst_fix(const RlmInst_fix&) = delete;
  RlmInst_fix& operator=(const RlmInst_fix&) = delete;

  // The model row of a word id, or -1.
  int64_t model_row(int word) const;
  int step(int fd, int prevWord, int word, const int32_t* stateIn, int32_t* stateOut, float* prob);

  // A node from the pool, or nullptr when the pool is full.
  static RlmTreeNode* new_node(NbestMempool<RlmTreeNode>* pool, int32_t word, RlmTreeNode* parent);

  bool bRlmOn_ = false;
  const RlmModelRes* pRlmRes_ = nullptr;
  int fd_ = -1;
  int nE_ = 0, nH_ = 0, nS_ = 0, nO_ = 0;
  int64_t nRows_ = 0;  // model rows both file tables hold
  // The largest |w| of each matrix, found at start.
  int32_t wmaxGifoX_ = 32768, wmaxGifoR_ = 32768, wmaxProjection_ = 32768, wmaxAppWeight_ = 32768;
  // Work buffers, sized from the bound model.
  std::vector<int16_t> embRow_, outRow_, hiddenAct_, stateAct_, outAct_;
  std::vector<float> hiddenF_, stateF_, outF_;
  std::vector<int32_t> hiddenAcc_, stateAcc_, outAcc_;
  std::vector<int8_t> outBytes_;  // the output row as read
  int32_t logit_ = 0;
  RlmTreeNode* pRlmRoot_ = nullptr;
  int64_t nSteps_ = 0;
};

}  // namespace VELM_OXA
