// Parsers of the feed-forward model objects and the sparse layer packing.
#include "res_loader/mlp_res_dnn_parser.h"

#include <cstring>
#include <vector>

#include "log/logging.h"
#include "mlp_aligned_block.h"
#include "mlp_res_builders.h"
#include "mlp_rnn_reader.h"
#include "res/res_errors.h"

using namespace mlp_res_internal;

namespace {

// Writes packed entries, or only counts them when `w` is NULL.
class SparseStream {
 public:
  // capacity counts entries, not bytes, and applies to both arrays. When w is given, code must be
  // given too, because put() tests w alone.
  SparseStream(float* w, uint8_t* code, int64_t capacity) : w_(w), code_(code), cap_(capacity) {}
  bool put(float weight, uint8_t code) {
    // Overflow is sticky and nothing is written past the capacity, so callers may ignore the
    // result of put() and check overflow() later.
    if (n_ >= cap_) {
      overflow_ = true;
      return false;
    }
    if (w_ != nullptr) {
      w_[n_] = weight;
      code_[n_] = code;
    }
    // Counting happens with or without output arrays, so a sizing pass and a writing pass over the
    // same data agree.
    ++n_;
    return true;
  }
  int64_t size() const { return n_; }
  bool overflow() const { return overflow_; }

 private:
  float* w_;
  uint8_t* code_;
  int64_t cap_;
  int64_t n_ = 0;
  bool overflow_ = false;
};

const int kGroup = 8;
const uint8_t kEnd = 255;
const int kMaxOffset = 252;  // largest code of a real entry
const uint8_t kSkip = 253;   // filler groups move the base this far

// Encodes the nonzero values of one column in groups of eight. A code is the row's distance from
// base, which stays fixed within a group and advances by the group's last code when it closes.
// Rows 0 to 7 give codes 0 to 7 and move base to 7, so row 8 gets code 1. A column takes a
// multiple of eight entries plus one end marker; an empty column is the marker alone.
void pack_column(const float* col, int rows, SparseStream* s) {
  int64_t base = 0;
  int in_group = 0;
  uint8_t last = 0;
  auto close_group = [&](uint8_t fill) {
    // A full group skips this loop and keeps the last real code as its step; a partial one is
    // padded with zero weights, and the padding code becomes the step.
    while (in_group < kGroup) {
      s->put(0.0f, fill);
      ++in_group;
      last = fill;
    }
    base += last;
    in_group = 0;
  };
  for (int r = 0; r < rows && !s->overflow(); ++r) {
    float v = col[r];
    if (v == 0.0f) continue;
    // If row 600 is the first nonzero, eight 0 codes leave base at 0, two filler groups move it to
    // 253 and then 506, and the value gets code 94.
    if (r - base > kMaxOffset) {
      // The open group repeats its last code (an empty one gets eight 0s),
      // then filler groups of code 253 until the row is within reach.
      close_group(in_group > 0 ? last : 0);
      while (r - base > kMaxOffset && !s->overflow()) {
        in_group = 0;
        close_group(kSkip);
      }
    }
    uint8_t d = uint8_t(r - base);
    s->put(v, d);
    last = d;
    ++in_group;
    // Rows ascend, so after code 252 no later row can be reached from this base. The group is
    // closed early, padded with 252.
    if (d == kMaxOffset || in_group == kGroup) close_group(d);
  }
  // Padding with 0 is enough here, because base is not used again in this column.
  if (in_group > 0) close_group(0);
  s->put(0.0f, kEnd);
}

}  // namespace

// Columns lie one after another, each holding `rows` floats. Returns the number of entries, or -1
// when they exceed capacity; null output arrays give a pure sizing pass.
int64_t mlp_pack_sparse_layer(const float* dense, int cols, int rows, float* weights,
                              uint8_t* codes, int64_t capacity) {
  SparseStream s(weights, codes, capacity);
  for (int c = 0; c < cols && !s.overflow(); ++c) pack_column(dense + int64_t(c) * rows, rows, &s);
  return s.overflow() ? -1 : s.size();
}

// Clearing the pointers keeps a second call from freeing the same blocks twice. The code arrays
// are separate allocations and need their own frees.
void MlpDnnSparseMemRes::release() {
  mlp_aligned_free(pData_);
  pData_ = nullptr;
  for (SparseLayer& l : layers_) {
    mlp_aligned_free(l.pCode_);
    l.pCode_ = nullptr;
  }
}

int MlpDnnSparseMemRes::parser(const MlpResHeaderParser* p) {
  const char* who = "MlpDnnSparseMemRes::parser";
  bCtc_ = param_is_true(p, "is_ctc");
  nLayers_ = p->parse_nlayers("bias*");
  if (nLayers_ > kLayers) {
    LOG(ERROR) << who << " | more layers than the model records hold"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  uint64_t size = scaled_size(4 * aligned_elems(p), 11, 10);
  pData_ = mlp_aligned_alloc(size);
  if (pData_ == nullptr) {
    LOG(ERROR) << who << " | cannot allocate " << size << " bytes" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  MlpVarCopier cp(p, pData_, size);
  pMean_ = cp.copy<float>("mean");
  pVar_ = cp.copy<float>("var");
  pPri_ = cp.copy<float>("pri");
  int c, r;
  if (!cp.failed()) {
    cp.stored_dims("mean", &c, &r);
    nInputDim_ = c;
    cp.stored_dims("pri", &c, &r);
    nOutputDim_ = c;
  }
  for (int k = 1; k <= nLayers_ && !cp.failed(); ++k) {
    SparseLayer& l = layers_[k - 1];
    // Names are built from the layer number and its successor: layer 1 reads "weights12" and
    // "bias2".
    std::string wn = fmt("weights%d%d", k, k + 1);
    l.pW_ = cp.copy<float>(wn.c_str());
    l.pB_ = cp.copy<float>(fmt("bias%d", k + 1).c_str());
    if (cp.failed()) break;
    // The limit matches the int16_t fields that receive the dimensions.
    cp.dims(wn.c_str(), &c, &r, INT16_MAX);
    l.nCols_ = int16_t(c);
    l.nRows_ = int16_t(r);
  }
  if (cp.failed()) {
    LOG(ERROR) << who << " | a required variable is missing or mistyped"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  // Pack each layer over its own dense copy. The stream is sized first: a
  // layer too dense for the room of its dense copy is refused.
  for (int k = 0; k < nLayers_; ++k) {
    SparseLayer& l = layers_[k];
    // Packed weights reuse the dense space, so the room is one entry per dense value. Four columns
    // of 16 rows give 64: with 1 to 8 nonzeros per column the stream takes 4 * 9 = 36 entries, but
    // with 9 or more it takes 4 * 17 = 68 and is refused.
    int64_t room = int64_t(l.nCols_) * l.nRows_;
    int64_t need = mlp_pack_sparse_layer(l.pW_, l.nCols_, l.nRows_, nullptr, nullptr, room);
    if (need < 0) {
      LOG(ERROR) << who << " | layer " << k + 1 << " is too dense to pack"
                 << error_ret(res_err::kBadRes);
      return res_err::kBadRes;
    }
    // One code byte per possible entry, rounded up to a multiple of 32: 33 becomes 64.
    l.pCode_ = reinterpret_cast<uint8_t*>(mlp_aligned_alloc(uint64_t(room + 31) / 32 * 32));
    if (l.pCode_ == nullptr) return res_err::kBadRes;
    // Packing needs a separate source, since padding can write ahead of the rows still to be read.
    // A single nonzero in row 0 already produces nine entries.
    std::vector<float> dense(l.pW_, l.pW_ + room);
    // Clears the dense values so that the space after the packed stream holds zeros.
    std::memset(l.pW_, 0, size_t(room) * sizeof(float));
    mlp_pack_sparse_layer(dense.data(), l.nCols_, l.nRows_, l.pW_, l.pCode_, room);
  }
  return 0;
}

// Reads dimensions and fraction bits first, then copies the variables. Error returns after the
// allocation leave pData_ set in `o`.
int mlp_build_dnn_fix(const MlpResHeaderParser* p, MlpDnnFixMemRes* o) {
  const char* who = "MlpDnn_resloader::load function";
  o->nContext_ = 11;
  o->nInputQ_ = 11;
  o->nOutputs_ = 2;
  o->nLayers_ = p->parse_nlayers("bias*");
  int idx = p->find_var("mean");
  o->nInputDim_ = idx >= 0 ? p->get_var_ncols(idx) : 0;
  if (o->nLayers_ > MlpDnnFixMemRes::kLayers) {
    LOG(ERROR) << who << " | more layers than the model records hold"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  uint64_t size = scaled_size(p->get_align_data_size(), 11, 10);
  o->pData_ = mlp_aligned_alloc(size);
  if (o->pData_ == nullptr) {
    LOG(ERROR) << who << " | cannot allocate " << size << " bytes" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  MlpVarCopier cp(p, o->pData_, size);
  int L = o->nLayers_;
  for (int k = 1; k <= L; ++k) {
    cp.dims(fmt("weights%d%d", k, k + 1).c_str(), &o->nCols_[k - 1], &o->nRows_[k - 1]);
  }
  o->nInputLen_ = L >= 1 ? o->nRows_[0] : 0;
  o->pMean_ = cp.copy<float>("mean");
  o->pVar_ = cp.copy<float>("var");
  // The fraction bits are chained from layer to layer, starting at the fixed input format of 11.
  int in_bits = o->nInputQ_;
  for (int k = 1; k <= L && !cp.failed(); ++k) {
    int qb = p->get_var_fixq(fmt("bias%d", k + 1).c_str());
    int qw = p->get_var_fixq(fmt("weights%d%d", k, k + 1).c_str());
    // A layer's output carries the fraction bits that the next layer's input
    // needs (its bias's minus its weights'); the last layer keeps its bias's.
    int out_bits = qb;
    if (k < L) {
      out_bits = p->get_var_fixq(fmt("bias%d", k + 2).c_str()) -
                 p->get_var_fixq(fmt("weights%d%d", k + 1, k + 2).c_str());
    }
    // Input times weight carries in_bits + qw fraction bits, stored beside the bias's qb. With
    // weights at 12 and bias at 18 the first pair is 23, 18. If the next bias has 17 and its
    // weights 10, this layer outputs 7 bits, and the next pair is 7 + 10 = 17 and 17; from the
    // second layer on the two agree.
    o->nShiftIn_[k - 1][0] = uint8_t(in_bits + qw);
    o->nShiftIn_[k - 1][1] = uint8_t(qb);
    o->nShiftOut_[k - 1][0] = uint8_t(qb);
    o->nShiftOut_[k - 1][1] = uint8_t(out_bits);
    in_bits = out_bits;
  }
  for (int k = 1; k <= L && !cp.failed(); ++k) {
    // Biases are 32-bit and weights 16-bit here, so the requested types differ from those of the
    // float parsers.
    o->pBias_[k - 1] = cp.copy<int>(fmt("bias%d", k + 1).c_str());
    o->pWeight_[k - 1] = cp.copy<short>(fmt("weights%d%d", k, k + 1).c_str());
  }
  if (cp.failed()) {
    LOG(ERROR) << who << " | pCur is NULL err" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  return 0;
}
