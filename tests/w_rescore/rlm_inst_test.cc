// The recurrent language model on writer-made model files: its step against a
// plain forward written here from the stored variables (column after column),
// the refusals at start, the step's failures, arming, N-best scoring through
// the prefix tree, and every utterance of a session rescored by an instance.
#include "rlm_inst.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "arpa_oracle.h"
#include "cfg_rescore.h"
#include "lattice_text.h"
#include "lm_models.h"
#include "npy_bytes.h"
#include "pass_fixture.h"
#include "res/general_resource_link.h"
#include "res/res_mgr.h"
#include "res_loader/rlm_model_res.h"
#include "res_writer/rlm_npy.h"
#include "res_writer/rlm_writer.h"

using VELM_OXA::RlmInst_fix;
using VELM_OXA::RlmModelRes;

namespace {

// A small deterministic generator.
struct Lcg {
  uint32_t s;
  int32_t next(int32_t lo, int32_t hi) {
    s = s * 1664525u + 1013904223u;
    return lo + static_cast<int32_t>((s >> 8) % static_cast<uint32_t>(hi - lo + 1));
  }
};

template <class T>
res_writer::RlmVar var(const std::string& name, int32_t rows, int32_t cols, const char* type,
                       const std::vector<T>& v) {
  res_writer::RlmVar r;
  r.name = name;
  r.rows = rows;
  r.cols = cols;
  r.type = type;
  r.data.assign(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
  return r;
}

// A model's values as stored: every matrix column after column, a kernel row
// being one stored column (input weights: H columns of E; recurrent: H of S;
// state: S of H; output layer: O of S; tables: one column per model row).
struct Model {
  int32_t E, H, S, O, V;
  std::vector<int16_t> gx, gr, proj, app, emb;
  std::vector<int8_t> out;
  std::vector<float> rnnBias, appBias;
  std::vector<int32_t> words;  // word id -> model row
  float nce = 3.0f;

  // `loud`: large positive embeddings of odd model rows and input weights of
  // the first kernel row (each of their lanes saturates), full-range weights
  // in the last kernel row of the other matrices.
  Model(int32_t e, int32_t h, int32_t s, int32_t o, int32_t v, uint32_t seed, bool loud = false)
      : E(e), H(h), S(s), O(o), V(v) {
    Lcg g{seed};
    auto fill16 = [&g](std::vector<int16_t>& x, size_t n, int32_t lim) {
      x.resize(n);
      for (auto& w : x) w = static_cast<int16_t>(g.next(-lim, lim));
    };
    fill16(gx, size_t(E) * H, 700);
    fill16(gr, size_t(S) * H, 400);
    fill16(proj, size_t(H) * S, 700);
    fill16(app, size_t(S) * O, 700);
    fill16(emb, size_t(E) * V, 2048);
    auto full = [&g](std::vector<int16_t>& x, size_t from, size_t n, int32_t lo) {
      for (size_t k = from; k < from + n; ++k) x[k] = static_cast<int16_t>(g.next(lo, 32767));
    };
    if (loud) {
      for (int row = 1; row < V; row += 2) full(emb, size_t(row) * E, E, 16384);
      full(gx, 0, E, 16384);
      full(gr, gr.size() - S, S, -32767);
      full(proj, proj.size() - H, H, -32767);
      full(app, app.size() - S, S, -32767);
    }
    out.resize(size_t(O) * V);
    for (auto& b : out) b = static_cast<int8_t>(g.next(-128, 127));
    for (int i = 0; i < H; ++i) rnnBias.push_back(g.next(-1000, 1000) / 1000.0f);
    for (int i = 0; i < O; ++i) appBias.push_back(g.next(-1000, 1000) / 1000.0f);
    for (int w = 0; w < V; ++w) words.push_back((w * 5 + 1) % V);
  }

  res_writer::RlmSpec spec() const {
    res_writer::RlmSpec s;
    s.vars = {var("rnn_w_gifo_x_", E, H, "short", gx),
              var("input_weight_embedding_", E, V, "short", emb),
              var("rnn_w_gifo_r_", S, H, "short", gr),
              var("rnn_w_projection_", H, S, "short", proj),
              var("rnn_bias_", H, 1, "float", rnnBias),
              var("app-nn_weight_", S, O, "short", app),
              var("app-nn_bias_", O, 1, "float", appBias),
              var("wordsID_table", static_cast<int32_t>(words.size()), 1, "int", words),
              var("nce_", 1, 1, "float", std::vector<float>{nce}),
              var("output_weight_", O, V, "char", out)};
    return s;
  }

  // The plain forward: sums as the products define them (four lanes, each
  // adding the low 32 bits of every fourth product with saturation; the lanes
  // summed with wrap-around) divided by 2048 toward zero, layers in float as
  // the model defines.
  float forward(int prevWord, int word, const std::vector<int32_t>& in,
                std::vector<int32_t>& state) const {
    auto q11 = [](float x) { return static_cast<int32_t>(x * 2048.0f); };
    auto sig = [](float x) {
      const float e = std::fmin(50.0f, std::fmax(-50.0f, -x));
      return 1.0f / (1.0f + std::exp(e));
    };
    auto dot = [](auto a, auto b, int n) {
      uint32_t total = 0;
      for (int l = 0; l < 4; ++l) {
        int64_t lane = 0;
        for (int j = l; j < n; j += 4) {
          const int64_t p = static_cast<int32_t>(static_cast<uint32_t>(int64_t{a(j)} * b(j)));
          lane = std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, lane + p));
        }
        total += static_cast<uint32_t>(lane);
      }
      return static_cast<int32_t>(total) / 2048;
    };
    const int a = words[prevWord], b = words[word];
    std::vector<int32_t> h(H), st(S), o(O);
    for (int r = 0; r < H; ++r) {
      float x = dot([&](int j) { return emb[size_t(a) * E + j]; },
                    [&](int j) { return gx[size_t(r) * E + j]; }, E) /
                2048.0f;
      x += dot([&](int j) { return in[j]; }, [&](int j) { return gr[size_t(r) * S + j]; }, S) /
               2048.0f +
           rnnBias[r];
      h[r] = q11(sig(x));
    }
    state.assign(S, 0);
    for (int r = 0; r < S; ++r) {
      state[r] =
          dot([&](int j) { return h[j]; }, [&](int j) { return proj[size_t(r) * H + j]; }, H);
      st[r] = q11(sig(state[r] / 2048.0f));
    }
    for (int r = 0; r < O; ++r) {
      const float x =
          dot([&](int j) { return st[j]; }, [&](int j) { return app[size_t(r) * S + j]; }, S) /
              2048.0f +
          appBias[r];
      o[r] = q11(sig(x));
    }
    const int32_t s =
        dot([&](int j) { return o[j]; }, [&](int j) { return out[size_t(b) * O + j] * 16; }, O);
    return std::exp(s / 2048.0f - nce);
  }
};

class RlmInstTest : public ::testing::Test {
 protected:
  void SetUp() override { mgr_ = new VELM_OXA::Res_mgr(::testing::TempDir().c_str()); }
  void TearDown() override {
    for (int id = 1; id <= ids_; ++id) mgr_->Res_delete(VELM_OXA::make_res_set(id, "RLM", 0));
    delete mgr_;
  }
  // Writes and loads a model; nullptr when the loader rejects it.
  const RlmModelRes* load(const std::string& name, const res_writer::RlmSpec& spec) {
    const std::string path = ::testing::TempDir() + "rlm_inst_" + name;
    EXPECT_TRUE(res_writer::write_rlm_file(path, spec));
    const int id = ++ids_;
    if (mgr_->Res_add(VELM_OXA::make_res_set(id, "RLM", 0), path.c_str(), 0, 1, nullptr, 0) != 0)
      return nullptr;
    auto* link = dynamic_cast<VELM_OXA::GeneralResourceLink*>(
        mgr_->Res_query(VELM_OXA::make_res_set(id, "RLM")));
    return link == nullptr ? nullptr : static_cast<const RlmModelRes*>(link->pInnerRes);
  }
  VELM_OXA::Res_mgr* mgr_ = nullptr;
  int ids_ = 0;
};

TEST(RlmSigmoid, ClampsTheExponent) {
  std::vector<float> x = {0.0f, 2.0f, -3.0f, 50.0f, 100.0f, -50.0f, -100.0f};
  RlmInst_fix::sigmoid(static_cast<int>(x.size()), x.data());
  EXPECT_FLOAT_EQ(0.5f, x[0]);
  EXPECT_FLOAT_EQ(1.0f / (1.0f + std::exp(-2.0f)), x[1]);
  EXPECT_FLOAT_EQ(1.0f / (1.0f + std::exp(3.0f)), x[2]);
  EXPECT_EQ(x[3], x[4]);  // e^-50 for both
  EXPECT_EQ(x[5], x[6]);  // e^50 for both
  EXPECT_FLOAT_EQ(1.0f / (1.0f + std::exp(50.0f)), x[6]);
}

TEST_F(RlmInstTest, ForwardEqualsThePlainReference) {
  // The square model, one where every role has its own size (a wrong
  // stride or role shows) with 80 hidden units padded to 96 in memory, and a
  // loud one whose sums saturate.
  const Model models[] = {Model(32, 32, 32, 32, 6, 7), Model(64, 80, 32, 128, 9, 8),
                          Model(32, 64, 32, 32, 6, 9, true)};
  for (const Model& m : models) {
    SCOPED_TRACE(m.H);
    const RlmModelRes* res = load("forward" + std::to_string(m.H), m.spec());
    ASSERT_NE(nullptr, res);
    RlmInst_fix inst;
    ASSERT_EQ(0, inst.start(res));
    ASSERT_EQ(m.S, inst.state_size());
    // Chains of steps, each from the state the previous one left.
    const std::vector<std::vector<int>> chains = {{0, 1, 2, 3}, {5, 4, 4, 0, 1}, {2, 2}};
    for (const auto& words : chains) {
      std::vector<int32_t> in(m.S, 0), want, got(m.S, 0);
      for (size_t i = 1; i < words.size(); ++i) {
        const float p = m.forward(words[i - 1], words[i], in, want);
        float prob = -1.0f;
        ASSERT_EQ(0, inst.forward(words[i - 1], words[i], in.data(), got.data(), &prob));
        EXPECT_EQ(want, got) << "step " << i;
        EXPECT_FLOAT_EQ(p, prob) << "step " << i;
        EXPECT_GT(prob, 0.0f);
        in = got;
      }
    }
    // A state of large values (in the loud model the recurrent sums saturate).
    std::vector<int32_t> large(m.S), wantLarge, gotLarge(m.S, 0);
    for (int j = 0; j < m.S; ++j) large[j] = j % 3 == 0 ? -60000 : 60000 - 17 * j;
    float probLarge = 0.0f;
    ASSERT_EQ(0, inst.forward(1, 2, large.data(), gotLarge.data(), &probLarge));
    EXPECT_FLOAT_EQ(m.forward(1, 2, large, wantLarge), probLarge);
    EXPECT_EQ(wantLarge, gotLarge);
    // One file open for a run of steps gives the same values.
    ASSERT_EQ(0, inst.open_model());
    std::vector<int32_t> zero(m.S, 0), want, got(m.S, 0);
    float prob = 0.0f;
    ASSERT_EQ(0, inst.forward(3, 4, zero.data(), got.data(), &prob));
    EXPECT_FLOAT_EQ(m.forward(3, 4, zero, want), prob);
    EXPECT_EQ(want, got);
    inst.close_model();
  }
}

TEST_F(RlmInstTest, StepFailsOutsideTheModel) {
  Model m(32, 32, 32, 32, 6, 11);
  m.words.push_back(35552);  // word 6: beyond the model
  m.words.push_back(6);      // word 7: beyond the tables (6 rows)
  const RlmModelRes* res = load("steps", m.spec());
  ASSERT_NE(nullptr, res);
  RlmInst_fix inst;
  std::vector<int32_t> in(32, 0), out(32, 0);
  float prob = 0.0f;
  EXPECT_EQ(-1, inst.forward(0, 1, in.data(), out.data(), &prob));  // unbound
  ASSERT_EQ(0, inst.start(res));
  const struct { int prev, word; } bad[] = {{6, 1}, {1, 6}, {7, 1}, {1, 7}, {-1, 1}, {1, 8}};
  for (const auto& c : bad)
    EXPECT_EQ(-1, inst.forward(c.prev, c.word, in.data(), out.data(), &prob))
        << c.prev << " " << c.word;
  EXPECT_EQ(0, inst.forward(0, 1, in.data(), out.data(), &prob));
  EXPECT_TRUE(inst.armed());  // steps do not disarm
  // A model file that is gone fails the step.
  std::remove(res->szPath);
  EXPECT_EQ(-1, inst.forward(0, 1, in.data(), out.data(), &prob));
}

TEST_F(RlmInstTest, StartRefusesModelsItCannotRun) {
  struct Case {
    const char* name;
    int32_t E, H, S, O;
    void (*edit)(res_writer::RlmSpec&);
  };
  const Case cases[] = {
      {"state_160", 32, 32, 160, 32, nullptr},
      {"embedding_1", 1, 32, 32, 32, nullptr},
      {"unaligned_embedding", 20, 32, 32, 32, nullptr},
      {"unaligned_output", 32, 32, 32, 20, nullptr},
      // Input weights stored the other way round (E columns of H).
      {"transposed_input", 32, 64, 32, 32,
       [](res_writer::RlmSpec& s) {
         s.vars[0].rows = 64;
         s.vars[0].cols = 32;
       }},
      // Output-layer weights stored as O columns of H instead of S.
      {"output_layer_shape", 32, 64, 32, 32,
       [](res_writer::RlmSpec& s) {
         s.vars[5].rows = 64;
         s.vars[5].cols = 16;
       }},
      // Hidden bias of 32 values for 64 hidden units.
      {"bias_size", 32, 64, 32, 32,
       [](res_writer::RlmSpec& s) {
         s.vars[4].rows = 32;
         s.vars[4].data.resize(32 * 4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Model m(c.E, c.H, c.S, c.O, 4, 3);
    res_writer::RlmSpec spec = m.spec();
    if (c.edit != nullptr) c.edit(spec);
    const RlmModelRes* res = load(c.name, spec);
    ASSERT_NE(nullptr, res);
    RlmInst_fix inst;
    EXPECT_EQ(-1, inst.start(res));
    EXPECT_FALSE(inst.armed());
    std::vector<int32_t> in(256, 0), out(256, 0);
    float prob = 0.0f;
    EXPECT_EQ(-1, inst.forward(0, 1, in.data(), out.data(), &prob));
  }
  RlmInst_fix inst;
  EXPECT_EQ(-1, inst.start(nullptr));
  EXPECT_FALSE(inst.armed());
  // The largest state that fits, with stored sizes not multiples of 32
  // elsewhere padded in memory, is accepted.
  const Model ok(32, 40, 128, 32, 4, 5);
  const RlmModelRes* res = load("state_128", ok.spec());
  ASSERT_NE(nullptr, res);
  EXPECT_EQ(0, inst.start(res));
}

TEST_F(RlmInstTest, ArmedFromStartToStop) {
  const Model m(32, 32, 32, 32, 6, 9);
  const RlmModelRes* res = load("arming", m.spec());
  ASSERT_NE(nullptr, res);
  RlmInst_fix inst;
  EXPECT_FALSE(inst.armed());
  ASSERT_EQ(0, inst.start(res));
  EXPECT_TRUE(inst.armed());
  std::vector<int32_t> in(32, 0), out(32, 0);
  float first = 0.0f, again = 0.0f;
  ASSERT_EQ(0, inst.forward(0, 1, in.data(), out.data(), &first));
  inst.reset();
  EXPECT_TRUE(inst.armed());
  ASSERT_EQ(0, inst.forward(0, 1, in.data(), out.data(), &again));
  EXPECT_EQ(first, again);
  inst.stop();
  EXPECT_FALSE(inst.armed());
  EXPECT_EQ(-1, inst.forward(0, 1, in.data(), out.data(), &again));
  // A refused start after a good one leaves the instance unbound.
  ASSERT_EQ(0, inst.start(res));
  EXPECT_EQ(-1, inst.start(nullptr));
  EXPECT_FALSE(inst.armed());
  EXPECT_EQ(-1, inst.forward(0, 1, in.data(), out.data(), &again));
}

// Hypotheses over word ids; fAmScore 10 * index, fLmScore -2 - index.
struct Hyps {
  std::vector<std::vector<wRecWord>> words;
  std::vector<wRecResult> list;
  explicit Hyps(const std::vector<std::vector<int>>& ids) {
    for (const auto& h : ids) {
      words.emplace_back(h.size());
      for (size_t k = 0; k < h.size(); ++k) words.back()[k].nWordId = h[k];
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      wRecResult r{};
      r.nWordNum = static_cast<int16_t>(ids[i].size());
      r.fAmScore = 10.0f * i;
      r.fLmScore = -2.0f - i;
      r.fScore = r.fAmScore + r.fLmScore;
      r.pWords = words[i].empty() ? nullptr : words[i].data();
      list.push_back(r);
    }
  }
};

// Sum of log10 probabilities of a hypothesis stepped on its own from the
// root (word 1, zero state), without any tree.
float plain_sum(RlmInst_fix& inst, const std::vector<int>& h) {
  std::vector<int32_t> state(inst.state_size(), 0), next(inst.state_size(), 0);
  int prev = 1;
  float sum = 0.0f;
  for (size_t i = 1; i < h.size(); ++i) {
    float p = 0.0f;
    EXPECT_EQ(0, inst.forward(prev, h[i], state.data(), next.data(), &p));
    sum += std::log10(p);
    state = next;
    prev = h[i];
  }
  return sum;
}

class RlmListTest : public RlmInstTest {
 protected:
  void SetUp() override {
    RlmInstTest::SetUp();
    saved_ = CFG_RESCORE::get_inst();
  }
  void TearDown() override {
    CFG_RESCORE::get_inst() = saved_;
    RlmInstTest::TearDown();
  }
  CFG_RESCORE saved_;
};

TEST_F(RlmListTest, ScoresEachHypothesisAsItsOwnSteps) {
  const Model m(32, 32, 32, 32, 6, 21);
  const RlmModelRes* res = load("list", m.spec());
  ASSERT_NE(nullptr, res);
  RlmInst_fix inst;
  ASSERT_EQ(0, inst.start(res));
  auto& cfg = CFG_RESCORE::get_inst();
  cfg.lmscale = 1.5f;
  // x a b c / x a b d share x a b; a one-word hypothesis and x a b (its b
  // found, not queued) between others change nothing of them.
  const std::vector<std::vector<int>> ids = {{0, 2, 3, 4}, {0, 2, 3, 5}, {4},         {0, 2, 3},
                                             {5, 1, 2},    {},           {0, 2, 3, 4}};
  struct Case {
    float rlmscale;
  } cases[] = {{0.0f}, {1.0f}, {0.4f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rlmscale);
    cfg.rlmscale = c.rlmscale;
    Hyps h(ids);
    ASSERT_EQ(0, inst.getRlmScoreFromNbest(h.list));
    // Steps: 2, 3, 4 | 5 | - | - | 1, 2 | - | -
    EXPECT_EQ(6, inst.steps());
    for (size_t i = 0; i < ids.size(); ++i) {
      const float old = -2.0f - i;
      const float want = c.rlmscale * plain_sum(inst, ids[i]) * 1.5f + (1.0f - c.rlmscale) * old;
      EXPECT_FLOAT_EQ(want, h.list[i].fLmScore) << i;
      EXPECT_FLOAT_EQ(10.0f * i + h.list[i].fLmScore, h.list[i].fScore) << i;
      if (c.rlmscale == 0.0f) {
        EXPECT_EQ(old, h.list[i].fLmScore);
      }
    }
  }
  EXPECT_TRUE(inst.armed());
}

TEST_F(RlmListTest, FailuresEndTheWalk) {
  Model m(32, 32, 32, 32, 6, 23);
  m.words.push_back(35552);  // word 6
  const RlmModelRes* res = load("list_fail", m.spec());
  ASSERT_NE(nullptr, res);
  RlmInst_fix inst;
  ASSERT_EQ(0, inst.start(res));
  CFG_RESCORE::get_inst().rlmscale = 1.0f;
  // The hypothesis before the bad row keeps its new score, the rest theirs.
  Hyps h({{0, 2}, {0, 6, 1}, {0, 3}});
  EXPECT_EQ(-1, inst.getRlmScoreFromNbest(h.list));
  EXPECT_NE(-2.0f, h.list[0].fLmScore);
  EXPECT_EQ(-3.0f, h.list[1].fLmScore);
  EXPECT_EQ(-4.0f, h.list[2].fLmScore);
  // No words at all: "err in nbest", -1, nothing changed.
  for (const auto& ids : std::vector<std::vector<std::vector<int>>>{{}, {{}, {}}}) {
    Hyps e(ids);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(-1, inst.getRlmScoreFromNbest(e.list));
    EXPECT_EQ("err in nbest\n", ::testing::internal::GetCapturedStdout());
    for (size_t i = 0; i < e.list.size(); ++i) EXPECT_EQ(-2.0f - i, e.list[i].fLmScore);
  }
}

// The hypotheses a started instance hands out for a lattice, copied with
// their words.
struct Handed {
  std::vector<std::vector<wRecWord>> words;
  std::vector<wRecResult> list;
};

Handed handed(void* inst, const std::string& lattice) {
  LatticeVelm<int> lat;
  rescore_test::lattice_from_text(lattice, &lat);
  EXPECT_EQ(0, wRescoreBuild(inst, &lat));
  wRecResult* out = nullptr;
  int count = 0;
  EXPECT_EQ(0, wRescoreGetResult(inst, &out, &count));
  Handed h;
  for (int i = 0; out != nullptr && i < count; ++i) {
    h.words.emplace_back(out[i].pWords, out[i].pWords + out[i].nWordNum);
    h.list.push_back(out[i]);
  }
  for (size_t i = 0; i < h.list.size(); ++i) h.list[i].pWords = h.words[i].data();
  EXPECT_EQ(0, wRescoreReset(inst));
  return h;
}

TEST_F(RlmListTest, EveryUtteranceOfASessionIsRescored) {
  CFG_RESCORE::get_inst() = CFG_RESCORE();
  CFG_RESCORE::get_inst().rlmscale = 1.0f;
  Model m(32, 32, 32, 32, 6, 31);
  m.words.clear();
  for (int w = 0; w < 10; ++w) m.words.push_back((w * 5 + 1) % 6);  // decoder ids 0..9
  const RlmModelRes* res = load("session", m.spec());
  ASSERT_NE(nullptr, res);
  std::vector<std::string> table =
      rescore_test::decoder_words(rescore_test::ArpaOracle(rescore_test::kArpa3).vocab());
  WordSymsRes words;
  rescore_test::fill_words(table, &words);
  rescore_test::ConvertedLm lm("rlm_session", rescore_test::kArpa3, &table);
  ASSERT_TRUE(lm.ok);
  using rescore_test::entry;
  void* plain = nullptr;
  void* rescored = nullptr;
  ASSERT_EQ(0, wRescoreCreateInst(&plain));
  ASSERT_EQ(0, wRescoreCreateInst(&rescored));
  const RescoreResSet set[] = {entry(const_cast<VELM_OXA::LMResParser*>(lm.lm()), "LM"),
                               entry(&words, "WORDSYMS"),
                               entry(const_cast<RlmModelRes*>(res), "RLM")};
  ASSERT_EQ(0, wRescoreStart(plain, set, 2));
  ASSERT_EQ(0, wRescoreStart(rescored, set, 3));
  for (void* inst : {plain, rescored})
    ASSERT_EQ(0, wRescoreSetParameter(inst, "wrescore_param_nbest", "3"));
  RlmInst_fix ref;
  ASSERT_EQ(0, ref.start(res));
  // Two utterances (and the first again): each list is the plain one as the
  // model scores it.
  const std::string five =
      "0 1 7 -1 0 -1\n0 1 6 -2 0 -2\n0 1 5 -3 0 -3\n0 1 4 -4 0 -4\n0 1 3 -5 0 -5\n"
      "1 2 6 -1 0 -1\n2 -2 0 0 0 0\n";
  const std::string two = "0 1 7 -1 0 -1\n0 1 6 -2 0 -2\n1 2 6 -1 0 -1\n2 -2 0 0 0 0\n";
  for (const std::string* lattice : {&five, &two, &five}) {
    Handed want = handed(plain, *lattice);
    const Handed got = handed(rescored, *lattice);
    ASSERT_FALSE(want.list.empty());
    ASSERT_EQ(want.list.size(), got.list.size());
    const std::vector<wRecResult> before = want.list;
    ASSERT_EQ(0, ref.getRlmScoreFromNbest(want.list));
    for (size_t i = 0; i < want.list.size(); ++i) {
      EXPECT_NE(before[i].fLmScore, got.list[i].fLmScore) << i;
      EXPECT_FLOAT_EQ(want.list[i].fLmScore, got.list[i].fLmScore) << i;
      EXPECT_FLOAT_EQ(want.list[i].fScore, got.list[i].fScore) << i;
    }
  }
  for (void* inst : {plain, rescored}) {
    EXPECT_EQ(0, wRescoreStop(inst));
    EXPECT_EQ(0, wRescoreDestroyInst(inst));
  }
}

// Writes `values` (a rows x cols array, or a vector when cols is 0) as
// DIR/<name>.npy in float32.
void put_npy(const std::string& dir, const std::string& name, const std::vector<float>& values,
             size_t rows, size_t cols) {
  const std::string shape = cols == 0
                                ? "(" + std::to_string(rows) + ",)"
                                : "(" + std::to_string(rows) + ", " + std::to_string(cols) + ")";
  std::ofstream(dir + "/" + name + ".npy", std::ios::binary)
      << npy_bytes("<f4", shape, values.data(), values.size() * sizeof(float));
}

template <class T>
std::vector<float> scaled(const std::vector<T>& v, float scale) {
  std::vector<float> f;
  for (T x : v) f.push_back(static_cast<float>(x) / scale);
  return f;
}

TEST(RlmNpy, ArraysGiveTheWritersModel) {
  const Model m(32, 64, 32, 96, 5, 41);
  const std::string dir = ::testing::TempDir() + "rlm_npy_model";
  ::mkdir(dir.c_str(), 0700);
  // Each array has a row per stored column.
  put_npy(dir, "rnn_w_gifo_x_", scaled(m.gx, 2048.0f), m.H, m.E);
  put_npy(dir, "input_weight_embedding_", scaled(m.emb, 2048.0f), m.V, m.E);
  put_npy(dir, "rnn_w_gifo_r_", scaled(m.gr, 2048.0f), m.H, m.S);
  put_npy(dir, "rnn_w_projection_", scaled(m.proj, 2048.0f), m.S, m.H);
  put_npy(dir, "rnn_bias_", m.rnnBias, m.H, 0);
  put_npy(dir, "app-nn_weight_", scaled(m.app, 2048.0f), m.O, m.S);
  put_npy(dir, "app-nn_bias_", m.appBias, m.O, 0);
  put_npy(dir, "wordsID_table", scaled(m.words, 1.0f), m.words.size(), 0);
  put_npy(dir, "nce_", {m.nce}, 1, 0);
  put_npy(dir, "output_weight_", scaled(m.out, 128.0f), m.V, m.O);
  res_writer::RlmSpec spec;
  std::string err;
  ASSERT_TRUE(res_writer::rlm_spec_from_npy(dir, &spec, &err)) << err;
  EXPECT_EQ(res_writer::rlm_bytes(m.spec()), res_writer::rlm_bytes(spec));

  // Values outside the fixed-point ranges saturate, NaN gives 0, fractions
  // go toward zero.
  put_npy(dir, "rnn_w_gifo_x_", {20.0f, -20.0f, NAN, 0.0004f, -0.0009f, 1.0f}, 2, 3);
  put_npy(dir, "output_weight_", {2.0f, -2.0f, 0.5f, -0.005f}, 2, 2);
  ASSERT_TRUE(res_writer::rlm_spec_from_npy(dir, &spec, &err)) << err;
  const std::vector<int16_t> gx = {32767, -32768, 0, 0, -1, 2048};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(gx.data()), 12), spec.vars[0].data);
  EXPECT_EQ(std::string("\x7f\x80\x40\x00", 4), spec.vars[9].data);
  EXPECT_EQ(3, spec.vars[0].rows);
  EXPECT_EQ(2, spec.vars[0].cols);

  // A word map entry that is no row number, and a missing array, fail.
  put_npy(dir, "wordsID_table", {1.0f, 2.5f}, 2, 0);
  EXPECT_FALSE(res_writer::rlm_spec_from_npy(dir, &spec, &err));
  EXPECT_NE(std::string::npos, err.find("wordsID_table")) << err;
  put_npy(dir, "wordsID_table", {1.0f, -1.0f}, 2, 0);
  EXPECT_FALSE(res_writer::rlm_spec_from_npy(dir, &spec, &err));
  put_npy(dir, "wordsID_table", {1.0f, 2.0f}, 2, 0);
  ASSERT_TRUE(res_writer::rlm_spec_from_npy(dir, &spec, &err)) << err;
  std::remove((dir + "/nce_.npy").c_str());
  EXPECT_FALSE(res_writer::rlm_spec_from_npy(dir, &spec, &err));
  EXPECT_NE(std::string::npos, err.find("nce_")) << err;
}

}  // namespace
