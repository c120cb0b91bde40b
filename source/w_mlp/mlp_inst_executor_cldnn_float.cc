// Float convolutional executor.
#include "mlp_inst_executor_cldnn_float.h"

#include <cstring>

#include "log/logging.h"
#include "mlp/w_mlp.h"
#include "res_loader/mlp_res_cldnn_parser.h"

namespace VELM_OXA {

namespace {

// Feeds normalised frames to a convolutional front end and its rows to the float LSTM executor.
// front_ owns the buffering and calls back for both steps, so forward itself only hands over the
// frame. start must succeed first; stop undoes the binding in the base class, front_ and cldnn_.
const char* const kWho = "MlpInstExecutorCldnnFloat::start";

// What the stack reads beyond its geometry: weights, biases and
// normalisation vectors.
const char* missing_part(const MLPCldnnMemResFloat& m) {
  if (m.pMean_ == nullptr || m.pVar_ == nullptr || m.nInputDim_ < 1)
    return "no input normalisation";
  const int convs[4] = {0, 1, 2, 4};
  for (int j = 0; j < 4; ++j) {
    // j = 3 stands for convolution 4, so bn_ is indexed by j and conv_ by k.
    const int k = convs[j];
    if (m.conv_[k].pW_ == nullptr || m.conv_[k].pB_ == nullptr) return "no convolution weights";
    for (int i = 0; i < 5; ++i)
      if (m.bn_[j].pBn_[i] == nullptr) return "no batch normalisation vectors";
  }
  return nullptr;
}

}  // namespace

MlpInstExecutorCldnnFloat::MlpInstExecutorCldnnFloat(CFG_OXA_MLP* cfg)
    : MlpInstExecutorUblstmFloat(cfg), front_(kHop) {}

MlpInstExecutorCldnnFloat::~MlpInstExecutorCldnnFloat() = default;

int MlpInstExecutorCldnnFloat::start(const void* model) {
  // Unbound first, so an early return leaves an executor whose forward and flush do nothing.
  cldnn_ = nullptr;
  front_.stop();
  // The void pointer has to be that of the MLPUBRnnMemResBase part; the dynamic cast then yields
  // null for another model kind.
  const MLPCldnnMemResFloat* m =
      model
          ? dynamic_cast<const MLPCldnnMemResFloat*>(static_cast<const MLPUBRnnMemResBase*>(model))
          : nullptr;
  const char* why = m == nullptr ? "not a float convolutional model" : missing_part(*m);
  if (why != nullptr) {
    LOG(ERROR) << kWho << " | " << why << error_ret(OxaErr_Mlp_ResMissing);
    return OxaErr_Mlp_ResMissing;
  }
  const int lstm_input = m->layers_[0].nDimX_;
  int ret = front_.check(*m, lstm_input, kWho);
  if (ret == 0) ret = MlpInstExecutorUblstmFloat::start(model);
  if (ret != 0) return ret;
  front_.start(m, lstm_input);
  cldnn_ = m;
  return 0;
}

void MlpInstExecutorCldnnFloat::reset() {
  MlpInstExecutorUblstmFloat::reset();
  front_.reset();
}

void MlpInstExecutorCldnnFloat::stop() {
  MlpInstExecutorUblstmFloat::stop();
  front_.stop();
  cldnn_ = nullptr;
}

void MlpInstExecutorCldnnFloat::norm_fea(float* out, const float* in, int n) const {
  if (n > 0) std::memcpy(out, in, sizeof(float) * size_t(n));
}

int MlpInstExecutorCldnnFloat::forward(int, const void* frame, int dim, int) {
  if (cldnn_ == nullptr || frame == nullptr) return 0;
  const MLPCldnnMemResFloat& m = *cldnn_;
  front_.push(
      static_cast<const float*>(frame), dim,
      [&m](const float* x, float* f) {
        // With D = 20, band 25 uses entry 5 of both vectors; start refused D below 1, so the
        // modulo is defined.
        const int D = m.nInputDim_;
        for (int i = 0; i < CldnnStackGeometry::kBands; ++i)
          f[i] = (x[i] - m.pMean_[i % D]) * m.pVar_[i % D];
      },
      [this](const float* row, int n, int index) {
        // norm_fea is virtual, so inside this call the rows are copied and not normalised a second
        // time.
        MlpInstExecutorUblstmFloat::forward(0, row, n, index);
      });
  return 0;
}

int MlpInstExecutorCldnnFloat::flush(int) {
  if (cldnn_ == nullptr) return 0;
  // The base class's flush gets the row count from front_, not the caller's frame count, because
  // its window indices count rows.
  return front_.flush([this](const float* row, int n,
                             int index) { MlpInstExecutorUblstmFloat::forward(0, row, n, index); },
                      [this](int rows) { return MlpInstExecutorUblstmFloat::flush(rows); });
}

}  // namespace VELM_OXA
