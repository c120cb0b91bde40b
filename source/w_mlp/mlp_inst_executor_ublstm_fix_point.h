// The fixed-point LSTM executor (executor type 1): int8 weights and
// activations, int32 products, float gate nonlinearities. Runs N LSTMP
// layers and the forward top layer per input vector, the backward top layer
// over a window of W vectors every S vectors (UblstmWindow), then the fully
// connected stack on S vectors at a time, and queues one int16 score vector
// per input vector (plus, with wmlp_param_do_intent, one int32 intent vector
// per batch). Vectors are held and run a few at a time (see
// mlp_inst_executor_ublstm.h): each layer's input projection is one product
// over the held vectors. Every buffer is sized at start from the model started; no
// allocation per vector in the steady state. Cost per vector: one pass over
// the LSTM weights, the backward layer's recurrent weights W/S times, the
// fully connected weights once per S vectors.
//
// Every int8 product goes through mat_mul_int8, the one place that may hand
// it to the executor's matrix worker pool.
#pragma once

#include <cstdint>
#include <vector>

#include "mlp_inst_executor_ublstm.h"

class MLPUBRnnMemResFix;

namespace VELM_OXA {

// start (for a fixed-point recurrent model), reset, stop, flush, forward
// and getOutputSize come from MlpInstExecutorUblstm.
class MlpInstExecutorUblstmFixPoint
    : public MlpInstExecutorUblstm<MLPUBRnnMemResFix, int8_t, int32_t> {
 public:
  explicit MlpInstExecutorUblstmFixPoint(CFG_OXA_MLP* cfg);
  ~MlpInstExecutorUblstmFixPoint() override;

  // Normalises and quantises n input values (n within the first layer's input).
  void norm_fea(int8_t* out, const float* in, int n) const override;
  // Negative values v become trunc(v * slope + 0.5).
  virtual void Relu(unsigned long rows, unsigned long cols, int* data, float slope);
  // c (n per vector) = b (n rows of k int8) . a (m vectors of k int8), all m
  // vectors in one product.
  virtual void cal_neon_mat_x_mat(const int8_t* a, float scale_a, const int8_t* b, float scale_b,
                                  int* c, unsigned long n, unsigned long k, unsigned long m);

 protected:
  // out (n per vector, m vectors) = weights (n rows of k int8) . input (m
  // vectors of k int8), in Q14 with the ranges of input and weights; added to
  // out when `accumulate` (m = 1 only). k is a multiple of 32.
  void mat_mul_int8(const int8_t* input, float scale_a, const int8_t* weights, float scale_b,
                    int32_t* out, int m, int n, int k, bool accumulate);

  // The work buffers, the language head's input and the intent pool for `s`.
  bool try_delay_init(const UblstmShape& s) override;
  // One LSTMP layer on one vector whose input projection (Q14) is in the
  // first 4 U words of `out`: the recurrent product is added, and the
  // layer's int8 output goes to the first P bytes of `out`; h and c updated.
  void lstm_recur(int32_t* out, int8_t* h, float* c, int layer);
  void run_held_vectors(int t0, int c) override;
  void project_backward(const int8_t* x, int m, int32_t* out) override;
  int win_bwd_without_x_lstm(int t, bool flush) override;
  void fc_batch(int first_row, int n_out) override;

  bool do_intent_;
  int intent_len_ = 0;          // element of the intent pool
  std::vector<float> head_in_;  // S x I
};

}  // namespace VELM_OXA
