// End to end: intent vectors of the fixed-point LSTM executor (a writer-made
// acoustic model of 9004 outputs, read through the MLP* entry points) run
// through the wake/intent classifier and decision in the order the session's
// result assembler calls them, per read and at the end of an utterance. The
// posteriors of every step equal those of the plain reference on the same
// vectors; the end sequence declares; the run is deterministic.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cfg_oxa_mlp.h"
#include "intent_reference.h"
#include "mlp/ac_speech_noise_builder_cldnn.h"
#include "mlp/c_invw_postproc.h"
#include "mlp/w_mlp.h"
#include "w_res/mlp_res/mlp_test_models.h"

namespace {

using VELM_OXA::AcSpeechNoiseBuilderCldnn;
using VELM_OXA::CInvwPostproc;
using VELM_OXA::IRecClass;

const int kSplitStep = 9004;  // wdec_param_nDimSplitStep
const int kClasses = 11;      // woxa_param_ndim_output_noalign

// The classifier calls of the result assembler, with the reference run on
// the same frames beside them.
class AssemblerIntent {
 public:
  AssemblerIntent(const MlpCldnnIntentMemRes* model, const mlp_writer::MlpFloatModel& floats,
                  float thred, float bias)
      : ref_(floats, 1, kClasses) {
    VELM_OXA::NDIM_OUTPUT_NOALIGN = kClasses;
    EXPECT_EQ(cls_.start(model), 0);
    char text[32];
    std::snprintf(text, sizeof text, "%6.3f", thred);
    decision_.setParam("consistFrameThred", text);
    std::snprintf(text, sizeof text, "%6.3f", bias);
    decision_.setParam("post_P_bias", text);
    std::memset(previous_, 0, sizeof previous_);
  }

  // One read of intent vectors; the first window that declares ends it.
  void on_read(int** vectors, int count) {
    for (int i = 0; i < count; ++i) {
      int* v = vectors[i];
      const std::vector<int> copy(v, v + 4 * kSplitStep);
      ASSERT_EQ(cls_.pre_build(v, reinterpret_cast<signed char*>(v), kSplitStep), 0);
      const std::vector<int8_t> want = ref_.pre_build(copy, kSplitStep);
      ASSERT_EQ(0, std::memcmp(v, want.data(), 256)) << "vector " << vectors_;
      ++vectors_;
      const signed char* frame = reinterpret_cast<const signed char*>(v);
      if (!have_previous_) {
        std::memcpy(previous_, frame, 256);
        have_previous_ = true;
        continue;
      }
      const bool ready = step(previous_, frame);
      std::memcpy(previous_, frame, 256);
      if (ready && decide(false)) return;
    }
  }

  // The end of the utterance.
  void end() {
    if (step(previous_, nullptr)) decide(false);
    for (int pass = 0; pass < 2; ++pass) {
      cls_.running_ = false;
      ref_.running_ = false;
      cls_.build_ac(nullptr, 256, false, nullptr);
      ref_.build(nullptr, nullptr);
      decide(pass == 1);  // on the posteriors already held
    }
  }

  const std::vector<IRecClass>& declared() const { return declared_; }
  int vectors() const { return vectors_; }
  int ready_steps() const { return ready_steps_; }
  const CInvwPostproc& decision() const { return decision_; }

 private:
  bool step(const signed char* cur, const signed char* next) {
    const bool ready = cls_.build_ac(cur, 256, false, next);
    EXPECT_EQ(ready, ref_.build(reinterpret_cast<const int8_t*>(cur),
                                reinterpret_cast<const int8_t*>(next)));
    if (ready) {
      int count = 0;
      cls_.get_result(post_, count);
      EXPECT_EQ(count, 4 * kClasses);
      for (int i = 0; i < count; ++i) EXPECT_EQ(post_[i], ref_.posteriors()[i]) << i;
      ++ready_steps_;
    }
    return ready;
  }

  // The four windows in order; true when one declared.
  bool decide(bool last) {
    for (int w = 0; w < 4; ++w) {
      IRecClass out = 0;
      EXPECT_EQ(decision_.processInvwClasses(post_ + w * kClasses, kClasses, out, nullptr,
                                             last && w == 3),
                0);
      if (out != 0) {
        declared_.push_back(out);
        return true;
      }
    }
    return false;
  }

  AcSpeechNoiseBuilderCldnn cls_;
  CInvwPostproc decision_;
  intent_test::RefClassifier ref_;
  signed char previous_[256];
  bool have_previous_ = false;
  float post_[4 * kClasses] = {};
  std::vector<IRecClass> declared_;
  int vectors_ = 0, ready_steps_ = 0;
};

struct Models {
  Models() {
    // Acoustic model: one LSTM layer, the backward layer, one hidden layer
    // and 9004 outputs, so that a batch of 4 frames makes one 36016-word
    // intent vector.
    mlp_test::RnnShape s;
    s.uni = 1;
    s.in = 40;
    s.fc = 1;
    s.hidden = 32;
    s.out = 9004;
    acoustic = mlp_test::ubrnn_model(s);
    acoustic_res.reset(
        new mlp_test::Loaded(mlp_test::build(mlp_test::MlpKind::kUbrnnFix, acoustic)));
    intent = intent_test::intent_float_model(intent_test::IntentShape());
    intent_res.reset(new intent_test::LoadedIntent(intent_test::intent_section(intent)));
  }
  mlp_writer::MlpFloatModel acoustic, intent;
  std::unique_ptr<mlp_test::Loaded> acoustic_res;
  std::unique_ptr<intent_test::LoadedIntent> intent_res;
};

const Models& models() {
  static Models m;
  return m;
}

// Pushes `frames` feature vectors through a fixed-point network instance with
// intents on, reading intents after every push as the result assembler does
// (up to 20 at a time), then flushes; returns what the assembler declared.
std::vector<IRecClass> run_utterance(int frames, float thred, int* vectors) {
  const Models& m = models();
  void* inst = nullptr;
  EXPECT_EQ(MLPCreate(&inst), 0);
  tagMlpResSet set{};
  set.nResID = 1;
  std::strcpy(set.szResType, "MLP_RES_UBRNN");
  set.pRes = m.acoustic_res->model;
  EXPECT_EQ(MLPStart(inst, &set, 1), 0);
  AssemblerIntent a(m.intent_res->get(), m.intent, thred, 0.4f);
  std::vector<float> frame(40);
  int* got[20];
  short* scores[20];
  for (int t = 0; t < frames; ++t) {
    for (int d = 0; d < 40; ++d)
      frame[size_t(d)] = std::sin(0.37f * float(t) + 0.11f * float(d * d));
    EXPECT_EQ(MLPPushTask(inst, frame.data(), 40), 0);
    MLPReadMlpFea(inst, scores, 20);  // the feature instance takes the scores
    const int n = MLPReadMlpFeaIntent(inst, got, 20);
    if (n > 0) a.on_read(got, n);
  }
  EXPECT_EQ(MLPFlushTask(inst), 0);
  while (MLPReadMlpFea(inst, scores, 20) > 0) {
  }
  for (int n; (n = MLPReadMlpFeaIntent(inst, got, 20)) > 0;) a.on_read(got, n);
  a.end();
  *vectors = a.vectors();
  EXPECT_GE(a.ready_steps(), 1);
  EXPECT_EQ(a.decision().nontarget_frames() + a.decision().target_frames(), 0);
  EXPECT_EQ(MLPStop(inst), 0);
  EXPECT_EQ(MLPDestroy(inst), 0);
  return a.declared();
}

class IntentEndToEnd : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/intent_e2e_XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::ofstream(dir_ + "/oxa.cfg") << "[mlp]\nwmlp_param_mlp_inst_executor_type = 1\n"
                                        "wmlp_param_do_intent = true\n";
    MLPUninitialize();
    VELM_OXA::CFG_OXA_MLP::get_inst() = VELM_OXA::CFG_OXA_MLP();
    ASSERT_EQ(MLPInitialize(dir_.c_str()), 0);
    ASSERT_TRUE(VELM_OXA::CFG_OXA_MLP::get_inst().wmlp_param_do_intent);
    ASSERT_EQ(models().acoustic_res->ret, 0);
    ASSERT_EQ(models().intent_res->ret, 0);
  }
  static void TearDownTestSuite() {
    MLPUninitialize();
    std::remove((dir_ + "/oxa.cfg").c_str());
    rmdir(dir_.c_str());
  }
  static std::string dir_;
};
std::string IntentEndToEnd::dir_;

TEST_F(IntentEndToEnd, UtteranceEndSequenceDeclaresAndRepeats) {
  int vectors = 0;
  const std::vector<IRecClass> first = run_utterance(60, 130.0f, &vectors);
  // 60 frames in batches of 4: one intent vector per batch.
  EXPECT_EQ(vectors, 15);
  // With the default threshold only the last window of the end sequence
  // declares.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_GE(first[0], 1);
  EXPECT_LE(first[0], 10);
  int again = 0;
  EXPECT_EQ(run_utterance(60, 130.0f, &again), first);
  EXPECT_EQ(again, vectors);
}

TEST_F(IntentEndToEnd, LowThresholdDeclaresDuringTheUtterance) {
  int vectors = 0;
  const std::vector<IRecClass> d = run_utterance(60, 1.0f, &vectors);
  // Every declaration ends its read; the stream still ends with the last
  // window's declaration.
  ASSERT_GE(d.size(), 2u);
  for (IRecClass c : d) {
    EXPECT_GE(c, 1);
    EXPECT_LE(c, 10);
  }
}

}  // namespace
