// An interpretable LSTM acoustic model written with the model writer, for the
// test that runs the fixed-point executor on generated audio and for the
// tone-word resource set (tone_words.h).
//
// Input: 4 stacked frames of 40 log band energies e (the feature front end
// without mean normalisation), normalised to x = (e - 19) / 16.
// LSTM layers: near pass-through. Layer 1 averages the 4 frames of each band
// into its cell input; every layer has input and output gates wide open and
// the forget gate shut, so a cell outputs tanh(i * tanh(x)) * o ~ x for small
// x, and the projection is the identity. The backward layer is all zero.
// Hidden layer (leaky rectifier): 40 "band active" units a_b = relu(y_b -
// y(17)) and 40 "tone peak" units p_b = relu(y_b - y(21) + (y_b - (y_b-3 +
// y_b+3) / 2) / 2), y_b the pass-through value of band b, y(e) that of an
// energy e.
// Output units: 0 silence (a constant), 1..4 tone in band group k (bands
// 10k .. 10k+9: twice its peaks minus the activity outside the group),
// 5 speech (activity minus peaks: broad, not peaky). With the dialect pair,
// two more outputs follow the six: 6 a constant (the frame votes "main"), 7
// the evidence of a tone in band group 4 as output 4 has it (the frame votes
// "dialect" while such a tone sounds), for the decoder's dialect vote.
#pragma once

#include <cmath>
#include <string>

#include "mlp_writer/mlp_model_kinds.h"

namespace hand_built {

using mlp_writer::FloatMat;
using mlp_writer::MlpFloatModel;

constexpr int kBands = 40;
constexpr int kStack = 4;
constexpr int kInput = kBands * kStack;
constexpr int kCells = kBands;
constexpr int kProj = 64;
constexpr int kHidden = 2 * kBands;
constexpr int kGroups = 4;
constexpr int kOutputs = kGroups + 2;
constexpr int kSilence = 0;
constexpr int kSpeech = kGroups + 1;
constexpr int kDialectPair = 2;
constexpr float kMean = 19.0f;
constexpr float kInvStd = 1.0f / 16.0f;
constexpr float kGateBias = 8.0f;

inline float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// One pass-through cell with a zero previous state.
inline float cell(float x) {
  const float i = sigmoid(kGateBias), o = sigmoid(kGateBias);
  return std::tanh(i * std::tanh(x)) * o;
}

// What the forward top layer outputs for a band of steady energy e.
inline float pass_through(float e) { return cell(cell((e - kMean) * kInvStd)); }

inline void add_pass_through_lstm(MlpFloatModel* m, const std::string& base, int in,
                                  bool average_frames, bool zero) {
  FloatMat wx(4 * kCells, in), wr(4 * kCells, kProj), bias(4 * kCells, 1), wp(kProj, kCells);
  if (!zero) {
    for (int j = 0; j < kCells; ++j) {
      if (average_frames) {
        for (int k = 0; k < kStack; ++k) wx.at(j, k * kBands + j) = 1.0f / kStack;
      } else {
        wx.at(j, j) = 1.0f;
      }
      bias.at(kCells + j, 0) = kGateBias;       // input gate open
      bias.at(2 * kCells + j, 0) = -kGateBias;  // forget gate shut
      bias.at(3 * kCells + j, 0) = kGateBias;   // output gate open
      wp.at(j, j) = 1.0f;
    }
  }
  m->vars[base + "w_gifo_x_"] = wx;
  m->vars[base + "w_gifo_r_"] = wr;
  m->vars[base + "bias_"] = bias;
  m->vars[base + "w_projection_"] = wp;
  for (const char* p : {"peephole_i_c_", "peephole_f_c_", "peephole_o_c_"})
    m->vars[base + p] = FloatMat(kCells, 1);
}

inline MlpFloatModel model(bool dialect_pair = false) {
  const int outputs = kOutputs + (dialect_pair ? kDialectPair : 0);
  MlpFloatModel m;
  m.vars["mean"] = FloatMat::vec(std::vector<float>(kInput, kMean));
  m.vars["var"] = FloatMat::vec(std::vector<float>(kInput, kInvStd));
  m.vars["pri"] = FloatMat::vec(std::vector<float>(outputs, 0.0f));
  add_pass_through_lstm(&m, "lstmp1_", kInput, true, false);
  add_pass_through_lstm(&m, "ublstmp_fwd_", kProj, false, false);
  add_pass_through_lstm(&m, "ublstmp_bwd_", kProj, false, true);

  // Hidden layer over the ring row: forward outputs at 0 .. kProj-1.
  FloatMat w1(kHidden, 2 * kProj), b1(kHidden, 1);
  const float active = pass_through(17.0f), peak = pass_through(21.0f);
  for (int b = 0; b < kBands; ++b) {
    w1.at(b, b) = 1.0f;
    b1.at(b, 0) = -active;
    const int lo = b >= 3 ? b - 3 : 0, hi = b + 3 < kBands ? b + 3 : kBands - 1;
    w1.at(kBands + b, b) += 1.5f;
    w1.at(kBands + b, lo) -= 0.25f;
    w1.at(kBands + b, hi) -= 0.25f;
    b1.at(kBands + b, 0) = -peak;
  }
  m.vars["fc1_weight_"] = w1;
  m.vars["fc1_bias_"] = b1;

  FloatMat wo(outputs, kHidden), bo(outputs, 1);
  bo.at(kSilence, 0) = 0.05f;
  for (int b = 0; b < kBands; ++b) {
    for (int k = 0; k < kGroups; ++k) {
      if (b / 10 == k) {
        wo.at(1 + k, kBands + b) = 2.0f;
      } else {
        wo.at(1 + k, b) = -1.0f;
      }
    }
    wo.at(kSpeech, b) = 1.0f;
    wo.at(kSpeech, kBands + b) = -1.0f;
    if (dialect_pair) wo.at(kOutputs + 1, b) = wo.at(kGroups, b);
    if (dialect_pair) wo.at(kOutputs + 1, kBands + b) = wo.at(kGroups, kBands + b);
  }
  if (dialect_pair) bo.at(kOutputs, 0) = 0.01f;
  m.vars["softmax_weight_"] = wo;
  m.vars["softmax_bias_"] = bo;
  // Ranges: per LSTM layer (projection output, input, cell output), then the
  // inputs of the hidden and the output layer.
  m.vars["max_d"] =
      FloatMat::vec({1.0f, 1.25f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
  return m;
}

}  // namespace hand_built
