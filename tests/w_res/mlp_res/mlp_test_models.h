// Small deterministic models of every kind for the model loader tests,
// written with the model writer, and a loader wrapper that unloads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mlp_writer/mlp_model_kinds.h"
#include "res_loader/mlp_resloader.h"

namespace mlp_test {

using mlp_writer::FloatMat;
using mlp_writer::MlpFloatModel;
using mlp_writer::MlpKind;
using mlp_writer::MlpModelWriter;

// Deterministic values in [-scale, scale].
inline FloatMat rnd(int cols, int rows, uint32_t seed, float scale = 1.0f) {
  FloatMat m(cols, rows);
  // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence on every run, and two
  // calls with the same seed and size return equal values.
  uint32_t s = seed * 2654435761u + 12345u;
  for (float& v : m.v) {
    s = s * 1664525u + 1013904223u;
    // Bits 8 to 23 of the state give 0 to 65535, so the factor runs from -1 to 65535 / 32768 - 1,
    // about 0.99997. Plus 1 is not reached, which dnn_model relies on for density 1.
    v = (float((s >> 8) & 0xffff) / 32768.0f - 1.0f) * scale;
  }
  return m;
}

// Values are computed from the index, so rounding does not build up: ramp(3, 1.0f, 0.25f) gives 1,
// 1.25, 1.5. `n` must not be negative, because it is cast to size_t.
inline std::vector<float> ramp(int n, float start, float step) {
  std::vector<float> v(static_cast<size_t>(n), 0.0f);
  for (int i = 0; i < n; ++i) v[size_t(i)] = start + step * float(i);
  return v;
}

// LSTMP layer variables with names starting with `base`.
inline void add_lstm(MlpFloatModel* m, const std::string& base, int in, int cells, int proj,
                     uint32_t seed) {
  // A layer uses seed + 1 to seed + 7, so base seeds must lie at least 7 apart or layers share
  // values. Sizes are columns first: 8 cells, 40 inputs and a projection of 16 give a bias of 32
  // and input weights of 32 x 40.
  m->vars[base + "bias_"] = rnd(4 * cells, 1, seed + 1);
  m->vars[base + "w_gifo_x_"] = rnd(4 * cells, in, seed + 2);
  m->vars[base + "w_gifo_r_"] = rnd(4 * cells, proj, seed + 3);
  m->vars[base + "w_projection_"] = rnd(proj, cells, seed + 4);
  m->vars[base + "peephole_i_c_"] = rnd(cells, 1, seed + 5);
  m->vars[base + "peephole_f_c_"] = rnd(cells, 1, seed + 6);
  m->vars[base + "peephole_o_c_"] = rnd(cells, 1, seed + 7);
}

// With these defaults the layer widths run 40, 16, 16, 32, 48, 48, 20.
struct RnnShape {
  int uni = 2;  // unidirectional layers
  int in = 40;  // feature dimension
  int cells = 8;
  int proj = 16;
  int fc = 2;  // feed-forward layers
  int hidden = 48;
  int out = 20;
  std::string out_name = "softmax";  // out_trans, softmax, output_cemulti, convout
  bool lan_head = false;
};

// `in` carries the output width of the layer just added and becomes the row count of the next
// weights, so the order of the blocks below fixes the shapes.
inline MlpFloatModel ubrnn_model(const RnnShape& s) {
  MlpFloatModel m;
  m.vars["mean"] = rnd(s.in, 1, 1);
  m.vars["var"] = rnd(s.in, 1, 2);
  m.vars["pri"] = rnd(s.out, 1, 3);
  int in = s.in;
  for (int i = 1; i <= s.uni; ++i) {
    // Layer 1 draws from seeds 101 to 107, layer 2 from 201 to 207. A tenth layer would repeat the
    // seeds of the forward layer below.
    add_lstm(&m, "lstmp" + std::to_string(i) + "_", in, s.cells, s.proj, 100 * i);
    in = s.proj;
  }
  // Both directions read the same input width, so `in` changes after the pair, to twice the
  // projection: 32 by default.
  add_lstm(&m, "ublstmp_fwd_", in, s.cells, s.proj, 1000);
  add_lstm(&m, "ublstmp_bwd_", in, s.cells, s.proj, 1100);
  in = 2 * s.proj;
  for (int i = 1; i <= s.fc; ++i) {
    m.vars["fc" + std::to_string(i) + "_weight_"] = rnd(s.hidden, in, 2000 + i);
    m.vars["fc" + std::to_string(i) + "_bias_"] = rnd(s.hidden, 1, 2100 + i);
    in = s.hidden;
  }
  m.vars[s.out_name + "_weight_"] = rnd(s.out, in, 3000);
  m.vars[s.out_name + "_bias_"] = rnd(s.out, 1, 3001);
  if (s.lan_head) {
    // The second head reads the same last hidden layer as the main output, so `in` must still hold
    // that width here.
    m.vars["output_cemulti_lan_weight_"] = rnd(2, in, 3100);
    m.vars["output_cemulti_lan_bias_"] = rnd(2, 1, 3101);
  }
  // The two directions count as separate records. The defaults give 4 records and 3 * 4 + 2 + 1 =
  // 15 values, from 1.0 to 4.5.
  int records = s.uni + 2;
  m.vars["max_d"] = FloatMat::vec(ramp(3 * records + s.fc + 1, 1.0f, 0.25f));
  return m;
}

struct ConvShape {
  int conv = 3;
  RnnShape rnn;
  int dnn = 1;
  bool fea = true;
};

// From the nested shape this takes `uni`, `in`, `cells`, `proj`, `hidden` and `out`. Its `fc`,
// `out_name` and `lan_head` have no effect, as `dnn` sets the layer count and the output is named
// convout.
inline MlpFloatModel cldnn_model(const ConvShape& s) {
  MlpFloatModel m;
  const RnnShape& r = s.rnn;
  m.vars["mean"] = rnd(r.in, 1, 1);
  m.vars["var"] = rnd(r.in, 1, 2);
  m.vars["pri"] = rnd(r.out, 1, 3);
  // Entry 0 is the input channel count and entry i the output of layer i, so `conv` may be at most
  // 4.
  int chans[] = {1, 4, 8, 8, 8};
  for (int i = 1; i <= s.conv; ++i) {
    std::string n = std::to_string(i);
    // There are 9 rows per input channel: layer 1 is 4 x 9, layer 2 is 8 x 36, layer 3 is 8 x 72.
    m.vars["conv" + n + "_weight"] = rnd(chans[i], chans[i - 1] * 9, 400 + i);
    m.vars["conv" + n + "_bias"] = rnd(chans[i], 1, 410 + i);
    for (int k = 0; k < 5; ++k) {
      m.vars["bn" + n + "_weight" + std::to_string(k)] =
          rnd(k == 4 ? 1 : chans[i], 1, 420 + 10 * i + k);
    }
  }
  // Brings the width back to `in`, which the first recurrent layer expects. The 64 rows are fixed
  // and do not follow `conv` or `in`.
  m.vars["conv_low_weight"] = rnd(r.in, 64, 500);
  m.vars["conv_low_bias"] = rnd(r.in, 1, 501);
  for (int k = 0; k < 5; ++k)
    m.vars["bn_low_weight" + std::to_string(k)] = rnd(k == 4 ? 1 : r.in, 1, 510 + k);
  int in = r.in;
  for (int i = 1; i <= r.uni; ++i) {
    add_lstm(&m, "lstmp" + std::to_string(i) + "_", in, r.cells, r.proj, 100 * i);
    in = r.proj;
  }
  add_lstm(&m, "ublstmp_fwd_", in, r.cells, r.proj, 1000);
  add_lstm(&m, "ublstmp_bwd_", in, r.cells, r.proj, 1100);
  in = 2 * r.proj;
  for (int i = 1; i <= s.dnn; ++i) {
    m.vars["dnn" + std::to_string(i) + "_weight"] = rnd(r.hidden, in, 2000 + i);
    m.vars["dnn" + std::to_string(i) + "_bias"] = rnd(r.hidden, 1, 2100 + i);
    in = r.hidden;
  }
  m.vars["convout_weight"] = rnd(r.out, in, 3000);
  m.vars["convout_bias"] = rnd(r.out, 1, 3001);
  if (s.fea) {
    // An entry of fea_out equals the next entry of fea_in, ending in 128. The numbers are
    // constants, so they stay the same when the shape changes.
    m.vars["fea_in"] = FloatMat::vec({1, 16, 32, 32, 704});
    m.vars["fea_out"] = FloatMat::vec({16, 32, 32, 704, 128});
  }
  // The defaults give 3 + 1 + 3 * 4 + 1 + 1 = 18 values, from 1.0 to 5.25.
  m.vars["max_d"] = FloatMat::vec(ramp(s.conv + 1 + 3 * (r.uni + 2) + s.dnn + 1, 1.0f, 0.25f));
  return m;
}

// Wake/intent model: `lstm` layers of 32 cells projected to 128, fc1 640 x 640,
// a softmax of `classes` outputs over 640, a bottleneck fc2 of 64 x 100.
inline MlpFloatModel intent_model(int lstm, int classes = 44) {
  MlpFloatModel m;
  m.vars["conv0KWS_weight"] = rnd(64, 320, 7);
  m.vars["conv0KWS_bias"] = rnd(64, 1, 8);
  for (int k = 0; k < 5; ++k)
    m.vars["bn0KWS_weight" + std::to_string(k)] = rnd(k == 4 ? 1 : 64, 1, 10 + k);
  int in = 64;
  for (int i = 1; i <= lstm; ++i) {
    add_lstm(&m, "lstmp" + std::to_string(i) + "_", in, 32, 128, 100 * i);
    in = 128;
    // Replaces the peepholes add_lstm has just stored with values up to 100 in size, so this must
    // follow that call. The three vectors of a layer share one seed and are therefore equal.
    for (const char* p : {"peephole_i_c_", "peephole_f_c_", "peephole_o_c_"}) {
      m.vars["lstmp" + std::to_string(i) + "_" + p] = rnd(32, 1, 150 * i, 100.0f);
    }
  }
  m.vars["fc1_weight"] = rnd(640, 640, 60);
  m.vars["fc1_bias"] = rnd(640, 1, 61);
  m.vars["softmax_weight"] = rnd(classes, 640, 70);
  m.vars["softmax_bias"] = rnd(classes, 1, 71);
  m.vars["fc2_weight"] = rnd(64, 100, 80);
  m.vars["fc2_bias"] = rnd(64, 1, 81);
  // Two layers give 3 * 2 + 4 = 10 values, from 1.0 to 5.5.
  m.vars["max_d"] = FloatMat::vec(ramp(3 * lstm + 4, 1.0f, 0.5f));
  return m;
}

// Feed-forward model: layers mapping dims[k] to dims[k+1]; `density` is the
// share of non-zero weights (1 = dense).
inline MlpFloatModel dnn_model(const std::vector<int>& dims, float density, uint32_t seed) {
  MlpFloatModel m;
  m.vars["mean"] = rnd(dims[0], 1, 1);
  m.vars["var"] = rnd(dims[0], 1, 2);
  m.vars["pri"] = rnd(dims.back(), 1, 3);
  for (size_t k = 1; k < dims.size(); ++k) {
    FloatMat w = rnd(dims[k], dims[k - 1], seed + uint32_t(k));
    // The mask has its own seed, so which weights are dropped does not depend on their values.
    FloatMat keep = rnd(dims[k], dims[k - 1], seed + 100 + uint32_t(k));
    for (size_t i = 0; i < w.v.size(); ++i) {
      // Maps the mask to [0, 1). Density 1 thus keeps every weight, density 0 clears them all, and
      // 0.2 keeps about a fifth.
      if ((keep.v[i] + 1.0f) / 2.0f >= density) w.v[i] = 0.0f;
    }
    // Names join the two layer numbers, counted from 1: dims {40, 64, 8} give weights12 with bias2
    // and weights23 with bias3.
    m.vars["weights" + std::to_string(k) + std::to_string(k + 1)] = w;
    m.vars["bias" + std::to_string(k + 1)] = rnd(dims[k], 1, seed + 200 + uint32_t(k));
  }
  return m;
}

inline MlpModelWriter writer(MlpKind kind, const MlpFloatModel& m) {
  MlpModelWriter w("");
  std::string err;
  // A failed build marks the test as failed but does not stop it; the writer is returned all the
  // same.
  EXPECT_TRUE(mlp_writer::mlp_build_model(kind, m, &w, &err)) << err;
  return w;
}

inline std::vector<uint8_t> build(MlpKind kind, const MlpFloatModel& m) {
  return writer(kind, m).section();
}

// The section of `w` with its plain model header changed by `damage`.
template <class F>
std::vector<uint8_t> damaged(const MlpModelWriter& w, F damage) {
  // The change is made to a copy of the plain header before the section bytes are built, since the
  // header is scrambled once stored.
  MlpResFileHeaderV3 h = w.header();
  damage(&h);
  return mlp_writer::mlp_section_bytes(h, w.data());
}

// A parsed model that unloads itself.
struct Loaded {
  // Both pointers are filled in by the parse and belong to this object, which must stay their sole
  // owner because the destructor frees them.
  VELM_OXA::Mlp_resloader* loader = nullptr;
  void* model = nullptr;
  int ret = -1;

  explicit Loaded(const std::vector<uint8_t>& bytes) {
    ret = VELM_OXA::mlp_parse_res(reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                                  &loader, &model);
  }
  ~Loaded() {
    // Tests the loader, not `ret`, so a loader handed out by a failed parse is freed too. The
    // model goes first, as unloading it needs the loader.
    if (loader != nullptr) {
      loader->unload(model);
      delete loader;
    }
  }
  template <class T>
  T* as() const {
    // The cast is unchecked: the caller must name the struct that fits the model kind.
    return static_cast<T*>(model);
  }
};

}  // namespace mlp_test
