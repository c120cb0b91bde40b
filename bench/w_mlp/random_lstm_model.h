// LSTM acoustic models of deployment size from random weights, in the
// model writer's float form: N unidirectional LSTMP layers, a bidirectional
// LSTMP top, one hidden layer and the output layer (see lstm_executor_bench).
#pragma once

#include <random>
#include <string>
#include <vector>

#include "mlp_writer/mlp_model_kinds.h"

namespace random_lstm {

using mlp_writer::FloatMat;
using mlp_writer::MlpFloatModel;

// Fills a model with uniform random values for one chosen layer shape. A single generator is
// passed through every draw, and the output width of each recurrent layer becomes the input width
// of the next. Matrices have outputs as columns and inputs as rows, so neighbouring sizes must
// agree.
struct Shape {
  const char* name;
  int uni, cells, proj, hidden, out;
};
const Shape kShapes[] = {{"2x512", 2, 512, 256, 1024, 9004}, {"3x1024", 3, 1024, 512, 1024, 9004}};
const int kInput = 160;  // 4 stacked frames of 40 bands

inline FloatMat random_mat(int cols, int rows, std::mt19937* rng, float scale) {
  std::uniform_real_distribution<float> d(-scale, scale);
  FloatMat m(cols, rows);
  for (float& v : m.v) v = d(*rng);
  return m;
}

inline void add_lstm(MlpFloatModel* m, const std::string& base, int in, const Shape& s,
                     std::mt19937* rng) {
  // Four values per cell, so 512 cells give 2048 columns; the recurrent matrix below has proj rows
  // because the projected output feeds back.
  m->vars[base + "w_gifo_x_"] = random_mat(4 * s.cells, in, rng, 0.1f);
  m->vars[base + "w_gifo_r_"] = random_mat(4 * s.cells, s.proj, rng, 0.1f);
  m->vars[base + "bias_"] = random_mat(4 * s.cells, 1, rng, 0.5f);
  m->vars[base + "w_projection_"] = random_mat(s.proj, s.cells, rng, 0.1f);
  for (const char* p : {"peephole_i_c_", "peephole_f_c_", "peephole_o_c_"})
    m->vars[base + p] = random_mat(s.cells, 1, rng, 0.1f);
}

inline MlpFloatModel random_model(const Shape& s) {
  // The fixed seed repeats the same weights on each run; reordering the draws below changes them.
  std::mt19937 rng(17);
  MlpFloatModel m;
  m.vars["mean"] = random_mat(kInput, 1, &rng, 1.0f);
  m.vars["var"] = random_mat(kInput, 1, &rng, 1.0f);
  m.vars["pri"] = random_mat(s.out, 1, &rng, 1.0f);
  int in = kInput;
  for (int i = 1; i <= s.uni; ++i) {
    add_lstm(&m, "lstmp" + std::to_string(i) + "_", in, s, &rng);
    in = s.proj;
  }
  // Both directions read the same input, the last projection.
  add_lstm(&m, "ublstmp_fwd_", in, s, &rng);
  add_lstm(&m, "ublstmp_bwd_", in, s, &rng);
  // Takes both directions' projections together, 512 rows for 2x512.
  m.vars["fc1_weight_"] = random_mat(s.hidden, 2 * s.proj, &rng, 0.1f);
  m.vars["fc1_bias_"] = random_mat(s.hidden, 1, &rng, 0.1f);
  m.vars["softmax_weight_"] = random_mat(s.out, s.hidden, &rng, 0.1f);
  m.vars["softmax_bias_"] = random_mat(s.out, 1, &rng, 0.1f);
  // Three entries per LSTM, counting each direction separately, plus two: 14 for two
  // unidirectional layers, 17 for three.
  std::vector<float> ranges(3 * (s.uni + 2) + 2, 4.0f);
  m.vars["max_d"] = FloatMat::vec(ranges);
  return m;
}

}  // namespace random_lstm
