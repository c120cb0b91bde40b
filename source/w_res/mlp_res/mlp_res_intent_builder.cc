// Builds the wake/intent classifier model: copies its variables and
// rearranges the convolution and feed-forward weights into the order in
// which the classifier reads them.
#include <cstring>
#include <vector>

#include "log/logging.h"
#include "mlp_aligned_block.h"
#include "mlp_res_builders.h"
#include "mlp_rnn_reader.h"
#include "res/res_errors.h"

using namespace mlp_res_internal;

namespace {

// Fixed geometry of the classifier's weights.
const int kConvBlock = 320;       // one output channel: 64 groups of 5 bytes
const int kConvBytes = 64 * 320;  // 20480: the reordered part of a convolution
const int kFc1Block = 640;        // one fc1 run: 128 groups of 5 bytes

// Rewrites `n` bytes read as n/5 groups of 5 into 5 runs of n/5: byte 5g + k
// moves to (n/5) k + g.
void ungroup5(signed char* p, int n, std::vector<signed char>* tmp) {
  int groups = n / 5;
  tmp->assign(p, p + n);
  for (int g = 0; g < groups; ++g) {
    for (int k = 0; k < 5; ++k) p[k * groups + g] = (*tmp)[5 * g + k];
  }
}

// Transposes `a` runs of `b` bytes into `b` runs of `a` bytes.
void transpose(signed char* p, int64_t a, int64_t b, std::vector<signed char>* tmp) {
  tmp->assign(p, p + a * b);
  for (int64_t i = 0; i < a; ++i) {
    for (int64_t j = 0; j < b; ++j) p[j * a + i] = (*tmp)[i * b + j];
  }
}

void lstm_record(MlpVarCopier* cp, int n, MlpCldnnIntentMemRes::Lstm* l) {
  std::string base = fmt("lstmp%d_", n);
  std::string nb = base + "bias_", nr = base + "w_gifo_r_", nx = base + "w_gifo_x_",
              np = base + "w_projection_";
  float* bias = cp->copy<float>(nb.c_str());
  signed char* wr = cp->copy<signed char>(nr.c_str());
  signed char* wx = cp->copy<signed char>(nx.c_str());
  l->pWproj_ = cp->copy<signed char>(np.c_str());
  l->pPeepI_ = cp->copy<signed char>((base + "peephole_i_c_").c_str());
  l->pPeepF_ = cp->copy<signed char>((base + "peephole_f_c_").c_str());
  l->pPeepO_ = cp->copy<signed char>((base + "peephole_o_c_").c_str());
  if (cp->failed()) return;
  int cb, rb, cr, rr, cx, rx, cpj, rpj;
  cp->dims(nb.c_str(), &cb, &rb);
  cp->dims(nr.c_str(), &cr, &rr);
  cp->dims(nx.c_str(), &cx, &rx);
  cp->dims(np.c_str(), &cpj, &rpj);
  // Stored gate order g, i, f, o; the classifier reads i, f, o, g.
  static const int kOrder[4] = {1, 2, 3, 0};
  for (int k = 0; k < 4; ++k) {
    int b = kOrder[k];
    l->pWx_[k] = wx + int64_t(b) * (int64_t(cx) * rx / 4);
    l->pWr_[k] = wr + int64_t(b) * (int64_t(cr) * rr / 4);
    l->pBias_[k] = bias + int64_t(b) * (int64_t(cb) * rb / 4);
  }
  l->nCellX_ = cx / 4;
  l->nDimX_ = rx;
  l->nCellR_ = cr / 4;
  l->nDimR_ = rr;
  l->nCellB_ = cb / 4;
  l->nZero_ = 0;
  l->nDimProj_ = cpj;
  l->nDimProjIn_ = rpj;
}

// Copies a feed-forward layer whose stored cols x rows bytes are transposed
// to rows runs of cols (softmax, fc2). The runs are then spread to
// aligned(cols) bytes apart with zeros after each, the padded rows the
// classifier's products read; the block has room for them, since it holds
// aligned(cols) x aligned(rows) bytes.
void transposed_fc(MlpVarCopier* cp, const char* w, const char* b, MlpCldnnIntentMemRes::Fc* fc,
                   std::vector<signed char>* tmp) {
  fc->pW_ = cp->copy<signed char>(w);
  fc->pB_ = cp->copy<float>(b);
  if (cp->failed()) return;
  cp->stored_dims(w, &fc->nCols_, &fc->nRows_);
  transpose(fc->pW_, fc->nCols_, fc->nRows_, tmp);
  const int64_t cols = fc->nCols_, stride = mlp_align_dim(cols);
  for (int64_t r = int64_t(fc->nRows_) - 1; r > 0 && stride != cols; --r) {
    std::memmove(fc->pW_ + r * stride, fc->pW_ + r * cols, size_t(cols));
    std::memset(fc->pW_ + r * stride + cols, 0, size_t(stride - cols));
  }
  if (fc->nRows_ > 0) std::memset(fc->pW_ + cols, 0, size_t(stride - cols));
}

}  // namespace

int mlp_build_intent(const MlpResHeaderParser* p, MlpCldnnIntentMemRes* o) {
  const char* who = "MlpCldnnIntent_resloader::load";
  o->nRnnFwdLayers_ = p->parse_nlayers("lstmp*_bias_");
  o->nDnnLayers_ = p->parse_nlayers("fc*_bias") + p->parse_nlayers("softmax_bias");
  o->nConvLayers_ = p->parse_nlayers("conv*KWS_bias");
  o->nBnLayers_ = p->parse_nlayers("bn*KWS_weight0");
  if (o->nRnnFwdLayers_ > MlpCldnnIntentMemRes::kMaxLstmLayers ||
      o->nConvLayers_ > MlpCldnnIntentMemRes::kConv) {
    LOG(ERROR) << who << " | more layers than the classifier takes" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  uint64_t size = scaled_size(4 * aligned_elems(p), 12, 10);
  o->pData_ = mlp_aligned_alloc(size);
  if (o->pData_ == nullptr) {
    LOG(ERROR) << who << " | cannot allocate " << size << " bytes" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  MlpVarCopier cp(p, o->pData_, size);
  int L = o->nRnnFwdLayers_;
  const float* d = nullptr;
  const float* w = nullptr;
  float unused[MlpCldnnIntentMemRes::kLstm][2];
  // Values 0..2 are the input, fc1 and fc2 pairs, then one triple per LSTM
  // layer, then the softmax pair.
  read_scales(&cp, 3, L, 1, o->fLstmScale_, unused, &d, &w);
  if (!cp.failed()) {
    o->fConvScale_[0] = d[0];
    o->fConvScale_[1] = w[0];
    o->fFc1Scale_[0] = d[1];
    o->fFc1Scale_[1] = w[1];
    o->fSoftmaxScale_[0] = d[3 * L + 3];
    o->fSoftmaxScale_[1] = w[3 * L + 3];
    o->fFc2Scale_[0] = d[2];
    o->fFc2Scale_[1] = w[2];
  }
  std::vector<signed char> tmp;
  for (int i = 0; i < o->nConvLayers_ && !cp.failed(); ++i) {
    MlpCldnnIntentMemRes::Conv& c = o->conv_[i];
    std::string wn = fmt("conv%dKWS_weight", i);
    c.pW_ = cp.copy<signed char>(wn.c_str());
    if (cp.failed()) break;
    cp.dims(wn.c_str(), &c.nCols_, &c.nRows_);
    int sr;
    cp.stored_dims(wn.c_str(), &c.nColsNoAlign_, &sr);
    if (int64_t(c.nCols_) * c.nRows_ < kConvBytes) {
      cp.fail(wn.c_str(), "is smaller than the 64 x 320 convolution");
      break;
    }
    for (int b = 0; b < kConvBytes / kConvBlock; ++b)
      ungroup5(c.pW_ + b * kConvBlock, kConvBlock, &tmp);
    c.pB_ = cp.copy<float>(fmt("conv%dKWS_bias", i).c_str());
    MlpCldnnIntentMemRes::Bn& bn = o->bn_[i];
    for (int k = 0; k < 5; ++k) bn.pBn_[k] = cp.copy<float>(fmt("bn%dKWS_weight%d", i, k).c_str());
    if (!cp.failed()) cp.dims(fmt("bn%dKWS_weight4", i).c_str(), &bn.nCols_, &bn.nRows_);
  }
  for (int n = 1; n <= L && !cp.failed(); ++n) lstm_record(&cp, n, &o->lstm_[n - 1]);
  if (!cp.failed()) {
    MlpCldnnIntentMemRes::Fc& fc = o->fc1_;
    fc.pW_ = cp.copy<signed char>("fc1_weight");
    fc.pB_ = cp.copy<float>("fc1_bias");
    if (!cp.failed()) {
      cp.dims("fc1_weight", &fc.nCols_, &fc.nRows_);
      // One run of 640 inputs per output after the transpose; each run is
      // regrouped, whatever the number of outputs.
      if (fc.nCols_ != kFc1Block) {
        cp.fail("fc1_weight", "does not have 640 inputs");
      } else {
        transpose(fc.pW_, fc.nCols_, fc.nRows_, &tmp);
        for (int b = 0; b < fc.nRows_; ++b)
          ungroup5(fc.pW_ + int64_t(b) * kFc1Block, kFc1Block, &tmp);
      }
    }
  }
  if (!cp.failed()) transposed_fc(&cp, "softmax_weight", "softmax_bias", &o->softmax_, &tmp);
  if (!cp.failed()) transposed_fc(&cp, "fc2_weight", "fc2_bias", &o->fc2_, &tmp);
  if (cp.failed()) {
    LOG(ERROR) << who << " | a required variable is missing, mistyped or too small"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  return 0;
}
