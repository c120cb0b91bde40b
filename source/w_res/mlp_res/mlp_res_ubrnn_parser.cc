// Parsers of the recurrent acoustic model objects.
#include "res_loader/mlp_res_ubrnn_parser.h"

#include "log/logging.h"
#include "mlp_aligned_block.h"
#include "mlp_rnn_reader.h"
#include "res/res_errors.h"

using namespace mlp_res_internal;

// Fills a recurrent model object from the variables of a parsed header. Both parser methods run
// parse_common, which counts layers by variable name, checks them against the object's fixed
// records, allocates one block and copies the variables into it. They differ in the weight type,
// the sizing of the block and the extra step that the fixed-point model adds at the end. The
// object owns the block and this destructor frees it, so a failed parse returns without freeing
// anything itself.
MLPUBRnnMemResBase::~MLPUBRnnMemResBase() { mlp_aligned_free(pData_); }

namespace {

// The layer counts found in a model and the variable names that go with them. The fc names are
// formats that take the layer number, while the output names are used as they stand.
struct UbrnnNames {
  int F = 0;
  const char* fc_w = "fc%d_weight_";
  const char* fc_b = "fc%d_bias_";
  int O = 0;
  const char* out_w = nullptr;
  const char* out_b = nullptr;
};

UbrnnNames ubrnn_names(const MlpResHeaderParser* p, bool allow_convout) {
  UbrnnNames n;
  n.F = p->parse_nlayers("fc*_bias_");
  if (n.F == 0) {
    n.F = p->parse_nlayers("feedforward*_bias_");
    n.fc_w = "feedforward%d_weight_";
    n.fc_b = "feedforward%d_bias_";
  }
  // The first family with a bias variable wins, so a model with both out_trans_bias_ and
  // softmax_bias_ uses out_trans.
  if ((n.O = p->parse_nlayers("out_trans_bias_")) != 0) {
    n.out_w = "out_trans_weight_";
    n.out_b = "out_trans_bias_";
  } else if ((n.O = p->parse_nlayers("softmax_bias_")) != 0) {
    n.out_w = "softmax_weight_";
    n.out_b = "softmax_bias_";
  } else {
    n.O = p->parse_nlayers("output_cemulti_bias_");
    n.out_w = "output_cemulti_weight_";
    n.out_b = "output_cemulti_bias_";
    // O stays 0 here, so a convout layer is not counted in nDnnLayers_, although it is still read
    // into record F.
    if (n.O == 0 && allow_convout) {
      n.out_w = "convout_weight_";
      n.out_b = "convout_bias_";
    }
  }
  return n;
}

// The part both variants share; W is the weight element type.
// `extra(cp)` copies what follows the layers in the block.
template <class W, class Obj, class Extra>
int parse_common(Obj* o, const MlpResHeaderParser* p, bool fix, const char* who, Extra extra) {
  o->nMaxDim_ = 0;
  o->nLstmLayers_ = p->parse_nlayers("lstmp*_bias_");
  o->nBwdLayers_ = p->parse_nlayers("ublstmp_bwd_bias_");
  o->bCtc_ = param_is_true(p, "is_ctc");
  UbrnnNames n = ubrnn_names(p, !fix);
  o->nDnnLayers_ = n.F + n.O;
  o->nLanHeads_ = p->parse_nlayers("output_cemulti_lan_weight_");
  // Records N and N+1 always hold the bidirectional layer; record F the output.
  if (o->nLstmLayers_ + 2 * std::max(o->nBwdLayers_, 1) > Obj::kRnnRecords ||
      n.F + 1 > Obj::kDnnRecords || o->nDnnLayers_ > Obj::kDnnRecords) {
    LOG(ERROR) << who << " | more layers than the model records hold"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  // The fixed-point model mixes element types, so each variable counts at its own size; the float
  // model takes 4 bytes for every element.
  uint64_t s = fix ? p->get_align_data_size() : 4 * aligned_elems(p);
  uint64_t size = scaled_size(s, 11, 10);
  o->pData_ = mlp_aligned_alloc(size);
  if (o->pData_ == nullptr) {
    LOG(ERROR) << who << " | cannot allocate " << size << " bytes" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  MlpVarCopier cp(p, o->pData_, size);
  o->pMean_ = cp.copy<float>("mean");
  o->pVar_ = cp.copy<float>("var");
  o->pPri_ = cp.copy<float>("pri");
  int c, r;
  if (!cp.failed()) {
    cp.stored_dims("mean", &c, &r);
    o->nInputDim_ = c;
    cp.stored_dims("pri", &c, &r);
    o->nOutputDim_ = c;
  }
  for (int i = 1; i <= o->nLstmLayers_ && !cp.failed(); ++i) {
    // Names count from 1 and records from 0: lstmp1_ goes to layers_[0].
    read_rnn_layer<W>(&cp, fmt("lstmp%d_", i), false, &o->layers_[i - 1], nullptr);
    if (i == 1) {
      o->nBlock_ = 4;
      o->nBlockOut_ = o->bCtc_ ? 1 : 4;
    }
  }
  read_rnn_layer<W>(&cp, "ublstmp_fwd_", true, &o->layers_[o->nLstmLayers_], nullptr);
  read_rnn_layer<W>(&cp, "ublstmp_bwd_", true, &o->layers_[o->nLstmLayers_ + 1], nullptr);
  for (int i = 1; i <= n.F && !cp.failed(); ++i) {
    read_dnn_layer<W>(&cp, fmt(n.fc_w, i), fmt(n.fc_b, i), &o->dnn_[i - 1], nullptr);
  }
  // The feed-forward layers fill records 0 to F - 1, so with F = 2 the output lands in dnn_[2].
  read_dnn_layer<W>(&cp, n.out_w, n.out_b, &o->dnn_[n.F], nullptr);
  // The language head is read as float in both variants, whatever W is.
  if (o->nLanHeads_ >= 1) {
    read_dnn_layer<float>(&cp, "output_cemulti_lan_weight_", "output_cemulti_lan_bias_",
                          &o->lanHead_, nullptr);
  }
  if (!cp.failed()) extra(&cp);
  if (cp.failed()) {
    LOG(ERROR) << who << " | a required variable is missing or mistyped"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  return 0;
}

}  // namespace

int MLPUBRnnMemResFloat::parser(const MlpResHeaderParser* p) {
  return parse_common<float>(this, p, false, "MLPUBRnnMemResFloat::parser", [](MlpVarCopier*) {});
}

int MLPUBRnnMemResFix::parser(const MlpResHeaderParser* p) {
  return parse_common<signed char>(
      this, p, true, "MLPUBRnnMemResFix::parser", [this, p](MlpVarCopier* cp) {
        // Runs inside parse_common after the layer counts are set, which this call depends on. 3
        // LSTM layers and 1 backward layer ask for 3 + 2 = 5 recurrent entries.
        read_scales(cp, 0, nLstmLayers_ + 2 * nBwdLayers_, nDnnLayers_, fScale_, fDnnScale_);
        // This variable is optional: if it is absent or empty, the parse still succeeds and both
        // fields are left alone.
        int idx = p->find_var("xlite_resource");
        if (idx >= 0 && cp->count("xlite_resource") >= 1) {
          unsigned char* x = cp->copy<unsigned char>("xlite_resource");
          if (x == nullptr) return;
          pXlite_ = reinterpret_cast<char*>(x);
          int64_t n = cp->count("xlite_resource");
          // The count has 64 bits but nXliteSize_ has 32, so a larger one fails instead of being
          // cut short.
          if (n > INT32_MAX) {
            cp->fail("xlite_resource", "is too large");
            return;
          }
          nXliteSize_ = int32_t(n);
        }
      });
}
