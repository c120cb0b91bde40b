// The feature module bound to the real network module: initialisation
// reaches it, parameters are forwarded to a real network instance and its
// codes come back unchanged.
#include <gtest/gtest.h>

#include <string>

#include "fea/w_oxa_fea.h"

namespace {

TEST(FeaMlpBinding, ForwardsToTheNetworkModule) {
  ASSERT_EQ(wOxaFeaInitialize("/nonexistent"), 0);
  void* inst = nullptr;
  ASSERT_EQ(wOxaFeaCreateInst(&inst), 0);
  char buf[32] = "";
  EXPECT_EQ(wOxaFeaGetParameter(inst, "wmlp_param_acmodel_scale", buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "1.29999995");
  EXPECT_EQ(wOxaFeaSetParameter(inst, "wmlp_param_ubbwd_window", "12"), 0);
  EXPECT_EQ(wOxaFeaGetParameter(inst, "wmlp_param_ubbwd_window", buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "12");
  EXPECT_EQ(wOxaFeaSetParameter(inst, "wmlp_param_relu_scale", "x"), 14013);
  EXPECT_EQ(wOxaFeaSetParameter(inst, "wfea_param_sid", "abc"), 0);
  EXPECT_EQ(wOxaFeaGetParameter(inst, "wmlp_param_sid", buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "abc");
  // Without a model the network refuses to start; the instance stays stopped.
  tagOXA_FEA_SET set = {nullptr, "MLP_XN", 1};
  const int ret = wOxaFeaStart(inst, &set, 1);
  EXPECT_GT(ret, 14000);
  EXPECT_LT(ret, 15000);
  EXPECT_EQ(wOxaFeaStop(inst), 11005);
  EXPECT_EQ(wOxaFeaDestroyInst(inst), 0);
  EXPECT_EQ(wOxaFeaUninitialize(), 0);
  EXPECT_EQ(wOxaFeaUninitialize(), 14002);
}

}  // namespace
