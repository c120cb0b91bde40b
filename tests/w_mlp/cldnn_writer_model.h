// A small convolutional recurrent model for the convolutional executor
// tests, written by the model writer as float or fixed-point model from the
// same float variables: the fixed convolution kernels with channels 1 -> 2
// -> 3 -> 3, 66 stacked channels, 32 per row into one LSTMP layer, the
// bidirectional top, one hidden layer and 12 outputs, with data ranges that
// fit the weights.
#pragma once

#include <string>
#include <vector>

#include "w_res/mlp_res/mlp_test_models.h"

namespace cldnn_test {

using mlp_test::FloatMat;
using mlp_test::MlpFloatModel;

inline FloatMat shifted(FloatMat m, float by) {
  for (float& v : m.v) v += by;
  return m;
}

inline MlpFloatModel cldnn_writer_model(uint32_t seed, int out = 12) {
  MlpFloatModel m;
  const uint32_t z = seed * 7919u;
  m.vars["mean"] = mlp_test::rnd(40, 1, z + 1, 0.5f);
  m.vars["var"] = shifted(mlp_test::rnd(40, 1, z + 2, 0.3f), 1.0f);
  m.vars["pri"] = mlp_test::rnd(out, 1, z + 3, 2.0f);
  const char* names[4] = {"conv1", "conv2", "conv3", "conv_low"};
  const char* bns[4] = {"bn1", "bn2", "bn3", "bn_low"};
  const int cout[4] = {2, 3, 3, 32}, rows[4] = {21, 30, 27, 66};
  for (int j = 0; j < 4; ++j) {
    const std::string n = names[j], b = bns[j];
    const uint32_t s = z + 10 * uint32_t(j + 1);
    m.vars[n + "_weight"] = mlp_test::rnd(cout[j], rows[j], s, j == 0 ? 0.5f : 0.3f);
    m.vars[n + "_bias"] = mlp_test::rnd(cout[j], 1, s + 1, 0.2f);
    m.vars[b + "_weight0"] = shifted(mlp_test::rnd(cout[j], 1, s + 2, 0.2f), 1.0f);
    m.vars[b + "_weight1"] = mlp_test::rnd(cout[j], 1, s + 3, 0.2f);
    m.vars[b + "_weight2"] = mlp_test::rnd(cout[j], 1, s + 4, 0.2f);
    m.vars[b + "_weight3"] = shifted(mlp_test::rnd(cout[j], 1, s + 5, 0.4f), 1.5f);
    m.vars[b + "_weight4"] = FloatMat::vec({2.0f});
  }
  m.vars["fea_in"] = FloatMat::vec({1, 2, 3, 3, 66});
  m.vars["fea_out"] = FloatMat::vec({2, 3, 3, 66, 32});
  auto lstm = [&](const std::string& base, int in, uint32_t s) {
    m.vars[base + "bias_"] = mlp_test::rnd(32, 1, s + 1, 0.5f);
    m.vars[base + "w_gifo_x_"] = mlp_test::rnd(32, in, s + 2, 0.5f);
    m.vars[base + "w_gifo_r_"] = mlp_test::rnd(32, 32, s + 3, 0.5f);
    m.vars[base + "w_projection_"] = mlp_test::rnd(32, 8, s + 4, 0.5f);
    m.vars[base + "peephole_i_c_"] = mlp_test::rnd(8, 1, s + 5, 0.5f);
    m.vars[base + "peephole_f_c_"] = mlp_test::rnd(8, 1, s + 6, 0.5f);
    m.vars[base + "peephole_o_c_"] = mlp_test::rnd(8, 1, s + 7, 0.5f);
  };
  lstm("lstmp1_", 32, z + 100);
  lstm("ublstmp_fwd_", 32, z + 1000);
  lstm("ublstmp_bwd_", 32, z + 1100);
  m.vars["dnn1_weight"] = mlp_test::rnd(32, 64, z + 2001, 0.5f);
  m.vars["dnn1_bias"] = mlp_test::rnd(32, 1, z + 2101, 0.5f);
  m.vars["convout_weight"] = mlp_test::rnd(out, 32, z + 3000, 0.5f);
  m.vars["convout_bias"] = mlp_test::rnd(out, 1, z + 3001, 0.5f);
  // Convolution inputs, then per LSTM record (projection output, input, cell
  // output), then the inputs of the hidden and output layers.
  m.vars["max_d"] = FloatMat::vec({4, 4, 4, 4, 2, 4, 1, 2, 2, 1, 2, 2, 1, 2, 4});
  return m;
}

}  // namespace cldnn_test
