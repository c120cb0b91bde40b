// Parsers of the convolutional recurrent acoustic model objects.
#include "res_loader/mlp_res_cldnn_parser.h"

#include <algorithm>

#include "log/logging.h"
#include "mlp_aligned_block.h"
#include "mlp_rnn_reader.h"
#include "res/res_errors.h"

using namespace mlp_res_internal;

namespace {

// Copies the five variables named base0 to base4, then derives two lengths. *len becomes the
// smallest element count among the first four, so a loop of that length stays inside those arrays,
// and *factor is the element count of the fifth. After a failed copy both outputs are left
// unwritten, so callers test failed() before relying on them.
void read_bn(MlpVarCopier* cp, const std::string& base, BnLayer* bn, int32_t* len,
             int32_t* factor) {
  for (int k = 0; k < 5; ++k) bn->pBn_[k] = cp->copy<float>((base + std::to_string(k)).c_str());
  if (cp->failed()) return;
  int c, r;
  *len = INT32_MAX;
  for (int k = 0; k < 4; ++k) {
    cp->dims((base + std::to_string(k)).c_str(), &c, &r);
    *len = std::min<int32_t>(*len, int32_t(int64_t(c) * r));
  }
  cp->dims((base + "4").c_str(), &c, &r);
  *factor = int32_t(int64_t(c) * r);
}

// The room of convolution record k's weights and bias.
void conv_room(MlpVarCopier* cp, const std::string& weight, const std::string& bias,
               MlpCldnnGeometry* g, int k) {
  // Variables are measured after their copies succeeded; on failure record k keeps its previous
  // numbers.
  if (cp->failed()) return;
  int c, r;
  cp->dims(weight.c_str(), &c, &r);
  // The first dimension becomes the row count and the second the row length, while the bias is
  // reduced to a plain element count.
  g->nConvRows_[k] = c;
  g->nConvRowLen_[k] = r;
  cp->dims(bias.c_str(), &c, &r);
  g->nConvBias_[k] = int32_t(int64_t(c) * r);
}

// Reads "fea_in"/"fea_out" (int) into the geometry when "fea_in" exists.
void read_channels(MlpVarCopier* cp, const MlpResHeaderParser* p, MlpCldnnGeometry* g) {
  // The channel lists are optional: without "fea_in" the geometry stays untouched and the model
  // can still load. Once "fea_in" exists, "fea_out" is requested as well, and a failed copy of
  // either makes parse_cldnn refuse the model.
  if (p->find_var("fea_in") < 0) return;
  int* in = cp->copy<int>("fea_in");
  int* out = cp->copy<int>("fea_out");
  if (cp->failed()) return;
  // The stored lists may be shorter or longer than kStages. Extra entries are ignored, and stages
  // past the end of a list get 0 instead of reading beyond its copy.
  int64_t nin = std::min<int64_t>(cp->count("fea_in"), MlpCldnnGeometry::kStages);
  int64_t nout = std::min<int64_t>(cp->count("fea_out"), MlpCldnnGeometry::kStages);
  for (int k = 0; k < MlpCldnnGeometry::kStages; ++k) {
    g->nFeaIn_[k] = k < nin ? in[k] : 0;
    g->nFeaOut_[k] = k < nout ? out[k] : 0;
  }
}

void set_conv1(MLPCldnnMemResFloat*, float*) {}
// Overload resolution on the object type picks this version for the fixed-point model, whose first
// convolution has 16-bit weights. It keeps the correctly typed pointer, whereas the float model
// needs no second one.
void set_conv1(MLPCldnnMemResFixpoint* o, short* w) { o->pW16_ = w; }

// W: weight type of the LSTM and later layers; W1: of "conv1_weight".
template <class W, class W1, class Obj, class Extra>
int parse_cldnn(Obj* o, const MlpResHeaderParser* p, bool fix, const char* who, Extra extra) {
  // Stays 0 for the float model; the fixed-point path raises it to the largest dimension met while
  // reading.
  o->nMaxDim_ = 0;
  o->nLstmLayers_ = p->parse_nlayers("lstmp*_bias_");
  o->nBwdLayers_ = p->parse_nlayers("ublstmp_bwd_bias_");
  o->nConvLayers_ = p->parse_nlayers("conv*_bias");
  o->nBnLayers_ = p->parse_nlayers("bn*_weight0");
  // Numbered layers use conv_[0] to conv_[N-1] and the low convolution uses conv_[N+1], so N + 2
  // records are spanned. With N = 3 the low weights are in conv_[4], while their normalisation is
  // in bn_[3].
  o->nCnnStages_ = o->nConvLayers_ + 2;
  o->bCtc_ = param_is_true(p, "is_ctc");
  int ndnn = p->parse_nlayers("dnn*_bias");
  o->nDnnLayers_ = ndnn + p->parse_nlayers("convout_bias");
  // Conv record N+1 holds the low convolution; LSTM records N and N+1 the
  // bidirectional layer; DNN record `ndnn` the output layer.
  if (o->nConvLayers_ + 2 > MlpCldnnGeometry::kStages ||
      o->nLstmLayers_ + 2 * std::max(o->nBwdLayers_, 1) > Obj::kRnnRecords ||
      ndnn + 1 > Obj::kDnnRecords || o->nDnnLayers_ > Obj::kDnnRecords) {
    // This must come before the reads below, which index the records by these counts. Two
    // bidirectional records are reserved even when nBwdLayers_ is 0, because both are read
    // unconditionally; likewise ndnn + 1 leaves room for "convout".
    LOG(ERROR) << who << " | more layers than the model records hold"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  // The float model counts 4 bytes per aligned element, while the fixed-point model mixes element
  // widths and takes its byte size from the header parser.
  uint64_t s = fix ? p->get_align_data_size() : 4 * aligned_elems(p);
  uint64_t size = scaled_size(s, 11, 10);
  // Later error returns leave this block in pData_; nothing in this function frees it.
  o->pData_ = mlp_aligned_alloc(size);
  if (o->pData_ == nullptr) {
    LOG(ERROR) << who << " | cannot allocate " << size << " bytes" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  // The null pointer tells the layer readers that no maximum is wanted for the float model.
  int32_t* max_dim = fix ? &o->nMaxDim_ : nullptr;
  MlpVarCopier cp(p, o->pData_, size);
  o->pMean_ = cp.copy<float>("mean");
  o->pVar_ = cp.copy<float>("var");
  o->pPri_ = cp.copy<float>("pri");
  int c, r;
  // Dimensions are read after the copies are known to have succeeded.
  if (!cp.failed()) {
    cp.stored_dims("mean", &c, &r);
    o->nInputDim_ = c;
    cp.stored_dims("pri", &c, &r);
    o->nOutputDim_ = c;
    if (fix) o->nMaxDim_ = std::max(o->nMaxDim_, o->nOutputDim_);
  }
  for (int i = 1; i <= o->nConvLayers_ && !cp.failed(); ++i) {
    std::string wn = fmt("conv%d_weight", i);
    if (i == 1) {
      W1* w = cp.copy<W1>(wn.c_str());
      // For the fixed-point model this pointer has type signed char but addresses 16-bit weights,
      // so code using layer 1 must go through pW16_. In the float model W and W1 are the same type
      // and the cast changes nothing.
      o->conv_[0].pW_ = reinterpret_cast<W*>(w);
      set_conv1(o, w);
    } else {
      o->conv_[i - 1].pW_ = cp.copy<W>(wn.c_str());
    }
    o->conv_[i - 1].pB_ = cp.copy<float>(fmt("conv%d_bias", i).c_str());
    read_bn(&cp, fmt("bn%d_weight", i), &o->bn_[i - 1], &o->nBnLen_[i - 1], &o->nBnFactor_[i - 1]);
    conv_room(&cp, wn, fmt("conv%d_bias", i), o, i - 1);
    // Leaves before c is used, since a failed copy means the weight's dimensions cannot be relied
    // on.
    if (cp.failed()) break;
    cp.dims(wn.c_str(), &c, &r);
    if (fix) o->nMaxDim_ = std::max(o->nMaxDim_, c);
  }
  // Reached even when the loop stopped on a failure. read_bn and conv_room check failed()
  // themselves, and the test near the end turns the failure into an error return.
  o->conv_[o->nConvLayers_ + 1].pW_ = cp.copy<W>("conv_low_weight");
  o->conv_[o->nConvLayers_ + 1].pB_ = cp.copy<float>("conv_low_bias");
  read_bn(&cp, "bn_low_weight", &o->bn_[o->nConvLayers_], &o->nBnLen_[o->nConvLayers_],
          &o->nBnFactor_[o->nConvLayers_]);
  conv_room(&cp, "conv_low_weight", "conv_low_bias", o, o->nConvLayers_ + 1);
  for (int i = 1; i <= o->nLstmLayers_ && !cp.failed(); ++i) {
    read_rnn_layer<W>(&cp, fmt("lstmp%d_", i), false, &o->layers_[i - 1], max_dim);
    // The block sizes are set once, with the first LSTM layer. A CTC model outputs 1 per block of
    // 4, other models 4; without LSTM layers both fields keep their earlier values.
    if (i == 1) {
      o->nBlock_ = 4;
      o->nBlockOut_ = o->bCtc_ ? 1 : 4;
    }
  }
  read_rnn_layer<W>(&cp, "ublstmp_fwd_", true, &o->layers_[o->nLstmLayers_], max_dim);
  read_rnn_layer<W>(&cp, "ublstmp_bwd_", true, &o->layers_[o->nLstmLayers_ + 1], max_dim);
  for (int i = 1; i <= ndnn && !cp.failed(); ++i) {
    read_dnn_layer<W>(&cp, fmt("dnn%d_weight", i), fmt("dnn%d_bias", i), &o->dnn_[i - 1], max_dim);
  }
  // The output layer follows the numbered ones: with two "dnn" layers it goes to dnn_[2].
  read_dnn_layer<W>(&cp, "convout_weight", "convout_bias", &o->dnn_[ndnn], max_dim);
  // The type-specific step runs on a fully read model and may itself fail, so the channels are
  // guarded again and the final test covers both.
  if (!cp.failed()) extra(&cp);
  if (!cp.failed()) read_channels(&cp, p, o);
  if (cp.failed()) {
    LOG(ERROR) << who << " | a required variable is missing or mistyped"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  return 0;
}

}  // namespace

int MLPCldnnMemResFloat::parser(const MlpResHeaderParser* p) {
  return parse_cldnn<float, float>(this, p, false, "MLPCldnnMemResFloat::parser",
                                   [](MlpVarCopier*) {});
}

// Weights are 8-bit except for the first convolution, which is 16-bit. The lambda captures this so
// that the scales land in the same object after its layer counts have been set.
int MLPCldnnMemResFixpoint::parser(const MlpResHeaderParser* p) {
  return parse_cldnn<signed char, short>(this, p, true, "MLPCldnnMemResFixpoint::parser",
                                         [this](MlpVarCopier* cp) {
                                           // Conv pairs 0..N first, then the layer blocks and DNN
                                           // pairs.
                                           int n = nConvLayers_;
                                           const float* d = nullptr;
                                           const float* w = nullptr;
                                           read_scales(cp, n + 1, nLstmLayers_ + 2 * nBwdLayers_,
                                                       nDnnLayers_, fScale_, fDnnScale_, &d, &w);
                                           // d and w may still be null after a failure, so the
                                           // loop below must not run.
                                           if (cp->failed()) return;
                                           // The bound is inclusive to match the n + 1 pairs
                                           // requested: three numbered convolutions give pairs 0
                                           // to 3.
                                           for (int k = 0; k <= n; ++k) {
                                             fConvScale_[k][0] = d[k];
                                             fConvScale_[k][1] = w[k];
                                           }
                                         });
}
