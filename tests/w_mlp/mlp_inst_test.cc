// Network instances through the entry points with a test executor: start
// codes, the executor factory, instances without executor or model, frame
// counting, reads (oldest first, given back to the pool at once), and the
// configuration copy that stop restores.
#include "mlp_inst.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_executor.h"
#include "mlp/w_mlp.h"
#include "mlp_inst_executor_factory.h"

namespace VELM_OXA {
namespace {

class MlpInstTest : public testing::Test {
 protected:
  void SetUp() override {
    CFG_OXA_MLP::get_inst() = CFG_OXA_MLP();
    ASSERT_EQ(0, MLPInitialize("/nonexistent"));
    old_ = MlpInstExecutorFactory::set_maker(1, &FakeExecutor::make);
  }
  void TearDown() override {
    for (void* h : handles_) MLPDestroy(h);
    MlpInstExecutorFactory::set_maker(1, old_);
  }
  void* create() {
    void* h = nullptr;
    EXPECT_EQ(0, MLPCreate(&h));
    handles_.push_back(h);
    return h;
  }
  int start(void* h, const FakeModel* model) {
    tagMlpResSet set{};
    set.pRes = model;
    return MLPStart(h, &set, 1);
  }
  int push(void* h, float value) {
    const float frame[2] = {value, 0};
    return MLPPushTask(h, frame, 2);
  }
  static FakeExecutor* last_executor() { return FakeExecutor::live().back(); }

  FakeModel model_{5};
  std::vector<void*> handles_;
  MlpInstExecutorFactory::Maker old_ = nullptr;
};

TEST_F(MlpInstTest, StartCodes) {
  void* h = create();
  tagMlpResSet set[16] = {};
  set[1].pRes = &model_;
  EXPECT_EQ(14014, MLPStart(h, set, 0));
  EXPECT_EQ(14014, MLPStart(h, set, 16));
  EXPECT_EQ(14014, MLPStart(h, nullptr, 1));
  EXPECT_EQ(14008, MLPStart(h, set, 2));  // only the first entry counts
  set[0].pRes = &model_;
  EXPECT_EQ(0, MLPStart(h, set, 15));
  EXPECT_EQ(14005, MLPStart(h, set, 1));
  EXPECT_EQ(0, MLPStop(h));
  EXPECT_EQ(0, MLPStart(h, set, 1));
  EXPECT_EQ("start;stop;start;", last_executor()->calls);
  char text[8];
  ASSERT_EQ(0, MLPGetParameter(h, "wmlp_param_output_size", text, sizeof(text)));
  EXPECT_STREQ("5", text);
}

// Kinds 3 and unknown make no executor; kinds without a built executor
// neither. Such an instance, and one without a model, refuses push, flush and
// reset instead of reaching a missing executor or model.
TEST_F(MlpInstTest, InstancesWithoutExecutorOrModel) {
  short* sv[2];
  for (int type : {3, 42, -1}) {
    CFG_OXA_MLP::get_inst().wmlp_param_mlp_inst_executor_type = type;
    void* h = create();
    ASSERT_NE(nullptr, h) << type;
    EXPECT_FALSE(static_cast<MlpInst*>(h)->has_executor());
    EXPECT_EQ(14006, push(h, 1)) << type;
    EXPECT_EQ(14006, MLPFlushTask(h)) << type;
    EXPECT_EQ(14006, MLPReset(h)) << type;
    EXPECT_EQ(14006, start(h, &model_)) << type;
    EXPECT_EQ(0, MLPReadMlpFea(h, sv, 2)) << type;
    EXPECT_EQ(0, MLPStop(h)) << type;
  }
  CFG_OXA_MLP::get_inst().wmlp_param_mlp_inst_executor_type = 1;
  void* h = create();
  EXPECT_EQ(14008, push(h, 1));
  EXPECT_EQ(14008, MLPFlushTask(h));
  EXPECT_EQ(14008, MLPReset(h));
  ASSERT_EQ(0, start(h, &model_));
  EXPECT_EQ(0, push(h, 1));
  EXPECT_EQ(0, MLPStop(h));
  EXPECT_EQ(14008, push(h, 1));  // stopped: no model bound
  EXPECT_EQ(14008, MLPPushTask(h, nullptr, 2));
  EXPECT_EQ("start;forward0/2/0;stop;", last_executor()->calls);
}

TEST_F(MlpInstTest, FrameCountingFlushAndReset) {
  void* h = create();
  ASSERT_EQ(0, start(h, &model_));
  FakeExecutor* ex = last_executor();
  EXPECT_EQ(0, MLPFlushTask(h));  // nothing pushed: the executor is not called
  push(h, 1), push(h, 1), push(h, 1);
  EXPECT_EQ(0, MLPFlushTask(h));
  push(h, 1);
  EXPECT_EQ(0, MLPReset(h));
  push(h, 1);
  EXPECT_EQ(14013, MLPPushTask(h, nullptr, 2));
  EXPECT_EQ("start;forward0/2/0;forward0/2/1;forward0/2/2;flush3;forward0/2/0;reset;forward0/2/0;",
            ex->calls);
}

TEST_F(MlpInstTest, ReadsOldestFirstAndGiveVectorsBack) {
  void* h = create();
  ASSERT_EQ(0, start(h, &model_));
  for (int i = 0; i < 5; ++i) push(h, 0);
  short* out[16] = {};
  EXPECT_EQ(0, MLPReadMlpFea(h, out, 0));
  EXPECT_EQ(14013, MLPReadMlpFea(h, nullptr, 1));
  ASSERT_EQ(3, MLPReadMlpFea(h, out, 3));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(i, out[i][0]);
  short* const oldest = out[0];
  ASSERT_EQ(2, MLPReadMlpFea(h, out, 16));
  EXPECT_EQ(3, out[0][0]);
  EXPECT_EQ(4, out[1][0]);
  EXPECT_EQ(0, MLPReadMlpFea(h, out, 16));

  // The pool's block holds 16 vectors: after 11 more pushes it is full and
  // the next vector is the oldest one given back by a read.
  short* next = nullptr;
  for (int i = 0; i < 11; ++i) push(h, 0);
  ASSERT_EQ(11, MLPReadMlpFea(h, out, 16));
  push(h, 0);
  ASSERT_EQ(1, MLPReadMlpFea(h, &next, 1));
  EXPECT_EQ(oldest, next);  // reused: a read vector is valid only until the next call
}

TEST_F(MlpInstTest, IntentReadsFollowTheSameRules) {
  CFG_OXA_MLP::get_inst().wmlp_param_do_intent = true;
  void* h = create();
  ASSERT_EQ(0, start(h, &model_));
  for (int i = 0; i < 4; ++i) push(h, 0);
  int* out[8];
  ASSERT_EQ(3, MLPReadMlpFeaIntent(h, out, 3));
  EXPECT_EQ(0, *out[0]);
  EXPECT_EQ(2, *out[2]);
  ASSERT_EQ(1, MLPReadMlpFeaIntent(h, out, 8));
  EXPECT_EQ(3, *out[0]);
}

// Scale and prior values apply from the next output; stop restores the
// singleton's values; the window is taken when the executor is made.
TEST_F(MlpInstTest, ConfigurationCopyAndStop) {
  void* h = create();
  ASSERT_EQ(0, start(h, &model_));
  short* out[2];
  push(h, 10);
  ASSERT_EQ(0, MLPSetParameter(h, "wmlp_param_acmodel_scale", "2"));
  ASSERT_EQ(0, MLPSetParameter(h, "wmlp_param_ubbwd_window", "20"));
  push(h, 10);
  ASSERT_EQ(2, MLPReadMlpFea(h, out, 2));
  EXPECT_EQ(13, out[0][1]);
  EXPECT_EQ(20, out[1][1]);
  EXPECT_EQ(10, last_executor()->window());
  EXPECT_EQ(0, MLPStop(h));
  char text[16];
  ASSERT_EQ(0, MLPGetParameter(h, "wmlp_param_acmodel_scale", text, sizeof(text)));
  EXPECT_STREQ("1.29999995", text);
  ASSERT_EQ(0, MLPGetParameter(h, "wmlp_param_ubbwd_window", text, sizeof(text)));
  EXPECT_STREQ("10", text);
}

}  // namespace
}  // namespace VELM_OXA
