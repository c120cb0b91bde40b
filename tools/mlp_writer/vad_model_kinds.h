// Turns a trained voice activity network given as float variables into the
// model file of its kind, quantised as the loaders and executors read it:
//   vad-dnn  "MLP_VAD": mean, var (40 each); weights12 (outputs x 440 or 448
//            inputs, padded to 448), bias2, weights23, bias3, ...; layer 0
//            int16 weights and int32 bias, later layers int8 weights and
//            int16 biases; each variable's fractional bits chosen from its
//            range (hidden activations in Q6), and a layer's weights' bits
//            low enough that no sum the executor forms can wrap its
//            accumulator (32 bits over int16 inputs, 16 bits over the
//            activations); a layer whose sums cannot fit is refused. The
//            mean is folded into the first layer's bias (the stored mean is
//            0): the executor subtracts it in 16 bits, which would wrap for
//            inputs far below it.
//   vad-fsmn "MLP_RES_FSMN_40FB": mean, var, dnn1_weight (x 120), dnn1_bias,
//            dnn2_*, fsmn2_weight (taps x width), fsmn2_bias, dnn3_*,
//            softmax_weight_, softmax_bias_; max_d = ranges of the input and
//            of the outputs of dnn1, dnn2, fsmn2, dnn3.
//   vad-lstm "MLP_RES_RNNCNNPAD28": mean, var, pri, lstmp1_bias_,
//            lstmp1_w_gifo_x_ (4 x cells, 160), lstmp1_w_gifo_r_,
//            lstmp1_w_projection_, lstmp1_peephole_{i,f,o}_c_, optional
//            lstmp1_w_g_x_L_ / lstmp1_w_o_x_L_, fc2_weight_, fc2_bias_,
//            softmax_weight_, softmax_bias_ (all float); max_d = ranges of the
//            input, the recurrent output, the cell output and the history.
// The settings "0" (network kind) and "1" ("16000") are embedded unless the
// parameters name them or `omit_settings` is set.
#pragma once

#include <string>

#include "mlp_writer/mlp_model_kinds.h"
#include "mlp_writer/vad_model_writer.h"

namespace mlp_writer {

enum class VadKind { kDnn, kFsmn, kLstm };

// "vad-dnn", "vad-fsmn", "vad-lstm"; false if unknown.
bool vad_kind_from_name(const std::string& name, VadKind* kind);

bool vad_build_model(VadKind kind, const MlpFloatModel& in, bool omit_settings, VadModelWriter* out,
                     std::string* err);

// A "vad-dnn" network whose output does not depend on its input: zero
// weights (440 inputs, 32 hidden) and the output bias (a, b), with the given
// normalisation (40 values each). (8, -8) makes every frame loud enough for
// the energy decision speech, (-8, 8) none.
MlpFloatModel vad_constant_dnn(float a, float b, const FloatMat& mean, const FloatMat& var);

}  // namespace mlp_writer
