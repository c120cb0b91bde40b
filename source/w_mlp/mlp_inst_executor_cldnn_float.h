// The float convolutional executor (executor type 4): a convolutional front
// end (CldnnFrontEnd with the float stack, windows of 48 new frames) before
// the float LSTM executor it derives from. Pushed 40-band frames are
// normalised; every window's rows, one per four frames, go through the base
// class's per-vector forward, so the scores come out as there, one score
// vector per four frames.
// Cost per window of 48 frames: the stack's products, then 12 LSTM vectors.
#pragma once

#include "cldnn_conv_stack_float.h"
#include "cldnn_front_end.h"
#include "mlp_inst_executor_ublstm_float.h"

class MLPCldnnMemResFloat;

namespace VELM_OXA {

class MlpInstExecutorCldnnFloat : public MlpInstExecutorUblstmFloat {
 public:
  static const int kHop = 48;  // new frames per window

  explicit MlpInstExecutorCldnnFloat(CFG_OXA_MLP* cfg);
  ~MlpInstExecutorCldnnFloat() override;

  // 0; 14008 (logged, nothing bound) for an object that is not a float
  // convolutional model, one without its convolution weights or
  // normalisation vectors, or one whose stack the executor cannot run
  // (CldnnStackGeometry); otherwise the base class's start codes (14014 for
  // a window/step it cannot run).
  int start(const void* model) override;
  // The base class's reset; the frames of the segment are forgotten.
  void reset() override;
  void stop() override;
  // The last window of the segment, then the base class's flush of the rows
  // fed since the last flush. `frames` is not used.
  int flush(int frames) override;
  // `frame` holds `dim` floats, taken as dim / 40 whole frames. Returns 0.
  int forward(int tag, const void* frame, int dim, int index) override;
  // The rows are normalised already: copies n floats.
  void norm_fea(float* out, const float* in, int n) const override;

 private:
  const MLPCldnnMemResFloat* cldnn_ = nullptr;
  CldnnFrontEnd<float, CldnnConvStackFloat, MLPCldnnMemResFloat> front_;
};

}  // namespace VELM_OXA
