// What the fixed-point and float LSTM executors share: the members they
// both run on (model, shape, window timing, LSTM states, rings, head
// buffers) and the start sequence (window check, model type check, buffer
// sizing with running out of memory caught, state zeroing, output clearing),
// plus reset, stop and the output size, and the holding of input vectors:
// each vector pushed is normalised into a hold of up to kChunk vectors, and
// the held vectors run together when a window completes (or the hold is
// full, or at flush and reset), layer by layer, so that every product whose
// inputs are all known (each layer's input projection) is one matrix-matrix
// product over the held vectors while the recurrent products stay per
// vector. Outputs only appear when a window completes, so holding changes
// neither what comes out nor when. The flush of a segment's last vectors,
// the language head's values and the queueing of the score vectors are
// shared too. MlpInstExecutorUblstmFixPoint and MlpInstExecutorUblstmFloat
// derive from it (the convolutional executors through them), size their own
// work buffers in try_delay_init and supply the arithmetic: input
// normalisation, the layers, the backward pass and the fully connected stack.
// `Model` is the model object read, `Act` the element of the LSTM outputs
// and the output ring, `Acc` the element of the products and work buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "aligned_buffer.h"
#include "mlp_inst_executor_base.h"
#include "ublstm_shape.h"
#include "ublstm_window.h"

class MLPUBRnnMemResFix;
class MLPUBRnnMemResFloat;

namespace VELM_OXA {

template <class Model, class Act, class Acc>
class MlpInstExecutorUblstm : public MlpInstExecutorBase {
 public:
  // 0; OxaErr_Mlp_ResMissing for an object that is not a `Model` or has a
  // shape the executor cannot run, OxaErr_Mlp_InvParaVal for a window/step
  // outside 1 <= S <= W, OxaErr_Mlp_InvCall when the buffers cannot be had
  // (nothing is bound on failure). Zeroes the LSTM states and empties the
  // output queues and pools.
  int start(const void* model) override;
  // Runs the held vectors, then empties the output queues and pools; the
  // LSTM states stay.
  void reset() override;
  // Forgets the model and the held vectors and empties the output queues and
  // pools.
  void stop() override;
  // The vectors held, the backward pass over the segment's last vectors and
  // their fully connected batches (rows past the last vector run as zeros).
  int flush(int frames) override;
  // `frame` holds `dim` floats; values past the first layer's input are
  // ignored, missing ones count as the normalised value 0.
  int forward(int tag, const void* frame, int dim, int index) override;
  int getOutputSize() const override;

  // Normalises n input values (n within the first layer's input) into the
  // first layer's input element.
  virtual void norm_fea(Act* out, const float* in, int n) const = 0;

 protected:
  // `name` (the executor's class) and `kind` ("fixed-point", "float") are
  // for log lines.
  MlpInstExecutorUblstm(CFG_OXA_MLP* cfg, const char* name, const char* kind);
  ~MlpInstExecutorUblstm() override;

  // Sizes the executor's own buffers and pools for the checked shape `s`
  // (the shared ones through reserve_shared); false when memory cannot be
  // had. May throw std::bad_alloc.
  virtual bool try_delay_init(const UblstmShape& s) = 0;
  // The LSTM states and rings for `s` with output ring rows of
  // `ring_row_len`, the head buffers, and a score pool of
  // `score_vectors_per_block` vectors a block. False when memory cannot be had.
  bool reserve_shared(const UblstmShape& s, int ring_row_len, uint64_t score_vectors_per_block);
  void clear_output();

  // Vectors held before they run together.
  static const int kChunk = 8;
  // The slot for the normalised input of vector t (layer 0's padded input
  // length); held vectors run first when t does not follow them.
  Act* hold_slot(int t);
  // After hold_slot(t) was filled: runs the held vectors when t completes a
  // window or the hold is full.
  void held(int t);
  // Runs the held vectors (run_held_vectors), if any.
  void run_held();
  // Layers 0..N on the c held vectors t0 .. t0+c-1 (inputs in held_, layer
  // 0's padded length each). run_held then runs the window ending at t0+c-1
  // if it completes one.
  virtual void run_held_vectors(int t0, int c) = 0;
  // For run_held_vectors, after layer l ran on the c held vectors from t0
  // with outputs y (layer l's P apart): layer N-1's outputs are projected
  // into the backward layer's ring rows, layer N's go to the output ring.
  void store_outputs(int l, int t0, int c, const Act* y);
  // out (m vectors of 4 U, U the backward layer's) = the backward layer's
  // input weights . x (m of layer N-1's outputs, P apart).
  virtual void project_backward(const Act* x, int m, Acc* out) = 0;
  // The backward pass ending at vector t; returns the number of vectors whose
  // output ring rows are now complete.
  virtual int win_bwd_without_x_lstm(int t, bool flush) = 0;
  // The fully connected stack on the S ring rows from `first_row`, scores for
  // the first `n_out` of them.
  virtual void fc_batch(int first_row, int n_out) = 0;
  // The language head on S vectors of I floats: its 2 S values are kept for
  // the batch's score vectors.
  void run_head(const float* in);
  // One score vector for each of the first n_out of the S output rows in
  // `acc` (`cols` apart), with the head's values when the model has the head,
  // queued in order; the head's values are then dropped.
  void queue_scores(const Acc* acc, int cols, int n_out);

  const Model* model_ = nullptr;
  UblstmShape shape_;
  UblstmWindow window_;
  float relu_slope_;
  int relu_layers_;

  AlignedBuffer<Acc> buf_a_;
  AlignedBuffer<Acc> buf_b_;
  AlignedBuffer<float> cell_[UblstmShape::kMaxLayers];
  AlignedBuffer<Act> hidden_[UblstmShape::kMaxLayers];
  AlignedBuffer<Act> out_ring_;   // R rows of ring_row_len_
  AlignedBuffer<Acc> proj_ring_;  // W rows of 4 * U (backward layer)
  int ring_row_len_ = 0;
  int score_len_ = 0;            // element of the score pool
  std::vector<float> head_out_;  // S x 2
  std::vector<int32_t> head_values_;
  AlignedBuffer<Act> held_;          // kChunk x layer 0's Kx
  int held_n_ = 0;                   // vectors held
  int held_t0_ = 0;                  // index of the first
  AlignedBuffer<Acc> chunk_gates_;   // kChunk x the largest 4 * U of layers 0..N
  AlignedBuffer<Act> chunk_out_[2];  // kChunk x the largest P of layers 0..N

 private:
  const char* const name_;
  const char* const kind_;
};

extern template class MlpInstExecutorUblstm<MLPUBRnnMemResFix, int8_t, int32_t>;
extern template class MlpInstExecutorUblstm<MLPUBRnnMemResFloat, float, float>;

}  // namespace VELM_OXA
