// Fixed-point convolutional executor.
#include "mlp_inst_executor_cldnn_fix_point.h"

#include <cmath>
#include <cstring>

#include "log/logging.h"
#include "mlp/w_mlp.h"
#include "res_loader/mlp_res_cldnn_parser.h"
#include "util/saturate.h"

namespace VELM_OXA {

namespace {

// Puts a convolutional front end before the fixed-point LSTM executor. A frame goes from forward
// into front_, which calls back to quantise its input and to run the base class's forward on the
// rows it yields. start binds the base class, front_ and, last, cldnn_, which forward and flush
// test before anything else.
const char* const kWho = "MlpInstExecutorCldnnFixPoint::start";

// Used for ranges that later divide, so zero, negative, infinite and NaN values are all refused;
// NaN fails the comparison.
bool positive(float v) { return v > 0.0f && std::isfinite(v); }

// What the stack reads beyond its geometry: weights, biases, normalisation
// vectors and ranges.
const char* missing_part(const MLPCldnnMemResFixpoint& m) {
  if (m.pMean_ == nullptr || m.pVar_ == nullptr || m.nInputDim_ < 1)
    return "no input normalisation";
  if (m.pW16_ == nullptr) return "no first convolution weights";
  // j numbers the normalisation and range tables, k the convolutions: j = 3 pairs bn_[3] and
  // fConvScale_[3] with conv_[4]. Convolution 0 is excused from pW_ because its weights are in
  // pW16_.
  const int convs[4] = {0, 1, 2, 4};
  for (int j = 0; j < 4; ++j) {
    const int k = convs[j];
    if ((k != 0 && m.conv_[k].pW_ == nullptr) || m.conv_[k].pB_ == nullptr)
      return "no convolution weights";
    for (int i = 0; i < 5; ++i)
      if (m.bn_[j].pBn_[i] == nullptr) return "no batch normalisation vectors";
    if (!positive(m.fConvScale_[j][0]) || !positive(m.fConvScale_[j][1]))
      return "convolution ranges not positive";
  }
  if (!positive(m.fScale_[0][0])) return "LSTM input range not positive";
  return nullptr;
}

}  // namespace

MlpInstExecutorCldnnFixPoint::MlpInstExecutorCldnnFixPoint(CFG_OXA_MLP* cfg)
    : MlpInstExecutorUblstmFixPoint(cfg), front_(kHop) {}

MlpInstExecutorCldnnFixPoint::~MlpInstExecutorCldnnFixPoint() = default;

int MlpInstExecutorCldnnFixPoint::start(const void* model) {
  cldnn_ = nullptr;
  front_.stop();
  const MLPCldnnMemResFixpoint* m = model ? dynamic_cast<const MLPCldnnMemResFixpoint*>(
                                                static_cast<const MLPUBRnnMemResBase*>(model))
                                          : nullptr;
  const char* why = m == nullptr ? "not a fixed-point convolutional model" : missing_part(*m);
  if (why != nullptr) {
    LOG(ERROR) << kWho << " | " << why << error_ret(OxaErr_Mlp_ResMissing);
    return OxaErr_Mlp_ResMissing;
  }
  const int lstm_input = m->layers_[0].nDimX_;
  // The stack check and the base class's start must both return 0 before front_ and cldnn_ take
  // the model.
  int ret = front_.check(*m, lstm_input, kWho);
  if (ret == 0) ret = MlpInstExecutorUblstmFixPoint::start(model);
  if (ret != 0) return ret;
  front_.start(m, lstm_input);
  cldnn_ = m;
  return 0;
}

void MlpInstExecutorCldnnFixPoint::reset() {
  MlpInstExecutorUblstmFixPoint::reset();
  front_.reset();
}

void MlpInstExecutorCldnnFixPoint::stop() {
  MlpInstExecutorUblstmFixPoint::stop();
  front_.stop();
  cldnn_ = nullptr;
}

void MlpInstExecutorCldnnFixPoint::normlize_cldnn(const float* in, int16_t* out) const {
  const MLPCldnnMemResFixpoint& m = *cldnn_;
  const int D = m.nInputDim_;
  const float range = m.fConvScale_[0][0];
  for (int i = 0; i < CldnnStackGeometry::kBands; ++i) {
    const int d = i % D;
    // A normalised value of 2 with range 8 gives 2 * 32768 / 8 = 8192, while 8 gives 32768 and
    // clamps to 32767.
    out[i] = sp::round_sat<int16_t>((in[i] - m.pMean_[d]) * m.pVar_[d] * 32768.0f / range);
  }
}

void MlpInstExecutorCldnnFixPoint::norm_fea(int8_t* out, const float* in, int n) const {
  // The base class passes the int8 rows through a float pointer, so the bytes are copied without
  // being read as floats.
  if (n > 0) std::memcpy(out, in, size_t(n));
}

int MlpInstExecutorCldnnFixPoint::forward(int, const void* frame, int dim, int) {
  if (cldnn_ == nullptr || frame == nullptr) return 0;
  front_.push(
      static_cast<const float*>(frame), dim,
      [this](const float* x, int16_t* f) { normlize_cldnn(x, f); },
      [this](const int8_t* row, int n, int index) {
        // Qualified, since a virtual call would come back to this class and push the row as a
        // frame.
        MlpInstExecutorUblstmFixPoint::forward(0, row, n, index);
      });
  return 0;
}

int MlpInstExecutorCldnnFixPoint::flush(int) {
  if (cldnn_ == nullptr) return 0;
  return front_.flush(
      [this](const int8_t* row, int n, int index) {
        MlpInstExecutorUblstmFixPoint::forward(0, row, n, index);
      },
      [this](int rows) { return MlpInstExecutorUblstmFixPoint::flush(rows); });
}

}  // namespace VELM_OXA
