// The fixed-point convolutional executor (executor type 5): a convolutional
// front end (CldnnFrontEnd with the int16/int8 stack, windows of 12 new
// frames) before the fixed-point LSTM executor it derives from. Pushed
// 40-band frames are normalised and quantised to int16; every window's rows,
// one per four frames and already int8 with the first LSTM layer's range,
// go through the base class's per-vector forward, so the scores come out as
// there, one score vector per four frames. The base class's products take
// exactly the vectors of its step (its kernel chosen by the count).
// Cost per window of 12 frames: the stack's products, then three LSTM vectors.
#pragma once

#include <cstdint>

#include "cldnn_conv_stack_fix.h"
#include "cldnn_front_end.h"
#include "mlp_inst_executor_ublstm_fix_point.h"

class MLPCldnnMemResFixpoint;

namespace VELM_OXA {

class MlpInstExecutorCldnnFixPoint : public MlpInstExecutorUblstmFixPoint {
 public:
  static const int kHop = 12;  // new frames per window

  explicit MlpInstExecutorCldnnFixPoint(CFG_OXA_MLP* cfg);
  ~MlpInstExecutorCldnnFixPoint() override;

  // 0; 14008 (logged, nothing bound) for an object that is not a
  // fixed-point convolutional model, one without its convolution weights,
  // normalisation vectors or positive ranges, or one whose stack the
  // executor cannot run (CldnnStackGeometry); otherwise the base class's
  // start codes (14014 for a window/step it cannot run).
  int start(const void* model) override;
  // The base class's reset; the frames of the segment are forgotten.
  void reset() override;
  void stop() override;
  // The last window of the segment, then the base class's flush of the rows
  // fed since the last flush. `frames` is not used.
  int flush(int frames) override;
  // `frame` holds `dim` floats, taken as dim / 40 whole frames. Returns 0.
  int forward(int tag, const void* frame, int dim, int index) override;
  // The rows are int8 already: copies n bytes.
  void norm_fea(int8_t* out, const float* in, int n) const override;

 private:
  // One frame: (x - mean) * invstd * 32768 / (input range), rounded half
  // away from zero and clamped to int16.
  void normlize_cldnn(const float* in, int16_t* out) const;

  const MLPCldnnMemResFixpoint* cldnn_ = nullptr;
  CldnnFrontEnd<int16_t, CldnnConvStackFix, MLPCldnnMemResFixpoint> front_;
};

}  // namespace VELM_OXA
