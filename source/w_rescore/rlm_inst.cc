// The recurrent language model's step; see rlm_inst.h.
#include "rlm_inst.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <deque>

#include "cfg_rescore.h"
#include "log/logging.h"
#include "res_loader/rlm_header_view.h"
#include "res_loader/rlm_model_res.h"
#include "rlm_kernels.h"
#include "util/regular_file.h"

namespace VELM_OXA {

namespace {

// Q11 holds a real value times 2048, so 1.0 is 2048 and 0.75 is 1536; sigmoid outputs, at most 1,
// therefore fit int16_t with room to spare.
const float kQ11 = 2048.0f;
const float kInvQ11 = 1.0f / 2048.0f;

// Float to Q11, truncated toward zero.
void to_q11(int n, const float* x, int16_t* q) {
  for (int i = 0; i < n; ++i) q[i] = static_cast<int16_t>(x[i] * kQ11);
}

// Reads exactly `bytes` bytes at `pos`; false on any failure or short read.
bool read_at(int fd, uint64_t pos, void* dst, size_t bytes) {
  char* p = static_cast<char*>(dst);
  while (bytes > 0) {
    const ssize_t got = ::pread(fd, p, bytes, static_cast<off_t>(pos));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    pos += static_cast<uint64_t>(got);
    bytes -= static_cast<size_t>(got);
  }
  return true;
}

bool multiple_of_4(int32_t n) { return n >= 4 && n % 4 == 0; }

int64_t aligned(int64_t d) { return RlmHeaderView::aligned(d); }

// The stored shape of `role` padded as in memory equals rows x cols.
bool fits(const RlmModelRes& m, RlmRole role, int64_t rows, int64_t cols) {
  return aligned(m.stored[role].rows) == rows && aligned(m.stored[role].cols) == cols;
}

// A bias of n values, stored as one column or one row.
bool fits_vector(const RlmModelRes& m, RlmRole role, int64_t n) {
  return fits(m, role, n, 1) || fits(m, role, 1, n);
}

// Why the model cannot be run, or nullptr.
const char* refusal(const RlmModelRes& m) {
  const int32_t E = m.nEmbeddingSize, H = m.nRnnCols, S = m.nRnnRows, O = m.nOutputRows;
  // Tree nodes hold their state in an array of kMaxStateSize values, so a larger state would be
  // written past its end. A size of 129 passes here but is no multiple of 4, which makes 128 the
  // largest size accepted.
  if (S > RlmInst_fix::kMaxStateSize) return "state size above 129";
  if (!multiple_of_4(E) || !multiple_of_4(H) || !multiple_of_4(S) || !multiple_of_4(O))
    return "sizes not multiples of 4";
  // A kernel row is one stored column: input weights H runs of E, recurrent
  // H runs of S, state S runs of H, output layer O runs of S.
  if (!fits(m, kRlmGifoX, E, H) || !fits(m, kRlmGifoR, S, H) || !fits(m, kRlmProjection, H, S) ||
      !fits(m, kRlmAppWeight, S, O) || !fits_vector(m, kRlmRnnBias, H) ||
      !fits_vector(m, kRlmAppBias, O) || m.stored[kRlmWordIds].rows < 1 ||
      m.stored[kRlmWordIds].cols != 1)
    return "stored shapes do not fit the roles";
  // The file tables are read at the aligned stride.
  if (m.stored[kRlmEmbedding].rows != E || m.stored[kRlmOutput].rows != O ||
      m.stored[kRlmEmbedding].cols < 1 || m.stored[kRlmOutput].cols < 1)
    return "file table rows not aligned";
  return nullptr;
}

}  // namespace

RlmInst_fix::~RlmInst_fix() { close_model(); }

// The instance is switched off and unbound before the model is checked, so a refused model leaves
// it off even when an earlier start had succeeded.
int RlmInst_fix::start(const void* model) {
  bRlmOn_ = false;
  pRlmRes_ = nullptr;
  close_model();
  const RlmModelRes* m = static_cast<const RlmModelRes*>(model);
  if (m == nullptr) {
    LOG(ERROR) << "RlmInst_fix::start | no model" << error_ret(-1);
    return -1;
  }
  if (const char* why = refusal(*m)) {
    LOG(ERROR) << "RlmInst_fix::start | model refused: " << why << error_ret(-1);
    return -1;
  }
  pRlmRes_ = m;
  nE_ = m->nEmbeddingSize;
  nH_ = m->nRnnCols;
  nS_ = m->nRnnRows;
  nO_ = m->nOutputRows;
  // One row number indexes both file tables, so the shorter one sets the limit: 5000 embedding
  // rows and 4800 output rows give 4800.
  nRows_ = std::min<int64_t>(m->stored[kRlmEmbedding].cols, m->stored[kRlmOutput].cols);
  wmaxGifoX_ = rlm_kern::weight_bound(m->pGifoX, static_cast<int64_t>(nH_) * nE_);
  wmaxGifoR_ = rlm_kern::weight_bound(m->pGifoR, static_cast<int64_t>(nH_) * nS_);
  wmaxProjection_ = rlm_kern::weight_bound(m->pProjection, static_cast<int64_t>(nS_) * nH_);
  wmaxAppWeight_ = rlm_kern::weight_bound(m->pAppWeight, static_cast<int64_t>(nO_) * nS_);
  embRow_.assign(nE_, 0);
  outRow_.assign(nO_, 0);
  hiddenAct_.assign(nH_, 0);
  stateAct_.assign(nS_, 0);
  outAct_.assign(nO_, 0);
  hiddenF_.assign(nH_, 0.0f);
  stateF_.assign(nS_, 0.0f);
  outF_.assign(nO_, 0.0f);
  hiddenAcc_.assign(nH_, 0);
  stateAcc_.assign(nS_, 0);
  outAcc_.assign(nO_, 0);
  outBytes_.assign(nO_, 0);
  logit_ = 0;
  bRlmOn_ = true;
  return 0;
}

void RlmInst_fix::reset() { reset_data(); }

void RlmInst_fix::stop() {
  reset_data();
  close_model();
  bRlmOn_ = false;
  pRlmRes_ = nullptr;
}

// Clears contents and keeps sizes. step calls it first, so these buffers carry nothing from one
// word to the next; the recurrent history travels through stateIn and stateOut.
void RlmInst_fix::reset_data() {
  std::fill(embRow_.begin(), embRow_.end(), 0);
  std::fill(outRow_.begin(), outRow_.end(), 0);
  std::fill(hiddenAct_.begin(), hiddenAct_.end(), 0);
  std::fill(stateAct_.begin(), stateAct_.end(), 0);
  std::fill(outAct_.begin(), outAct_.end(), 0);
  std::fill(hiddenF_.begin(), hiddenF_.end(), 0.0f);
  std::fill(stateF_.begin(), stateF_.end(), 0.0f);
  std::fill(outF_.begin(), outF_.end(), 0.0f);
  std::fill(hiddenAcc_.begin(), hiddenAcc_.end(), 0);
  std::fill(stateAcc_.begin(), stateAcc_.end(), 0);
  std::fill(outAcc_.begin(), outAcc_.end(), 0);
  std::fill(outBytes_.begin(), outBytes_.end(), 0);
  logit_ = 0;
}

int RlmInst_fix::open_model() {
  if (pRlmRes_ == nullptr) return -1;
  if (fd_ >= 0) return 0;
  fd_ = sp::open_regular(pRlmRes_->szPath, O_RDONLY);
  if (fd_ < 0) {
    LOG(ERROR) << "RlmInst_fix::open_model | model file cannot be opened" << error_ret(-1);
    return -1;
  }
  return 0;
}

void RlmInst_fix::close_model() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RlmInst_fix::sigmoid(int n, float* x) {
  for (int i = 0; i < n; ++i) {
    // The clamp keeps exp finite, as a float overflows a little above exp(88); an input of 0 gives
    // 0.5.
    const float e = std::min(50.0f, std::max(-50.0f, -x[i]));
    x[i] = 1.0f / (1.0f + std::exp(e));
  }
}

int64_t RlmInst_fix::model_row(int word) const {
  if (word < 0 || word >= pRlmRes_->stored[kRlmWordIds].rows) return -1;
  const uint32_t row = static_cast<uint32_t>(pRlmRes_->pWordIdTable[word]);
  if (row >= kMaxModelRow || row >= nRows_) return -1;
  return row;
}

// Uses the file that open_model left open for a run of steps; otherwise opens it for this one step
// and closes it again, also when the step fails.
int RlmInst_fix::forward(int prevWord, int word, const int32_t* stateIn, int32_t* stateOut,
                         float* prob) {
  if (pRlmRes_ == nullptr) return -1;
  if (fd_ >= 0) return step(fd_, prevWord, word, stateIn, stateOut, prob);
  if (open_model() != 0) return -1;
  const int ret = step(fd_, prevWord, word, stateIn, stateOut, prob);
  close_model();
  return ret;
}

// Takes the state before the word and writes the state after it, nS_ values each in Q11. stateOut
// is written before the output row is read, so a failure there leaves it changed while prob keeps
// its old value.
int RlmInst_fix::step(int fd, int prevWord, int word, const int32_t* stateIn, int32_t* stateOut,
                      float* prob) {
  reset_data();
  const RlmModelRes& m = *pRlmRes_;
  const int64_t a = model_row(prevWord), b = model_row(word);
  if (a < 0 || b < 0) {
    LOG(ERROR) << "RlmInst_fix::forward | word outside the model" << error_ret(-1);
    return -1;
  }
  if (!read_at(fd, m.nEmbeddingPos + static_cast<uint64_t>(a) * nE_ * 2, embRow_.data(),
               static_cast<size_t>(nE_) * 2)) {
    LOG(ERROR) << "RlmInst_fix::forward | embedding row cannot be read" << error_ret(-1);
    return -1;
  }
  // Hidden layer: input weights x embedding + recurrent weights x state + bias.
  rlm_kern::cal_neon_vec_x_mat_16_in_16_out_32(embRow_.data(), m.pGifoX, nE_, nH_, nE_,
                                               hiddenAcc_.data(), wmaxGifoX_);
  // The first product goes to float before the next kernel call reuses hiddenAcc_; the bias,
  // already in float units, is added once, together with the second product.
  for (int i = 0; i < nH_; ++i) hiddenF_[i] = static_cast<float>(hiddenAcc_[i]) * kInvQ11;
  rlm_kern::cal_neon_vec_x_mat_32_in_16_out_32(stateIn, m.pGifoR, nS_, nH_, nS_, hiddenAcc_.data(),
                                               wmaxGifoR_);
  for (int i = 0; i < nH_; ++i)
    hiddenF_[i] += static_cast<float>(hiddenAcc_[i]) * kInvQ11 + m.pRnnBias[i];
  sigmoid(nH_, hiddenF_.data());
  to_q11(nH_, hiddenF_.data(), hiddenAct_.data());
  // State layer: its accumulators are the new state.
  rlm_kern::cal_neon_vec_x_mat_16_in_16_out_32(hiddenAct_.data(), m.pProjection, nH_, nS_, nH_,
                                               stateAcc_.data(), wmaxProjection_);
  // The state passed on is the raw accumulator, before the sigmoid; it comes back as stateIn
  // through the 32-bit kernel. The sigmoid version below feeds the output layer alone.
  std::copy(stateAcc_.begin(), stateAcc_.end(), stateOut);
  for (int i = 0; i < nS_; ++i) stateF_[i] = static_cast<float>(stateAcc_[i]) * kInvQ11;
  sigmoid(nS_, stateF_.data());
  to_q11(nS_, stateF_.data(), stateAct_.data());
  // Output layer.
  rlm_kern::cal_neon_vec_x_mat_16_in_16_out_32(stateAct_.data(), m.pAppWeight, nS_, nO_, nS_,
                                               outAcc_.data(), wmaxAppWeight_);
  for (int i = 0; i < nO_; ++i) outF_[i] = static_cast<float>(outAcc_[i]) * kInvQ11 + m.pAppBias[i];
  sigmoid(nO_, outF_.data());
  to_q11(nO_, outF_.data(), outAct_.data());
  // The word's output row: signed Q7 bytes, times 16 to Q11.
  std::vector<int8_t>& bytes = outBytes_;
  if (!read_at(fd, m.nOutputWeightPos + static_cast<uint64_t>(b) * nO_, bytes.data(),
               static_cast<size_t>(nO_))) {
    LOG(ERROR) << "RlmInst_fix::forward | output row cannot be read" << error_ret(-1);
    return -1;
  }
  // A byte of 64 stands for 0.5 and becomes 1024, which is 0.5 in Q11; the extreme -128 becomes
  // -2048 and still fits.
  for (int i = 0; i < nO_; ++i) outRow_[i] = static_cast<int16_t>(bytes[i] * 16);
  // The logit is read as Q11, lowered by fNce and exponentiated with no sum over the vocabulary,
  // so prob is not confined to 1: a logit of 4096 with fNce 2 gives exactly 1, a higher logit
  // more.
  logit_ = rlm_kern::dot_16_in_32(outAct_.data(), outRow_.data(), nO_);
  *prob = std::exp(static_cast<float>(logit_) * kInvQ11 - m.fNce);
  return 0;
}

}  // namespace VELM_OXA

namespace VELM_OXA {

RlmTreeNode* RlmInst_fix::new_node(NbestMempool<RlmTreeNode>* pool, int32_t word,
                                   RlmTreeNode* parent) {
  RlmTreeNode* n = nullptr;
  try {
    n = pool->MallocAndCheck(1);
  } catch (int) {
    return nullptr;
  }
  n->nWordId = word;
  n->pParent = parent;
  n->pChild = nullptr;
  n->pSibling = nullptr;
  n->fProb = 0.0f;
  std::fill(n->state, n->state + kMaxStateSize, 0);
  return n;
}

int RlmInst_fix::getRlmScoreFromNbest(std::vector<wRecResult>& list) {
  int64_t words = 0;
  for (const wRecResult& r : list) words += r.nWordNum > 0 ? r.nWordNum : 0;
  // A hypothesis adds at most one node per word after its first, and the root is shared, so the
  // word total covers the tree: hypotheses of 4 and 3 words ask for 7 nodes and use at most 6.
  NbestMempool<RlmTreeNode> pool(static_cast<int32_t>(std::min<int64_t>(words, INT32_MAX)));
  nSteps_ = 0;
  // The file stays open for the whole call; a file that cannot be opened
  // fails the first step.
  open_model();
  const int ret = buildRlmTree(&pool, list);
  close_model();
  // The nodes go away with the local pool, so the root pointer must not outlive the call.
  pRlmRoot_ = nullptr;
  return ret;
}

// Rescores the hypotheses through a prefix tree, so a shared beginning is run through the model
// once. With words 1 5 7 9 and 1 5 7 8 the first takes three steps and the second one more, four
// instead of six. On an error the hypotheses already handled keep their new scores and the rest
// their old ones.
int RlmInst_fix::buildRlmTree(NbestMempool<RlmTreeNode>* pool, std::vector<wRecResult>& list) {
  const CFG_RESCORE& cfg = CFG_RESCORE::get_inst();
  const float rlmscale = cfg.rlmscale, lmscale = cfg.lmscale;
  // The root stands in for the first word of each hypothesis, whatever its id: it has word 1 and
  // an all-zero state, and the word loop begins at index 1.
  pRlmRoot_ = new_node(pool, 1, nullptr);
  if (pRlmRoot_ == nullptr) {
    std::printf("err in nbest\n");
    return -1;
  }
  std::deque<RlmTreeNode*> queue;
  for (wRecResult& r : list) {
    // Emptied per hypothesis: one of fewer than two words would leave the
    // root queued and shift the parents of the next.
    queue.clear();
    queue.push_back(pRlmRoot_);
    float sum = 0.0f;
    for (int i = 1; i < r.nWordNum; ++i) {
      const int32_t w = r.pWords[i].nWordId;
      RlmTreeNode* parent = queue.front();
      queue.pop_front();
      RlmTreeNode* last = nullptr;
      RlmTreeNode* child = parent->pChild;
      for (; child != nullptr && child->nWordId != w; child = child->pSibling) last = child;
      if (child == nullptr) {
        child = new_node(pool, w, parent);
        if (child == nullptr) {
          std::printf("err in nbest\n");
          return -1;
        }
        (last == nullptr ? parent->pChild : last->pSibling) = child;
        ++nSteps_;
        // A failed step ends the whole call, so a child found by a later hypothesis has a finished
        // fProb and state to reuse.
        const int ret = forward(parent->nWordId, w, parent->state, child->state, &child->fProb);
        if (ret != 0) return ret;
      }
      if (i < r.nWordNum - 1) queue.push_back(child);
      sum += std::log10(child->fProb);
    }
    // With rlmscale 0.5, lmscale 10, a sum of -2 and an old fLmScore of -16 this gives -10 - 8 =
    // -18; lmscale multiplies the recurrent part alone. A hypothesis of fewer than two words has
    // sum 0 and keeps just the (1 - rlmscale) share of its old score.
    r.fLmScore = rlmscale * sum * lmscale + (1.0f - rlmscale) * r.fLmScore;
    r.fScore = r.fAmScore + r.fLmScore;
  }
  return 0;
}

}  // namespace VELM_OXA
