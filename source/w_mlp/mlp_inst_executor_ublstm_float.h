// The float LSTM executor (executor type 0): the network of the fixed-point
// executor with float weights and float arithmetic throughout. Same window
// timing (UblstmWindow), ring layout, batches and output order; no intent
// output and no use of the matrix worker pool. Every buffer is sized at
// start from the model started; no allocation per vector in the steady
// state. The convolutional float executor derives from this class.
#pragma once

#include "mlp_inst_executor_ublstm.h"

class MLPUBRnnMemResFloat;

namespace VELM_OXA {

// start (for a float recurrent model), reset, stop, flush, forward and
// getOutputSize come from MlpInstExecutorUblstm.
class MlpInstExecutorUblstmFloat : public MlpInstExecutorUblstm<MLPUBRnnMemResFloat, float, float> {
 public:
  explicit MlpInstExecutorUblstmFloat(CFG_OXA_MLP* cfg);
  ~MlpInstExecutorUblstmFloat() override;

  // out[i] = (in[i] - mean[i mod D]) * invstd[i mod D], n within the first
  // layer's input.
  void norm_fea(float* out, const float* in, int n) const override;
  // Values below 0 are multiplied by the slope.
  virtual void Relu(unsigned long rows, unsigned long cols, float* data, float slope);

 protected:
  // The work buffers and the gates for `s`.
  bool try_delay_init(const UblstmShape& s) override;
  // One LSTMP layer on one vector whose input projection is in g (4 U
  // floats): the recurrent product is added, P outputs go to `out`; h and c
  // updated.
  void lstm_recur(float* g, float* out, float* h, float* c, int layer);
  void run_held_vectors(int t0, int c) override;
  void project_backward(const float* x, int m, float* out) override;
  int win_bwd_without_x_lstm(int t, bool flush) override;
  void fc_batch(int first_row, int n_out) override;

  AlignedBuffer<float> gates_;
};

}  // namespace VELM_OXA
