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
// neither what comes out nor when. MlpInstExecutorUblstmFixPoint and
// MlpInstExecutorUblstmFloat derive from it (the convolutional executors
// through them) and size their own work buffers in try_delay_init.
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
  int getOutputSize() const override;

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
  // 0's padded length each), then the window ending at t0+c-1 if it
  // completes one.
  virtual void run_held_vectors(int t0, int c) = 0;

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
