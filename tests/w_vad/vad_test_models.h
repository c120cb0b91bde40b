// Small voice activity models for the tests, made with the project's writer
// (tools/mlp_writer/vad_model_writer.h): the integer or float arrays are kept
// beside the written section so the tests' plain references can compute the
// network from them without the loader's layout.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mlp_writer/mlp_header_cipher.h"
#include "mlp_writer/vad_model_kinds.h"
#include "mlp_writer/vad_model_writer.h"
#include "vad/w_vad.h"
#include "vad_cfg_res.h"

namespace vad_test {

using mlp_writer::FloatMat;
using mlp_writer::VadModelWriter;

// The section is taken by value and enciphered in place in that copy, so a caller passing
// writer.section() keeps its plain bytes and can encipher them again under another key.
inline std::vector<uint8_t> encipher(std::vector<uint8_t> s,
                                     const std::string& key = Kestrum::kVadModelKeyDefault) {
  mlp_writer::mlp_encrypt_section(key, &s);
  return s;
}

// Fills the matrix's flat storage in order from the caller's generator. Every draw advances rng,
// so adding, removing or moving a call changes the values of all matrices drawn after it from the
// same seed.
inline FloatMat rand_mat(std::mt19937& rng, int cols, int rows, float lo, float hi) {
  FloatMat m(cols, rows);
  std::uniform_real_distribution<float> d(lo, hi);
  for (float& v : m.v) v = d(rng);
  return m;
}

// Both bounds are inclusive. Values are drawn as int and then cast, so lo and hi must fit T or the
// cast changes them.
template <class T>
std::vector<T> rand_ints(std::mt19937& rng, size_t n, int lo, int hi) {
  std::uniform_int_distribution<int> d(lo, hi);
  std::vector<T> v(n);
  for (T& x : v) x = (T)d(rng);
  return v;
}

// Normalisation: mean in natural-log units, var = 1/std.
struct Norm {
  FloatMat mean{40, 1}, var{40, 1};
  explicit Norm(std::mt19937& rng) {
    std::uniform_real_distribution<float> m(4.0f, 10.0f), v(0.2f, 0.6f);
    // Each band draws its mean and then its var. Splitting this into two loops would give
    // different numbers for the same seed.
    for (int k = 0; k < 40; ++k) {
      mean.v[k] = m(rng);
      var.v[k] = v(rng);
    }
  }
};

// DNN: layer 0 int16 [n0 x 448], int32 bias; layers >= 1 int8, int16 bias.
struct DnnModel {
  Norm norm;
  std::vector<int> sizes;               // outputs of each layer (the last is 2)
  std::vector<std::vector<int32_t>> w;  // w[l][j * in + k]
  std::vector<std::vector<int32_t>> b;
  std::vector<int> qw, qb;
  VadModelWriter writer{"MLP_VAD", false};
  // norm is built first and takes its draws from rng before any layer does; each layer then draws
  // weights before biases. wmax bounds only the layers after the first, and must stay within 127
  // because those weights are narrowed to int8 when written.
  DnnModel(std::mt19937& rng, std::vector<int> s, int wmax = 3) : norm(rng), sizes(s) {
    writer.set_param("0", "dnn");
    writer.set_param("1", "16000");
    writer.add_float("mean", norm.mean);
    writer.add_float("var", norm.var);
    int in = 448;
    for (size_t l = 0; l < sizes.size(); ++l) {
      const int out = sizes[l];
      // Q: layer 0 weights Q12, bias Q16; later weights Q4, activations Q6.
      const int q_w = l == 0 ? 12 : 4, q_b = l == 0 ? 16 : 6 + 4;
      qw.push_back(q_w);
      qb.push_back(q_b);
      std::vector<int32_t> wl(l == 0 ? rand_ints<int32_t>(rng, (size_t)out * in, -2000, 2000)
                                     : rand_ints<int32_t>(rng, (size_t)out * in, -wmax, wmax));
      std::vector<int32_t> bl(rand_ints<int32_t>(rng, (size_t)out, -3000, 3000));
      char wn[32], bn[32];
      // The two layer numbers run together without a separator: l = 0 gives "weights12" and
      // "bias2", l = 1 gives "weights23" and "bias3".
      std::snprintf(wn, sizeof wn, "weights%zu%zu", l + 1, l + 2);
      std::snprintf(bn, sizeof bn, "bias%zu", l + 2);
      if (l == 0) {
        writer.add_int32(bn, out, 1, bl, q_b);
        writer.add_int16(wn, out, in, std::vector<int16_t>(wl.begin(), wl.end()), q_w);
      } else {
        writer.add_int16(bn, out, 1, std::vector<int16_t>(bl.begin(), bl.end()), q_b);
        writer.add_int8(wn, out, in, std::vector<int8_t>(wl.begin(), wl.end()), q_w);
      }
      // The int32 copies hold the same numbers as the narrowed arrays in the writer, so a
      // reference can accumulate without caring which width each layer was stored in.
      w.push_back(wl);
      b.push_back(bl);
      in = out;
    }
  }
};

// Widths run 120 inputs, c0, c1, c3 and then 2 outputs. The memory stage between c1 and c3 keeps
// the width: wf has one coefficient per tap and channel, taps * c1 in all, rather than a full
// matrix.
struct FsmnModel {
  Norm norm;
  int c0, c1, taps, c3;
  std::vector<int32_t> w1, b1, w2, b2, wf, bf, w3, b3, ws, bs;
  float scale[11];
  VadModelWriter writer{"MLP_RES_FSMN_40FB", true};
  FsmnModel(std::mt19937& rng, int c0_, int width, int taps_, int c3_)
      : norm(rng), c0(c0_), c1(width), taps(taps_), c3(c3_) {
    writer.set_param("0", "fsmn");
    writer.set_param("1", "16000");
    writer.add_float("mean", norm.mean);
    writer.add_float("var", norm.var);
    w1 = rand_ints<int32_t>(rng, (size_t)c0 * 120, -3000, 3000);
    // This range exceeds int16, which is why dnn1_bias is written as int32 while the other biases
    // go out as int16.
    b1 = rand_ints<int32_t>(rng, (size_t)c0, -200000, 200000);
    w2 = rand_ints<int32_t>(rng, (size_t)c1 * c0, -20, 20);
    b2 = rand_ints<int32_t>(rng, (size_t)c1, -500, 500);
    wf = rand_ints<int32_t>(rng, (size_t)taps * c1, -60, 60);
    bf = rand_ints<int32_t>(rng, (size_t)c1, -5, 5);
    w3 = rand_ints<int32_t>(rng, (size_t)c3 * c1, -20, 20);
    b3 = rand_ints<int32_t>(rng, (size_t)c3, -500, 500);
    ws = rand_ints<int32_t>(rng, (size_t)2 * c3, -30, 30);
    bs = rand_ints<int32_t>(rng, 2, -500, 500);
    writer.add_int16("dnn1_weight", c0, 120, std::vector<int16_t>(w1.begin(), w1.end()));
    writer.add_int32("dnn1_bias", c0, 1, b1);
    writer.add_int8("dnn2_weight", c1, c0, std::vector<int8_t>(w2.begin(), w2.end()));
    writer.add_int16("dnn2_bias", c1, 1, std::vector<int16_t>(b2.begin(), b2.end()));
    writer.add_int8("fsmn2_weight", taps, c1, std::vector<int8_t>(wf.begin(), wf.end()));
    writer.add_int16("fsmn2_bias", c1, 1, std::vector<int16_t>(bf.begin(), bf.end()));
    writer.add_int8("dnn3_weight", c3, c1, std::vector<int8_t>(w3.begin(), w3.end()));
    writer.add_int16("dnn3_bias", c3, 1, std::vector<int16_t>(b3.begin(), b3.end()));
    writer.add_int8("softmax_weight_", 2, c3, std::vector<int8_t>(ws.begin(), ws.end()));
    writer.add_int16("softmax_bias_", 2, 1, std::vector<int16_t>(bs.begin(), bs.end()));
    // No Q is passed with the arrays above; the scaling travels in these slots instead. The same
    // index is used in scale and in the writer, so a reference reading scale[i] sees what the
    // section carries.
    const float s[11] = {16.0f, 1.0f, 1.0f, 1.0f, 2.0f, 0.5f, 8.0f, 8.0f, 8.0f, 8.0f, 0.0f};
    for (int i = 0; i < 11; ++i) {
      scale[i] = s[i];
      writer.set_scale(i, s[i]);
    }
  }
};

// Float model kept in the same two forms, matrices and written section. wx, wr and bias hold four
// groups of cells each, and fcw takes hist projected outputs at once, hence hist * proj inputs.
struct LstmModel {
  Norm norm;
  int cells, proj, hist, fc, soft;
  FloatMat bias, wx, wr, wp, pi, pf, po, fcw, fcb, sw, sb, pri, ag, ao;
  bool adapt;
  float scale[9];
  VadModelWriter writer{"MLP_RES_RNNCNNPAD28", true};
  // adapt with write_adapt false yields a section that has the adaptation scale but lacks both
  // adaptation matrices. With adapt false, write_adapt has no effect.
  LstmModel(std::mt19937& rng, int cells_, int proj_, int hist_, int fc_, bool adapt_ = false,
            bool write_adapt = true)
      : norm(rng), cells(cells_), proj(proj_), hist(hist_), fc(fc_), soft(8), adapt(adapt_) {
    writer.set_param("0", "lstm");
    writer.set_param("1", "16000");
    bias = rand_mat(rng, 4 * cells, 1, -0.5f, 0.5f);
    wx = rand_mat(rng, 4 * cells, 160, -0.1f, 0.1f);
    wr = rand_mat(rng, 4 * cells, proj, -0.5f, 0.5f);
    wp = rand_mat(rng, proj, cells, -0.8f, 0.8f);
    pi = rand_mat(rng, cells, 1, -0.3f, 0.3f);
    pf = rand_mat(rng, cells, 1, -0.3f, 0.3f);
    po = rand_mat(rng, cells, 1, -0.3f, 0.3f);
    fcw = rand_mat(rng, fc, hist * proj, -0.5f, 0.5f);
    fcb = rand_mat(rng, fc, 1, -0.2f, 0.2f);
    sw = rand_mat(rng, soft, fc, -1.0f, 1.0f);
    sb = rand_mat(rng, soft, 1, -1.0f, 1.0f);
    pri = rand_mat(rng, 8, 1, 0.1f, 1.0f);
    // Drawn even when adapt is false, so the generator ends in the same state either way and later
    // draws from it do not depend on the flag.
    ag = rand_mat(rng, 160, 160, -0.05f, 0.05f);
    ao = rand_mat(rng, 160, 160, -0.05f, 0.05f);
    // Adding 1 to the diagonal makes both matrices a small perturbation of the identity, with
    // diagonal entries between 0.95 and 1.05.
    for (int k = 0; k < 160; ++k) {
      ag.at(k, k) += 1.0f;
      ao.at(k, k) += 1.0f;
    }
    const float s[9] = {0.5f, 0.1f, 0.8f, 0.5f, 0.0f, 16.0f, 2.0f, 1.0f, 2.0f};
    for (int i = 0; i < 9; ++i) scale[i] = s[i];
    // Must come before the set_scale loop at the end, which writes from scale; changed later, the
    // section would still carry 0.1.
    if (adapt) scale[1] = 0.2f;
    writer.add_float("mean", norm.mean);
    writer.add_float("var", norm.var);
    writer.add_float("pri", pri);
    writer.add_float("lstmp1_bias_", bias);
    writer.add_float("lstmp1_w_gifo_r_", wr);
    writer.add_float("lstmp1_w_gifo_x_", wx);
    writer.add_float("lstmp1_w_projection_", wp);
    writer.add_float("lstmp1_peephole_i_c_", pi);
    writer.add_float("lstmp1_peephole_f_c_", pf);
    writer.add_float("lstmp1_peephole_o_c_", po);
    if (adapt && write_adapt) {
      writer.add_float("lstmp1_w_g_x_L_", ag);
      writer.add_float("lstmp1_w_o_x_L_", ao);
    }
    writer.add_float("fc2_weight_", fcw);
    writer.add_float("fc2_bias_", fcb);
    writer.add_float("softmax_weight_", sw);
    writer.add_float("softmax_bias_", sb);
    for (int i = 0; i < 9; ++i) writer.set_scale(i, scale[i]);
  }
};

// A DNN whose output does not depend on its input: zero weights and the
// output bias (a, b). (8, -8) makes every loud frame speech, (-8, 8) none.
inline VadModelWriter constant_dnn(float a, float b, const char* kind = "dnn") {
  // The fixed seed gives every call the same normalisation, so two models differ only by a, b and
  // kind.
  std::mt19937 rng(41);
  Norm n(rng);
  const mlp_writer::MlpFloatModel in = mlp_writer::vad_constant_dnn(a, b, n.mean, n.var);
  VadModelWriter w;
  std::string err;
  mlp_writer::vad_build_model(mlp_writer::VadKind::kDnn, in, true, &w, &err);
  // A null kind leaves both parameters as vad_build_model set them.
  if (kind != nullptr) {
    w.set_param("0", kind);
    w.set_param("1", "16000");
  }
  return w;
}

inline Kestrum::RES_SET key(int id, int mode = 1, const char* name = "vad") {
  Kestrum::RES_SET k;
  // Has to precede the field writes. It gives the unset fields a known value and also supplies the
  // terminator that strncpy omits when name has 15 characters or more.
  std::memset(&k, 0, sizeof k);
  k.nResMode = mode;
  k.nResID = id;
  std::strcpy(k.szResType_, "MLP_VAD");
  std::strncpy(k.szResName_, name, 15);
  return k;
}

// 16-bit audio: a 440 Hz tone with noise.
inline std::vector<int16_t> audio(std::mt19937& rng, int n, double amp = 8000) {
  std::vector<int16_t> a((size_t)n);
  // The noise deviation follows the amplitude: 1000 for the default 8000, 375 for 3000.
  std::normal_distribution<double> noise(0, amp / 8);
  for (int i = 0; i < n; ++i) {
    double v = amp * std::sin(2 * 3.14159265 * 440 * i / 16000.0) + noise(rng);
    // Clamping comes before the cast because converting a double outside the int16 range is
    // undefined; large amplitudes clip at the limits instead.
    a[(size_t)i] = (int16_t)std::max(-32768.0, std::min(32767.0, v));
  }
  return a;
}

}  // namespace vad_test
