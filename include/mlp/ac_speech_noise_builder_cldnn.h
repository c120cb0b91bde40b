// The wake/intent classifier: a small int8 convolutional-recurrent network
// over the intent vectors of the fixed-point LSTM executor. Each intent vector
// is reduced to one frame of 256 int8 values by a bottleneck layer
// (pre_build); each call of build_ac convolves a window of eight 64-value
// frames, runs up to two LSTM layers, keeps a history of five LSTM outputs
// and, once three are there, gives four windows of N class posteriors
// (get_result) for the wake/intent decision (CInvwPostproc).
//
// Owned and driven by one session's result assembler, on its worker thread:
//   start(model of the "MLP_WAKEUP" resource)
//   per intent vector v: pre_build(v, v, nDimSplitStep); with a previous
//     frame: build_ac(previous, 256, false, v), keep v as the previous frame,
//     and when it returned true: get_result and the decision on each window;
//   at the end of an utterance: build_ac(previous, 256, false, NULL), then
//     twice: running_ = false; build_ac(NULL, 256, false, NULL).
// Cost per call: pre_build O(4 * K0 * M0) (the bottleneck's 9004 x 64 int8
// weights dominate); build_ac O(64 * 320 * 4 + LSTM + 640 * M1 + M1 * M2).
#pragma once

#include <cstdint>
#include <vector>

#include "mlp/w_mlp.h"
#include "res_loader/mlp_res_cldnn_parser.h"

namespace VELM_OXA {

// N, the number of classes in one posterior window (process-wide); the
// result assembler sets it from woxa_param_ndim_output_noalign before it
// starts its classifier. start() reads it.
extern int32_t NDIM_OUTPUT_NOALIGN;

class AcSpeechNoiseBuilderCldnn {
 public:
  static constexpr int MAX_LSTM_LAYER = 2;
  static constexpr int kFrame = 256;         // int8 values of one bottleneck frame
  static constexpr int kWindow = 512;        // eight frames of 64
  static constexpr int kHistory = 640;       // five LSTM outputs of 128
  static constexpr int kMaxCells = 2048;     // U and P limits of the state arrays
  static constexpr int kWorkValues = 36016;  // float work area, bottleneck input

  AcSpeechNoiseBuilderCldnn();
  ~AcSpeechNoiseBuilderCldnn() = default;

  // Binds `model` (an MlpCldnnIntentMemRes, read in place) and clears.
  // Returns 0, or OxaErr_Mlp_ResInvalid (14009) and one ERROR line when the
  // model does not fit the classifier (more than two LSTM layers, sizes
  // beyond the buffers, an output layer with fewer than 4 * N outputs, or N
  // not one of 8, 9, 11);
  // a refused model leaves the classifier unbound: pre_build returns -1 and
  // build_ac false until a good model is started.
  int start(const void* model);
  // Zeroes the LSTM states, the saved half and the history; the ready flag,
  // the step count and the running flag become 0.
  void clear();
  void stop() { clear(); }
  // Zeroes the LSTM states, the saved half and the first 256 history bytes.
  void reset_state();

  // Bottleneck: n == 9004 reads four frames of 9004 int32 values (Q15) and
  // writes 4 x 64 int8 to out; any other n reads one frame of 15004 and
  // writes 256. `in` must hold that many values; it is overwritten with the
  // layer's int32 products, and out may be the same buffer. Returns 0, or -1
  // (one ERROR line, out untouched) when the model's bottleneck has another
  // input width or no model is bound.
  int pre_build(int* in, signed char* out, int n);
  // One step on the window: the saved half of the previous current frame,
  // `cur` (256 int8, NULL for zeros) and the first 128 values of `next`
  // (NULL for zeros). `size` must be 256; `flag` is not used. Returns the
  // ready flag (set from the third step after a clear on).
  bool build_ac(const signed char* cur, int size, bool flag, const signed char* next);
  // Copies the four posterior windows (4 * N floats) to out; count = 4 * N.
  int get_result(float* out, int& count) const;

  // One step of the network on the window buffer.
  void forward();
  void calcMlp() { forward(); }

  bool ready() const { return ready_; }
  const signed char* window() const { return window_.data(); }    // kWindow bytes
  const signed char* history() const { return history_.data(); }  // kHistory bytes
  int steps() const { return steps_; }
  int window_classes() const { return n_; }

  // 1 after construction and after every step, 0 after clear(); the caller
  // clears it before a step to have that step end with zeroed LSTM states.
  bool running_ = true;

 private:
  AcSpeechNoiseBuilderCldnn(const AcSpeechNoiseBuilderCldnn&) = delete;
  AcSpeechNoiseBuilderCldnn& operator=(const AcSpeechNoiseBuilderCldnn&) = delete;

  bool model_fits(const MlpCldnnIntentMemRes* m, int n) const;
  void BatchNormalize(int layer, int C, int W, int H, const float* in, float* out) const;
  void lstm_op(const signed char* in, signed char* out, signed char* h, float* c, int layer);
  // c[r] = near(sum_j a[j] * b[r][j] * sa * sb) for r < n, rows of b
  // `stride` bytes apart.
  void cal_neon_mat_x_mat(const signed char* a, float sa, const signed char* b, size_t stride,
                          float sb, int* c, int n, int k);
  static void quant(const int* in, signed char* out, int n, float range, int ibits, int obits);

  const MlpCldnnIntentMemRes* model_ = nullptr;
  int n_ = 0;  // N, fixed at start
  // Model sizes fixed at start.
  int k0_ = 0, m0_ = 0, k0_stride_ = 0;
  int m1_ = 0, k2_ = 0, m2_ = 0, k2_stride_ = 0;
  int in_width_[MAX_LSTM_LAYER] = {};
  int cells_[MAX_LSTM_LAYER] = {};
  int proj_[MAX_LSTM_LAYER] = {};

  std::vector<signed char> window_;               // kWindow
  std::vector<float> work_f_;                     // conv output, then the posteriors
  std::vector<signed char> work_q_;               // quantised bottleneck input
  std::vector<int32_t> acc_;                      // products, z of the LSTM gates
  std::vector<signed char> conv_q_;               // LSTM layer 0 input
  std::vector<signed char> cell_q_;               // quantised cell outputs of a layer
  std::vector<signed char> out_[MAX_LSTM_LAYER];  // layer outputs
  std::vector<signed char> fc1_q_;
  bool ready_ = false;
  int steps_ = 0;
  std::vector<signed char> history_;  // kHistory, oldest first
  std::vector<float> c_[MAX_LSTM_LAYER];
  std::vector<signed char> h_[MAX_LSTM_LAYER];
  std::vector<signed char> saved_half_;  // 128
  // Batch normalisation per channel: mean / f and sqrt(variance / f * 1.0068 + 1e-9).
  std::vector<float> bn_mean_, bn_den_;
};

}  // namespace VELM_OXA
