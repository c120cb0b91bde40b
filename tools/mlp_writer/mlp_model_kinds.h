// Turns a trained model given as float variables into the model file of one
// kind: chooses each variable's stored type by its name, quantises weights as
// the executors read them (int8 q = clamp(round(v * 128 / R)), int16 for the
// first convolution with 32768, R the largest |w| of the matrix), fills
// "max_w" in the order the loaders read it and rearranges the wake/intent
// matrices into their stored order. Used by the command-line writer and by
// the tests of the loaders and executors.
//
// Matrices are given in the stored orientation (FloatMat: column = output
// unit, run = its weights over the inputs). Calibration ranges of the data
// ("max_d") are given as a variable in the order the model kind reads them:
//   recurrent fixed:      per layer record (uni layers, bidirectional fwd, bwd)
//                         the triple (projection output, input, cell output),
//                         then one value per feed-forward and output layer;
//   conv. recurrent fixed: first one value per convolution and the low
//                         convolution, then as above;
//   wake/intent:          conv input, fc1 input, fc2 input, one triple per
//                         LSTM layer, softmax input.
#pragma once

#include <map>
#include <string>

#include "mlp_writer/mlp_model_writer.h"

namespace mlp_writer {

enum class MlpKind {
  kUbrnnFloat,  // "MLP_RES_UBRNN", float
  kUbrnnFix,    // "MLP_RES_UBRNN", int8 weights
  kCldnnFloat,  // "MLP_RES_CLDNN", float
  kCldnnFix,    // "MLP_RES_CLDNN", int16/int8 weights
  kIntent,      // "MLP_RES_INTENT"
  kDnnSparse,   // "MLP_DNN_SPARSE"
  kDnnFix,      // "MLP_VAD", int16 weights, int32 biases
};

struct MlpFloatModel {
  std::map<std::string, FloatMat> vars;
  std::map<std::string, std::string> params;
  // kDnnFix: fraction bits of the input of every layer after the first
  // (the first layer's input always has 11).
  int dnn_fix_hidden_q = 11;
};

// Kind from its command-line name ("ubrnn-float", "ubrnn-fix", "cldnn-float",
// "cldnn-fix", "intent", "dnn-sparse", "dnn-fix"); false if unknown.
bool mlp_kind_from_name(const std::string& name, MlpKind* kind);

// Builds the file of `kind` into `out`. False, with the reason in `err`, when
// a variable the kind needs is missing or has an unusable shape.
bool mlp_build_model(MlpKind kind, const MlpFloatModel& in, MlpModelWriter* out, std::string* err);

// int8 quantisation of the executors: clamp(round(v * 128 / range), -128, 127).
int8_t mlp_quant8(float v, float range);
// int16 quantisation of the first convolution: clamp(round(v * 32768 / range)).
int16_t mlp_quant16(float v, float range);

}  // namespace mlp_writer
