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

#include "intent_reference.h"

namespace {

using VELM_OXA::AcSpeechNoiseBuilderCldnn;
using VELM_OXA::NDIM_OUTPUT_NOALIGN;
using namespace intent_test;

// ---- Fixtures ----

struct Model {
  IntentShape shape;
  // Kept next to the loaded section made from it, so that a test can give the same weights to the
  // reference and to the classifier.
  MlpFloatModel floats;
  std::unique_ptr<LoadedIntent> loaded;
  explicit Model(const IntentShape& s) : shape(s), floats(intent_float_model(s)) {
    loaded.reset(new LoadedIntent(intent_section(floats)));
  }
  const MlpCldnnIntentMemRes* get() const { return loaded->get(); }
};

// Built on first use for each layer count and then shared by the tests, so a caller that wants a
// changed model has to edit a copy. The count is used as an index without a check and has to stay
// within 0 to 2.
const Model& model9004(int layers) {
  static std::unique_ptr<Model> m[3];
  if (!m[layers]) {
    IntentShape s;
    s.layers = layers;
    m[layers].reset(new Model(s));
  }
  return *m[layers];
}

// Sets the global window size for one scope and puts the old value back in the destructor, also
// when an ASSERT returns early, so that other tests are not affected. It has to be in place before
// start(), which checks the size.
struct WindowSize {
  explicit WindowSize(int n) : old(NDIM_OUTPUT_NOALIGN) { NDIM_OUTPUT_NOALIGN = n; }
  ~WindowSize() { NDIM_OUTPUT_NOALIGN = old; }
  int old;
};

std::vector<int8_t> frame(uint32_t seed) {
  std::vector<int> v = intent_vector(256, seed);
  std::vector<int8_t> f(256);
  // Drops the low 8 bits and keeps the next 8, so 0x1234 becomes 0x12.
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
    // n is the size passed to pre_build(), and values is how many ints the buffer holds. The two
    // differ for the 9004 form, which gets 4 * 9004 ints, and for n = 123, which the 15004 model
    // also takes, with its usual 15004 ints.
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
    // The 256 result bytes land on the first 64 ints of the input, so an input value must not be
    // read after its place has been written.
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
  // All steps run on one object, and each window starts with what the step before saved, so rows
  // cannot be reordered or removed on their own.
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    const Step& s = steps[i];
    cls.build_ac(s.cur ? sc(*s.cur) : nullptr, 256, false, s.next ? sc(*s.next) : nullptr);
    const signed char* w = cls.window();
    // 128 saved bytes, 256 of the current frame and the first 128 of the next one make 512, at
    // offsets 0, 128 and 384. A part whose frame is NULL stays zero.
    std::vector<int8_t> want(512, 0);
    std::copy(s.saved->begin() + 128, s.saved->end(), want.begin());
    if (s.cur) std::copy(s.cur->begin(), s.cur->end(), want.begin() + 128);
    if (s.next) std::copy(s.next->begin(), s.next->begin() + 128, want.begin() + 384);
    EXPECT_EQ(0, std::memcmp(w, want.data(), 512)) << "step " << i;
  }
  // clear() forgets the saved half.
  cls.clear();
  // The last step above saved the second half of b, so an all-zero window here can only come from
  // clear().
  cls.build_ac(nullptr, 256, false, nullptr);
  EXPECT_EQ(std::vector<int8_t>(cls.window(), cls.window() + 512), std::vector<int8_t>(512, 0));
}

TEST(AcSpeechNoiseBuilderCldnn, ReadyFromTheThirdStepUntilClear) {
  AcSpeechNoiseBuilderCldnn cls;
  EXPECT_TRUE(cls.running_);  // as made
  ASSERT_EQ(cls.start(model9004(2).get()), 0);
  EXPECT_FALSE(cls.running_);
  const std::vector<int8_t> f = frame(9);
  // The second round counts from 1 again on the same object, which shows that clear() put back the
  // step count as well as the ready flag.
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
  // At least six steps were counted before stop(), so the 0 also shows that stop() reset the
  // count.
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
      // The reference has to run first, because the in-place call below overwrites the start of v.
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
        // Larger than the 44 values the widest window needs, and filled with -1, so that the value
        // just past the 4 * n results shows an overrun.
        std::vector<float> post(64, -1.0f);
        int count = 0;
        EXPECT_EQ(cls.get_result(post.data(), count), 0);
        ASSERT_EQ(count, 4 * n);
        EXPECT_EQ(post[size_t(4 * n)], -1.0f);
        // Compared exactly, with no tolerance, so a change in the order of the float operations on
        // either side can fail here even if it is mathematically equal.
        for (int i = 0; i < 4 * n; ++i) ASSERT_EQ(post[size_t(i)], ref.posteriors()[i]) << i;
        for (int w = 0; w < 4; ++w) {
          float sum = 0.0f;
          for (int i = 0; i < n; ++i) sum += post[size_t(w * n + i)];
          EXPECT_NEAR(sum, 1.0f, 1e-5f);
        }
      };
      for (const std::vector<int8_t>& f : frames) {
        // A step needs the next frame too, so it runs one frame late: the first frame only fills
        // prev, and the last one is stepped after the loop with a NULL next.
        if (!prev.empty()) step(&prev, &f);
        prev = f;
      }
      step(&prev, nullptr);
      for (int k = 0; k < 2; ++k) {
        // The flag is cleared on the classifier and the reference alike before each end step,
        // since a normal step turns it on.
        cls.running_ = false;
        ref.running_ = false;
        step(nullptr, nullptr);
      }
      // Seven frames make six steps in the loop and one after it, and the end sequence adds two,
      // which gives nine; the first two steps are not ready, so seven remain.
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
    // Equal scores in a window of n share the softmax evenly, so n = 8 gives 0.125 for each value
    // whatever the frames were.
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
  // These are the zeros that the first step appended: the second step moved them 128 bytes down to
  // make room for its own output, and they lie outside the part that reset_state() clears.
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
         // The three counts change together, so that they still agree and the size itself is what
         // start() has to refuse.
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
  // The window sizes 7, 10 and 12 lie next to 8, 9 and 11, which start() accepts.
  for (const Case& c : cases) {
    WindowSize ws(c.n);
    MlpCldnnIntentMemRes copy = *good;
    c.edit(&copy);
    AcSpeechNoiseBuilderCldnn cls;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cls.start(&copy), OxaErr_Mlp_ResInvalid) << c.what;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: ret = 14009"), std::string::npos)
        << c.what;
    // Unbound: nothing runs.
    std::vector<int> v = intent_vector(4 * 9004, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cls.pre_build(v.data(), reinterpret_cast<signed char*>(v.data()), 9004), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(cls.build_ac(nullptr, 256, false, nullptr));
    EXPECT_EQ(cls.steps(), 0);
    // Preset to -1 so that the 0 must have been written by get_result(); with no results there is
    // nothing to store, so a null buffer will do.
    int count = -1;
    cls.get_result(nullptr, count);
    EXPECT_EQ(count, 0) << c.what;
  }
  testing::internal::CaptureStderr();
  AcSpeechNoiseBuilderCldnn cls;
  EXPECT_EQ(cls.start(nullptr), OxaErr_Mlp_ResInvalid);
  testing::internal::GetCapturedStderr();
  // The same object starts once the window size fits; a later refused start
  // unbinds it.
  EXPECT_EQ(cls.start(good), 0);
  {
    // The model is the one accepted just above, so only the window size can cause this refusal,
    // and the old size is back when the block ends.
    WindowSize ws(10);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cls.start(good), OxaErr_Mlp_ResInvalid);
    testing::internal::GetCapturedStderr();
  }
  EXPECT_FALSE(cls.build_ac(nullptr, 256, false, nullptr));
}

}  // namespace
