// The float LSTM executor (executor type 0): the network of the fixed-point
// executor with float weights and float arithmetic throughout. Same window
// timing (UblstmWindow), ring layout, batches and output order; no intent
// output and no use of the matrix worker pool. Every buffer is sized at
// start from the model started; no allocation per vector in the steady
// state. The convolutional float executor derives from this class.
#pragma once

#include <cstdint>
#include <vector>

#include "aligned_buffer.h"
#include "mlp_inst_executor_base.h"
#include "ublstm_shape.h"
#include "ublstm_window.h"

class MLPUBRnnMemResFloat;

namespace VELM_OXA {

class MlpInstExecutorUblstmFloat : public MlpInstExecutorBase {
 public:
  explicit MlpInstExecutorUblstmFloat(CFG_OXA_MLP* cfg);
  ~MlpInstExecutorUblstmFloat() override;

  // 0; OxaErr_Mlp_ResMissing for an object that is not a float recurrent
  // model or has a shape the executor cannot run, OxaErr_Mlp_InvParaVal for
  // a window/step outside 1 <= S <= W, OxaErr_Mlp_InvCall when the buffers
  // cannot be had. Zeroes the LSTM states and empties the score queue.
  int start(const void* model) override;
  // Empties the score queue and pool; the LSTM states stay.
  void reset() override;
  void stop() override;
  int flush(int frames) override;
  // `frame` holds `dim` floats; values past the first layer's input are
  // ignored, missing ones count as the normalised value 0.
  int forward(int tag, const void* frame, int dim, int index) override;
  int getOutputSize() const override;

  // out[i] = (in[i] - mean[i mod D]) * invstd[i mod D], n within the first
  // layer's input.
  virtual void norm_fea(float* out, const float* in, int n) const;
  // Values below 0 are multiplied by the slope.
  virtual void Relu(unsigned long rows, unsigned long cols, float* data, float slope);

 protected:
  int try_delay_init(const MLPUBRnnMemResFloat* model);
  // One LSTMP layer on one vector: P outputs to `out`; h and c updated.
  void lstm_op(const float* in, float* out, float* h, float* c, int layer);
  int win_bwd_without_x_lstm(int t, bool flush);
  void fc_batch(int first_row, int n_out);
  void clear_output();

  const MLPUBRnnMemResFloat* model_ = nullptr;
  UblstmShape shape_;
  UblstmWindow window_;
  float relu_slope_;
  int relu_layers_;

  AlignedBuffer<float> buf_a_;
  AlignedBuffer<float> buf_b_;
  AlignedBuffer<float> gates_;
  AlignedBuffer<float> cell_[UblstmShape::kMaxLayers];
  AlignedBuffer<float> hidden_[UblstmShape::kMaxLayers];
  AlignedBuffer<float> out_ring_;   // R rows of 2 * P0
  AlignedBuffer<float> proj_ring_;  // W rows of 4 * U (backward layer)
  int ring_row_len_ = 0;
  int score_len_ = 0;
  std::vector<float> head_out_;  // S x 2
  std::vector<int32_t> head_values_;
};

}  // namespace VELM_OXA
