// The wake/intent classifier against a plain reference that reads the float
// model given to the writer (so the loader's rearrangements, the row strides
// and the gate order are checked too), the window assembly, the ready flag,
// the posterior windows and the models that start refuses.
#include "mlp/ac_speech_noise_builder_cldnn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "intent_test_model.h"

namespace {

using VELM_OXA::AcSpeechNoiseBuilderCldnn;
using VELM_OXA::NDIM_OUTPUT_NOALIGN;
using namespace intent_test;

// ---- The reference: plain loops over the writer's float model. ----

float range_of(const FloatMat& m) {
  float r = 0.0f;
  for (float v : m.v) r = std::max(r, std::fabs(v));
  return r > 0.0f ? r : 1.0f;
}

struct Q8 {  // a quantised matrix, element (column c, row r) as the writer holds it
  std::vector<int8_t> q;
  int rows = 0;
  float range = 1.0f;
  explicit Q8(const FloatMat& m) : q(m.v.size()), rows(m.rows), range(range_of(m)) {
    for (size_t i = 0; i < q.size(); ++i) q[i] = mlp_writer::mlp_quant8(m.v[i], range);
  }
  Q8() = default;
  int at(int c, int r) const { return q[size_t(c) * rows + r]; }
};

int32_t trunc_sat(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}
int32_t nearp(int64_t acc, float s) {
  return trunc_sat(std::fmaf(float(acc), s, acc > 0 ? 0.5f : -0.5f));
}
int32_t nearf(float x, float s) { return trunc_sat(std::fmaf(x, s, x > 0.0f ? 0.5f : -0.5f)); }
int8_t c8(int32_t v) { return int8_t(std::min(127, std::max(-128, v))); }
int32_t sat(float v) {
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return trunc_sat(v > 0.0f ? v + 0.5f : v - 0.5f);
}
float half(float v) {
  if (v >= 2147483648.0f) return 2147483648.0f;
  if (v <= -2147483648.0f) return -2147483648.0f;
  return v >= 0.0f ? v + 0.5f : v - 0.5f;
}
float th(float x) { return 2.0f / (std::exp(-2.0f * x) + 1.0f) - 1.0f; }
float sg(float x) { return 1.0f / (std::exp(-x) + 1.0f); }

class RefClassifier {
 public:
  RefClassifier(const MlpFloatModel& m, int layers, int n) : m_(m), layers_(layers), n_(n) {
    fc2_ = Q8(m.vars.at("fc2_weight"));
    conv_ = Q8(m.vars.at("conv0KWS_weight"));
    fc1_ = Q8(m.vars.at("fc1_weight"));
    so_ = Q8(m.vars.at("softmax_weight"));
    d_ = m.vars.at("max_d").v;
    for (int l = 0; l < layers; ++l) {
      const std::string b = "lstmp" + std::to_string(l + 1) + "_";
      wx_[l] = Q8(m.vars.at(b + "w_gifo_x_"));
      wr_[l] = Q8(m.vars.at(b + "w_gifo_r_"));
      wp_[l] = Q8(m.vars.at(b + "w_projection_"));
      c_[l].assign(2048, 0.0f);
      h_[l].assign(2048, 0);
      out_[l].assign(2048, 0);
    }
    post_.assign(size_t(std::max(256, m.vars.at("softmax_bias").cols)), 0.0f);
    clear();
  }
  void clear() {
    for (int l = 0; l < layers_; ++l) {
      std::fill(c_[l].begin(), c_[l].end(), 0.0f);
      std::fill(h_[l].begin(), h_[l].end(), 0);
    }
    std::fill(saved_, saved_ + 128, 0);
    std::fill(hist_, hist_ + 640, 0);
    steps_ = 0;
    ready_ = false;
    running_ = false;
  }

  // The bottleneck frame of one intent vector.
  std::vector<int8_t> pre_build(const std::vector<int>& in, int n) const {
    const int K = fc2_.rows, M = m_.vars.at("fc2_weight").cols;
    const int frames = n == 9004 ? 4 : 1;
    const float r_in = d_[2], r_dc = d_[0];
    const float fq = 128.0f / (32768.0f * r_in), fo = 128.0f / (r_dc * 32768.0f);
    const std::vector<float>& bias = m_.vars.at("fc2_bias").v;
    std::vector<int8_t> out(size_t(frames * M));
    for (int s = 0; s < frames; ++s) {
      for (int r = 0; r < M; ++r) {
        int64_t acc = 0;
        for (int k = 0; k < K; ++k) acc += fc2_.at(r, k) * int64_t(c8(nearp(in[s * K + k], fq)));
        const int32_t a = nearp(acc, r_in * fc2_.range);
        const int32_t b = sat(std::fmaf(bias[r], 32768.0f, 2.0f * float(a)));
        out[size_t(s * M + r)] = c8(nearp(b, fo));
      }
    }
    return out;
  }

  bool build(const int8_t* cur, const int8_t* next) {
    std::memcpy(win_, saved_, 128);
    if (cur) {
      std::memcpy(win_ + 128, cur, 256);
      std::memcpy(saved_, cur + 128, 128);
    } else {
      std::memset(win_ + 128, 0, 256);
      std::memset(saved_, 0, 128);
    }
    if (next) {
      std::memcpy(win_ + 384, next, 128);
    } else {
      std::memset(win_ + 384, 0, 128);
    }
    forward();
    return ready_;
  }

  const int8_t* window() const { return win_; }
  const float* posteriors() const { return post_.data(); }
  bool running_ = false;

 private:
  void forward() {
    const std::vector<float>& cb = m_.vars.at("conv0KWS_bias").v;
    const std::vector<float>* bn[5];
    for (int k = 0; k < 5; ++k) bn[k] = &m_.vars.at("bn0KWS_weight" + std::to_string(k)).v;
    const float inv_f = 1.0f / (*bn[4])[0];
    float x[256];
    for (int t = 0; t < 4; ++t) {
      for (int c = 0; c < 64; ++c) {
        int64_t acc = 0;
        for (int j = 0; j < 320; ++j) acc += conv_.at(c, j) * int64_t(win_[64 * t + j]);
        const float v =
            half(std::fmaf(float(nearp(acc, d_[0] * conv_.range)), 1.0f / 16384, cb[c]));
        const float mean = (*bn[2])[c] * inv_f, var = (*bn[3])[c] * inv_f * 1.0068f;
        x[64 * t + c] = std::fmaf((*bn[0])[c], (v - mean) / std::sqrt(var + 1e-9f), (*bn[1])[c]);
      }
    }
    std::vector<int8_t> in(256);
    for (int i = 0; i < 256; ++i) {
      const float y = x[i] > 0.0f ? x[i] : x[i] * 0.1f;
      in[i] = c8(nearf(y, 128.0f / d_[4]));
    }
    for (int l = 0; l < layers_; ++l) {
      lstm(l, in);
      if (!running_) {
        std::fill(h_[l].begin(), h_[l].end(), 0);
        std::fill(c_[l].begin(), c_[l].end(), 0.0f);
        std::fill(out_[0].begin(), out_[0].end(), 0);
        std::fill(post_.begin(), post_.end(), 0.0f);
      }
      in.assign(out_[l].begin(), out_[l].end());
    }
    ++steps_;
    running_ = true;
    std::memmove(hist_, hist_ + 128, 512);
    std::memcpy(hist_ + 512, out_[layers_ - 1].data(), 128);
    if (steps_ < 3) return;
    ready_ = true;
    const float r_in2 = d_[3 * layers_ + 3];
    const std::vector<float>& b1 = m_.vars.at("fc1_bias").v;
    const int M1 = int(b1.size());
    std::vector<int8_t> q1(static_cast<size_t>(M1));
    for (int r = 0; r < M1; ++r) {
      int64_t acc = 0;
      for (int j = 0; j < 640; ++j) acc += fc1_.at(r, j) * int64_t(hist_[j]);
      const int32_t b =
          sat(std::fmaf(b1[r], 32768.0f, 2.0f * float(nearp(acc, d_[1] * fc1_.range))));
      q1[size_t(r)] = std::max<int8_t>(0, c8(nearp(b, 128.0f / (r_in2 * 32768.0f))));
    }
    const std::vector<float>& bs = m_.vars.at("softmax_bias").v;
    for (size_t o = 0; o < bs.size(); ++o) {
      int64_t acc = 0;
      for (int j = 0; j < M1; ++j) acc += so_.at(int(o), j) * int64_t(q1[size_t(j)]);
      post_[o] = half(std::fmaf(float(nearp(acc, r_in2 * so_.range)), 1.0f / 16384, bs[o]));
    }
    for (int w = 0; w < 4; ++w) {
      float* p = post_.data() + w * n_;
      float mx = -1e10f, sum = 0.0f;
      for (int i = 0; i < n_; ++i) mx = std::max(mx, p[i]);
      for (int i = 0; i < n_; ++i) sum += (p[i] = std::exp(p[i] - mx));
      for (int i = 0; i < n_; ++i) p[i] /= sum;
    }
  }

  void lstm(int l, const std::vector<int8_t>& in) {
    const std::string b = "lstmp" + std::to_string(l + 1) + "_";
    const std::vector<float>& bias = m_.vars.at(b + "bias_").v;
    const FloatMat& pi = m_.vars.at(b + "peephole_i_c_");
    const FloatMat& pf = m_.vars.at(b + "peephole_f_c_");
    const FloatMat& po = m_.vars.at(b + "peephole_o_c_");
    const int U = m_.vars.at(b + "peephole_i_c_").cols, P = wp_[l].q.size() / size_t(U);
    const int width = wx_[l].rows;
    const float Dh = d_[3 + 3 * l], Dx = d_[4 + 3 * l], Dc = d_[5 + 3 * l];
    static const int kStored[4] = {1, 2, 3, 0};  // i, f, o, g in the stored g, i, f, o
    float g[4][2048];
    for (int k = 0; k < 4; ++k) {
      for (int j = 0; j < U; ++j) {
        const int r = kStored[k] * U + j;
        int64_t ax = 0, ar = 0;
        for (int i = 0; i < width; ++i) ax += wx_[l].at(r, i) * int64_t(in[size_t(i)]);
        for (int i = 0; i < P; ++i) ar += wr_[l].at(r, i) * int64_t(h_[l][size_t(i)]);
        const int32_t z = trunc_sat(float(nearp(ax, Dx * wx_[l].range)) +
                                    std::fmaf(float(ar), Dh * wr_[l].range, ar < 0 ? -0.5f : 0.5f));
        g[k][j] = std::fmaf(float(z), 1.0f / 16384, bias[size_t(r)]);
      }
    }
    auto peep = [](const FloatMat& p, int j) {
      return float(std::min(127L, std::max(-128L, std::lround(p.v[size_t(j)]))));
    };
    std::vector<int8_t> cell(static_cast<size_t>(U));
    for (int j = 0; j < U; ++j) {
      float& c = c_[l][size_t(j)];
      const float tc = th(c);
      const float i = sg(g[0][j] + peep(pi, j) * tc), f = sg(g[1][j] + peep(pf, j) * tc);
      const float c2 = std::fmaf(c, f, th(g[3][j]) * i);
      const float o = sg(g[2][j] + peep(po, j) * th(c2));
      cell[size_t(j)] = c8(nearf(o * th(c2), 128.0f / Dc));
      c = c2;
    }
    for (int p = 0; p < P; ++p) {
      int64_t acc = 0;
      for (int j = 0; j < U; ++j) acc += wp_[l].at(p, j) * int64_t(cell[size_t(j)]);
      out_[l][size_t(p)] = h_[l][size_t(p)] =
          c8(nearp(nearp(acc, Dc * wp_[l].range), 128.0f / (Dh * 16384.0f)));
    }
  }

  const MlpFloatModel& m_;
  int layers_, n_;
  Q8 fc2_, conv_, fc1_, so_, wx_[2], wr_[2], wp_[2];
  std::vector<float> d_, c_[2], post_;
  std::vector<int8_t> h_[2], out_[2];
  int8_t saved_[128] = {}, hist_[640] = {}, win_[512] = {};
  int steps_ = 0;
  bool ready_ = false;
};

// ---- Fixtures ----

struct Model {
  IntentShape shape;
  MlpFloatModel floats;
  std::unique_ptr<LoadedIntent> loaded;
  explicit Model(const IntentShape& s) : shape(s), floats(intent_float_model(s)) {
    loaded.reset(new LoadedIntent(intent_section(floats)));
  }
  const MlpCldnnIntentMemRes* get() const { return loaded->get(); }
};

const Model& model9004(int layers) {
  static std::unique_ptr<Model> m[3];
  if (!m[layers]) {
    IntentShape s;
    s.layers = layers;
    m[layers].reset(new Model(s));
  }
  return *m[layers];
}

struct WindowSize {
  explicit WindowSize(int n) : old(NDIM_OUTPUT_NOALIGN) { NDIM_OUTPUT_NOALIGN = n; }
  ~WindowSize() { NDIM_OUTPUT_NOALIGN = old; }
  int old;
};

std::vector<int8_t> frame(uint32_t seed) {
  std::vector<int> v = intent_vector(256, seed);
  std::vector<int8_t> f(256);
  for (int i = 0; i < 256; ++i) f[size_t(i)] = int8_t(v[size_t(i)] >> 8);
  return f;
}

const signed char* sc(const std::vector<int8_t>& v) {
  return reinterpret_cast<const signed char*>(v.data());
}

// ---- Tests ----

TEST(AcSpeechNoiseBuilderCldnn, BottleneckFormsMatchTheReference) {
  IntentShape big;
  big.k0 = 15004;
  big.m0 = 256;
  const Model m15004(big);
  struct Case {
    const Model* m;
    int n, values;
  } cases[] = {{&model9004(1), 9004, 4 * 9004}, {&m15004, 15004, 15004}, {&m15004, 123, 15004}};
  for (const Case& c : cases) {
    ASSERT_EQ(c.m->loaded->ret, 0);
    AcSpeechNoiseBuilderCldnn cls;
    ASSERT_EQ(cls.start(c.m->get()), 0);
    RefClassifier ref(c.m->floats, 1, 11);
    std::vector<int> v = intent_vector(c.values, uint32_t(c.n));
    v[0] = INT32_MAX;  // clamps
    v[1] = INT32_MIN;
    const std::vector<int8_t> want = ref.pre_build(v, c.n);
    ASSERT_EQ(want.size(), 256u);
    std::vector<int> copy = v;
    std::vector<int8_t> out(256, 0);
    EXPECT_EQ(cls.pre_build(copy.data(), reinterpret_cast<signed char*>(out.data()), c.n), 0);
    EXPECT_EQ(out, want) << c.n;
    // In place, as the result assembler calls it.
    EXPECT_EQ(cls.pre_build(v.data(), reinterpret_cast<signed char*>(v.data()), c.n), 0);
    EXPECT_EQ(0, std::memcmp(v.data(), want.data(), 256)) << c.n;
  }
  // A form the model's bottleneck does not have: -1, one line, out untouched.
  for (const Case& c : {Case{&model9004(1), 15004, 15004}, Case{&m15004, 9004, 4 * 9004}}) {
    AcSpeechNoiseBuilderCldnn cls;
    ASSERT_EQ(cls.start(c.m->get()), 0);
    std::vector<int> v = intent_vector(c.values, 5);
    std::vector<int8_t> out(256, 7);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cls.pre_build(v.data(), reinterpret_cast<signed char*>(out.data()), c.n), -1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("row_size is not the same as weight_col Error: ret = -1"), std::string::npos)
        << log;
    EXPECT_EQ(out, std::vector<int8_t>(256, 7));
  }
}

TEST(AcSpeechNoiseBuilderCldnn, WindowHoldsSavedHalfCurrentAndNext) {
  AcSpeechNoiseBuilderCldnn cls;
  ASSERT_EQ(cls.start(model9004(1).get()), 0);
  const std::vector<int8_t> a = frame(1), b = frame(2), c = frame(3);
  const std::vector<int8_t> zero(256, 0);
  struct Step {
    const std::vector<int8_t>* cur;
    const std::vector<int8_t>* next;
    const std::vector<int8_t>* saved;  // whose second half the window starts with
  } steps[] = {
      {&a, &b, &zero},  // after start: zero saved half
      {&b, &c, &a},
      {&c, nullptr, &b},
      {nullptr, &a, &c},
      {nullptr, nullptr, &zero},  // a NULL current frame leaves a zero saved half
      {&a, nullptr, &zero},
      {&b, &b, &a},
  };
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    const Step& s = steps[i];
    cls.build_ac(s.cur ? sc(*s.cur) : nullptr, 256, false, s.next ? sc(*s.next) : nullptr);
    const signed char* w = cls.window();
    std::vector<int8_t> want(512, 0);
    std::copy(s.saved->begin() + 128, s.saved->end(), want.begin());
    if (s.cur) std::copy(s.cur->begin(), s.cur->end(), want.begin() + 128);
    if (s.next) std::copy(s.next->begin(), s.next->begin() + 128, want.begin() + 384);
    EXPECT_EQ(0, std::memcmp(w, want.data(), 512)) << "step " << i;
  }
  // clear() forgets the saved half.
  cls.clear();
  cls.build_ac(nullptr, 256, false, nullptr);
  EXPECT_EQ(std::vector<int8_t>(cls.window(), cls.window() + 512), std::vector<int8_t>(512, 0));
}

TEST(AcSpeechNoiseBuilderCldnn, ReadyFromTheThirdStepUntilClear) {
  AcSpeechNoiseBuilderCldnn cls;
  EXPECT_TRUE(cls.running_);  // as made
  ASSERT_EQ(cls.start(model9004(2).get()), 0);
  EXPECT_FALSE(cls.running_);
  const std::vector<int8_t> f = frame(9);
  for (int round = 0; round < 2; ++round) {
    const bool want[] = {false, false, true, true, true, true};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(cls.build_ac(sc(f), 256, false, i % 2 ? sc(f) : nullptr), want[i])
          << round << ":" << i;
      EXPECT_TRUE(cls.running_);
      EXPECT_EQ(cls.steps(), i + 1);
    }
    cls.running_ = false;  // a step with the running flag off keeps the flag
    EXPECT_TRUE(cls.build_ac(nullptr, 256, false, nullptr));
    if (round == 0) {
      cls.clear();
      EXPECT_FALSE(cls.running_);
      EXPECT_FALSE(cls.ready());
    } else {
      cls.stop();
    }
  }
  // A frame size other than 256 runs no step.
  EXPECT_FALSE(cls.build_ac(sc(f), 128, false, nullptr));
  EXPECT_EQ(cls.steps(), 0);
}

// A whole utterance as the result assembler runs it, against the reference:
// the same posteriors at every ready step, including the end sequence with
// its NULL frames and running-flag-off steps; every window sums to 1.
TEST(AcSpeechNoiseBuilderCldnn, UtteranceMatchesTheReference) {
  // The bottleneck frames of seven intent vectors (the same for both models).
  std::vector<std::vector<int8_t>> frames;
  {
    AcSpeechNoiseBuilderCldnn cls;
    ASSERT_EQ(cls.start(model9004(1).get()), 0);
    RefClassifier ref(model9004(1).floats, 1, 11);
    for (uint32_t t = 0; t < 7; ++t) {
      std::vector<int> v = intent_vector(4 * 9004, 100 + t);
      const std::vector<int8_t> want = ref.pre_build(v, 9004);
      ASSERT_EQ(cls.pre_build(v.data(), reinterpret_cast<signed char*>(v.data()), 9004), 0);
      frames.emplace_back(reinterpret_cast<int8_t*>(v.data()),
                          reinterpret_cast<int8_t*>(v.data()) + 256);
      ASSERT_EQ(frames.back(), want);
    }
  }
  for (int layers : {1, 2}) {
    for (int n : {11, 9, 8}) {
      WindowSize ws(n);
      const Model& m = model9004(layers);
      AcSpeechNoiseBuilderCldnn cls;
      ASSERT_EQ(cls.start(m.get()), 0);
      RefClassifier ref(m.floats, layers, n);
      std::vector<int8_t> prev;
      int ready_steps = 0;
      auto step = [&](const std::vector<int8_t>* cur, const std::vector<int8_t>* next) {
        const bool r =
            cls.build_ac(cur ? sc(*cur) : nullptr, 256, false, next ? sc(*next) : nullptr);
        ASSERT_EQ(r, ref.build(cur ? cur->data() : nullptr, next ? next->data() : nullptr));
        ASSERT_EQ(0, std::memcmp(cls.window(), ref.window(), 512));
        if (!r) return;
        ++ready_steps;
        std::vector<float> post(64, -1.0f);
        int count = 0;
        EXPECT_EQ(cls.get_result(post.data(), count), 0);
        ASSERT_EQ(count, 4 * n);
        EXPECT_EQ(post[size_t(4 * n)], -1.0f);
        for (int i = 0; i < 4 * n; ++i) ASSERT_EQ(post[size_t(i)], ref.posteriors()[i]) << i;
        for (int w = 0; w < 4; ++w) {
          float sum = 0.0f;
          for (int i = 0; i < n; ++i) sum += post[size_t(w * n + i)];
          EXPECT_NEAR(sum, 1.0f, 1e-5f);
        }
      };
      for (const std::vector<int8_t>& f : frames) {
        if (!prev.empty()) step(&prev, &f);
        prev = f;
      }
      step(&prev, nullptr);
      for (int k = 0; k < 2; ++k) {
        cls.running_ = false;
        ref.running_ = false;
        step(nullptr, nullptr);
      }
      EXPECT_EQ(ready_steps, 9 - 2);
    }
  }
}

TEST(AcSpeechNoiseBuilderCldnn, FlatWindowsGiveOneOverN) {
  IntentShape s;
  s.zero_softmax = true;
  const Model m(s);
  for (int n : {11, 9, 8}) {
    WindowSize ws(n);
    AcSpeechNoiseBuilderCldnn cls;
    ASSERT_EQ(cls.start(m.get()), 0);
    const std::vector<int8_t> f = frame(4);
    for (int i = 0; i < 3; ++i) cls.build_ac(sc(f), 256, false, sc(f));
    float post[44];
    int count = 0;
    cls.get_result(post, count);
    ASSERT_EQ(count, 4 * n);
    for (int i = 0; i < count; ++i) EXPECT_FLOAT_EQ(post[i], 1.0f / float(n));
  }
}

TEST(AcSpeechNoiseBuilderCldnn, OneLayerFirstStepAfterClearAppendsZeros) {
  AcSpeechNoiseBuilderCldnn cls;
  ASSERT_EQ(cls.start(model9004(1).get()), 0);
  const std::vector<int8_t> f = frame(6);
  const std::vector<int8_t> zero(128, 0);
  auto last = [&cls] { return std::vector<int8_t>(cls.history() + 512, cls.history() + 640); };
  cls.build_ac(sc(f), 256, false, sc(f));
  EXPECT_EQ(last(), zero);
  cls.build_ac(sc(f), 256, false, sc(f));
  EXPECT_NE(last(), zero);
  cls.reset_state();
  EXPECT_NE(last(), zero);  // only the first 256 history bytes
  EXPECT_EQ(std::vector<int8_t>(cls.history() + 384, cls.history() + 512), zero);
}

TEST(AcSpeechNoiseBuilderCldnn, StartRefusesModelsThatDoNotFit) {
  const MlpCldnnIntentMemRes* good = model9004(2).get();
  struct Case {
    const char* what;
    int n;
    void (*edit)(MlpCldnnIntentMemRes*);
  } cases[] = {
      {"window of 10", 10, [](MlpCldnnIntentMemRes*) {}},
      {"window of 7", 7, [](MlpCldnnIntentMemRes*) {}},
      {"window of 12", 12, [](MlpCldnnIntentMemRes*) {}},
      {"43 outputs", 11, [](MlpCldnnIntentMemRes* m) { m->softmax_.nRows_ = 43; }},
      {"three LSTM layers", 11, [](MlpCldnnIntentMemRes* m) { m->nRnnFwdLayers_ = 3; }},
      {"no LSTM layer", 11, [](MlpCldnnIntentMemRes* m) { m->nRnnFwdLayers_ = 0; }},
      {"projection of 96", 11, [](MlpCldnnIntentMemRes* m) { m->lstm_[1].nDimProj_ = 96; }},
      {"4096 cells", 11,
       [](MlpCldnnIntentMemRes* m) {
         m->lstm_[0].nCellX_ = m->lstm_[0].nCellR_ = m->lstm_[0].nCellB_ = 4096;
       }},
      {"layer input wider than the convolution", 11,
       [](MlpCldnnIntentMemRes* m) { m->lstm_[0].nDimX_ = 288; }},
      {"bottleneck of 9004 x 32", 11, [](MlpCldnnIntentMemRes* m) { m->fc2_.nRows_ = 32; }},
      {"bottleneck of 9000 inputs", 11, [](MlpCldnnIntentMemRes* m) { m->fc2_.nCols_ = 9000; }},
      {"fc1 over 608 inputs", 11, [](MlpCldnnIntentMemRes* m) { m->fc1_.nCols_ = 608; }},
      {"softmax over more than fc1's outputs", 11,
       [](MlpCldnnIntentMemRes* m) { m->softmax_.nCols_ = 672; }},
      {"no convolution", 11, [](MlpCldnnIntentMemRes* m) { m->conv_[0].pW_ = nullptr; }},
      {"no peephole", 11, [](MlpCldnnIntentMemRes* m) { m->lstm_[1].pPeepO_ = nullptr; }},
  };
  for (const Case& c : cases) {
    WindowSize ws(c.n);
    MlpCldnnIntentMemRes copy = *good;
    c.edit(&copy);
    AcSpeechNoiseBuilderCldnn cls;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cls.start(&copy), AcSpeechNoiseBuilderCldnn::kModelRefused) << c.what;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: ret = 14009"), std::string::npos)
        << c.what;
    // Unbound: nothing runs.
    std::vector<int> v = intent_vector(4 * 9004, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cls.pre_build(v.data(), reinterpret_cast<signed char*>(v.data()), 9004), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(cls.build_ac(nullptr, 256, false, nullptr));
    EXPECT_EQ(cls.steps(), 0);
    int count = -1;
    cls.get_result(nullptr, count);
    EXPECT_EQ(count, 0) << c.what;
  }
  testing::internal::CaptureStderr();
  AcSpeechNoiseBuilderCldnn cls;
  EXPECT_EQ(cls.start(nullptr), AcSpeechNoiseBuilderCldnn::kModelRefused);
  testing::internal::GetCapturedStderr();
  // The same object starts once the window size fits; a later refused start
  // unbinds it.
  EXPECT_EQ(cls.start(good), 0);
  {
    WindowSize ws(10);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cls.start(good), AcSpeechNoiseBuilderCldnn::kModelRefused);
    testing::internal::GetCapturedStderr();
  }
  EXPECT_FALSE(cls.build_ac(nullptr, 256, false, nullptr));
}

}  // namespace
