// The executors of the voice activity networks: each runs one batch of
// normalised-in-place int16 input windows through a model object of its kind
// (vad_mlp_models.h) in fixed point and writes one pair of floats per window
// (the LSTM: four pairs per step). prepare() sizes the executor's own buffers
// from a model (growing them when a larger model comes), so nothing is
// allocated per batch. The models are only read.
//
// Cost per window: the layer products (int16 x int16 into int32 for the
// first layer, int8 x int8 into int16 or float after), O(sum of layer sizes).
#pragma once

#include <cstdint>
#include <vector>

#include "vad_mlp_models.h"

namespace Kestrum {

class BaseExecutor {
 public:
  virtual ~BaseExecutor() {}
  virtual void reset() {}
};

// Batches of up to four windows of 448 int16 values (440 features, 8 zeros).
class DnnExecutor : public BaseExecutor {
 public:
  void prepare(const MlpDnnMemRes& m);
  // in: 4 slots of input_dim values (slots past `windows` hold zeros and are
  // computed but not reported); out: 2 floats per window.
  void forward(int16_t* in, int windows, float* out, const MlpDnnMemRes& m);

 private:
  std::vector<int32_t> acc_;
  std::vector<int16_t> v16_;
  std::vector<int8_t> a8_[2];
};

// Batches of up to four windows of 120 int16 values; keeps the memory
// layer's last 22 input frames across batches.
class FsmnExecutor : public BaseExecutor {
 public:
  static constexpr int kMemFrames = 22;
  void prepare(const MlpFsmnMemRes& m);
  // Clears the memory (also done by prepare).
  void reset() override;
  void forward(int16_t* in, int windows, float* out, const MlpFsmnMemRes& m);

 private:
  int width_ = 0;
  std::vector<int8_t> mem_;  // kMemFrames x width, oldest first
  std::vector<int32_t> acc_;
  std::vector<int16_t> v16_;
  std::vector<int8_t> a8_[2];
};

// One step of four frames (160 int16) per call; the recurrent state lives
// across calls until reset_state (or prepare) clears it.
class LstmExecutor : public BaseExecutor {
 public:
  void prepare(const MlpLstmMemRes& m);
  // Clears the ready flag, the step count and the recurrent state.
  void reset_state();
  // Clears the recurrent output, the cell and its tanh, and the oldest 192
  // history values; the ready flag and the step count stay, so results keep
  // coming at every step (the decision's mid-stream resets).
  void clear_recurrent();
  void reset() override { reset_state(); }
  // Returns the ready flag: once set, out holds 8 floats (4 frames x 2).
  bool forward(int16_t* in, float* out, const MlpLstmMemRes& m);
  int steps() const { return steps_; }

 private:
  bool ready_ = false;
  int steps_ = 0;
  std::vector<float> zx_[4], zr_[4];  // gates i, f, o, g
  std::vector<float> c_, tanh_c_, r_, history_, z_, y_;
  std::vector<int8_t> r8_, h8_, hist8_;
};

}  // namespace Kestrum
