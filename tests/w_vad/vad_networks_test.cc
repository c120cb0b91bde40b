// The three voice activity networks through their builders against plain
// references written here from the model's arrays (not the loader's layout or
// the kernels), the timing of their results, a larger model after a smaller
// one, and the fixed-point edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fixpoint_activations.h"
#include "vad_builders.h"
#include "vad_fixpoint.h"
#include "vad_module_dir.h"
#include "vad_res_mgr.h"
#include "vad_test_models.h"

namespace Kestrum {
namespace {

using Frame = std::array<int16_t, 40>;

// The model pointer is borrowed from a resource that mgr holds, so a Loaded has to stay alive for
// as long as a builder uses its model.
struct Loaded {
  std::unique_ptr<Res_mgr> mgr;
  const void* model = nullptr;
};

// Enciphers the written section, adds it from memory under key(1) and takes the loaded model from
// the resource link. Each call makes a new manager, so two loaded models can share that key
// without clashing. If the add or the query fails, the cast yields null and model stays null,
// which a caller can assert on before starting a builder.
Loaded load(const mlp_writer::VadModelWriter& w) {
  vad_set_module_dir("/nonexistent-vad-dir");
  Loaded l;
  l.mgr.reset(static_cast<Res_mgr*>(static_cast<IRes_mgr*>(createVADResMgr())));
  auto s = vad_test::encipher(w.section());
  const RES_SET k = vad_test::key(1);
  EXPECT_EQ(l.mgr->Res_addM(k, reinterpret_cast<const char*>(s.data()), 0, s.size(), nullptr, 0, 0,
                            nullptr),
            0);
  auto* link = dynamic_cast<GeneralResourceLink*>(l.mgr->Res_query(k));
  l.model = link ? link->inner : nullptr;
  return l;
}

// All feature frames of the audio, from a front end of their own.
std::vector<Frame> frames_of(const std::vector<int16_t>& a) {
  // Steps through the audio 160 samples at a time, as drive does, so these frames line up with the
  // ones a builder sees. A remainder shorter than 160 samples is dropped in both.
  StaticFeatureFB40 fe;
  std::vector<Frame> out;
  for (size_t i = 0; i + 160 <= a.size(); i += 160) {
    fe.push_wav(a.data() + i, 160);
    // A push may leave no frame or several, so this drains until kept() is zero. The pop after
    // each copy is what ends the loop.
    while (fe.kept() > 0) {
      Frame f;
      // 80 bytes are the 40 values of 16 bits in one Frame.
      std::memcpy(f.data(), fe.get_static_ftr_at(-1)->v, 80);
      out.push_back(f);
      fe.pop_frame();
    }
  }
  return out;
}

// Subtracts the scaled mean, cuts to 16 bits, then multiplies and cuts again. Going through
// int32_t truncates toward zero first and lets the narrowing wrap instead of clamp: x = 20000 with
// mean 0 and var 2 gives 40000, which comes out as -25536.
int16_t norm(int16_t x, const vad_test::Norm& n, int k, float s) {
  const int16_t t = (int16_t)(int32_t)((float)x - n.mean.v[k] * s);
  return (int16_t)(int32_t)((float)t * n.var.v[k]);
}

// Table sigmoid: v has p fractional bits and the result has t. Inputs from -16 to 16 map to
// indexes 0 to 8192, 256 per unit. For v = 0, p = 16, t = 6 the index is 4096, the entry is 2^29,
// and rounding it down from 30 fractional bits to 6 gives 32, which is one half. The shift needs p
// to be at least 8.
int8_t sig(int32_t v, int p, int t) {
  const int64_t a = ((int64_t)v + ((int64_t)1 << (p + 4))) >> (p - 8);
  int64_t r = a >= 8192 ? (int64_t)1 << t
              : a > 0   ? (((int64_t)1 << (29 - t)) + VELM_OXA::g_sigmod[(size_t)a]) >> (30 - t)
                        : 0;
  // Keeps the low eight bits, so a saturated result with t = 7, which is 128, turns into -128.
  return (int8_t)(r & 0xFF);
}

// Drives a builder with 160-sample pushes; returns every pair it hands out
// and the push (1-based) at which the first results came.
std::vector<std::array<float, 2>> drive(BaseBuilder& b, const std::vector<int16_t>& a,
                                        int* first_push = nullptr, int* first_count = nullptr) {
  std::vector<std::array<float, 2>> out;
  // Room for 16 pairs of two floats, the count passed to get_result below.
  float buf[32];
  for (size_t i = 0; i + 160 <= a.size(); i += 160) {
    bool done = false;
    // Most of the early pushes only fill windows; without new results there is nothing to fetch.
    if (!b.forward(a.data() + i, 160, false, done)) continue;
    int dim = 0;
    const int n = b.get_result(buf, 16, dim);
    EXPECT_EQ(dim, 2);
    // out is empty only until the first pairs are stored, so later pushes leave the recorded
    // values alone. An offset of 2240 samples is push 15.
    if (out.empty() && first_push) {
      *first_push = (int)(i / 160) + 1;
      if (first_count) *first_count = n;
    }
    for (int p = 0; p < n; ++p) out.push_back({buf[2 * p], buf[2 * p + 1]});
  }
  return out;
}

// The outputs must not all be equal, or the comparison shows little.
bool varies(const std::vector<std::array<float, 2>>& v) {
  // Looks at the first value of each pair only. An empty list returns false without reading v[0],
  // since the loop body never runs.
  for (const auto& p : v)
    if (p[0] != v[0][0]) return true;
  return false;
}

// Runs the network on the 11 frames from c - 5 to c + 5. Indexes below zero take frame 0, so for c
// = 0 that frame fills six places; there is no such limit at the end, so F must hold frame c + 5.
// Each layer sums integers, rescales, adds its bias and applies the sigmoid, except the last,
// which returns real numbers.
std::array<float, 2> dnn_ref_window(const vad_test::DnnModel& m, const std::vector<Frame>& F,
                                    int c) {
  // 11 frames of 40 values fill 440 places. The last 8 stay zero but still count in the weights'
  // row length of 448.
  std::vector<int32_t> x(448, 0);
  for (int i = 0; i < 11; ++i) {
    const Frame& f = F[(size_t)std::max(0, c - 5 + i)];
    for (int k = 0; k < 40; ++k) x[(size_t)i * 40 + k] = norm(f[k], m.norm, k, 2048.0f);
  }
  const int L = (int)m.sizes.size();
  // q is the number of fractional bits in the layer's input. It starts at 11 because the features
  // are scaled by 2048 = 2^11.
  int q = 11;
  std::vector<int32_t> in = x;
  int in_n = 448;
  std::array<float, 2> out{};
  for (int l = 0; l < L; ++l) {
    const int n = m.sizes[(size_t)l];
    // The sigmoid output gets the bits that, added to the next layer's weight bits, equal its bias
    // bits. Sums after the first layer therefore already have the bias's scale and fac is 1 for
    // them.
    const int qa = l + 1 < L ? m.qb[(size_t)l + 1] - m.qw[(size_t)l + 1] : 0;
    // Moves a sum from q + qw fractional bits to the bias's qb. With 23 bits in the sum and 16 in
    // the bias, fac is 2^-7.
    const float fac = std::ldexp(1.0f, m.qb[(size_t)l] - (q + m.qw[(size_t)l]));
    std::vector<int32_t> next((size_t)n);
    for (int j = 0; j < n; ++j) {
      int64_t s = 0;
      for (int k = 0; k < in_n; ++k)
        s += (int64_t)in[(size_t)k] * m.w[(size_t)l][(size_t)j * in_n + k];
      // The first layer keeps the low 32 bits of the sum, later ones the low 16. Summing in 64
      // bits and cutting once gives the same bits as an accumulator that wraps along the way.
      int32_t v = l == 0 ? (int32_t)(uint32_t)(uint64_t)s : (int16_t)(uint16_t)(uint64_t)s;
      // The fused step rounds once where a separate product and sum could round twice, and the
      // tests compare for exact equality. Truncation is toward zero.
      v = (int32_t)std::trunc(std::fmaf((float)v, fac, (float)m.b[(size_t)l][(size_t)j]));
      // Adding the bias can leave the 16-bit range again, so later layers are cut a second time.
      if (l > 0) v = (int16_t)(uint16_t)(uint32_t)v;
      if (l + 1 < L) {
        next[(size_t)j] = sig(v, m.qb[(size_t)l], qa);
      } else {
        // The last layer has no sigmoid; dividing by 2^qb turns the integer back into a real
        // number. out has two places, so the last layer must have two units.
        out[(size_t)j] = (float)v / std::ldexp(1.0f, m.qb[(size_t)l]);
      }
    }
    in = next;
    in_n = n;
    // The next layer reads these outputs at the precision the sigmoid gave them.
    q = qa;
  }
  return out;
}

TEST(VadNetworks, DnnMatchesThePlainReference) {
  // A constant seed keeps the model and the audio the same from run to run, so a mismatch can be
  // repeated.
  std::mt19937 rng(11);
  vad_test::DnnModel m(rng, {32, 64, 2});
  Loaded l = load(m.writer);
  ASSERT_NE(l.model, nullptr);
  DnnBuild b;
  ASSERT_EQ(b.start(l.model), 0);
  const auto a = vad_test::audio(rng, 160 * 60);
  int first = 0, count = 0;
  const auto got = drive(b, a, &first, &count);
  EXPECT_EQ(first, 15);  // frame 12 completes the first 8 windows' group
  EXPECT_EQ(count, 8);
  const auto F = frames_of(a);
  ASSERT_GE(got.size(), 40u);
  EXPECT_TRUE(varies(got));
  for (size_t i = 0; i < got.size(); ++i) {
    // Results come in twos that share a window: i / 2 * 2 sends results 6 and 7 both to the window
    // of frame 6.
    const auto want = dnn_ref_window(m, F, (int)(i / 2 * 2));
    ASSERT_EQ(got[i][0], want[0]) << i;
    ASSERT_EQ(got[i][1], want[1]) << i;
  }
  // Flush computes the windows still batched: one pair per two frames.
  b.flush();
  float buf[32];
  int dim;
  const int n = b.get_result(buf, 16, dim);
  // Five later frames are needed per window, so F.size() - 5 windows are complete, and full groups
  // of eight were handed out before. With 58 frames that is 53 windows, six groups and five left
  // over.
  EXPECT_EQ(n, (int)(F.size() - 5) % 8);

  // A larger model after the smaller one: buffers grow, results stay exact.
  std::mt19937 rng2(12);
  vad_test::DnnModel big(rng2, {96, 128, 2});
  Loaded lb = load(big.writer);
  // The same builder is started again with no stop in between, and its first result must match
  // window 0, so nothing of the earlier audio may carry over.
  ASSERT_EQ(b.start(lb.model), 0);
  const auto got2 = drive(b, a);
  for (size_t i = 0; i < got2.size(); ++i) {
    const auto want = dnn_ref_window(big, F, (int)(i / 2 * 2));
    ASSERT_EQ(got2[i][0], want[0]) << i;
  }
  // A null model is refused with its own code, and below, a DNN model given to the FSMN builder is
  // refused by its type.
  EXPECT_EQ(b.start(nullptr), 10008);
  FsmnBuild f;
  EXPECT_EQ(f.start(lb.model), 20014);
}

std::vector<std::array<float, 2>> fsmn_ref(const vad_test::FsmnModel& m,
                                           const std::vector<Frame>& F, int windows) {
  // Works in two passes: the first stores the second layer's output for each window in D, the
  // second filters D over time and runs the remaining layers. F must hold one frame more than
  // there are windows, as each window reads frame c + 1.
  const float* S0 = m.scale;  // scale[i]; S pairs as the executor lays them out
  // scale[i] goes to S[2i] and scale[5 + i] to S[2i + 1] for i from 0 to 4, so S[3] is scale[6].
  float S[12] = {S0[0], S0[5], S0[1], S0[6], S0[2], S0[7], S0[3], S0[8], S0[4], S0[9], 0, S0[10]};
  std::vector<std::vector<int32_t>> D;  // dnn2 outputs per frame
  std::vector<std::array<float, 2>> out;
  for (int c = 0; c < windows; ++c) {
    std::vector<int32_t> x(120);
    for (int i = 0; i < 3; ++i) {
      const Frame& f = F[(size_t)std::max(0, c - 1 + i)];
      for (int k = 0; k < 40; ++k) x[(size_t)i * 40 + k] = norm(f[k], m.norm, k, 2048.0f);
    }
    std::vector<int32_t> h1((size_t)m.c0), h2((size_t)m.c1);
    for (int j = 0; j < m.c0; ++j) {
      int64_t s = 0;
      for (int k = 0; k < 120; ++k) s += (int64_t)x[(size_t)k] * m.w1[(size_t)j * 120 + k];
      // Here the bias joins the sum before the cut to 32 bits. The next layer cuts to 16 bits
      // first and adds its bias afterwards; swapping either order would change results that wrap.
      const int32_t v = (int32_t)(uint32_t)((uint64_t)s + (uint64_t)(int64_t)m.b1[(size_t)j]);
      // The clamp ends at 126 and negative values become zero, so hidden outputs lie between 0 and
      // 126.
      h1[(size_t)j] = std::max<int>(0, vad_clamp_fsmn((double)v * ((double)S[1] * S[0] * 127.0 /
                                                                   ((double)S[3] * 1073676288.0))));
    }
    for (int j = 0; j < m.c1; ++j) {
      int64_t s = 0;
      for (int k = 0; k < m.c0; ++k) s += (int64_t)h1[(size_t)k] * m.w2[(size_t)j * m.c0 + k];
      const int16_t v = (int16_t)(uint16_t)(uint64_t)s;
      h2[(size_t)j] = std::max<int>(
          0, vad_clamp_fsmn(((double)v + m.b2[(size_t)j]) *
                            ((double)S[3] * S[2] * 127.0 / ((double)S[5] * 16129.0))));
    }
    D.push_back(h2);
  }
  for (int c = 0; c < windows; ++c) {
    // Windows are computed four at a time. For c = 5 the batch ends at frame 7 and j is 1.
    const int batch_end = std::min(windows, c / 4 * 4 + 4) - 1;  // last frame of c's batch
    const int j = c - c / 4 * 4;
    std::vector<int32_t> h3((size_t)m.c1), h4((size_t)m.c3);
    for (int k = 0; k < m.c1; ++k) {
      int64_t s = 0;
      for (int t = 0; t < m.taps && j + t < 22; ++t) {
        // Places c in a span of 22 frames that ends with the batch. For c = 5 and 19 taps this
        // runs from frame -13 to frame 5. Frames below zero add nothing, as if the history began
        // with zeros.
        const int fr = batch_end - 21 + j + t;
        if (fr >= 0) s += (int64_t)D[(size_t)fr][(size_t)k] * m.wf[(size_t)t * m.c1 + k];
      }
      // The filter has no bias and no cut at zero, so its outputs may be negative, down to -127.
      h3[(size_t)k] = vad_clamp_fsmn((double)(int16_t)(uint16_t)(uint64_t)s *
                                     ((double)S[5] * S[4] / ((double)S[7] * 127.0)));
    }
    for (int o = 0; o < m.c3; ++o) {
      int64_t s = 0;
      for (int k = 0; k < m.c1; ++k) s += (int64_t)h3[(size_t)k] * m.w3[(size_t)o * m.c1 + k];
      h4[(size_t)o] = std::max<int>(
          0, vad_clamp_fsmn(((double)(int16_t)(uint16_t)(uint64_t)s + m.b3[(size_t)o]) *
                            ((double)S[7] * S[6] * 127.0 / ((double)S[9] * 16129.0))));
    }
    std::array<float, 2> y;
    for (int u = 0; u < 2; ++u) {
      int64_t s = 0;
      for (int k = 0; k < m.c3; ++k) s += (int64_t)h4[(size_t)k] * m.ws[(size_t)u * m.c3 + k];
      // The final scale is worked out in float, unlike the double factors above, because the exact
      // comparison would notice the difference.
      y[(size_t)u] =
          (float)((int)(int16_t)(uint16_t)(uint64_t)s + m.bs[(size_t)u]) * (S[9] * S[8] / 16129.0f);
    }
    out.push_back(y);
  }
  return out;
}

TEST(VadNetworks, FsmnMatchesThePlainReference) {
  std::mt19937 rng(21);
  vad_test::FsmnModel m(rng, 32, 32, 19, 32);
  Loaded l = load(m.writer);
  ASSERT_NE(l.model, nullptr);
  FsmnBuild b;
  ASSERT_EQ(b.start(l.model), 0);
  const auto a = vad_test::audio(rng, 160 * 50);
  int first = 0, count = 0;
  const auto got = drive(b, a, &first, &count);
  // Results first appear with a whole batch of four, and window 3 also has to wait for frame 4.
  EXPECT_EQ(first, 7);
  EXPECT_EQ(count, 4);
  const auto F = frames_of(a);
  const auto want = fsmn_ref(m, F, (int)got.size());
  ASSERT_GE(got.size(), 40u);
  EXPECT_TRUE(varies(got));
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i][0], want[i][0]) << i;
    ASSERT_EQ(got[i][1], want[i][1]) << i;
  }
}

// Float LSTM with quantised products, kept as running state: c is the cell, tc its tanh, r the
// projected output and hist the latest projections, oldest first. Windows must be stepped in order
// and once each, since each call changes that state. The model is held by reference and must
// outlive this object.
struct LstmRef {
  const vad_test::LstmModel& m;
  std::vector<float> c, tc, r, hist;
  int steps = 0;
  explicit LstmRef(const vad_test::LstmModel& mm)
      : m(mm),
        c((size_t)mm.cells),
        tc((size_t)mm.cells),
        r((size_t)mm.proj),
        hist((size_t)(mm.hist * mm.proj)) {}
  // Scales so that max becomes 128, adds a half and truncates toward zero, then limits to 127
  // either way. With max 1, 0.5 becomes 64 but -0.5 becomes -63, because the added half moves
  // negative values up.
  static int8_t q8(float x, float max) {
    float v = x * (128.0f / max) + 0.500001f;
    return v >= 127 ? 127 : v <= -127 ? -127 : (int8_t)(int)v;
  }
  static int16_t q16(float x, float max) {
    float v = x * (32768.0f / max) + 0.500001f;
    return v >= 32767 ? 32767 : v <= -32768 ? -32768 : (int16_t)(int)v;
  }
  // One step; true (and 8 outputs) once ready.
  bool step(const Frame* f4, float* y8) {
    const int C = m.cells, P = m.proj;
    const float* s = m.scale;
    int16_t x[160];
    for (int q = 0; q < 4; ++q)
      for (int k = 0; k < 40; ++k) x[q * 40 + k] = norm(f4[q][k], m.norm, k, 2048.0f);
    // Holds at most 64 cells per gate. The input and recurrent parts stay apart because the float
    // sums below add them in a set order.
    float zx[4][64], zr[4][64];  // blocks g, i, f, o
    for (int g = 0; g < 4; ++g)
      for (int j = 0; j < C; ++j) {
        int64_t acc = 0;
        for (int k = 0; k < 160; ++k) acc += (int32_t)x[k] * q16(m.wx.at(g * C + j, k), s[1]);
        zx[g][j] = (float)acc * (s[5] * s[1] * 0x1p-30f) + m.bias.v[(size_t)(g * C + j)];
        // r still holds the previous step's output here; it is replaced only after the gates of
        // all cells are done.
        int32_t rs = 0;
        for (int k = 0; k < P; ++k) rs += q8(r[(size_t)k], s[6]) * q8(m.wr.at(g * C + j, k), s[0]);
        zr[g][j] = (float)rs * ((s[6] * s[0]) * 0x1p-14f);
      }
    std::vector<int8_t> h((size_t)C);
    for (int j = 0; j < C; ++j) {
      // The input and forget gates look at the previous step's tc. The output gate further down
      // uses the new one, so tc must be updated between them.
      const float zi = std::fmaf(tc[(size_t)j], m.pi.v[(size_t)j], zr[1][j]);
      const float zf = std::fmaf(tc[(size_t)j], m.pf.v[(size_t)j], zr[2][j]);
      const float i = vad_sigmoid(zx[1][j] + zi), fg = vad_sigmoid(zx[2][j] + zf);
      const float g = vad_tanh(zx[0][j] + zr[0][j]);
      c[(size_t)j] = std::fmaf(fg, c[(size_t)j], i * g);
      tc[(size_t)j] = vad_tanh(c[(size_t)j]);
      const float o = vad_sigmoid(std::fmaf(tc[(size_t)j], m.po.v[(size_t)j], zr[3][j]) + zx[3][j]);
      h[(size_t)j] = q8(tc[(size_t)j] * o, s[7]);
    }
    for (int p = 0; p < P; ++p) {
      int32_t acc = 0;
      for (int j = 0; j < C; ++j) acc += h[(size_t)j] * q8(m.wp.at(p, j), s[2]);
      r[(size_t)p] = (float)acc * ((s[7] * s[2]) * 0x1p-14f);
    }
    ++steps;
    // Dropping the oldest P values before adding the new ones keeps hist at the same length.
    hist.erase(hist.begin(), hist.begin() + P);
    hist.insert(hist.end(), r.begin(), r.end());
    // With a history of 5, outputs start at step 3; the places not yet filled are still zero.
    // Steps that return false have already updated the state.
    if (steps < (m.hist + 1) / 2) return false;
    std::vector<float> z((size_t)m.fc);
    for (int u = 0; u < m.fc; ++u) {
      int32_t acc = 0;
      for (int k = 0; k < m.hist * P; ++k)
        acc += q8(hist[(size_t)k], s[8]) * q8(m.fcw.at(u, k), s[3]);
      z[(size_t)u] = std::max(0.0f, (float)acc * ((s[8] * s[3]) * 0x1p-14f) + m.fcb.v[(size_t)u]);
    }
    for (int u = 0; u < 8; ++u) {
      float acc = 0;
      // Rounds the unit count down to a multiple of four: 16 units are all used, while 18 would
      // use 16.
      for (int k = 0; k < (m.fc & ~3); ++k) acc += z[(size_t)k] * m.sw.at(u, k);
      y8[u] = acc + m.sb.v[(size_t)u];
    }
    return true;
  }
};

TEST(VadNetworks, LstmMatchesThePlainReference) {
  std::mt19937 rng(31);
  vad_test::LstmModel m(rng, 16, 8, 5, 16);
  Loaded l = load(m.writer);
  ASSERT_NE(l.model, nullptr);
  LstmBuild b;
  ASSERT_EQ(b.start(l.model), 0);
  const auto a = vad_test::audio(rng, 160 * 60);
  int first = 0, count = 0;
  const auto got = drive(b, a, &first, &count);
  // Windows at pushes 8, 12, 16, ...; ready from step (5 + 1) / 2 = 3.
  EXPECT_EQ(first, 16);
  EXPECT_EQ(count, 4);
  const auto F = frames_of(a);
  LstmRef ref(m);
  std::vector<std::array<float, 2>> want;
  // Window w covers frames 4w to 4w + 3 but is run only once frame 4w + 5 exists, as the builder
  // does. Each ready step then yields four pairs.
  for (size_t w = 0; 4 * w + 5 < F.size(); ++w) {
    float y[8];
    if (ref.step(&F[4 * w], y))
      for (int q = 0; q < 4; ++q) want.push_back({y[2 * q], y[2 * q + 1]});
  }
  ASSERT_EQ(got.size(), want.size());
  ASSERT_GE(got.size(), 20u);
  EXPECT_TRUE(varies(got));
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i][0], want[i][0]) << i;
    ASSERT_EQ(got[i][1], want[i][1]) << i;
  }
  // Stop keeps the recurrent state; reset_state clears it.
  b.stop();
  b.reset_state();
  // Runs on without another start. After the reset the first result must equal the first run's,
  // which left-over state would alter.
  const auto again = drive(b, a);
  ASSERT_EQ(again.size(), got.size());
  EXPECT_EQ(again[0][0], got[0][0]);
}

// A float network through the writer's vad-dnn kind follows the float
// network. Two cases the model writer must quantise for: layer sums far
// larger than the weights (rows of +-0.25, mostly of one sign, that add up
// to 8: bits chosen from the weights' size alone let such sums wrap the
// executor's 16-bit accumulators), and inputs far below the mean (the
// executor subtracts the mean in 16 bits: less a mean of 20, frames of
// quiet audio would wrap), with balanced signs so the output follows them.
TEST(VadNetworks, WriterDnnFollowsTheFloatNetwork) {
  using mlp_writer::FloatMat;
  std::mt19937 rng(59);
  std::vector<int16_t> a = vad_test::audio(rng, 160 * 40);
  const auto quiet = vad_test::audio(rng, 160 * 30, 2.0);
  const auto loud = vad_test::audio(rng, 160 * 30);
  a.insert(a.end(), quiet.begin(), quiet.end());
  a.insert(a.end(), loud.begin(), loud.end());
  const auto F = frames_of(a);
  const struct {
    const char* name;
    float mean, positive;  // the mean of every band; the share of + weights
    bool largeSums;
  } cases[] = {{"large sums", 0.0f, 0.8f, true}, {"far below the mean", 20.0f, 0.5f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int below = 0;  // input values more than 16 below the mean
    // A value is counted when subtracting the mean would leave the 16-bit range: with a mean of
    // 20, 8000 - 40960 is -32960. With a mean of 0 the limit is -32768, which no int16_t is below.
    for (const Frame& f : F)
      for (int16_t v : f) below += v < (c.mean - 16.0f) * 2048;
    EXPECT_EQ(c.largeSums, below == 0);
    mlp_writer::MlpFloatModel in;
    FloatMat mean(40, 1), var(40, 1);
    for (int k = 0; k < 40; ++k) {
      mean.v[(size_t)k] = c.mean;
      var.v[(size_t)k] = 0.25f;
    }
    std::uniform_real_distribution<float> small(-0.05f, 0.05f);
    std::bernoulli_distribution plus(c.positive);
    const int hidden = 32;
    // The biases are not filled in, and the float network below adds none, so the comparison
    // relies on a FloatMat starting out as zeros.
    FloatMat w0(hidden, 440), b0(hidden, 1), w1(hidden, hidden), b1(hidden, 1), w2(2, hidden),
        b2(2, 1);
    for (float& v : w0.v) v = small(rng);
    for (float& v : w1.v) v = plus(rng) ? 0.25f : -0.25f;
    for (int k = 0; k < hidden; ++k) {
      w2.at(0, k) = plus(rng) ? 0.25f : -0.25f;
      // The second output is the negative of the first, so one sum tests both signs.
      w2.at(1, k) = -w2.at(0, k);
    }
    in.vars["mean"] = mean;
    in.vars["var"] = var;
    in.vars["weights12"] = w0;
    in.vars["bias2"] = b0;
    in.vars["weights23"] = w1;
    in.vars["bias3"] = b1;
    in.vars["weights34"] = w2;
    in.vars["bias4"] = b2;
    mlp_writer::VadModelWriter w;
    std::string err;
    ASSERT_TRUE(mlp_writer::vad_build_model(mlp_writer::VadKind::kDnn, in, false, &w, &err)) << err;
    Loaded l = load(w);
    ASSERT_NE(l.model, nullptr);
    DnnBuild b;
    ASSERT_EQ(b.start(l.model), 0);
    const auto got = drive(b, a);
    ASSERT_GE(got.size(), 80u);
    EXPECT_TRUE(varies(got));
    auto sigmoid = [](double x) { return 1.0 / (1.0 + std::exp(-x)); };
    double largest = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      // The float network on the window of frame 2 (i / 2), frames clamped.
      const int f0 = (int)(i / 2 * 2);
      std::vector<double> x(440), h0(hidden), h1(hidden);
      for (int t = 0; t < 11; ++t) {
        const Frame& f = F[(size_t)std::min(std::max(f0 - 5 + t, 0), (int)F.size() - 1)];
        for (int k = 0; k < 40; ++k)
          x[(size_t)(t * 40 + k)] = (f[(size_t)k] / 2048.0 - c.mean) * 0.25;
      }
      for (int j = 0; j < hidden; ++j) {
        double s = 0;
        for (int k = 0; k < 440; ++k) s += w0.at(j, k) * x[(size_t)k];
        h0[(size_t)j] = sigmoid(s);
      }
      for (int j = 0; j < hidden; ++j) {
        double s = 0;
        for (int k = 0; k < hidden; ++k) s += w1.at(j, k) * h0[(size_t)k];
        largest = std::max(largest, std::fabs(s));
        h1[(size_t)j] = sigmoid(s);
      }
      for (int o = 0; o < 2; ++o) {
        double y = 0;
        for (int k = 0; k < hidden; ++k) y += w2.at(o, k) * h1[(size_t)k];
        largest = std::max(largest, std::fabs(y));
        // Quantised weights and activations cannot match exactly, hence a tolerance where the
        // reference tests above ask for equality.
        ASSERT_NEAR(got[i][(size_t)o], y, 0.1) << i << " " << o;
      }
    }
    // Sums past the 2 that a weights' size of 0.25 allows.
    if (c.largeSums) EXPECT_GT(largest, 2.0);
  }
}

// Zero weights and an output bias: the decision depends on loudness alone.
TEST(VadNetworks, ConstantDecisionModelsFromTheWriterKinds) {
  std::mt19937 rng(41);
  const mlp_writer::VadModelWriter w = vad_test::constant_dnn(8.0f, -8.0f);
  Loaded l = load(w);
  ASSERT_NE(l.model, nullptr);
  DnnBuild b;
  ASSERT_EQ(b.start(l.model), 0);
  const auto got = drive(b, vad_test::audio(rng, 160 * 30));
  // Without this check an empty result would pass the loop below unnoticed.
  ASSERT_FALSE(got.empty());
  for (const auto& p : got) {
    EXPECT_NEAR(p[0], 8.0f, 0.01f);
    EXPECT_NEAR(p[1], -8.0f, 0.01f);
  }
}

// The fixed-point edges in one table: 16-bit wrap of the normalisation, the
// FSMN clamp to [-127, 126], the table sigmoid's saturation and the table.
TEST(VadNetworks, FixedPointEdges) {
  struct Case {
    const char* what;
    int got, want;
  };
  // Halves below zero move away from it: -2.5 gives -3. An input of 2^30 with 16 fractional bits
  // is 16384, far above the table's end at 16, so the sigmoid returns its full value.
  const Case cases[] = {
      {"normalise wraps", vad_normalise(30000, -1.0f, 1.0f, 2048.0f), (int16_t)(30000 + 2048)},
      {"normalise product wraps", vad_normalise(20000, 0.0f, 2.0f, 2048.0f), (int16_t)40000},
      {"clamp 126.4", vad_clamp_fsmn(126.4), 126},
      {"clamp 126.5", vad_clamp_fsmn(126.5), 126},
      {"clamp 300", vad_clamp_fsmn(300.0), 126},
      {"clamp -127.4", vad_clamp_fsmn(-127.4), -127},
      {"clamp -1000", vad_clamp_fsmn(-1000.0), -127},
      {"clamp -2.5", vad_clamp_fsmn(-2.5), -3},
      {"clamp nan", vad_clamp_fsmn(std::nan("")), 0},
      {"sigmoid saturates", vad_table_sigmoid(1 << 30, 16, 6), 64},
      {"sigmoid saturates low bits", vad_table_sigmoid(1 << 30, 16, 7), -128},
      {"sigmoid of 0 is half", vad_table_sigmoid(0, 16, 6), 32},
      {"sigmoid far below", vad_table_sigmoid(-(1 << 30), 16, 6), 0},
      {"table 0", VELM_OXA::g_sigmod[0], 120},
      {"table 4096", VELM_OXA::g_sigmod[4096], 536870912},
      {"table 8191", VELM_OXA::g_sigmod[8191], 1073741696},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
}  // namespace Kestrum
