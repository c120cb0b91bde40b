// The wake/intent decision: frame judgement and votes, declarations by lead
// and at the last window, ties, no votes, the restart with the configured
// threshold and bias, setParam parsing and refused input.
#include "mlp/c_invw_postproc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decimal_comma_locale.h"

namespace {

using VELM_OXA::CClassFrameNum;
using VELM_OXA::CInvwPostproc;
using VELM_OXA::IRecClass;

// Windows of 11: non-target, a clear vote for class k, a target window
// without a vote (three classes share the mass).
std::vector<float> nontarget() {
  std::vector<float> p(11, 0.0f);
  p[1] = 1.0f;
  return p;
}
std::vector<float> target(int k) {
  std::vector<float> p(11, 0.0f);
  p[size_t(k)] = 1.0f;
  return p;
}
std::vector<float> undecided() {
  std::vector<float> p(11, 0.0f);
  p[2] = p[3] = p[4] = 1.0f / 3.0f;
  return p;
}

IRecClass feed(CInvwPostproc* d, const std::vector<float>& p, bool last = false) {
  IRecClass out = -7;
  EXPECT_EQ(d->processInvwClasses(p.data(), int(p.size()), out, nullptr, last), 0);
  return out;
}

TEST(CInvwPostproc, NonTargetLeadOfTheThresholdDeclaresClassOne) {
  CInvwPostproc d;
  for (int i = 1; i < 130; ++i) ASSERT_EQ(feed(&d, nontarget()), 0) << i;
  EXPECT_EQ(d.nontarget_frames(), 129);
  EXPECT_EQ(feed(&d, nontarget()), 1);
  EXPECT_EQ(d.nontarget_frames(), 0);  // restarted
  // Target frames count against the lead: 3 undecided windows, then 132
  // non-target windows reach A - B = 129, the 133rd declares.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(feed(&d, undecided()), 0);
  for (int i = 0; i < 132; ++i) ASSERT_EQ(feed(&d, nontarget()), 0) << i;
  EXPECT_EQ(feed(&d, nontarget()), 1);
}

TEST(CInvwPostproc, ClassLeadOverTheRunnerUpDeclaresTheClass) {
  // Every 4th window votes for class 3, the others for class 5: after i
  // windows the lead is i - 2 * (i / 4), which first reaches 130 at i = 258.
  CInvwPostproc d;
  for (int i = 1; i <= 258; ++i) {
    const IRecClass out = feed(&d, target(i % 4 == 0 ? 3 : 5));
    ASSERT_EQ(out, i == 258 ? 5 : 0) << i;
  }
  EXPECT_EQ(d.votes(5), 0u);
  EXPECT_EQ(d.target_frames(), 0);
  // Votes of class 10 and the callback with its NULL argument.
  static std::vector<IRecClass> seen;
  seen.clear();
  auto cb = [](IRecClass c, void* user) {
    EXPECT_EQ(user, nullptr);
    seen.push_back(c);
  };
  d.setParam("consistFrameThred", "3.000");
  IRecClass out = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(d.processInvwClasses(target(10).data(), 11, out, cb, false), 0);
  }
  EXPECT_EQ(out, 10);
  EXPECT_EQ(seen, std::vector<IRecClass>{10});
}

// The bias is read in the C locale while the application has set a
// decimal-comma one.
TEST(CInvwPostproc, BiasIsReadInTheCLocale) {
  DecimalCommaLocale comma;
  if (!comma.ok()) GTEST_SKIP() << comma.why();
  CInvwPostproc d;
  EXPECT_EQ(d.setParam("post_P_bias", "0.375"), 0);
  EXPECT_FLOAT_EQ(d.post_p_bias(), 0.375f);
}

TEST(CInvwPostproc, DeclarationsRestoreTheConfiguredThresholds) {
  CInvwPostproc d;
  EXPECT_EQ(d.setParam("consistFrameThred", "  5.000"), 0);
  EXPECT_EQ(d.setParam("post_P_bias", " 0.200"), 0);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 4; ++i) ASSERT_EQ(feed(&d, target(6)), 0) << round;
    EXPECT_EQ(feed(&d, target(6)), 6) << round;
    EXPECT_EQ(d.consist_frame_thred(), 5);
    EXPECT_FLOAT_EQ(d.post_p_bias(), 0.2f);
  }
  // The last window's declaration restarts the same way.
  EXPECT_EQ(feed(&d, nontarget(), true), 1);
  EXPECT_EQ(d.consist_frame_thred(), 5);
  EXPECT_FLOAT_EQ(d.post_p_bias(), 0.2f);
  // The bias takes part in the judgement: with bias 0.9 a window with
  // p[1] = 0 and the target mass 1 is non-target (1 - 0.9 <= 0.9).
  d.setParam("post_P_bias", "0.9");
  d.setParam("consistFrameThred", "1");
  EXPECT_EQ(feed(&d, target(4)), 1);
  EXPECT_FLOAT_EQ(d.post_p_bias(), 0.9f);
  d.resetStates();
  EXPECT_EQ(d.consist_frame_thred(), 1);
}

TEST(CInvwPostproc, LastWindowDecidesByMajority) {
  struct Case {
    const char* what;
    std::vector<std::vector<float>> before;
    std::vector<float> last;
    IRecClass want;
  } cases[] = {
      {"A = B", {nontarget()}, undecided(), 1},
      {"A > B", {nontarget(), nontarget(), target(4)}, target(4), 1},
      {"A < B, no votes", {}, undecided(), 2},
      {"A < B, most votes", {target(4), target(9), nontarget(), target(9)}, undecided(), 9},
      {"tie goes to the lower class", {target(8), target(4)}, undecided(), 4},
      {"tie at the last window itself", {target(8)}, target(7), 7},
  };
  for (const Case& c : cases) {
    CInvwPostproc d;
    for (const auto& p : c.before) ASSERT_EQ(feed(&d, p), 0) << c.what;
    EXPECT_EQ(feed(&d, c.last, true), c.want) << c.what;
    EXPECT_EQ(d.nontarget_frames() + d.target_frames(), 0) << c.what;
  }
}

TEST(CInvwPostproc, FrameVotes) {
  struct Case {
    const char* what;
    std::vector<float> p;
    int vote;  // -1 non-target, 0 target without a vote
  } cases[] = {
      {"equal classes 2 and 3 vote 2", {0, 0, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 0}, 2},
      {"class 10 dominates", {0, 0.05f, 0.05f, 0, 0, 0, 0, 0, 0, 0.05f, 0.8f}, 10},
      {"shared mass, no vote", undecided(), 0},
      {"non-target mass", {0, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0}, -1},
      {"dim 9: classes 7 and 8 together", {0, 0, 0.08f, 0.08f, 0.08f, 0.08f, 0.08f, 0.3f, 0.3f}, 7},
      {"dim 9: class 4 dominates", {0, 0, 0, 0, 0.7f, 0, 0, 0.1f, 0.2f}, 4},
      {"dim 8: class 7 over 2..6", {0, 0, 0.08f, 0.08f, 0.08f, 0.08f, 0.08f, 0.6f}, 7},
      {"dim 8: no vote", {0, 0, 0.3f, 0.3f, 0, 0, 0, 0.4f}, 0},
  };
  for (const Case& c : cases) {
    CInvwPostproc d;
    IRecClass out = -7;
    ASSERT_EQ(d.processInvwClasses(c.p.data(), int(c.p.size()), out, nullptr, false), 0);
    EXPECT_EQ(out, 0) << c.what;
    EXPECT_EQ(d.nontarget_frames(), c.vote == -1 ? 1 : 0) << c.what;
    EXPECT_EQ(d.target_frames(), c.vote == -1 ? 0 : 1) << c.what;
    for (int k = 2; k <= 10; ++k) EXPECT_EQ(d.votes(k), k == c.vote ? 1u : 0u) << c.what << k;
  }
}

TEST(CInvwPostproc, SetParamParsing) {
  struct Case {
    const char* name;
    const char* value;
    int32_t thred;
    float bias;
  } cases[] = {
      {"consistFrameThred", "130.000", 130, 0.4f},
      {"consistFrameThred", " 50.000", 50, 0.4f},
      {"consistFrameThred", "0x10", 16, 0.4f},
      {"consistFrameThred", "abc", 0, 0.4f},
      {"post_P_bias", " 0.250", 130, 0.25f},
      {"post_P_bias", "1e-1", 130, 0.1f},
      {"consistframethred", "50", 130, 0.4f},
      {"other", "1", 130, 0.4f},
      {nullptr, "1", 130, 0.4f},
      {"post_P_bias", nullptr, 130, 0.4f},
  };
  for (const Case& c : cases) {
    CInvwPostproc d;
    EXPECT_EQ(d.setParam(c.name, c.value), 0);
    EXPECT_EQ(d.consist_frame_thred(), c.thred) << (c.value ? c.value : "NULL");
    EXPECT_FLOAT_EQ(d.post_p_bias(), c.bias) << (c.value ? c.value : "NULL");
  }
}

TEST(CInvwPostproc, RefusedInputLeavesTheStateAlone) {
  CInvwPostproc d;
  feed(&d, target(3));
  std::vector<float> p = target(3);
  for (int dim : {11, 10, 7, 12}) {
    IRecClass out = 5;
    testing::internal::CaptureStderr();
    const int ret = d.processInvwClasses(dim == 11 ? nullptr : p.data(), dim, out, nullptr, true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ret, -1) << dim;
    EXPECT_EQ(out, 0) << dim;
    EXPECT_NE(log.find("CInvwPostproc::processInvwClasses | Error, inputMlpScore==NULL || "
                       "nLength!=COUNT_INVW"),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(d.votes(3), 1u);
  EXPECT_EQ(d.target_frames(), 1);
}

TEST(CInvwPostproc, SortClassNumAppendsClassesTwoToTenByVotes) {
  CInvwPostproc d;
  for (int k : {9, 3, 9, 5, 3, 9}) feed(&d, target(k));
  std::vector<CClassFrameNum> v = {{77, 0}};
  EXPECT_EQ(d.sortClassNum(v), 0);
  ASSERT_EQ(v.size(), 10u);
  EXPECT_EQ(v[0].count, 77u);
  const uint32_t ids[] = {9, 3, 5, 2, 4, 6, 7, 8, 10};
  const uint32_t counts[] = {3, 2, 1, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(v[size_t(i + 1)].class_id, ids[i]) << i;
    EXPECT_EQ(v[size_t(i + 1)].count, counts[i]) << i;
  }
}

}  // namespace
