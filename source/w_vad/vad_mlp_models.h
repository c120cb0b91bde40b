// The model objects the voice activity loaders build (one per loaded model)
// and the networks read in place, read-only, from every instance started on
// the model. Every pointer points into the object's one 32-byte aligned block
// `mem` (the LSTM layer's scratch vectors have their own). Each object starts
// with its kind, so a network can refuse a model of another kind.
#pragma once

#include <cstdint>

namespace Kestrum {

enum class VadModelKind : int32_t { kDnn = 1, kFsmn = 2, kLstm = 3 };

struct VadModelBase {
  explicit VadModelBase(VadModelKind k) : kind(k) {}
  VadModelKind kind;
};

// Rescaling of a fixed-point value from q_from to q_to fractional bits.
struct QWightDnn {
  uint8_t q_from = 0;
  uint8_t q_to = 0;
};

// Feed-forward network over 11 spliced frames ("MLP_VAD",
// "MLP_RES_DNN_40FB_8K"). Layer i reads layer_rows[i] inputs and gives
// layer_cols[i] outputs; weights[i] holds one row of layer_rows[i] values per
// output (int16 for layer 0, int8 after), bias[i] layer_cols[i] values (int32
// for layer 0, int16 after).
struct MlpDnnMemRes : VadModelBase {
  static constexpr int kMaxLayers = 32;
  MlpDnnMemRes() : VadModelBase(VadModelKind::kDnn) {}
  int32_t frame_num = 11;
  int32_t feature_dim = 0;
  int32_t input_dim = 0;
  int32_t feature_q = 11;
  float* mean = nullptr;
  float* var = nullptr;
  int32_t layer_cols[kMaxLayers] = {};
  int32_t layer_rows[kMaxLayers] = {};
  int32_t layer_num = 0;
  int32_t output_dim = 2;
  void* bias[kMaxLayers] = {};
  QWightDnn q_bias[kMaxLayers];
  QWightDnn q_act[kMaxLayers];
  void* weights[kMaxLayers] = {};
  void* mem = nullptr;
};

// Feed-forward sequential memory network over 3 spliced frames
// ("MLP_RES_FSMN_40FB"): dnn1, dnn2, the memory layer fsmn2, dnn3, softmax at
// indices 0 to 4. layer_rows/layer_cols are the stored (unaligned) sizes.
struct MlpFsmnMemRes : VadModelBase {
  static constexpr int kLayers = 5;
  MlpFsmnMemRes() : VadModelBase(VadModelKind::kFsmn) {}
  int32_t frame_num = 3;
  int32_t feature_dim = 0;
  int32_t input_dim = 0;
  int32_t layer_num = 0;
  int32_t output_dim = 2;
  float* mean = nullptr;
  float* var = nullptr;
  int32_t layer_rows[32] = {};
  int32_t layer_cols[32] = {};
  int32_t feature_q = 11;
  void* bias[kLayers] = {};
  struct Scale {
    float a = 0;
    float b = 0;
  } layer_scale[6];
  void* weights[kLayers] = {};
  void* mem = nullptr;
};

// One LSTM layer with peepholes and projection. The gate blocks of the
// "gifo" matrices are in the order g, i, f, o; every gate keeps a pointer to
// its block. Cell c's weights are a run of x_rows (r_rows) values.
struct RnnLayer {
  int16_t* w_x_i = nullptr;
  int16_t* w_x_f = nullptr;
  int16_t* w_x_o = nullptr;
  int16_t* w_x_g = nullptr;
  // Adaptation matrices (input size squared), null without adaptation; they
  // were folded into w_x_g and w_x_o before their conversion to int16.
  float* adapt_g = nullptr;
  float* adapt_o = nullptr;
  float* bias_i = nullptr;
  float* bias_f = nullptr;
  float* bias_o = nullptr;
  float* bias_g = nullptr;
  int32_t x_block_cols = 0;  // cells
  int32_t x_rows = 0;        // inputs
  int8_t* w_r_i = nullptr;
  int8_t* w_r_f = nullptr;
  int8_t* w_r_o = nullptr;
  int8_t* w_r_g = nullptr;
  int32_t r_block_cols = 0;
  int32_t r_rows = 0;  // projection size read back
  float* peephole_i = nullptr;
  float* peephole_f = nullptr;
  float* peephole_o = nullptr;
  int32_t bias_block_cols = 0;
  int8_t* w_p = nullptr;  // projection: p_cols rows of p_rows values
  int32_t p_cols = 0;
  int32_t p_rows = 0;
  float scale_x = 0, scale_r = 0, scale_p = 0;
  float scale_5 = 0, scale_6 = 0, scale_7 = 0;
};

// Recurrent network with projection ("MLP_RES_RNNCNNPAD28"): one LSTM layer,
// the stacked-history layer fc2 and a float softmax layer.
struct MlpLstmMemRes : VadModelBase {
  static constexpr int kMaxLayers = 10;
  MlpLstmMemRes() : VadModelBase(VadModelKind::kLstm) {}
  float* mean = nullptr;
  float* var = nullptr;
  float* pri = nullptr;
  int32_t feature_dim = 0;
  int32_t lstm_layer_num = 0;
  int32_t fc_layer_num = 0;
  RnnLayer layers[kMaxLayers];
  int8_t* fc_weight = nullptr;  // fc_cols rows of fc_rows values
  float* fc_bias = nullptr;
  int32_t fc_cols = 0;
  int32_t fc_rows = 0;
  float fc_scale = 0;
  float fc_scale2 = 0;
  float* softmax_weight = nullptr;  // softmax_cols rows of softmax_rows values
  float* softmax_bias = nullptr;
  int32_t softmax_cols = 0;
  int32_t softmax_rows = 0;
  int32_t layer_kind[kMaxLayers + 1] = {};
  bool is_ctc = false;
  int32_t frames_per_step = 0;
  int32_t outputs_per_step = 0;
  int32_t output_dim = 0;
  void* mem = nullptr;
};

}  // namespace Kestrum
