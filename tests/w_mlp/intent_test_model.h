// Small deterministic wake/intent classifier models for the classifier's
// tests and benchmark: float variables with sane value ranges, written by the
// model writer and loaded by the model loader.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mlp_writer/mlp_model_kinds.h"
#include "res_loader/mlp_res_cldnn_parser.h"
#include "res_loader/mlp_resloader.h"

namespace intent_test {

using mlp_writer::FloatMat;
using mlp_writer::MlpFloatModel;
using mlp_writer::MlpKind;

struct IntentShape {
  int k0 = 9004;  // bottleneck inputs (9004 or 15004)
  int m0 = 64;    // bottleneck outputs (64 or 256)
  int layers = 1;
  int in0 = 256;  // first LSTM layer's input width (at most 256)
  int cells = 32;
  int proj = 128;
  int m1 = 640;  // fc1 outputs
  int m2 = 44;   // output layer: four windows of 11
  float softmax_scale = 2.0f;
  bool zero_softmax = false;  // every posterior window flat
};

// Deterministic values in [-scale, scale] (plus `offset`).
inline FloatMat rnd(int cols, int rows, uint32_t seed, float scale = 1.0f, float offset = 0.0f) {
  FloatMat m(cols, rows);
  uint32_t s = seed * 2654435761u + 12345u;
  for (float& v : m.v) {
    s = s * 1664525u + 1013904223u;
    v = (float((s >> 8) & 0xffff) / 32768.0f - 1.0f) * scale + offset;
  }
  return m;
}

// Data ranges ("max_d") in the order the intent loader reads them: conv
// input, fc1 input, fc2 input, per LSTM layer (projection output, input,
// cell output), softmax input.
inline std::vector<float> intent_data_ranges(int layers) {
  std::vector<float> d = {2.0f, 1.0f, 1.0f};
  for (int l = 0; l < layers; ++l) {
    d.push_back(1.0f + 0.25f * float(l));  // projection output
    d.push_back(1.25f);                    // input
    d.push_back(0.75f);                    // cell output
  }
  d.push_back(0.5f);
  return d;
}

inline MlpFloatModel intent_float_model(const IntentShape& s, uint32_t seed = 1) {
  MlpFloatModel m;
  m.vars["fc2_weight"] = rnd(s.m0, s.k0, seed + 1, 0.02f);
  m.vars["fc2_bias"] = rnd(s.m0, 1, seed + 2, 0.1f);
  m.vars["conv0KWS_weight"] = rnd(64, 320, seed + 3, 0.1f);
  m.vars["conv0KWS_bias"] = rnd(64, 1, seed + 4, 0.1f);
  m.vars["bn0KWS_weight0"] = rnd(64, 1, seed + 5, 0.2f, 1.0f);  // scale
  m.vars["bn0KWS_weight1"] = rnd(64, 1, seed + 6, 0.1f);        // shift
  m.vars["bn0KWS_weight2"] = rnd(64, 1, seed + 7, 0.2f);        // mean * f
  m.vars["bn0KWS_weight3"] = rnd(64, 1, seed + 8, 0.3f, 1.5f);  // variance * f
  m.vars["bn0KWS_weight4"] = FloatMat::vec({1.5f});
  int in = s.in0;
  for (int l = 1; l <= s.layers; ++l) {
    const std::string b = "lstmp" + std::to_string(l) + "_";
    const uint32_t ls = seed + 100 * uint32_t(l);
    m.vars[b + "bias_"] = rnd(4 * s.cells, 1, ls + 1, 0.5f);
    m.vars[b + "w_gifo_x_"] = rnd(4 * s.cells, in, ls + 2, 0.1f);
    m.vars[b + "w_gifo_r_"] = rnd(4 * s.cells, s.proj, ls + 3, 0.1f);
    m.vars[b + "w_projection_"] = rnd(s.proj, s.cells, ls + 4, 0.2f);
    m.vars[b + "peephole_i_c_"] = rnd(s.cells, 1, ls + 5, 2.0f);
    m.vars[b + "peephole_f_c_"] = rnd(s.cells, 1, ls + 6, 2.0f);
    m.vars[b + "peephole_o_c_"] = rnd(s.cells, 1, ls + 7, 2.0f);
    in = s.proj;
  }
  m.vars["fc1_weight"] = rnd(s.m1, 640, seed + 9, 0.05f);
  m.vars["fc1_bias"] = rnd(s.m1, 1, seed + 10, 0.05f);
  const float sm = s.zero_softmax ? 0.0f : s.softmax_scale;
  m.vars["softmax_weight"] = rnd(s.m2, s.m1, seed + 11, sm);
  m.vars["softmax_bias"] = rnd(s.m2, 1, seed + 12, s.zero_softmax ? 0.0f : 0.5f);
  m.vars["max_d"] = FloatMat::vec(intent_data_ranges(s.layers));
  return m;
}

inline std::vector<uint8_t> intent_section(const MlpFloatModel& m) {
  mlp_writer::MlpModelWriter w("");
  std::string err;
  if (!mlp_writer::mlp_build_model(MlpKind::kIntent, m, &w, &err)) return {};
  return w.section();
}

// A loaded model object; unloaded at the end.
struct LoadedIntent {
  VELM_OXA::Mlp_resloader* loader = nullptr;
  void* model = nullptr;
  int ret = -1;

  explicit LoadedIntent(const std::vector<uint8_t>& bytes) {
    ret = VELM_OXA::mlp_parse_res(reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                                  &loader, &model);
  }
  ~LoadedIntent() {
    if (loader != nullptr) {
      loader->unload(model);
      delete loader;
    }
  }
  LoadedIntent(const LoadedIntent&) = delete;
  LoadedIntent& operator=(const LoadedIntent&) = delete;
  MlpCldnnIntentMemRes* get() const { return static_cast<MlpCldnnIntentMemRes*>(model); }
};

// Intent vector values: `frames` x `width` Q15 int32 in about [-1, 1].
inline std::vector<int> intent_vector(int values, uint32_t seed) {
  std::vector<int> v(size_t(values), 0);
  uint32_t s = seed * 2246822519u + 7u;
  for (int& x : v) {
    s = s * 1664525u + 1013904223u;
    x = int((int32_t(s >> 8) & 0xffff) - 32768);
  }
  return v;
}

}  // namespace intent_test
