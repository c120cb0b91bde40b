// The BiLSTM punctuation instance: its settings, its refusals, the
// computation against an independent plain reference on random models, the
// class values and the designed model whose answers are known.
#include "blstm_inst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "blstm_ref.h"
#include "counting_new.h"
#include "postproc/b_lstm_resource_mgr.h"
#include "punc_test_util.h"
#include "punc_writer/punc_designed_model.h"

namespace {

using namespace punctest;
using VELM_OXA::CBLstmInst;

const char kName[] = "BILSTM_PUNC";
// One prior for each of the five classes, in class order. They add up to 1.
const char kPriorText[] = "0.847,0.082,0.035,0.012,0.024";

// The manager is one object for the whole process, so models added by one test stay visible to the
// next until ResourceDel.
BLstmResourceMgr& mgr() { return *BLstmResourceMgr::GetInstance(); }

// Adds the model of `bytes` to the manager under `name`.
void Add(const std::vector<uint8_t>& bytes, const char* name = kName) {
  // The file is local to this function, and the tests use the model after it has gone out of
  // scope. A failed ASSERT here ends Add, not the calling test.
  TempFile f(bytes);
  ASSERT_EQ(mgr().ResourceAdd(f.path().c_str(), name, Lang(0), 0), 0);
}

// Builds a binary model whose twelve words are named w0 to w11, which is what Sentence relies on.
// The same seed gives the same bytes.
std::vector<uint8_t> RandomBytes(int layers, int cells, int emb, uint32_t seed,
                                 uint32_t frame_add = 0, int out_dim = 5) {
  RandomShape s;
  s.layers = layers;
  s.cells = cells;
  s.emb_dim = emb;
  s.words = 12;
  s.out_dim = out_dim;
  Options opt;
  opt.frame_add = frame_add;
  return Written(RandomModel(s, seed), opt).Bytes();
}

// The distribution includes its upper bound, so with a vocabulary of 12 the word w12 can be drawn,
// and it is in no dictionary.
std::vector<std::string> Sentence(std::mt19937& rng, int n, int vocabulary) {
  std::uniform_int_distribution<int> w(0, vocabulary);  // one past the list: unknown
  std::vector<std::string> words;
  for (int i = 0; i < n; ++i) words.push_back("w" + std::to_string(w(rng)));
  return words;
}

class PuncInstance : public testing::Test {
 protected:
  // Empties the shared manager, so a model left by an earlier test cannot answer for one of the
  // same name.
  void SetUp() override { mgr().ResourceDel(); }
  void TearDown() override {
    // The instance lets go of its model before the manager drops it.
    inst.UnInitialize();
    mgr().ResourceDel();
  }
  // Makes inst ready to compute: the model must be in the manager before Initialize looks it up by
  // name. With the default rate of 0 the results are plain probabilities; any other rate turns
  // them into log scores.
  void Bind(const std::vector<uint8_t>& bytes, float rate = 0.0f, const char* name = kName) {
    Add(bytes, name);
    ASSERT_EQ(inst.Initialize(name), 0);
    ASSERT_EQ(inst.SetParam("1", VELM_OXA::LSTM_PARA_CALC_TYPE), 0);
    ASSERT_EQ(inst.SetParam(std::to_string(rate).c_str(), VELM_OXA::LSTM_PARA_PRIOR_RATE), 0);
    ASSERT_EQ(inst.SetParam(kPriorText, VELM_OXA::LSTM_PARA_PRIOR_VALUE), 0);
  }
  std::vector<std::vector<float>> Run(const std::vector<std::string>& words, int want_rc = 0) {
    std::vector<float> extras;
    // Starts with three rows of a value no test expects, so results that were appended, or not
    // cleared on failure, are noticed.
    std::vector<std::vector<float>> probs(3, std::vector<float>(2, 9.0f));
    EXPECT_EQ(inst.Process_bilstm_punc(words, extras, probs), want_rc);
    return probs;
  }
  CBLstmInst inst;
};

// Integers before the softmax bit for bit, class values within 1e-6.
void ExpectMatchesReference(CBLstmInst& inst, const std::vector<std::string>& words,
                            const std::string& what) {
  const BibLstmMemRes& m = *inst.model();
  // The network runs over T frames, the words plus the frames the model's header adds, while
  // results are given for the n words.
  const int n = int(words.size()), T = n + int(m.header.frame_add), K = int(m.header.out_dim);
  int16_t* feat = m.MallocWrodFeture_fix(words, {}, size_t(T - n));
  ASSERT_NE(feat, nullptr);
  // The reference works on the same feature block and the same quantised model, so a difference
  // comes from the network computation and not from the input.
  const std::vector<int32_t> want = blstm_ref::Logits(m, feat, T);
  // Room for the frame count rounded up to a multiple of four, so 5 frames get space for 8. The
  // loop below compares the first T * K entries.
  std::vector<int32_t> got(size_t((T + 3) & ~3) * K, 0);
  // Goes in as the number of words and comes back as the number of frames, including the added
  // ones.
  unsigned count = unsigned(n);
  ASSERT_EQ(inst.RunNetwork(count, feat, got.data()), 0);
  BibLstmMemRes::FreeWrodFeture(feat);
  ASSERT_EQ(int(count), T);
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i], want[i]) << what << " frame " << i / K << " class " << i % K;
  }
  // The output layer's entry stands at layer_num + 1. Its Q tells the reference how to scale the
  // integers back to real numbers before the softmax.
  const std::vector<float> values =
      blstm_ref::Softmax(want, T, K, m.header.q[0][0].Q_b_cls[m.header.layer_num + 1],
                         inst.prior_rate(), inst.priors());
  std::vector<float> extras;
  std::vector<std::vector<float>> probs;
  ASSERT_EQ(inst.Process_bilstm_punc(words, extras, probs), 0);
  ASSERT_EQ(probs.size(), words.size());
  for (int t = 0; t < n; ++t) {
    ASSERT_EQ(probs[t].size(), size_t(K));
    for (int c = 0; c < K; ++c) {
      const float w = values[size_t(t) * K + c];
      // The tolerance is absolute up to magnitude 1 and relative above it, because log scores can
      // be larger: at -5 it is 5e-6.
      ASSERT_NEAR(probs[t][c], w, 1e-6f * std::max(1.0f, std::fabs(w)))
          << what << " word " << t << " class " << c;
    }
  }
}

// The shapes vary layers, cells, embedding width, added frames and prior rate, so both the
// probability and the log score paths are compared.
TEST_F(PuncInstance, MatchesThePlainReferenceOnRandomModels) {
  std::mt19937 rng(5);
  struct Shape {
    int layers, cells, emb;
    uint32_t frame_add;
    float rate;
  } shapes[] = {
      {2, 16, 8, 0, 0.0f}, {3, 16, 12, 0, 0.3f}, {2, 32, 4, 0, 0.3f}, {3, 16, 8, 3, 0.0f}};
  uint32_t seed = 1;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(std::to_string(s.layers) + " layers, " + std::to_string(s.cells) + " cells");
    Bind(RandomBytes(s.layers, s.cells, s.emb, seed++, s.frame_add), s.rate);
    // Lengths 1 to 9 give every remainder modulo four, and fall on both sides of the four-frame
    // limit below which class values are set differently.
    for (int n = 1; n <= 9; ++n) {
      ExpectMatchesReference(inst, Sentence(rng, n, 12), "T " + std::to_string(n));
    }
  }
}

TEST_F(PuncInstance, ClassValues) {
  Bind(RandomBytes(2, 16, 8, 21));
  std::mt19937 rng(9);
  for (int n = 1; n <= 4; ++n) {
    // At most four frames: class 0 is 1.0 for every word but the last.
    const auto probs = Run(Sentence(rng, n, 12));
    ASSERT_EQ(probs.size(), size_t(n));
    // With one word the loop checks nothing, since the last word is exempt. The sum is then tested
    // on that last word, which does get real probabilities.
    for (int t = 0; t + 1 < n; ++t) EXPECT_EQ(probs[t][0], 1.0f);
    float sum = 0.0f;
    for (float v : probs.back()) sum += v;
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
  }
  const auto words = Sentence(rng, 9, 12);
  const auto plain = Run(words);
  for (const auto& p : plain) {
    float sum = 0.0f;
    for (float v : p) sum += v;
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
  }
  EXPECT_EQ(Run(words), plain);  // the state is cleared at every call

  // A prior rate gives log scores: log p - rate * log prior.
  ASSERT_EQ(inst.SetParam("0.5", VELM_OXA::LSTM_PARA_PRIOR_RATE), 0);
  const auto scored = Run(words);
  const float prior[5] = {0.847f, 0.082f, 0.035f, 0.012f, 0.024f};
  for (size_t t = 0; t < words.size(); ++t) {
    for (int c = 0; c < 5; ++c) {
      EXPECT_NEAR(scored[t][c], std::log(plain[t][c]) - 0.5f * std::log(prior[c]), 1e-4f);
    }
  }

  // Any calculation type but 1 computes nothing.
  ASSERT_EQ(inst.SetParam("0", VELM_OXA::LSTM_PARA_CALC_TYPE), 0);
  // The call still succeeds and returns one row of five zeros per word. With no words it succeeds
  // and returns no rows.
  for (const auto& p : Run(words)) EXPECT_EQ(p, std::vector<float>(5, 0.0f));
  EXPECT_TRUE(Run({}).empty());
}

TEST_F(PuncInstance, WordExtrasAreDroppedForThePunctuationModels) {
  const auto bytes = RandomBytes(2, 16, 8, 4);
  for (const char* name : {kName, "BILSTM_PUNC_PD"}) {
    // A local instance is not covered by TearDown, hence the UnInitialize at the end of the loop.
    CBLstmInst other;
    Add(bytes, name);
    ASSERT_EQ(other.Initialize(name), 0);
    std::vector<float> extras = {1.0f, 0.0f};
    std::vector<std::vector<float>> probs;
    EXPECT_EQ(other.Process_bilstm_punc({"w1", "w2"}, extras, probs), 0);
    // The extras are passed by reference and come back empty for the first name; for the second
    // they must still be there.
    EXPECT_EQ(extras.empty(), std::string(name) == kName) << name;
    other.UnInitialize();
  }
}

// Each row starts from known priors and checks what a text does to them. Empty pieces and
// surrounding blanks are dropped, and unless exactly five numbers remain the call returns 10005
// and changes nothing.
TEST_F(PuncInstance, SetParam) {
  const float start[5] = {1, 2, 3, 4, 5};
  struct Row {
    const char* text;
    int rc;
    std::vector<float> want;  // empty: the old priors stay
  } rows[] = {
      {kPriorText, 0, {0.847f, 0.082f, 0.035f, 0.012f, 0.024f}},
      {" 0.5 , 0.25,0.125 ,\t0.0625, 1 ", 0, {0.5f, 0.25f, 0.125f, 0.0625f, 1.0f}},
      {"0.1,0.2,,0.3,0.4,0.5", 0, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}},
      // The quoted comma does not split; the piece reads as its first number.
      {"'0.1,0.2',0.3,0.4,0.5,0.6", 0, {0.1f, 0.3f, 0.4f, 0.5f, 0.6f}},
      {"\"0.1\",\"0.2\",0.3,0.4,0.5", 0, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}},
      {"0.1,0.2,0.3,0.4", 10005, {}},
      {"0.1,0.2,0.3,0.4,0.5,0.6", 10005, {}},
      {nullptr, 10005, {}},
  };
  for (const Row& r : rows) {
    CBLstmInst fresh;
    // Sets 1 to 5 first, so that a refused text which overwrote some of the priors would be seen.
    std::string pre = "1,2,3,4,5";
    ASSERT_EQ(fresh.SetParam(pre.c_str(), VELM_OXA::LSTM_PARA_PRIOR_VALUE), 0);
    int rc = 0;
    const std::string log =
        Stderr([&] { rc = fresh.SetParam(r.text, VELM_OXA::LSTM_PARA_PRIOR_VALUE); });
    const std::string what = r.text ? r.text : "NULL";
    EXPECT_EQ(rc, r.rc) << what;
    const std::vector<float> want = r.want.empty() ? std::vector<float>(start, start + 5) : r.want;
    EXPECT_EQ(std::vector<float>(fresh.priors(), fresh.priors() + 5), want) << what;
    EXPECT_EQ(Count(log, "[ERROR]"), r.rc == 0 ? 0u : 1u) << what << log;
    // The message quotes the text, which cannot be done for the null row, so that row is checked
    // for its error count alone.
    if (r.text != nullptr && r.rc != 0) {
      EXPECT_NE(log.find(std::string("prior_value: ") + r.text + ", not equal to punc dim"),
                std::string::npos)
          << log;
    }
  }
  CBLstmInst s;
  // The base follows the prefix, as in C: 0x10 is 16 and 010 is octal 8. Text without a number
  // reads as 0.
  EXPECT_EQ(s.SetParam("0x10", VELM_OXA::LSTM_PARA_CALC_TYPE), 0);
  EXPECT_EQ(s.calc_type(), 16);
  EXPECT_EQ(s.SetParam("010", VELM_OXA::LSTM_PARA_SETTING_8), 0);
  EXPECT_EQ(s.setting8(), 8);
  EXPECT_EQ(s.SetParam("-7", VELM_OXA::LSTM_PARA_SETTING_9), 0);
  EXPECT_EQ(s.setting9(), -7);
  EXPECT_EQ(s.SetParam("abc", VELM_OXA::LSTM_PARA_CALC_TYPE), 0);
  EXPECT_EQ(s.calc_type(), 0);
  EXPECT_EQ(s.SetParam("0.25", VELM_OXA::LSTM_PARA_PRIOR_RATE), 0);
  EXPECT_EQ(s.prior_rate(), 0.25f);
  EXPECT_EQ(s.SetParam(nullptr, VELM_OXA::LSTM_PARA_PRIOR_RATE), 0);
  EXPECT_EQ(s.prior_rate(), 0.0f);
  // A type outside the known ones is accepted with 0 and ignored; the next lines check that the
  // settings kept their earlier values.
  EXPECT_EQ(s.SetParam("7", static_cast<VELM_OXA::tagLstmParaType>(5)), 0);
  EXPECT_EQ(s.calc_type(), 0);
  EXPECT_EQ(s.setting8(), 8);
  EXPECT_EQ(s.prior_rate(), 0.0f);
}

// The manager accepts all four models; the limits on kind, layers and classes apply when an
// instance is initialised. Each refusal must leave an instance that fails its calls cleanly.
TEST_F(PuncInstance, InitializeRefusals) {
  Add(RandomBytes(1, 16, 8, 1), "ONE_LAYER");  // not a computed kind either
  Add(RandomBytes(1, 16, 8, 1), "BILSTM_PUNC_ENGLISH");
  Add(RandomBytes(17, 16, 8, 1), "BILSTM_PUNC_PD");
  // One class more than the limit of 20480.
  Add(RandomBytes(2, 16, 8, 1, 0, 20481), "BILSTM_SMOOTH");
  struct Row {
    const char* name;
    const char* level;
    const char* line;
  } rows[] = {
      {"", "[ERROR]", "Initialize failed, invalid res type:  Error: ret = -1"},
      {"NO_SUCH_MODEL", "[WARNING]", "CBLstmInst::Initialize | can't find resource"},
      {"ONE_LAYER", "[ERROR]", "no fixed-point network"},
      {"BILSTM_PUNC_ENGLISH", "[ERROR]", "layer_num 1 is outside 2..16"},
      {"BILSTM_PUNC_PD", "[ERROR]", "layer_num 17 is outside 2..16"},
      {"BILSTM_SMOOTH", "[ERROR]", "out_dim 20481 is outside 1..20480"},
  };
  for (const Row& r : rows) {
    CBLstmInst i;
    int rc = 0;
    const std::string log = Stderr([&] { rc = i.Initialize(r.name); });
    EXPECT_EQ(rc, -1) << r.name;
    if (std::string(r.level) == "[WARNING]") {
      // Below the default log level of the tests: nothing is written.
      EXPECT_EQ(Count(log, "[ERROR]"), 0u) << log;
    } else {
      // Counts the bracket that ends a log prefix, so the error must be the only line written,
      // whatever its level.
      EXPECT_EQ(Count(log, "] "), 1u) << r.name << log;
      EXPECT_EQ(Count(log, r.level), 1u) << log;
      EXPECT_NE(log.find(r.line), std::string::npos) << log;
    }
    std::vector<float> extras;
    // Starts with one row to show that a call on an instance without a model also clears the
    // result.
    std::vector<std::vector<float>> probs(1);
    Stderr([&] { EXPECT_EQ(i.Process_bilstm_punc({"w1"}, extras, probs), -1); });
    EXPECT_TRUE(probs.empty());
  }
  // A second Initialize releases the first one's buffers (the leak checker
  // of the sanitizer build sees any that stay).
  Bind(RandomBytes(2, 16, 8, 2));
  ASSERT_EQ(inst.Initialize(kName), 0);
  EXPECT_EQ(Run({"w1", "w2"}).size(), 2u);
}

TEST_F(PuncInstance, FrameLimitAndPriorsPerClass) {
  Bind(RandomBytes(2, 16, 8, 3, 2), 0.3f);
  // The model adds two frames, so 998 words reach exactly 1000. One more word makes 1001, which is
  // refused.
  std::vector<std::string> words(998, "w1");
  EXPECT_EQ(Run(words).size(), 998u);  // 1000 frames with the two added
  words.push_back("w2");
  std::vector<std::vector<float>> probs;
  std::string log = Stderr([&] { probs = Run(words, -1); });
  EXPECT_TRUE(probs.empty());
  EXPECT_NE(log.find("1001 frames"), std::string::npos) << log;

  // More than five classes need more priors than there are while the rate
  // is not 0.
  CBLstmInst six;
  Add(RandomBytes(2, 16, 8, 3, 0, 6), "BILSTM_PUNC_ENGLISH");
  ASSERT_EQ(six.Initialize("BILSTM_PUNC_ENGLISH"), 0);
  ASSERT_EQ(six.SetParam("1", VELM_OXA::LSTM_PARA_CALC_TYPE), 0);
  std::vector<float> extras;
  // The rate has not been set yet, so the priors are not needed and six classes work. Once the
  // rate is 0.3, the sixth class has no prior and the same call fails.
  EXPECT_EQ(six.Process_bilstm_punc({"w1"}, extras, probs), 0);
  EXPECT_EQ(probs.size(), 1u);
  ASSERT_EQ(six.SetParam("0.3", VELM_OXA::LSTM_PARA_PRIOR_RATE), 0);
  Stderr([&] { EXPECT_EQ(six.Process_bilstm_punc({"w1"}, extras, probs), -1); });
  EXPECT_TRUE(probs.empty());
  six.UnInitialize();
}

TEST_F(PuncInstance, AllocatesOnlyTheResultPerCall) {
  Bind(RandomBytes(3, 16, 8, 8), 0.3f);
  std::mt19937 rng(2);
  const auto words = Sentence(rng, 40, 12);
  std::vector<float> extras;
  std::vector<std::vector<float>> probs;
  // A first call, so that anything set up once is not counted below.
  ASSERT_EQ(inst.Process_bilstm_punc(words, extras, probs), 0);
  probs.clear();
  // Gives up the capacity as well; otherwise the outer array could be reused and the count would
  // be one lower.
  probs.shrink_to_fit();
  const long before = counting_new::count().load();
  ASSERT_EQ(inst.Process_bilstm_punc(words, extras, probs), 0);
  // The result: its own array and one vector per word. The feature block and
  // the value buffer are aligned blocks outside operator new.
  EXPECT_EQ(counting_new::count().load() - before, long(words.size()) + 1);
}

TEST_F(PuncInstance, DesignedModelGivesEveryWordItsClass) {
  for (bool gbk : {false, true}) {
    const punc_writer::PuncModel model = punc_writer::DesignedModel(gbk);
    SCOPED_TRACE(gbk ? "GBK" : "ASCII");
    Bind(Written(model).Bytes());
    for (int c = 0; c < 5; ++c) EXPECT_EQ(inst.get_tag_string(c), model.tags[c]);
    std::mt19937 rng(gbk ? 1 : 2);
    std::uniform_int_distribution<int> pick(0, int(model.words.size()) - 1);
    for (int round = 0; round < 20; ++round) {
      // Lengths run from 5 to 12. Shorter sentences would not do, because with at most four frames
      // class 0 is set to 1.0 for all but the last word.
      const int n = 5 + round % 8;
      std::vector<std::string> words;
      std::vector<int> ids;
      for (int i = 0; i < n; ++i) {
        ids.push_back(pick(rng));
        words.push_back(model.words[ids.back()]);
      }
      const auto probs = Run(words);
      ASSERT_EQ(probs.size(), size_t(n));
      for (int t = 0; t < n; ++t) {
        // In the designed model a word's position in the list decides its class: word 7 must give
        // class 2, whatever its neighbours are.
        const int want = ids[t] % 5;
        float other = 0.0f;
        for (int c = 0; c < 5; ++c) {
          if (c != want) other = std::max(other, probs[t][c]);
        }
        // Asks for a clear margin over the best other class, not just for the largest value.
        EXPECT_GE(probs[t][want] - other, 0.5f) << "word " << ids[t] << " at " << t;
      }
    }
    // Releases the ASCII or GBK model before the next round binds the other one under the same
    // name.
    inst.UnInitialize();
  }
}

TEST(PuncModelQ, ModelsOutsideTheComputationsRangeAreRefused) {
  struct Row {
    const char* what;
    // Changes one header entry. The functions capture nothing, which is why they fit a plain
    // function pointer.
    void (*damage)(BibLstmResHeader&);
    const char* field;
  } rows[] = {
      {"Q above 30", [](BibLstmResHeader& h) { h.q[0][0].Q_w_ix[2] = 31; }, "Q_w_ix[2] (forward)"},
      {"activation input below 8", [](BibLstmResHeader& h) { h.q[1][0].Q_act_f[1][0] = 7; },
       "Q_act_f[1] (backward)"},
      {"negative requantisation", [](BibLstmResHeader& h) { h.q[0][0].Q_out[2] = 23; },
       "Q_out[2] (forward)"},
      {"negative output exponent", [](BibLstmResHeader& h) { h.q[0][0].Q_w_cls[3] = 14; },
       "Q_b_cls[3] (forward)"},
      {"alignment of 31", [](BibLstmResHeader& h) { h.q[1][0].Q_b_c[1] = 0; },
       "Q_b_c[1] (backward)"},
  };
  for (const Row& r : rows) {
    // Two layers, so index 3 in the tables is the output layer.
    PuncModelWriter w = Written(RandomModel(RandomShape{2, 16, 8, -1, 8, true, 5}, 1));
    // The header is damaged before Bytes() writes it out, so the rest of the model stays well
    // formed and the named field is the sole reason for refusal.
    r.damage(w.header());
    // This case needs two fields: the bias Q of 0 set by the row, and a weight Q of 21 here that
    // together give a shift of 31. It is found by its text, so both strings must stay the same.
    if (std::string(r.what) == "alignment of 31") {
      w.header().q[1][0].Q_w_cx[1] = 21;  // 0 - (10 + 21)
    }
    const std::vector<uint8_t> bytes = w.Bytes();
    BibLstmMemRes m;
    int rc = 0;
    const std::string log =
        Stderr([&] { rc = m.Restore_mem(bytes.data(), bytes.size(), kName, 0); });
    EXPECT_EQ(rc, -1) << r.what;
    EXPECT_EQ(Count(log, "[ERROR]"), 1u) << r.what << log;
    // The message must name table, index and direction, so a maintainer can find the offending
    // entry.
    EXPECT_NE(log.find(r.field), std::string::npos) << r.what << log;
    EXPECT_TRUE(Empty(m)) << r.what;
  }
}

}  // namespace
