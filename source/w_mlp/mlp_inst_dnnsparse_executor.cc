// Sparse feed-forward executor: frame ring, splicing, batches of 8, flush.
#include "mlp_inst_dnnsparse_executor.h"

#include <cmath>
#include <cstring>
#include <new>

#include "float_activations.h"
#include "float_matrix_kernels.h"
#include "kernel_rounding.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "mlp/w_mlp.h"
#include "res_loader/mlp_res_dnn_parser.h"
#include "util/saturate.h"
#include "util/ux_memalign.h"

namespace VELM_OXA {

namespace {

// Turns pushed frames into scores in three steps: forward normalises frames into pool memory and
// the ring, build_splice and store_splice place one centre's window in a batch slot, and run_batch
// takes the slots through the layers and queues the score vectors. cursor_ follows the centres and
// batch_count_ the next free slot. forward and flush do nothing until start has bound a model.
// flush neither empties the ring nor moves cursor_ back; reset and start do both.
const int kFramesPerBlock = 32;
const int kScoresPerBlock = 16;
const int kAlign = 32;

// Returns zeroed memory aligned to kAlign, to be owned by a Buffer, whose deleter matches
// uxMemalign; a failed allocation throws instead of returning null.
float* aligned_floats(size_t n) {
  void* p = uxMemalign(n * sizeof(float), kAlign);
  if (p == nullptr) throw std::bad_alloc();
  std::memset(p, 0, n * sizeof(float));
  return static_cast<float*>(p);
}

int refuse(const char* why, int layer = -1) {
  if (layer >= 0)
    LOG(ERROR) << "MlpInstDNNSPARSEExecutor::check_model | layer " << layer << ": " << why
               << error_ret(OxaErr_Mlp_ResMissing);
  else
    LOG(ERROR) << "MlpInstDNNSPARSEExecutor::check_model | " << why
               << error_ret(OxaErr_Mlp_ResMissing);
  return OxaErr_Mlp_ResMissing;
}

}  // namespace

void MlpInstDNNSPARSEExecutor::AlignedFree::operator()(float* p) const { uxMemalignFree(p); }

MlpInstDNNSPARSEExecutor::MlpInstDNNSPARSEExecutor(CFG_OXA_MLP* cfg) : MlpInstExecutorBase(cfg) {}

MlpInstDNNSPARSEExecutor::~MlpInstDNNSPARSEExecutor() = default;

int MlpInstDNNSPARSEExecutor::check_model(const MlpDnnSparseMemRes* m) {
  if (m == nullptr) return refuse("res is empty");
  const int L = m->nLayers_;
  if (L < 2 || L > MlpDnnSparseMemRes::kLayers) return refuse("layer count outside 2..16");
  if (m->pMean_ == nullptr || m->pVar_ == nullptr || m->nInputDim_ < 1)
    return refuse("no normalisation vectors");
  for (int l = 0; l < L; ++l) {
    const SparseLayer& s = m->layers_[l];
    if (s.pW_ == nullptr || s.pB_ == nullptr || s.pCode_ == nullptr) return refuse("no weights", l);
    // The activation buffers have room for kMaxUnits values per slot, so a wider layer would write
    // past their end.
    if (s.nCols_ < 1 || s.nCols_ > kMaxUnits) return refuse("output units outside 1..9024", l);
    // Keeps a layer from reading values that the spliced vector or the layer below did not supply.
    const int below = l == 0 ? kSpliceDim : m->layers_[l - 1].nCols_;
    if (s.nRows_ < 1 || s.nRows_ > below)
      return refuse("reads more inputs than the layer below gives", l);
  }
  if (m->nOutputDim_ < 1 || m->nOutputDim_ > m->layers_[L - 1].nCols_)
    return refuse("output size outside 1..last layer units");
  return 0;
}

int MlpInstDNNSPARSEExecutor::start(const void* model) {
  const MlpDnnSparseMemRes* m = static_cast<const MlpDnnSparseMemRes*>(model);
  const int ret = check_model(m);
  if (ret != 0) return ret;
  model_ = m;
  // These sizes come from constants, not from the model, so the buffers are made once and serve
  // later starts as well.
  if (!splice_) {
    splice_.reset(aligned_floats(kSpliceDim));
    batch_.reset(aligned_floats(size_t(kSpliceDim) * kBatch));
    for (Buffer& b : act_) b.reset(aligned_floats(size_t(kMaxUnits) * kBatch));
    frame_pool_.reset(new FixElementMemPool<float>(kFramesPerBlock * kFrameDim, kFrameDim, 1));
    ring_.resize(kRingFrames);
  }
  // A later model with more outputs needs longer score vectors; vectors read
  // before this start are no longer valid anyway.
  const int dim = model_->nOutputDim_;
  if (!score_pool_ || dim != score_dim_) {
    score_pool_.reset(new FixElementMemPool<short>(uint64_t(kScoresPerBlock) * dim, dim, 1));
    score_dim_ = dim;
  } else {
    score_pool_->reset();
  }
  // The queued pointers belong to the pool just reset or replaced, so they must not outlive it.
  score_queue_.clear();
  empty_ring();
  cursor_ = 0;
  batch_count_ = 0;
  return 0;
}

// The ring holds pointers into the frame pool, so the two are emptied together; before the first
// start there is no pool yet.
void MlpInstDNNSPARSEExecutor::empty_ring() {
  ring_.clear();
  if (frame_pool_) frame_pool_->reset();
}

void MlpInstDNNSPARSEExecutor::reset() {
  if (score_pool_) score_pool_->reset();
  score_queue_.clear();
  empty_ring();
  cursor_ = 0;
  batch_count_ = 0;
}

void MlpInstDNNSPARSEExecutor::stop() {
  model_ = nullptr;
  empty_ring();
  score_queue_.clear();
  cursor_ = 0;
  batch_count_ = 0;
}

int MlpInstDNNSPARSEExecutor::forward(int, const void* frame, int dim, int) {
  PerfLogRpt perf("forward");
  if (model_ == nullptr || dim < 0) return 0;
  const float* in = static_cast<const float*>(frame);
  const int P = model_->nInputDim_;
  const float* mean = model_->pMean_;
  const float* invstd = model_->pVar_;
  // Only whole frames are taken: dim = 100 gives frames at 0 and 40, and the last 20 values are
  // ignored.
  for (int start = 0; start + kFrameDim <= dim; start += kFrameDim) {
    float* f = frame_pool_->Malloc();
    for (int k = 0; k < kFrameDim; ++k) {
      const int i = start + k;
      // The statistics repeat every P values of the pushed vector, so with P = 40 value 45 uses
      // entry 5. pVar_ is applied as a factor, not a divisor.
      f[k] = (in[i] - mean[i % P]) * invstd[i % P];
    }
    // A frame the ring refuses goes straight back to the pool, or its element would stay taken.
    if (!ring_.push_back(f)) frame_pool_->Free(f);
  }
  const int64_t tail = ring_.push_count();
  if (tail < kContext + 1) return 0;
  // A centre is ready once five newer frames exist: with 6 frames pushed, 0 < 6 - 5 admits centre
  // 0. One call adds at most one centre, even when it brought several frames.
  if (cursor_ < tail - kContext) {
    build_splice();
    // Frames from cursor - 4 on are still needed by the next centre.
    if (cursor_ > kContext - 1) {
      // After centre 5, with window 0..10, the next window is 1..11, so frame 0 is released. It is
      // freed before the pop, while front still returns it.
      frame_pool_->Free(ring_.front());
      ring_.pop_front();
    }
    ++cursor_;
  }
  // Otherwise (no new centre: a push without a whole frame, or frames that
  // did not fit the ring) the previous spliced vector goes in again.
  store_splice();
  return 0;
}

void MlpInstDNNSPARSEExecutor::build_splice() {
  float* s = splice_.get();
  std::memset(s, 0, sizeof(float) * kSpliceDim);
  for (int k = -kContext; k <= kContext; ++k)
    std::memcpy(s + (k + kContext) * kFrameDim, ring_[int64_t(cursor_) + k],
                sizeof(float) * kFrameDim);
}

void MlpInstDNNSPARSEExecutor::store_splice() {
  const float* s = splice_.get();
  float* b = batch_.get() + batch_count_;
  // Slots are interleaved: with batch_count_ = 3, value 2 goes to place 2 * 8 + 3 = 19.
  for (int i = 0; i < kSpliceDim; ++i) b[i * kBatch] = s[i];
  if (batch_count_ == kBatch - 1) {
    batch_count_ = 0;
    run_batch(kBatch);
  } else {
    ++batch_count_;
  }
}

void MlpInstDNNSPARSEExecutor::run_batch(int n) {
  const MlpDnnSparseMemRes& m = *model_;
  const int L = m.nLayers_;
  const float* in = batch_.get();
  int out_buf = 0;
  for (int l = 0; l < L; ++l) {
    const SparseLayer& s = m.layers_[l];
    // The two buffers alternate, so a layer never writes over the values it is reading: layer 0
    // fills act_[0], layer 1 reads it and fills act_[1].
    float* out = act_[out_buf].get();
    calc_mat2mat_8frame(s.nCols_, s.nRows_, in, s.pW_, s.pCode_, s.pB_, out, kBatch);
    if (l + 1 < L) sigmoid(kBatch, s.nCols_, out, out);
    in = out;
    out_buf ^= 1;
  }
  const int O = m.nOutputDim_;
  for (int f = 0; f < n; ++f) {
    short* v = score_pool_->Malloc();
    for (int j = 0; j < O; ++j) {
      // Scales by 256 and adds a half before truncating: 0.3 becomes 77.3, then 77. The next line
      // keeps the low 16 bits, so large scores wrap: 200 gives 51200, stored as -14336.
      const int32_t x = sp::trunc_sat<int32_t>(std::fma(in[j * kBatch + f], 256.0f, 0.5f));
      v[j] = static_cast<short>(static_cast<uint16_t>(static_cast<uint32_t>(x)));
    }
    score_queue_.push_back(v);
  }
}

int MlpInstDNNSPARSEExecutor::flush(int) {
  // Nothing to splice when no whole frame came since the last start or reset.
  if (model_ == nullptr || ring_.push_count() == 0) return 0;
  // After 20 single-frame pushes forward has served centres 0..14, and these five steps add
  // 15..19.
  for (int k = 0; k < kContext; ++k) {
    build_splice();
    ++cursor_;
    store_splice();
  }
  if (batch_count_ > 0) {
    // Those 20 centres fill two batches and leave n = 4. All eight slots are still computed, but
    // only the first four are queued, as the rest hold older data.
    const int n = batch_count_;
    batch_count_ = 0;
    run_batch(n);
  }
  return 0;
}

}  // namespace VELM_OXA
