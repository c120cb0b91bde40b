// The fixed-point LSTM executor (executor type 1): int8 weights and
// activations, int32 products, float gate nonlinearities. Runs N LSTMP
// layers and the forward top layer per input vector, the backward top layer
// over a window of W vectors every S vectors (UblstmWindow), then the fully
// connected stack on S vectors at a time, and queues one int16 score vector
// per input vector (plus, with wmlp_param_do_intent, one int32 intent vector
// per batch). Every buffer is sized at start from the model started; no
// allocation per vector in the steady state. Cost per vector: one pass over
// the LSTM weights, the backward layer's recurrent weights W/S times, the
// fully connected weights once per S vectors.
//
// Every int8 product goes through mat_mul_int8, the one place that may hand
// it to the executor's matrix worker pool.
#pragma once

#include <cstdint>
#include <vector>

#include "aligned_buffer.h"
#include "mlp_inst_executor_base.h"
#include "ublstm_shape.h"
#include "ublstm_window.h"

class MLPUBRnnMemResFix;

namespace VELM_OXA {

class MlpInstExecutorUblstmFixPoint : public MlpInstExecutorBase {
 public:
  explicit MlpInstExecutorUblstmFixPoint(CFG_OXA_MLP* cfg);
  ~MlpInstExecutorUblstmFixPoint() override;

  // 0; OxaErr_Mlp_ResMissing for an object that is not a fixed-point
  // recurrent model or has a shape the executor cannot run,
  // OxaErr_Mlp_InvParaVal for a window/step outside 1 <= S <= W,
  // OxaErr_Mlp_InvCall when the buffers cannot be had. Zeroes the LSTM
  // states and empties the output queues and pools.
  int start(const void* model) override;
  // Empties the output queues and pools; the LSTM states stay.
  void reset() override;
  // Forgets the model and empties the output queues and pools.
  void stop() override;
  int flush(int frames) override;
  // `frame` holds `dim` floats; values past the first layer's input are
  // ignored, missing ones count as the normalised value 0.
  int forward(int tag, const void* frame, int dim, int index) override;
  int getOutputSize() const override;

  // Normalises and quantises n input values (n within the first layer's input).
  virtual void norm_fea(int8_t* out, const float* in, int n) const;
  // Negative values v become trunc(v * slope + 0.5).
  virtual void Relu(unsigned long rows, unsigned long cols, int* data, float slope);
  // c (n per vector) = b (n rows of k int8) . a (m vectors of k int8), with
  // the 4- and 5-vector kernels for m = 4 and 5, else m single products.
  virtual void cal_neon_mat_x_mat(const int8_t* a, float scale_a, const int8_t* b, float scale_b,
                                  int* c, unsigned long n, unsigned long k, unsigned long m);

 protected:
  // out (n per vector, m vectors) = weights (n rows of k int8) . input (m
  // vectors of k int8), in Q14 with the ranges of input and weights; added to
  // out when `accumulate` (m = 1 only). k is a multiple of 32.
  void mat_mul_int8(const int8_t* input, float scale_a, const int8_t* weights, float scale_b,
                    int32_t* out, int m, int n, int k, bool accumulate);

  // Checks and binds the model and sizes every buffer for it.
  int try_delay_init(const MLPUBRnnMemResFix* model);
  // One LSTMP layer on one vector: `in` (the layer's padded input) to the
  // layer's int8 output in the first P bytes of `out`; h and c updated.
  void lstm_op(const int8_t* in, int32_t* out, int8_t* h, float* c, int layer);
  // The backward pass ending at vector t; returns the number of vectors whose
  // output ring rows are now complete.
  int win_bwd_without_x_lstm(int t, bool flush);
  // The fully connected stack on the S ring rows from `first_row`, scores for
  // the first `n_out` of them.
  void fc_batch(int first_row, int n_out);
  void clear_output();

  const MLPUBRnnMemResFix* model_ = nullptr;
  UblstmShape shape_;
  UblstmWindow window_;
  float relu_slope_;
  int relu_layers_;
  bool do_intent_;

  AlignedBuffer<int32_t> buf_a_;
  AlignedBuffer<int32_t> buf_b_;
  AlignedBuffer<float> cell_[UblstmShape::kMaxLayers];
  AlignedBuffer<int8_t> hidden_[UblstmShape::kMaxLayers];
  AlignedBuffer<int8_t> out_ring_;    // R rows of ring_row_len_ bytes
  AlignedBuffer<int32_t> proj_ring_;  // W rows of 4*U (backward layer)
  int ring_row_len_ = 0;
  int score_len_ = 0;            // element of the score pool
  int intent_len_ = 0;           // element of the intent pool
  std::vector<float> head_in_;   // S x I
  std::vector<float> head_out_;  // S x 2
  std::vector<int32_t> head_values_;
};

}  // namespace VELM_OXA
