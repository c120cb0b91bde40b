// Shared by the LSTM executor tests: small writer-made recurrent models
// (fixed-point and float from the same float variables), a driver that
// pushes vectors into an executor and collects the score vectors each call
// produces, and random inputs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mlp_inst_executor_base.h"
#include "res_loader/mlp_res_ubrnn_parser.h"
#include "w_res/mlp_res/mlp_test_models.h"

namespace ublstm_test {

using mlp_test::FloatMat;
using mlp_test::MlpFloatModel;
using mlp_writer::MlpKind;

struct TinyShape {
  int uni = 1;  // unidirectional layers
  int in = 8;   // normalisation length
  int cells = 8;
  int proj = 16;
  int fc = 1;  // hidden fully connected layers
  int hidden = 32;
  int out = 12;
  bool head = false;
  uint32_t seed = 1;
  float wscale = 0.5f;  // weights in [-wscale, wscale]
};

// Variables of a model of that shape, with data ranges that fit the weights:
// inputs 4, cell outputs 1, projections 2, hidden activations 4.
inline MlpFloatModel tiny_model(const TinyShape& s) {
  MlpFloatModel m;
  const uint32_t z = s.seed * 7919u;
  m.vars["mean"] = mlp_test::rnd(s.in, 1, z + 1, 0.5f);
  FloatMat var = mlp_test::rnd(s.in, 1, z + 2, 0.3f);
  for (float& v : var.v) v += 1.0f;
  m.vars["var"] = var;
  m.vars["pri"] = mlp_test::rnd(s.out, 1, z + 3, 2.0f);
  auto lstm = [&](const std::string& base, int in, uint32_t seed) {
    m.vars[base + "bias_"] = mlp_test::rnd(4 * s.cells, 1, seed + 1, 0.5f);
    m.vars[base + "w_gifo_x_"] = mlp_test::rnd(4 * s.cells, in, seed + 2, s.wscale);
    m.vars[base + "w_gifo_r_"] = mlp_test::rnd(4 * s.cells, s.proj, seed + 3, s.wscale);
    m.vars[base + "w_projection_"] = mlp_test::rnd(s.proj, s.cells, seed + 4, s.wscale);
    m.vars[base + "peephole_i_c_"] = mlp_test::rnd(s.cells, 1, seed + 5, 0.5f);
    m.vars[base + "peephole_f_c_"] = mlp_test::rnd(s.cells, 1, seed + 6, 0.5f);
    m.vars[base + "peephole_o_c_"] = mlp_test::rnd(s.cells, 1, seed + 7, 0.5f);
  };
  int in = s.in;
  for (int i = 1; i <= s.uni; ++i) {
    lstm("lstmp" + std::to_string(i) + "_", in, z + 100 * uint32_t(i));
    in = s.proj;
  }
  lstm("ublstmp_fwd_", in, z + 1000);
  lstm("ublstmp_bwd_", in, z + 1100);
  in = 2 * s.proj;
  for (int i = 1; i <= s.fc; ++i) {
    m.vars["fc" + std::to_string(i) + "_weight_"] =
        mlp_test::rnd(s.hidden, in, z + 2000 + uint32_t(i), s.wscale);
    m.vars["fc" + std::to_string(i) + "_bias_"] =
        mlp_test::rnd(s.hidden, 1, z + 2100 + uint32_t(i), 0.5f);
    in = s.hidden;
  }
  m.vars["softmax_weight_"] = mlp_test::rnd(s.out, in, z + 3000, s.wscale);
  m.vars["softmax_bias_"] = mlp_test::rnd(s.out, 1, z + 3001, 0.5f);
  if (s.head) {
    m.vars["output_cemulti_lan_weight_"] = mlp_test::rnd(2, in, z + 3100, s.wscale);
    m.vars["output_cemulti_lan_bias_"] = mlp_test::rnd(2, 1, z + 3101, 0.5f);
  }
  std::vector<float> d;
  for (int r = 0; r < s.uni + 2; ++r) {
    d.push_back(2.0f);                  // projection output
    d.push_back(r == 0 ? 4.0f : 2.0f);  // layer input
    d.push_back(1.0f);                  // cell output
  }
  for (int j = 0; j <= s.fc; ++j) d.push_back(j == 0 ? 2.0f : 4.0f);
  m.vars["max_d"] = FloatMat::vec(d);
  return m;
}

// A loaded model object of `kind` (kUbrnnFix or kUbrnnFloat).
struct Model {
  std::unique_ptr<mlp_test::Loaded> loaded;
  Model(MlpKind kind, const MlpFloatModel& m) {
    loaded.reset(new mlp_test::Loaded(mlp_test::build(kind, m)));
    EXPECT_EQ(0, loaded->ret);
  }
  const void* ptr() const { return loaded->model; }
  MLPUBRnnMemResFix* fix() const { return loaded->as<MLPUBRnnMemResFix>(); }
  MLPUBRnnMemResFloat* flt() const { return loaded->as<MLPUBRnnMemResFloat>(); }
};

typedef std::vector<std::vector<float>> Frames;
typedef std::vector<int16_t> Scores;

inline Frames random_frames(int n, int dim, uint32_t seed) {
  FloatMat m = mlp_test::rnd(n, dim, seed, 2.0f);
  Frames f(static_cast<size_t>(n), std::vector<float>(static_cast<size_t>(dim)));
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < dim; ++k) f[size_t(i)][size_t(k)] = m.at(i, k);
  return f;
}

// Drives an executor the way a network instance does and copies every score
// vector out as soon as it is produced.
class Driver {
 public:
  Driver(VELM_OXA::MlpInstExecutorBase* ex, int len) : ex_(ex), len_(len) {}

  // Pushes the frames of one segment; per push the number of vectors that
  // push produced goes to `per_push` when given.
  void push(const Frames& frames, std::vector<int>* per_push = nullptr) {
    for (const auto& f : frames) {
      ex_->forward(0, f.data(), int(f.size()), index_++);
      int n = drain();
      if (per_push) per_push->push_back(n);
    }
  }
  int flush() {
    int n = 0;
    if (index_ > 0) {
      ex_->flush(index_);
      n = drain();
    }
    index_ = 0;
    return n;
  }
  void segment(const Frames& frames) {
    push(frames);
    flush();
  }
  void reset() {
    ex_->reset();
    index_ = 0;
  }
  std::vector<Scores> scores;
  std::vector<std::vector<int32_t>> intents;

 private:
  int drain() {
    short* v[64];
    int total = 0;
    for (int n; (n = ex_->read_scores(v, 64)) > 0; total += n)
      for (int i = 0; i < n; ++i) scores.emplace_back(v[i], v[i] + len_);
    int* iv[64];
    for (int n; (n = ex_->read_intents(iv, 64)) > 0;)
      for (int i = 0; i < n; ++i) intents.emplace_back(iv[i], iv[i] + intent_len);
    return total;
  }
  VELM_OXA::MlpInstExecutorBase* ex_;
  int len_;
  int index_ = 0;

 public:
  int intent_len = 0;
};

}  // namespace ublstm_test
