// Sessions over fakes of every neighbouring module: construction,
// parameters, start and resource resolution, the write path, results, stop.
#include "oxa_inst_imp.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "asyn_ring_buf.h"
#include "oxa_flush_imp.h"
#include "oxa_res_parser.h"
#include "session_fixture.h"
#include "util/aes_endec.h"
#include "util/md5.h"

namespace oxa_test {
int SessionTest::objects_[4];
}

namespace {

using oxa_test::SessionTest;
using VELM_OXA::OxaInstImp;

// ------------------------------------------------------------ construction

TEST_F(SessionTest, ConstructionMakesEveryInstanceAndSurvivesAFailingOne) {
  fake::reset();
  OxaInstBase* s = create();
  EXPECT_EQ(strings({"wVadCreateInst", "ppCreate", "wOxaFeaCreateInst", "wDecCreate",
                     "wRescoreCreateInst", "wFACreateInst"}),
            fake::calls());
  EXPECT_NE(nullptr, imp(s)->vad_inst());
  fake::reset();
  fake::world().codes["wOxaFeaCreateInst"] = 11012;
  fake::world().codes["wDecCreate"] = 12006;
  OxaInstBase* t = create();
  ASSERT_NE(nullptr, t);
  char buf[32];
  EXPECT_EQ(0, t->wOxaGetParameter("woxa_param_sid", buf, sizeof buf));
  EXPECT_STREQ("undefined", buf);
  EXPECT_EQ(10013, t->wOxaSetParameter("wdec_param_BeamThreshold", "3"));
  // A session without features is refused at the start by the feature module.
  load_basic();
  auto set = basic_set();
  EXPECT_EQ(11012, t->wOxaStart(set.data(), static_cast<int>(set.size())));
  EXPECT_EQ(std::vector<int>({0, 0}), ref_counts());
  fake::reset();
  destroy(s);
  destroy(t);
  EXPECT_EQ(strings({"wVadDestroyInst", "ppDestroy", "wOxaFeaDestroyInst", "wDecDestroy",
                     "wRescoreDestroyInst", "wFADestroyInst", "wVadDestroyInst", "ppDestroy",
                     "wRescoreDestroyInst", "wFADestroyInst"}),
            fake::calls());
}

TEST_F(SessionTest, DestroyFreesInstancesWhateverTheFlagsSayNow) {
  OxaInstBase* s = create();
  mgr_->bVadInit_ = false;
  mgr_->bPostProcInit_ = false;
  fake::reset();
  destroy(s);  // LSan reports the fake instances if they stay
  EXPECT_EQ(1, fake::count_calls("wVadDestroyInst"));
  EXPECT_EQ(1, fake::count_calls("ppDestroy"));
}

// ------------------------------------------------------------ parameters

// A setting written to a session: the code it answers and the one call it
// makes into a module ("" for none).
struct SettingCase {
  const char* name;
  const char* value;
  int code;
  const char* call;
};

void expect_settings(OxaInstBase* s, const std::vector<SettingCase>& cases) {
  for (const SettingCase& c : cases) {
    fake::reset();
    EXPECT_EQ(c.code, s->wOxaSetParameter(c.name, c.value)) << c.name << "=" << c.value;
    std::vector<std::string> expect;
    if (*c.call) expect.push_back(c.call);
    EXPECT_EQ(expect, fake::calls()) << c.name << "=" << c.value;
  }
}

TEST_F(SessionTest, ParameterRouting) {
  OxaInstBase* s = create();
  expect_settings(
      s, {
             {"woxa_param_bPinYinOn", "1", 0, ""},
             {"woxa_param_bPinYinOn", "true", 10013, ""},
             {"wftr_param_mlp_in", "5", 0, "wOxaFeaSetParameter wftr_param_mlp_in=5"},
             {"wmlp_param_sid", "a", 0, "wOxaFeaSetParameter wmlp_param_sid=a"},
             {"wvad_param_nEndGap", "30", 0, "wVadSetParameter wvad_param_nEndGap=30"},
             {"wdec_param_BeamThreshold", "9", 0, "wDecSetParameter wdec_param_BeamThreshold=9"},
             {"wrescore_param_lmscale", "1", 0, "wRescoreSetParameter wrescore_param_lmscale=1"},
             {"pproc_param_numproc", "0", 0, "ppSetParameter(s) pproc_param_numproc=0"},
             {"wpostproc_param_numproc", "0", 0, ""},
             {"wres_param_vadLoad", "1", 0, ""},
             // Accepted and ignored, but only values of the parameter's type.
             {"wpostproc_param_smoothproc", "abc", 10014, ""},
             {"wres_param_vadLoad", "yes", 10014, ""},
             {"wpostproc_number_param_semantic", "NumStr=off", 0, ""},
             {"wres_param_is_calc_md5", "1", 10013, ""},
             {"woxa_param_err_str", "x", 10013, ""},
             {"woxa_param_no_use", "x", 10013, ""},
             {"fsalevel1", "1", 10013, ""},
             {"woxa_param_special_count", "1", 10013, ""},
             {"woxa_param_input_encodekey", "k", 0, ""},
         });
  EXPECT_EQ(10013, s->wOxaSetParameter(nullptr, "1"));
  EXPECT_EQ(10014, s->wOxaSetParameter("woxa_param_sid", nullptr));
  fake::world().codes["wOxaFeaSetParameter wftr_param_mlp_in=x"] = 11014;
  EXPECT_EQ(11014, s->wOxaSetParameter("wftr_param_mlp_in", "x"));

  char buf[300];
  EXPECT_EQ(0, s->wOxaGetParameter("woxa_param_bPinYinOn", buf, sizeof buf));
  EXPECT_STREQ("1", buf);
  EXPECT_EQ(10010, s->wOxaGetParameter("woxa_param_bPinYinOn", buf, 1));
  EXPECT_EQ(0, s->wOxaGetParameter("wfea_param_feaType", buf, sizeof buf));
  EXPECT_STREQ("fea", buf);
  EXPECT_EQ(0, s->wOxaGetParameter("wvad_param_sid", buf, sizeof buf));
  EXPECT_STREQ("vad", buf);
  EXPECT_EQ(0, s->wOxaGetParameter("wdec_param_sid", buf, sizeof buf));
  EXPECT_STREQ("d", buf);
  // A decoder that cannot answer: its code, and an empty text.
  fake::world().codes["wDecGetParameter wdec_param_sid"] = 12013;
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(12013, s->wOxaGetParameter("wdec_param_sid", buf, sizeof buf));
  EXPECT_STREQ("", buf);
  EXPECT_EQ(0, s->wOxaGetParameter("woxa_param_err_str", buf, sizeof buf));
  EXPECT_STREQ("e", buf);
  EXPECT_EQ(0, s->wOxaGetParameter("pproc_param_sid", buf, sizeof buf));
  EXPECT_STREQ("pp-value", buf);
  EXPECT_EQ(10013, s->wOxaGetParameter("wrescore_param_lmscale", buf, sizeof buf));
  EXPECT_EQ(10013, s->wOxaGetParameter("bogus", buf, sizeof buf));
  EXPECT_EQ(10014, s->wOxaGetParameter("woxa_param_sid", nullptr, 5));
}

TEST_F(SessionTest, SidAndKeys) {
  OxaInstBase* s = create();
  std::string longSid(300, 's');
  fake::reset();
  EXPECT_EQ(0, s->wOxaSetParameter("woxa_param_sid", longSid.c_str()));
  EXPECT_EQ(1, fake::count_calls("wDecSetParameter wdec_param_sid="));
  EXPECT_EQ(1, fake::count_calls("wOxaFeaSetParameter wfea_param_sid="));
  EXPECT_EQ(1, fake::count_calls("wVadSetParameter wvad_param_sid="));
  EXPECT_EQ(1, fake::count_calls("wRescoreSetParameter wrescore_param_sid="));
  char buf[300];
  EXPECT_EQ(10010, s->wOxaGetParameter("woxa_param_sid", buf, 255));
  EXPECT_EQ(0, s->wOxaGetParameter("woxa_param_sid", buf, 256));
  EXPECT_EQ(std::string(255, 's'), buf);
  // The first failing instance decides the code.
  fake::world().codes["wVadSetParameter wvad_param_sid=x"] = 10007;
  fake::world().codes["wRescoreSetParameter wrescore_param_sid=x"] = 16014;
  EXPECT_EQ(10007, s->wOxaSetParameter("woxa_param_sid", "x"));

  // Keys are stored zero-filled, never handed out, and wiped at the stop.
  EXPECT_EQ(0, s->wOxaSetParameter("woxa_param_input_encodekey", "secret"));
  EXPECT_EQ(0, s->wOxaSetParameter("woxa_param_output_encodekey", "0123456789abcdef"));
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(10013, s->wOxaGetParameter("woxa_param_input_encodekey", buf, sizeof buf));
  EXPECT_EQ(10013, s->wOxaGetParameter("woxa_param_output_encodekey", buf, sizeof buf));
  EXPECT_EQ('z', buf[0]);
  const char* outKey = imp(s)->flush_imp()->szOutputKey;
  EXPECT_STREQ("0123456789abcdef", outKey);
  EXPECT_EQ(0, outKey[16]);
  EXPECT_EQ(0, outKey[259]);
  load_basic();
  auto set = basic_set();
  ASSERT_EQ(0, s->wOxaStart(set.data(), 3));
  ASSERT_EQ(0, s->wOxaStop());
  for (int i = 0; i < 260; ++i) ASSERT_EQ(0, outKey[i]);
}

TEST_F(SessionTest, LanguageTypeIsCheckedBeforeAnythingChanges) {
  OxaInstBase* s = create();
  fake::reset();
  EXPECT_EQ(0, s->wOxaSetParameter("woxa_param_language_type", "3"));
  EXPECT_EQ(strings({"ppSetParameter(s) pproc_param_languagetype=6"}), fake::calls());
  EXPECT_EQ(3, imp(s)->language());
  for (const char* bad : {"13", "-1", "0x1", "abc", ""}) {
    fake::reset();
    EXPECT_EQ(10014, s->wOxaSetParameter("woxa_param_language_type", bad)) << bad;
    EXPECT_TRUE(fake::calls().empty()) << bad;
    EXPECT_EQ(3, imp(s)->language());
    EXPECT_EQ(3, imp(s)->config().woxa_param_language_type);
  }
  fake::reset();
  EXPECT_EQ(0, s->wOxaSetParameter("woxa_param_language_type", "010"));  // decimal, as stored
  EXPECT_EQ(strings({"ppSetParameter(s) pproc_param_languagetype=13"}), fake::calls());
  EXPECT_EQ(10, imp(s)->language());
  EXPECT_EQ(0, s->wOxaSetParameter("woxa_param_language_type", "3"));
  fake::world().codes["ppSetParameter(s) pproc_param_languagetype=14"] = 17014;
  EXPECT_EQ(17014, s->wOxaSetParameter("woxa_param_language_type", "12"));
  EXPECT_EQ(3, imp(s)->language());
}

// A stop puts post-processing back to type 0 when the session's type goes
// back to 0: by stopping it when post-processing is on for the session, and
// by telling it when the session had it off (it was not stopped then).
TEST_F(SessionTest, StopPutsPostProcessingBackToTypeZero) {
  load_basic();
  auto set = basic_set();
  OxaInstBase* s = create();
  for (const char* on : {"1", "0"}) {
    SCOPED_TRACE(on);
    ASSERT_EQ(0, s->wOxaSetParameter("woxa_param_bPostProcOn", on));
    ASSERT_EQ(0, s->wOxaSetParameter("woxa_param_language_type", "3"));
    ASSERT_EQ(0, s->wOxaStart(set.data(), int(set.size())));
    fake::reset();
    ASSERT_EQ(0, s->wOxaStop());
    EXPECT_EQ(0, imp(s)->language());
    const bool stopped = std::string(on) == "1";
    EXPECT_EQ(stopped ? 1 : 0, fake::count_calls("ppStop"));
    EXPECT_EQ(stopped ? 0 : 1, fake::count_calls("ppSetParameter(s) pproc_param_languagetype=0"));
  }
  destroy(s);
}

// Values outside a setting's range are refused before they reach the
// session's copy or its modules; accepted whole numbers and switches reach
// the voice activity instance in plain decimal.
TEST_F(SessionTest, SettingsOutsideTheirRangeAreRefused) {
  OxaInstBase* s = create();
  expect_settings(
      s,
      {
          {"woxa_param_sampleRate", "0", 10014, ""},
          {"woxa_param_sampleRate", "-16000", 10014, ""},
          {"woxa_param_sampleRate", "99999999999", 10014, ""},
          {"woxa_param_sampleRate", "-99999999999", 10014, ""},
          {"woxa_param_sampleRate", "abc", 10013, ""},
          // The engine decodes 16 kHz audio only.
          {"woxa_param_sampleRate", "8000", 10014, ""},
          {"woxa_param_sampleRate", "44100", 10014, ""},
          {"woxa_param_sampleRate", "+16000", 0, ""},
          {"wvad_param_sampleRate", "0", 10014, ""},
          {"wvad_param_sampleRate", "12345", 10014, ""},
          {"wvad_param_sampleRate", "99999999999", 10014, ""},
          {"wvad_param_sampleRate", "abc", 10014, ""},
          {"wvad_param_sampleRate", "8000", 0, "wVadSetParameter wvad_param_sampleRate=8000"},
          {"wvad_param_sampleRate", "+16000", 0, "wVadSetParameter wvad_param_sampleRate=16000"},
          {"wvad_param_vad_threshold", "nan", 10014, ""},
          {"wvad_param_vad_threshold", "inf", 10014, ""},
          {"wvad_param_vad_threshold", "-inf", 10014, ""},
          {"wvad_param_vad_threshold", "2", 10014, ""},
          {"wvad_param_vad_threshold", "-0.1", 10014, ""},
          {"wvad_param_vad_threshold", "abc", 10014, ""},
          {"wvad_param_vad_threshold", "", 10014, ""},
          {"wvad_param_vad_threshold", "0.5", 0, "wVadSetParameter wvad_param_vad_threshold=0.5"},
          {"wvad_param_vad_threshold", "0", 0, "wVadSetParameter wvad_param_vad_threshold=0"},
          {"wvad_param_vad_threshold", "1", 0, "wVadSetParameter wvad_param_vad_threshold=1"},
          {"wvad_param_nEnergyThreshold", "nan", 10014, ""},
          {"wvad_param_nEnergyThreshold", "1.5", 10014, ""},
          {"wvad_param_nEnergyThreshold", "2147483648", 10014, ""},
          {"wvad_param_nEnergyThreshold", "-3", 0,
           "wVadSetParameter wvad_param_nEnergyThreshold=-3"},
          {"wvad_param_nEndGap", "-1", 10014, ""},
          {"wvad_param_nEndGap", "100", 10014, ""},
          {"wvad_param_nEndGap", "0", 0, "wVadSetParameter wvad_param_nEndGap=0"},
          {"wvad_param_nEndGap", "99", 0, "wVadSetParameter wvad_param_nEndGap=99"},
          {"wvad_param_isDebugOn", "2", 10014, ""},
          {"wvad_param_isDebugOn", "true", 10014, ""},
          {"wvad_param_isDebugOn", "+1", 0, "wVadSetParameter wvad_param_isDebugOn=1"},
          {"wvad_param_vad_responsetimeout", "0", 10014, ""},
          {"wvad_param_vad_responsetimeout", "-5", 10014, ""},
          {"wvad_param_vad_responsetimeout", "1", 0,
           "wVadSetParameter wvad_param_vad_responsetimeout=1"},
          {"wvad_param_vad_speechend", "-1", 10014, ""},
          {"wvad_param_vad_speechend", "0", 0, "wVadSetParameter wvad_param_vad_speechend=0"},
          {"wvad_param_vad_forcevadsegment", "-1", 10014, ""},
          {"wvad_param_vad_forcevadsegment", "0", 10014, ""},
          {"wvad_param_vad_forcevadsegment", "1", 0,
           "wVadSetParameter wvad_param_vad_forcevadsegment=1"},
          {"wvad_param_background_margin", "nan", 10014, ""},
          {"wvad_param_background_margin", "-0.5", 10014, ""},
          {"wvad_param_background_margin", "10.5", 10014, ""},
          {"wvad_param_background_margin", "abc", 10014, ""},
          {"wvad_param_background_margin", "0", 0,
           "wVadSetParameter wvad_param_background_margin=0"},
          {"wvad_param_background_margin", "1.5", 0,
           "wVadSetParameter wvad_param_background_margin=1.5"},
          // Warp factors: commas or blanks between at most four factors
          // within 0.8 to 1.2 other than 1; the margin 0 to 100.
          {"woxa_param_warp_factors", "1.09", 0, ""},
          {"woxa_param_warp_factors", "1.06 1.12", 0, ""},
          {"woxa_param_warp_factors", " 0.8,1.2 ", 0, ""},
          {"woxa_param_warp_factors", "0.9, 0.95\t1.05 1.1", 0, ""},
          {"woxa_param_warp_factors", "", 0, ""},
          {"woxa_param_warp_factors", "1", 10014, ""},
          {"woxa_param_warp_factors", "1.0 1.1", 10014, ""},
          {"woxa_param_warp_factors", "0.79", 10014, ""},
          {"woxa_param_warp_factors", "1.21", 10014, ""},
          {"woxa_param_warp_factors", "nan", 10014, ""},
          {"woxa_param_warp_factors", "1.1x", 10014, ""},
          {"woxa_param_warp_factors", "1.1,,0.9", 10014, ""},
          {"woxa_param_warp_factors", ",1.1", 10014, ""},
          {"woxa_param_warp_factors", "1.1,", 10014, ""},
          {"woxa_param_warp_factors", "0.9 0.95 1.05 1.1 1.15", 10014, ""},
          {"woxa_param_warp_margin", "0", 0, ""},
          {"woxa_param_warp_margin", "100", 0, ""},
          {"woxa_param_warp_margin", "100.5", 10014, ""},
          {"woxa_param_warp_margin", "-1", 10014, ""},
          {"woxa_param_warp_margin", "nan", 10014, ""},
          {"woxa_param_warp_margin", "abc", 10014, ""},
          // The choice: 0 the path total, 1 the sentence score, 2 the
          // confidence; the rescue threshold a sentence score, 0 (off) or
          // above; the rejection threshold a confidence, 0 (off) to 1000.
          {"woxa_param_warp_choice", "1", 0, ""},
          {"woxa_param_warp_choice", "2", 0, ""},
          {"woxa_param_warp_choice", "0", 0, ""},
          {"woxa_param_warp_choice", "3", 10014, ""},
          {"woxa_param_warp_choice", "-1", 10014, ""},
          {"woxa_param_warp_choice", "1.0", 10014, ""},
          {"woxa_param_warp_choice", "sc", 10014, ""},
          {"woxa_param_warp_rescue", "0", 0, ""},
          {"woxa_param_warp_rescue", "2147483647", 0, ""},
          {"woxa_param_warp_rescue", "3250", 0, ""},
          {"woxa_param_warp_rescue", "-1", 10014, ""},
          {"woxa_param_warp_rescue", "2147483648", 10014, ""},
          {"woxa_param_warp_rescue", "3250.5", 10014, ""},
          {"woxa_param_warp_rescue", "", 10014, ""},
          {"woxa_param_reject_threshold", "1000", 0, ""},
          {"woxa_param_reject_threshold", "0", 0, ""},
          {"woxa_param_reject_threshold", "450", 0, ""},
          {"woxa_param_reject_threshold", "1001", 10014, ""},
          {"woxa_param_reject_threshold", "-1", 10014, ""},
          {"woxa_param_reject_threshold", "450.5", 10014, ""},
          {"woxa_param_reject_threshold", "cf", 10014, ""},
          {"woxa_param_reject_threshold", "", 10014, ""},
          // The noise-following rejection: a score and a drop, 0 to 100000.
          {"woxa_param_reject_score", "100000", 0, ""},
          {"woxa_param_reject_score", "3060", 0, ""},
          {"woxa_param_reject_score", "100001", 10014, ""},
          {"woxa_param_reject_score", "-1", 10014, ""},
          {"woxa_param_reject_score", "3060.5", 10014, ""},
          {"woxa_param_reject_noise_drop", "0", 0, ""},
          {"woxa_param_reject_noise_drop", "500", 0, ""},
          {"woxa_param_reject_noise_drop", "-500", 10014, ""},
          {"woxa_param_reject_noise_drop", "100001", 10014, ""},
          {"woxa_param_reject_noise_drop", "", 10014, ""},
      });
  // A refused value leaves the last one taken.
  EXPECT_EQ("", imp(s)->config().woxa_param_warp_factors);
  EXPECT_EQ(100.0f, imp(s)->config().woxa_param_warp_margin);
  EXPECT_EQ(0, imp(s)->config().woxa_param_warp_choice);
  EXPECT_EQ(3250, imp(s)->config().woxa_param_warp_rescue);
  EXPECT_EQ(450, imp(s)->config().woxa_param_reject_threshold);
  EXPECT_EQ(3060, imp(s)->config().woxa_param_reject_score);
  EXPECT_EQ(500, imp(s)->config().woxa_param_reject_noise_drop);
  char buf[16];
  ASSERT_EQ(0, s->wOxaGetParameter("woxa_param_sampleRate", buf, sizeof buf));
  EXPECT_STREQ("16000", buf);
}

TEST_F(SessionTest, ParametersOnlyWhileStoppedAndGoneAfterTheStop) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set();
  ASSERT_EQ(0, s->wOxaSetParameter("woxa_param_bPinYinOn", "1"));
  ASSERT_EQ(0, s->wOxaStart(set.data(), 3));
  EXPECT_EQ(1, fake::count_calls("wFAStart 3"));
  EXPECT_EQ(10005, s->wOxaSetParameter("woxa_param_bMd5On", "1"));
  EXPECT_FALSE(imp(s)->config().woxa_param_bMd5On);
  char buf[8];
  EXPECT_EQ(0, s->wOxaGetParameter("woxa_param_bPinYinOn", buf, sizeof buf));
  ASSERT_EQ(0, s->wOxaStop());
  EXPECT_EQ(CFG_OXA::get_inst().dump(), imp(s)->config().dump());
  EXPECT_FALSE(imp(s)->config().woxa_param_bPinYinOn);
}

// Warp lanes: one feature instance and decoder per factor, started with the
// session's resources after the settings given to its own instances and the
// lane's warp, stopped with the session and destroyed with it. A lane that
// does not start is left out and the session starts; without factors no
// lane is made.
TEST_F(SessionTest, WarpLanesFollowTheSession) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set();
  ASSERT_EQ(0, s->wOxaSetParameter("woxa_param_warp_factors", "1.1, 0.9"));
  ASSERT_EQ(0, s->wOxaSetParameter("wdec_param_BeamThreshold", "9"));
  ASSERT_EQ(0, s->wOxaSetParameter("wfea_param_cmn_type", "3"));
  ASSERT_EQ(0, s->wOxaSetParameter("wfea_param_warp_factor", "0.85"));
  ASSERT_EQ(0, s->wOxaSetParameter("wfea_param_warp_type", "1"));
  EXPECT_TRUE(imp(s)->lanes().empty());
  fake::reset();
  fake::world().codes["wOxaFeaSetParameter wfea_param_warp_factor=0.899999976"] = 11014;
  ASSERT_EQ(0, s->wOxaStart(set.data(), static_cast<int>(set.size())));
  EXPECT_EQ(2, fake::count_calls("wOxaFeaCreateInst"));
  EXPECT_EQ(2, fake::count_calls("wDecCreate"));
  EXPECT_EQ(2, fake::count_calls("wDecSetParameter wdec_param_BeamThreshold=9"));
  EXPECT_EQ(2, fake::count_calls("wOxaFeaSetParameter wfea_param_cmn_type=3"));
  // The lanes' factors are of the warp type the session names.
  EXPECT_EQ(2, fake::count_calls("wOxaFeaSetParameter wfea_param_warp_type=1"));
  EXPECT_EQ(0, fake::count_calls("wOxaFeaSetParameter wfea_param_warp_factor=0.85"));
  EXPECT_EQ(1, fake::count_calls("wOxaFeaSetParameter wfea_param_warp_factor=1.10000002"));
  // The session's own start, then the first lane's; the second did not start.
  EXPECT_EQ(2, fake::count_calls("wOxaFeaStart MLP_XN 2 n=1"));
  EXPECT_EQ(2, fake::count_calls("wDecStart"));
  ASSERT_EQ(2u, imp(s)->lanes().size());
  EXPECT_TRUE(imp(s)->lanes()[0].started);
  EXPECT_FALSE(imp(s)->lanes()[1].started);
  EXPECT_EQ(1.1f, imp(s)->lanes()[0].factor);
  fake::reset();
  ASSERT_EQ(0, s->wOxaStop());
  EXPECT_EQ(2, fake::count_calls("wOxaFeaStop"));
  EXPECT_EQ(2, fake::count_calls("wDecStop"));
  // The list goes with the stop, the lanes stay until the session goes.
  EXPECT_EQ("", imp(s)->config().woxa_param_warp_factors);
  fake::reset();
  ASSERT_EQ(0, s->wOxaStart(set.data(), static_cast<int>(set.size())));
  EXPECT_EQ(1, fake::count_calls("wOxaFeaStart"));
  EXPECT_EQ(1, fake::count_calls("wDecStart"));
  ASSERT_EQ(0, s->wOxaStop());
  fake::reset();
  destroy(s);
  EXPECT_EQ(3, fake::count_calls("wOxaFeaDestroyInst"));
  EXPECT_EQ(3, fake::count_calls("wDecDestroy"));
}

// Settings given many times reach each lane once, with their last values:
// what replaying every setting in turn would leave, however long the
// session was set before its start.
TEST_F(SessionTest, WarpLanesGetTheLastValueOfEachSetting) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set();
  ASSERT_EQ(0, s->wOxaSetParameter("woxa_param_warp_factors", "1.1"));
  for (int i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_EQ(0, s->wOxaSetParameter("wdec_param_BeamThreshold", n.c_str()));
    ASSERT_EQ(0, s->wOxaSetParameter("wfea_param_edge_pad", n.c_str()));
    ASSERT_EQ(0, s->wOxaSetParameter("woxa_param_sid", n.c_str()));
  }
  ASSERT_EQ(0, s->wOxaSetParameter("wdec_param_BeamThreshold", "7"));
  fake::reset();
  ASSERT_EQ(0, s->wOxaStart(set.data(), static_cast<int>(set.size())));
  ASSERT_EQ(1u, imp(s)->lanes().size());
  ASSERT_TRUE(imp(s)->lanes()[0].started);
  EXPECT_EQ(1, fake::count_calls("wDecSetParameter wdec_param_BeamThreshold=7"));
  EXPECT_EQ(0, fake::count_calls("wDecSetParameter wdec_param_BeamThreshold=999"));
  EXPECT_EQ(1, fake::count_calls("wOxaFeaSetParameter wfea_param_edge_pad=999"));
  EXPECT_EQ(1, fake::count_calls("wOxaFeaSetParameter wfea_param_sid=999"));
  EXPECT_EQ(1, fake::count_calls("wDecSetParameter wdec_param_sid=999"));
  int lanes = 0;
  for (const std::string& c : fake::calls())
    lanes += c.rfind("wDecSetParameter", 0) == 0 || c.rfind("wOxaFeaSetParameter", 0) == 0;
  // Four settings and the lane's warp.
  EXPECT_EQ(5, lanes);
  ASSERT_EQ(0, s->wOxaStop());
  destroy(s);
}

// A setting that a lane's decoder takes only after another (a word bonus
// above half its beam, until the session's beam comes) is given again after
// the rest: the lane starts with both, as the session did.
TEST_F(SessionTest, WarpLanesTakeSettingsThatWaitForOthers) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set();
  ASSERT_EQ(0, s->wOxaSetParameter("woxa_param_warp_factors", "1.1"));
  ASSERT_EQ(0, s->wOxaSetParameter("wdec_param_BeamThreshold", "60"));
  ASSERT_EQ(0, s->wOxaSetParameter("wdec_param_word_bonus", "25"));
  ASSERT_EQ(0, s->wOxaSetParameter("wdec_param_BeamThreshold", "60"));
  fake::reset();
  fake::world().codes["wDecSetParameter wdec_param_word_bonus=25"] = 12014;
  fake::on_call([](const std::string& call) {
    if (call == "wDecSetParameter wdec_param_BeamThreshold=60")
      fake::world().codes.erase("wDecSetParameter wdec_param_word_bonus=25");
  });
  ASSERT_EQ(0, s->wOxaStart(set.data(), static_cast<int>(set.size())));
  fake::on_call(nullptr);
  ASSERT_EQ(1u, imp(s)->lanes().size());
  EXPECT_TRUE(imp(s)->lanes()[0].started);
  EXPECT_EQ(2, fake::count_calls("wDecSetParameter wdec_param_word_bonus=25"));
  ASSERT_EQ(0, s->wOxaStop());
  destroy(s);
}

// With warp factors in oxa.cfg the lanes are made with the session; a
// session whose lanes cannot be made for want of memory is not made.
class WarpEngineTest : public SessionTest {
 protected:
  std::string oxa_section() const override {
    return "woxa_param_bVadOn=1\nwoxa_param_bPostProcOn=1\nwoxa_param_warp_factors=1.05 0.95\n";
  }
};

TEST_F(WarpEngineTest, LanesAreMadeWithTheSession) {
  fake::reset();
  OxaInstBase* s = create();
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(3, fake::count_calls("wOxaFeaCreateInst"));
  EXPECT_EQ(3, fake::count_calls("wDecCreate"));
  EXPECT_EQ(2u, imp(s)->lanes().size());
  fake::reset();
  // The first lane's decoder answers the decoder's out-of-memory code.
  int seen = 0;
  fake::on_call([&seen](const std::string& call) {
    if (call == "wDecCreate" && ++seen == 3) {
      std::lock_guard<std::mutex> hold(fake::world().mu);
      fake::world().codes["wDecCreate"] = 12011;
    }
  });
  OxaInstBase* t = nullptr;
  EXPECT_NE(0, oxa_->wOxaCreate(&t));
  EXPECT_EQ(nullptr, t);
  // Every instance made before is destroyed again.
  fake::on_call(nullptr);
  EXPECT_EQ(2, fake::count_calls("wDecCreate"));
  EXPECT_EQ(2, fake::count_calls("wOxaFeaCreateInst"));
  EXPECT_EQ(2, fake::count_calls("wOxaFeaDestroyInst"));
  EXPECT_EQ(1, fake::count_calls("wDecDestroy"));
  destroy(s);
}

// A language type in oxa.cfg's [oxa] is every session's until the caller
// sets another, and again after every stop.
class EnglishEngineTest : public SessionTest {
 protected:
  std::string oxa_section() const override {
    return "woxa_param_bVadOn=1\nwoxa_param_bPostProcOn=1\nwoxa_param_language_type=1\n";
  }
  static std::string language_of(OxaInstBase* s) {
    char buf[8] = {};
    EXPECT_EQ(0, s->wOxaGetParameter("woxa_param_language_type", buf, sizeof buf));
    return buf;
  }
};

TEST_F(EnglishEngineTest, SessionsStartOnTheConfiguredLanguageType) {
  load_basic();
  auto set = basic_set();
  fake::reset();
  OxaInstBase* s = create();
  // Post-processing is told, as when the caller sets the type.
  EXPECT_EQ(1, fake::count_calls("ppSetParameter(s) pproc_param_languagetype=1"));
  EXPECT_EQ(1, imp(s)->language());
  EXPECT_EQ("1", language_of(s));
  ASSERT_EQ(0, s->wOxaStart(set.data(), int(set.size())));
  ASSERT_EQ(0, s->wOxaStop());
  EXPECT_EQ(1, imp(s)->language());
  // The caller's own type wins until the next stop.
  EXPECT_EQ(0, s->wOxaSetParameter("woxa_param_language_type", "3"));
  ASSERT_EQ(0, s->wOxaStart(set.data(), int(set.size())));
  EXPECT_EQ(3, imp(s)->language());
  EXPECT_EQ("3", language_of(s));
  fake::reset();
  ASSERT_EQ(0, s->wOxaStop());
  EXPECT_EQ(1, fake::count_calls("ppSetParameter(s) pproc_param_languagetype=1"));
  EXPECT_EQ(1, imp(s)->language());
  EXPECT_EQ("1", language_of(s));
  // A session that cannot tell post-processing its type is not made.
  fake::world().codes["ppSetParameter(s) pproc_param_languagetype=1"] = 17012;
  OxaInstBase* t = reinterpret_cast<OxaInstBase*>(1);
  EXPECT_NE(0, oxa_->wOxaCreate(&t));
  EXPECT_EQ(nullptr, t);
  fake::world().codes.clear();
  destroy(s);
}

class NoVadEngineTest : public SessionTest {
 protected:
  std::string oxa_section() const override {
    return "woxa_param_bVadOn=0\nwoxa_param_bPostProcOn=0\n";
  }
};

TEST_F(NoVadEngineTest, SessionWithoutVoiceActivityOrPostProcessing) {
  fake::reset();
  OxaInstBase* s = create();
  EXPECT_EQ(0, fake::count_calls("wVadCreateInst"));
  EXPECT_EQ(0, fake::count_calls("ppCreate"));
  EXPECT_EQ(nullptr, imp(s)->vad_inst());
  // Values for modules the session does not have are not kept: those
  // modules' codes for a missing instance, and empty texts on reading.
  for (const char* value : {"3", "abc"}) {
    EXPECT_EQ(10009, s->wOxaSetParameter("wvad_param_nEndGap", value));
    EXPECT_EQ(17012, s->wOxaSetParameter("pproc_param_numproc", value));
  }
  char buf[4] = {'z', 'z', 'z', 'z'};
  EXPECT_EQ(10009, s->wOxaGetParameter("wvad_param_nEndGap", buf, 4));
  EXPECT_EQ('\0', buf[0]);
  buf[0] = 'z';
  EXPECT_EQ(17012, s->wOxaGetParameter("pproc_param_numproc", buf, 4));
  EXPECT_EQ('\0', buf[0]);
  buf[0] = 'z';
  EXPECT_EQ(10009, s->wOxaGetParameter("wvad_param_nEndGap", buf, 0));
  EXPECT_EQ('z', buf[0]);
}

// ------------------------------------------------------------ start

TEST_F(SessionTest, StartHandsTheDecoderItsRecordsInOrder) {
  OxaInstBase* s = create();
  fake::add_network(1, true);
  fake::add_resource(2, "MLP_XN", &objects_[0]);
  fake::add_resource(4, "PERSONAL", &objects_[1]);
  fake::add_resource(5, "PERSONAL", &objects_[2]);
  fake::add_resource(6, "LM", &objects_[3]);
  std::vector<OxaResSet> set = {key(2, "MLP_XN"), key(1, "WFST"), key(4, "PERSONAL"), key(6, "LM"),
                                key(5, "PERSONAL")};
  fake::reset();
  ASSERT_EQ(0, s->wOxaStart(set.data(), 5));
  EXPECT_EQ(strings({"WFST_NET", "RES_MAP", "WORDSYMS", "WORDSYMS_MAIN", "TRIPHONESYMS",
                     "RES_HOTWORD", "RES_HOTWORD"}),
            fake::world().decEntries);
  EXPECT_EQ(strings({"LM", "WORDSYMS", "RES_HOTWORD"}), fake::world().rescoreEntries);
  EXPECT_EQ(1, fake::count_calls("wOxaFeaStart MLP_XN 2 n=1"));
  EXPECT_EQ(0, fake::count_calls("wVadStart"));  // the set names no voice activity model
  EXPECT_FALSE(imp(s)->vad_in_use());
  EXPECT_EQ(std::vector<int>({1, 1, 1, 1, 1}), ref_counts());
  EXPECT_EQ(10005, s->wOxaStart(set.data(), 5));
  fake::reset();
  ASSERT_EQ(0, s->wOxaStop());
  EXPECT_EQ(1, fake::count_calls("wRescoreStop"));
  EXPECT_EQ(std::vector<int>({0, 0, 0, 0, 0}), ref_counts());
  EXPECT_TRUE(imp(s)->vad_in_use());
  EXPECT_EQ(10004, s->wOxaStop());
}

TEST_F(SessionTest, StartRefusalsUndoEverything) {
  OxaInstBase* s = create();
  load_basic();
  fake::add_resource(7, "HMM_8K", &objects_[1]);
  fake::add_grammar(8, "FSA", 0);
  struct Case {
    std::vector<OxaResSet> set;
    int kind;
    int code;
  } cases[] = {
      {{key(1, "WFST"), key(2, "MLP_XN"), key(7, "HMM_8K")}, 0, 10009},
      {{key(1, "WFST"), key(2, "MLP_XN"), key(7, "BOGUS")}, 0, 10009},
      {{key(1, "WFST"), key(9, "MLP_XN")}, 0, 10009},
      {{key(9, "WFST"), key(2, "MLP_XN")}, 0, 10009},
      {{key(2, "MLP_XN")}, 0, 10008},
      {{key(1, "WFST")}, 0, 10008},
      {{key(1, "WFST"), key(2, "MLP_XN")}, 1, 10017},
      {{key(1, "WFST"), key(2, "MLP_XN"), key(8, "FSA")}, 0, 10017},
      {{key(1, "WFST"), key(2, "MLP_XN")}, 7, 10017},
      // A grammar named but not loaded (deleted, never added): with it
      // alone the start once failed as a decoder mismatch (10017), beside
      // another grammar it started without it (0).
      {{key(1, "WFST"), key(2, "MLP_XN"), key(9, "FSA")}, 1, 10009},
      {{key(1, "WFST"), key(2, "MLP_XN"), key(8, "FSA"), key(9, "FSABIN")}, 1, 10009},
  };
  for (const Case& k : cases) {
    // A decoder keeps the kind it was made with.
    fake::world().decoderKind = k.kind;
    OxaInstBase* t = create();
    EXPECT_EQ(k.code, t->wOxaStart(k.set.data(), static_cast<int>(k.set.size())));
    for (int c : ref_counts()) EXPECT_EQ(0, c);
    EXPECT_FALSE(imp(t)->isStart());
    destroy(t);
  }
  fake::world().decoderKind = 0;
  EXPECT_EQ(10008, s->wOxaStart(basic_set().data(), 0));
  EXPECT_EQ(10014, s->wOxaStart(nullptr, 1));
  // 129 loaded resources; a resource named twice.
  std::vector<OxaResSet> many = {key(1, "WFST"), key(2, "MLP_XN")};
  for (int id = 100; many.size() < 129; ++id) {
    fake::add_resource(id, "PERSONAL", &objects_[3]);
    many.push_back(key(id, "PERSONAL"));
  }
  EXPECT_EQ(10015, s->wOxaStart(many.data(), 129));
  for (int c : ref_counts()) EXPECT_EQ(0, c);
  std::vector<OxaResSet> twice = {key(1, "WFST"), key(2, "MLP_XN"), key(100, "PERSONAL"),
                                  key(100, "PERSONAL")};
  EXPECT_EQ(10014, s->wOxaStart(twice.data(), 4));
  for (int c : ref_counts()) EXPECT_EQ(0, c);
  // A network without its state map.
  auto* bare = fake::add_resource(20, "WFST", &objects_[1]);
  fake::add_sub(bare, "WORDSYMS", &objects_[2]);
  std::vector<OxaResSet> b = {key(20, "WFST"), key(2, "MLP_XN")};
  EXPECT_EQ(10009, s->wOxaStart(b.data(), 2));
  // A failing module start undoes what was started before it.
  for (const char* failing : {"wOxaFeaStart MLP_XN 2 n=1", "OxaFlushImp::start", "wDecStart"}) {
    fake::reset();
    fake::world().codes[failing] = 19999;
    auto set = basic_set();
    EXPECT_EQ(19999, s->wOxaStart(set.data(), 3)) << failing;
    for (int c : ref_counts()) EXPECT_EQ(0, c);
    EXPECT_EQ(1, fake::count_calls("OxaFlushImp::stop")) << failing;
    EXPECT_EQ(0, fake::count_calls("wVadFlush"))
        << failing;  // nothing to flush after a failed start
    EXPECT_EQ(0, imp(s)->ring()->pending());
  }
  // A missing optional resource only warns.
  fake::reset();
  std::vector<OxaResSet> lm = {key(1, "WFST"), key(2, "MLP_XN"), key(40, "LM")};
  EXPECT_EQ(0, s->wOxaStart(lm.data(), 3));
  EXPECT_EQ(0, fake::count_calls("wRescoreStart"));
  EXPECT_EQ(0, s->wOxaStop());
}

TEST_F(SessionTest, GrammarNetworksSplitByLanguage) {
  fake::world().decoderKind = 2;
  OxaInstBase* s = create();
  load_basic();
  std::vector<OxaResSet> set = basic_set();
  for (int i = 0; i < 15; ++i) {
    fake::add_grammar(100 + i, i % 2 ? "FSABIN" : "FSA", 0);
    set.push_back(key(100 + i, i % 2 ? "FSABIN" : "FSA"));
  }
  fake::add_grammar(200, "FSA", 6);
  set.push_back(key(200, "FSA"));
  fake::reset();
  fake::world().decoderKind = 2;
  ASSERT_EQ(0, s->wOxaStart(set.data(), static_cast<int>(set.size())));
  EXPECT_EQ(
      strings({"WFST_NET", "FSA_DIALECT_NET", "FSA_NET", "RES_MAP", "WORDSYMS", "TRIPHONESYMS"}),
      fake::world().decEntries);
  EXPECT_EQ(15, fake::world().fsaMgrCounts[0]);
  EXPECT_EQ(1, fake::world().fsaMgrCounts[1]);
  fake::reset();
  fake::world().decoderKind = 2;
  ASSERT_EQ(0, s->wOxaStop());
  EXPECT_EQ(2, fake::count_calls("~DecFsaNetMgr"));
  // A sixteenth main network is refused.
  fake::add_grammar(300, "FSA", 1);
  set.push_back(key(300, "FSA"));
  EXPECT_EQ(10015, s->wOxaStart(set.data(), static_cast<int>(set.size())));
  // Only dialect networks: the main manager refuses an empty list.
  std::vector<OxaResSet> dialectOnly = {key(1, "WFST"), key(2, "MLP_XN"), key(200, "FSA")};
  EXPECT_EQ(12015, s->wOxaStart(dialectOnly.data(), 3));
  for (int c : ref_counts()) EXPECT_EQ(0, c);
}

// Each session checks its grammars against its own decoder, whatever kind
// the factory made last for another session.
TEST_F(SessionTest, DecoderKindCheckedPerSession) {
  load_basic();
  fake::add_grammar(8, "FSA", 0);
  const std::vector<OxaResSet> plain = basic_set(false);
  std::vector<OxaResSet> grammar = plain;
  grammar.push_back(key(8, "FSA"));
  for (bool wfstFirst : {true, false}) {
    OxaInstBase* byKind[2] = {nullptr, nullptr};
    for (int kind : wfstFirst ? std::vector<int>{0, 1} : std::vector<int>{1, 0}) {
      fake::world().decoderKind = kind;
      byKind[kind] = create();
    }
    for (int kind : {0, 1}) {
      OxaInstBase* s = byKind[kind];
      const std::vector<OxaResSet>& good = kind == 0 ? plain : grammar;
      const std::vector<OxaResSet>& bad = kind == 0 ? grammar : plain;
      EXPECT_EQ(10017, s->wOxaStart(bad.data(), static_cast<int>(bad.size()))) << kind << wfstFirst;
      EXPECT_EQ(0, s->wOxaStart(good.data(), static_cast<int>(good.size()))) << kind << wfstFirst;
      EXPECT_EQ(0, s->wOxaStop());
    }
    destroy(byKind[0]);
    destroy(byKind[1]);
  }
}

// ------------------------------------------------------------ write path

TEST_F(SessionTest, WriteCutsPiecesAndEndsWithTheLastBlock) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set();
  ASSERT_EQ(0, s->wOxaStart(set.data(), 3));
  EXPECT_TRUE(imp(s)->vad_in_use());
  std::string audio(1000, '\0');
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 7);
  fake::reset();
  ASSERT_EQ(0, s->wOxaWrite(audio.data(), 1000, 0));
  EXPECT_EQ(
      strings({"wVadWrite 320", "wVadWrite 320", "wVadWrite 320", "wVadWrite 40", "wVadWrite 0"}),
      fake::calls_with("wVadWrite"));
  EXPECT_EQ(0, s->wOxaWrite(nullptr, 0, 0));
  EXPECT_EQ(10014, s->wOxaWrite(nullptr, 4, 0));
  EXPECT_EQ(10014, s->wOxaWrite(audio.data(), -5, 0));
  EXPECT_EQ(10014, s->wOxaWrite(audio.data(), -5, 2));
  EXPECT_EQ(6, fake::count_calls("wVadWrite"));
  EXPECT_EQ(0, fake::count_calls("wVadFlush"));
  // The last block ignores its data, flushes and drains to the end.
  std::string ignored(640, 'x');
  ASSERT_EQ(0, s->wOxaWrite(ignored.data(), 640, 2));
  EXPECT_EQ(1, fake::count_calls("wVadFlush"));
  OxaResult_* r = nullptr;
  ASSERT_EQ(0, s->wOxaGetResult(&r, "plain"));
  EXPECT_EQ(2, r->status);
  EXPECT_EQ(audio, fake::world().fed);
  EXPECT_EQ(strings({"flush(0)"}), fake::world().flushes);
  // Audio after the last block is refused; a repeated last block changes
  // nothing.
  fake::reset();
  EXPECT_EQ(10011, s->wOxaWrite(audio.data(), 1000, 0));
  EXPECT_EQ(0, s->wOxaWrite(nullptr, 0, 2));
  EXPECT_TRUE(fake::calls().empty());
  ASSERT_EQ(0, s->wOxaStop());
  EXPECT_EQ(10004, s->wOxaWrite(audio.data(), 10, 0));
  EXPECT_EQ(10004, s->wOxaGetResult(&r, "plain"));
}

// A write may end in the middle of a sample: the modules get whole samples
// only, a lone byte waits for the next write, and the bytes reach the
// decoding in order, with and without voice activity. The lone byte left at
// the last block is dropped.
TEST_F(SessionTest, WritesSplitAtAnyByteReachTheModulesAsWholeSamples) {
  OxaInstBase* s = create();
  load_basic();
  std::string audio(3000, '\0');
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 13 + i / 7);
  for (bool vad : {true, false}) {
    SCOPED_TRACE(vad ? "voice activity" : "none");
    auto set = basic_set(vad);
    ASSERT_EQ(0, s->wOxaStart(set.data(), static_cast<int>(set.size())));
    fake::reset();
    size_t at = 0;
    for (int n = 1; at < audio.size(); n += 2) {
      const int block =
          static_cast<int>(std::min<size_t>(static_cast<size_t>(n), audio.size() - at));
      ASSERT_EQ(0, s->wOxaWrite(audio.data() + at, block, 0));
      at += static_cast<size_t>(block);
    }
    ASSERT_EQ(0, s->wOxaWrite("\7", 1, 0));  // half a sample to end with
    ASSERT_EQ(0, s->wOxaWrite(nullptr, 0, 2));
    OxaResult_* r = nullptr;
    ASSERT_EQ(0, s->wOxaGetResult(&r, "plain"));
    EXPECT_EQ(audio, fake::world().fed);
    for (const std::string& c : fake::calls_with("wVadWrite "))
      EXPECT_EQ(0, std::atoi(c.c_str() + 10) % 2) << c;
    EXPECT_EQ(vad ? 0 : 1, static_cast<int>(fake::calls_with("wVadWrite ").empty()));
    ASSERT_EQ(0, s->wOxaStop());
  }
}

// A write whose bytes, with the lone byte kept from the write before, would
// pass the int range is refused whole; the lone byte still waits for its
// other half.
TEST_F(SessionTest, WriteTooLongWithTheKeptByteIsRefused) {
  OxaInstBase* s = create();
  load_basic();
  // INT_MAX readable bytes that are never touched unless copied.
  const size_t big = static_cast<size_t>(INT_MAX);
  void* region = mmap(nullptr, big, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(MAP_FAILED, region);
  const char* huge = static_cast<const char*>(region);
  for (bool vad : {true, false}) {
    SCOPED_TRACE(vad ? "voice activity" : "none");
    auto set = basic_set(vad);
    ASSERT_EQ(0, s->wOxaStart(set.data(), static_cast<int>(set.size())));
    fake::reset();
    ASSERT_EQ(0, s->wOxaWrite("\1", 1, 0));
    EXPECT_EQ(10014, s->wOxaWrite(huge, INT_MAX, 0));
    EXPECT_TRUE(fake::world().fed.empty());
    ASSERT_EQ(0, s->wOxaWrite("\2", 1, 0));
    ASSERT_EQ(0, s->wOxaWrite(nullptr, 0, 2));
    OxaResult_* r = nullptr;
    ASSERT_EQ(0, s->wOxaGetResult(&r, "plain"));
    EXPECT_EQ(std::string("\1\2"), fake::world().fed);
    ASSERT_EQ(0, s->wOxaStop());
  }
  munmap(region, big);
}

// An audio status other than OXA_AUDIO_CONTINUE and OXA_AUDIO_LAST is
// refused and changes nothing.
TEST_F(SessionTest, UnknownAudioStatusIsRefused) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set(false);
  ASSERT_EQ(0, s->wOxaStart(set.data(), static_cast<int>(set.size())));
  fake::reset();
  for (int status : {1, 3, 7, -1}) EXPECT_EQ(10014, s->wOxaWrite("\1\2", 2, status)) << status;
  EXPECT_TRUE(fake::world().fed.empty());
  EXPECT_EQ(0, s->wOxaWrite("\1\2", 2, OXA_AUDIO_CONTINUE));
  ASSERT_EQ(0, s->wOxaStop());
}

// An empty write gets one answer, with or without a buffer and with or
// without voice activity.
TEST_F(SessionTest, EmptyWritesAnswerAlike) {
  OxaInstBase* s = create();
  load_basic();
  const char block[2] = {1, 2};
  for (bool vad : {true, false}) {
    SCOPED_TRACE(vad ? "voice activity" : "none");
    auto set = basic_set(vad);
    ASSERT_EQ(0, s->wOxaStart(set.data(), static_cast<int>(set.size())));
    EXPECT_EQ(0, s->wOxaWrite(nullptr, 0, OXA_AUDIO_CONTINUE));
    EXPECT_EQ(0, s->wOxaWrite(block, 0, OXA_AUDIO_CONTINUE));
    ASSERT_EQ(0, s->wOxaStop());
  }
}

TEST_F(SessionTest, WithoutVoiceActivityTheCallerThreadDecodes) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set(false);
  ASSERT_EQ(0, s->wOxaStart(set.data(), 2));
  EXPECT_FALSE(imp(s)->vad_in_use());
  EXPECT_FALSE(imp(s)->config().woxa_param_bVadOn);
  std::string audio(700, 'a');
  ASSERT_EQ(0, s->wOxaWrite(audio.data(), 700, 0));
  EXPECT_EQ(audio, fake::world().fed);
  EXPECT_EQ(0, s->wOxaWrite(nullptr, 0, 2));
  EXPECT_EQ(strings({"flush(0)"}), fake::world().flushes);
  EXPECT_TRUE(imp(s)->flush_imp()->bLastBlock);
  ASSERT_EQ(0, s->wOxaStop());
  fake::world().codes["wOxaWriteNoVad"] = 11004;
  ASSERT_EQ(0, s->wOxaStart(set.data(), 2));
  EXPECT_EQ(11004, s->wOxaWrite(audio.data(), 700, 0));
  fake::world().codes.erase("wOxaWriteNoVad");
  ASSERT_EQ(0, s->wOxaStop());
  // The next start naming the model uses voice activity again.
  auto withVad = basic_set();
  ASSERT_EQ(0, s->wOxaStart(withVad.data(), 3));
  EXPECT_TRUE(imp(s)->vad_in_use());
  ASSERT_EQ(0, s->wOxaStop());
}

// Without voice activity an utterance ends at exactly the longest
// utterance's bytes whatever the writes' sizes (the warp lanes keep that
// many for a rescue): the piece that reaches it is cut there, and the rest
// of the write begins the next utterance.
TEST_F(SessionTest, LongUtteranceEndsAtTheLimitWhateverTheWriteSize) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set(false);
  const size_t limit = static_cast<size_t>(VELM_OXA::kMaxUtteranceBytes);
  std::string audio(limit + 5000, '\0');
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 7 + i / 251);
  for (size_t block : {size_t(999), size_t(640), size_t(321)}) {
    SCOPED_TRACE(block);
    ASSERT_EQ(0, s->wOxaStart(set.data(), 2));
    fake::reset();
    std::vector<size_t> fedAtFlush;
    fake::on_call([&fedAtFlush](const std::string& call) {
      if (call == "flush(0)") fedAtFlush.push_back(fake::world_fed_size());
    });
    for (size_t at = 0; at < audio.size(); at += block) {
      const int n = static_cast<int>(std::min(block, audio.size() - at));
      ASSERT_EQ(0, s->wOxaWrite(audio.data() + at, n, 0));
    }
    fake::on_call(nullptr);
    EXPECT_EQ(std::vector<size_t>{limit}, fedAtFlush);
    EXPECT_EQ(5000, imp(s)->flush_imp()->nBytes);
    OxaResult_* r = nullptr;
    ASSERT_EQ(0, s->wOxaGetResult(&r, "plain"));
    EXPECT_EQ(1, r->status);
    ASSERT_EQ(0, s->wOxaStop());
  }
}

// The worker's flush rules, over a scripted voice activity instance.
TEST_F(SessionTest, FlushRulesAndTheLinkLimit) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set();
  struct Case {
    int blocks;  // of 1000 bytes before the speech end
    bool link;
    bool withoutDec;
    std::vector<std::string> flushes;
  } cases[] = {
      {320, true, false, {}},
      {321, true, false, {"flush(0)"}},
      {2, false, false, {"flush(0)"}},
      {2, true, true, {"flush(1)"}},
      {400, true, true, {"flush(1)", "flush(0)"}},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(0, s->wOxaSetParameter("woxa_param_bVadLinkOn", k.link ? "1" : "0"));
    ASSERT_EQ(0, s->wOxaSetParameter("woxa_param_flushWithoutDecOnVadStatusEnd",
                                     k.withoutDec ? "1" : "0"));
    ASSERT_EQ(0, s->wOxaStart(set.data(), 3));
    fake::reset();
    fake::world().vadEcho = false;
    fake::world().vadScript.push_back({1000, 1, 5, 3});
    for (int i = 1; i < k.blocks; ++i) fake::world().vadScript.push_back({1000, 2, 0, 0});
    fake::world().vadScript.push_back({0, 3, 90, 80});
    ASSERT_EQ(0, s->wOxaWrite("\0\0", 2, 0));
    OxaResult_* r = nullptr;
    ASSERT_EQ(0, s->wOxaGetResult(&r, "pgs"));  // waits for the end block
    EXPECT_EQ(1, r->status);
    EXPECT_EQ(k.flushes, fake::world().flushes) << k.blocks;
    EXPECT_EQ(static_cast<size_t>(k.blocks) * 1000, fake::world().fed.size());
    EXPECT_EQ(3, imp(s)->flush_imp()->nBeginFrame);
    EXPECT_EQ(5, imp(s)->flush_imp()->nStartFrame);
    EXPECT_EQ(80, imp(s)->flush_imp()->nEndFrame);
    EXPECT_TRUE(imp(s)->flush_imp()->bEndSeen);
    ASSERT_EQ(0, s->wOxaStop());
  }
}

TEST_F(SessionTest, FailedFeedStillReleasesTheWaiters) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set();
  ASSERT_EQ(0, s->wOxaStart(set.data(), 3));
  fake::world().vadEcho = false;
  fake::world().vadScript = {{100, 1, 0, 0}, {0, 3, 1, 1}};
  fake::world().codes["wOxaWriteNoVad"] = 11014;
  ASSERT_EQ(0, s->wOxaWrite("\0\0", 2, 0));
  OxaResult_* r = nullptr;
  // The block the worker could not feed is reported, not lost in silence.
  EXPECT_EQ(11014, s->wOxaGetResult(&r, "readable"));
  EXPECT_TRUE(fake::world().flushes.empty());
  EXPECT_EQ(0, imp(s)->ring()->pending());
  ASSERT_EQ(0, s->wOxaStop());
}

TEST_F(SessionTest, SlowWorkerMakesTheWriterWaitForRingSpace) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set();
  ASSERT_EQ(0, s->wOxaStart(set.data(), 3));
  fake::world().feedDelayUs = 200;
  std::string audio(64000, '\0');
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 31 + (i >> 9));
  for (size_t at = 0; at < audio.size(); at += 640)
    ASSERT_EQ(0, s->wOxaWrite(audio.data() + at, 640, 0));
  ASSERT_EQ(0, s->wOxaWrite(nullptr, 0, 2));
  OxaResult_* r = nullptr;
  ASSERT_EQ(0, s->wOxaGetResult(&r, "plain"));
  EXPECT_EQ(audio, fake::world().fed);
  ASSERT_EQ(0, s->wOxaStop());
}

class Md5LogTest : public SessionTest {
 protected:
  std::string log_section() const override { return "wlog_param_log_level=0\n"; }
  // The log is complete once the engine is down.
  void TearDown() override {
    SessionTest::TearDown();
    EXPECT_NE(std::string::npos, dir_.read("oxa.log").find(expected_));
  }
  std::string expected_ = "(no digest)";
};

TEST_F(Md5LogTest, EncryptedAudioIsDecodedAndDigestedWithoutTouchingTheCallersBlock) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set();
  ASSERT_EQ(0, s->wOxaSetParameter("woxa_param_enable_encryption", "1"));
  ASSERT_EQ(0, s->wOxaSetParameter("woxa_param_bMd5On", "1"));
  ASSERT_EQ(0, s->wOxaSetParameter("woxa_param_input_encodekey", "k3y"));
  ASSERT_EQ(0, s->wOxaStart(set.data(), 3));
  std::string plain(3000, '\0');
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 13 + 1);
  std::string wire = plain;
  // Each call's key restarts at its first byte.
  for (size_t at = 0; at < wire.size(); at += 1000)
    VELM_OXA::AESENDEC::xor_decode("k3y", &wire[at], 1000);
  const std::string sent = wire;
  for (size_t at = 0; at < wire.size(); at += 1000) ASSERT_EQ(0, s->wOxaWrite(&wire[at], 1000, 0));
  EXPECT_EQ(sent, wire);  // the caller's block is left as it was given
  ASSERT_EQ(0, s->wOxaWrite(nullptr, 0, 2));
  ASSERT_EQ(0, s->wOxaStop());
  EXPECT_EQ(plain, fake::world().fed);
  char hex[33] = {0};
  STDMD5::MD5(plain.data(), plain.size()).hexdigest(hex);
  expected_ = std::string("md5 value: ") + hex;
}

// ------------------------------------------------------------ results

std::vector<std::string> elements(const OxaResult_* r) {
  std::vector<std::string> out;
  for (int i = 0; i < r->count; ++i)
    out.push_back(std::string(r->elements[i].type) + ":" + r->elements[i].value + "#" +
                  std::to_string(r->elements[i].index));
  return out;
}

TEST_F(SessionTest, ResultFormatsOrderAndMarks) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set(false);
  ASSERT_EQ(0, s->wOxaStart(set.data(), 2));
  OxaResult_* r = nullptr;
  EXPECT_EQ(10014, s->wOxaGetResult(nullptr, "plain"));
  EXPECT_EQ(10014, s->wOxaGetResult(&r, nullptr));
  // Nothing final while decoding.
  ASSERT_EQ(0, s->wOxaGetResult(&r, "plain"));
  EXPECT_EQ(0, r->count);
  ASSERT_EQ(0, s->wOxaWrite(nullptr, 0, 2));  // flush: stores H0, R0, P0, V0
  r = reinterpret_cast<OxaResult_*>(0x1);
  EXPECT_EQ(10014, s->wOxaGetResult(&r, "htk,nope"));
  EXPECT_EQ(nullptr, r);
  ASSERT_EQ(0, s->wOxaGetResult(&r, "readable,,plain,htk,plain,,vad"));
  EXPECT_EQ(2, r->status);
  EXPECT_EQ(strings({"htk:H0#0", "plain:P0#0", "vad:V0#0", "readable:R0#0",
                     "readable:{\"punc\":\"x\"}#1"}),
            elements(r));
  EXPECT_STREQ("result", r->elements[0].key);
  EXPECT_EQ(0, r->elements[0].reserved);
  // The same texts are not handed out twice.
  ASSERT_EQ(0, s->wOxaGetResult(&r, "plain,htk"));
  EXPECT_EQ(0, r->count);
  ASSERT_EQ(0, s->wOxaStop());
}

TEST_F(SessionTest, EmptyFormatsAreRefusedAndPunctuationEncodings) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set(false);
  // Language type 0 converts GBK to UTF-8 only for exactly "utf-8".
  fake::world().puncJson = "\xa1\xa3";  // GBK full stop
  for (const char* enc : {"utf-8", "UTF-8"}) {
    ASSERT_EQ(0, s->wOxaSetParameter("woxa_param_character_encoding", enc));
    ASSERT_EQ(0, s->wOxaStart(set.data(), 2));
    ASSERT_EQ(0, s->wOxaWrite(nullptr, 0, 2));
    OxaResult_* r = nullptr;
    ASSERT_EQ(0, s->wOxaGetResult(&r, "readable"));
    ASSERT_EQ(2, r->count);
    EXPECT_STREQ(std::strcmp(enc, "utf-8") == 0 ? "\xe3\x80\x82" : "\xa1\xa3",
                 r->elements[1].value);
    ASSERT_EQ(0, s->wOxaStop());
  }
  ASSERT_EQ(0, s->wOxaStart(set.data(), 2));
  ASSERT_EQ(0, s->wOxaWrite(nullptr, 0, 2));
  // A list naming no format would drop the texts: refused, nothing marked.
  OxaResult_* r = nullptr;
  for (const char* none : {"", ",", ",,,"}) EXPECT_EQ(10014, s->wOxaGetResult(&r, none)) << none;
  ASSERT_EQ(0, s->wOxaGetResult(&r, "readable,plain"));
  ASSERT_EQ(3, r->count);  // plain, readable and the closing punctuation
  EXPECT_STREQ("plain", r->elements[0].type);
  EXPECT_STREQ("readable", r->elements[2].type);
  EXPECT_EQ(1, r->elements[2].index);
  ASSERT_EQ(0, s->wOxaStop());
}

TEST_F(SessionTest, EncryptedPunctuationElement) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set(false);
  ASSERT_EQ(0, s->wOxaSetParameter("woxa_param_enable_encryption", "1"));
  ASSERT_EQ(0, s->wOxaSetParameter("woxa_param_output_encodekey", "0123456789abcdef"));
  ASSERT_EQ(0, s->wOxaStart(set.data(), 2));
  ASSERT_EQ(0, s->wOxaWrite(nullptr, 0, 2));
  OxaResult_* r = nullptr;
  ASSERT_EQ(0, s->wOxaGetResult(&r, "readable"));
  ASSERT_EQ(2, r->count);
  const std::string json = fake::world().puncJson;
  VELM_OXA::AESENDEC aes;
  char key[260] = "0123456789abcdef";
  char* expect = nullptr;
  int len = 0;
  ASSERT_EQ(0, aes.aes_encode(key, json.data(), static_cast<int>(json.size()), &expect, &len));
  const unsigned char* v = reinterpret_cast<const unsigned char*>(r->elements[1].value);
  uint32_t framed = v[0] | (v[1] << 8) | (v[2] << 16) | (static_cast<uint32_t>(v[3]) << 24);
  EXPECT_EQ(static_cast<uint32_t>(len), framed);
  EXPECT_EQ(0, std::memcmp(expect, v, static_cast<size_t>(len)));
  EXPECT_EQ(0, v[len]);
  std::free(expect);
  ASSERT_EQ(0, s->wOxaStop());
}

// Texts handed out stay valid while the worker stores new partial results;
// ASan and TSan check the reads below.
TEST_F(SessionTest, HandedOutTextsOutliveConcurrentStores) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set();
  ASSERT_EQ(0, s->wOxaStart(set.data(), 3));
  fake::world().pgsPerFeed = true;
  std::string audio(640, 'q');
  size_t seen = 0;
  for (int round = 0; round < 200; ++round) {
    ASSERT_EQ(0, s->wOxaWrite(audio.data(), 640, 0));
    OxaResult_* r = nullptr;
    ASSERT_EQ(0, s->wOxaGetResult(&r, "pgs"));
    for (int i = 0; i < r->count; ++i) {
      ASSERT_EQ(0, std::strncmp(r->elements[i].value, "pgs", 3));
      ++seen;
    }
    std::this_thread::yield();
    for (int i = 0; i < r->count; ++i) ASSERT_EQ('p', r->elements[i].value[0]);
  }
  EXPECT_GT(seen, 0u);
  ASSERT_EQ(0, s->wOxaStop());
}

// With voice activity an utterance can end and the next one begin within one
// write: the state is 0 again when the caller asks, so the ended utterance's
// final texts are not handed out then; they wait, and come with the next
// utterance's at its end, in order. None is dropped.
TEST_F(SessionTest, TextsOfAnUtteranceEndedAsTheNextBeganWait) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set();
  ASSERT_EQ(0, s->wOxaSetParameter("woxa_param_bVadLinkOn", "0"));
  ASSERT_EQ(0, s->wOxaStart(set.data(), 3));
  fake::world().vadEcho = false;
  // A start, its end, and the next start, all read in one write.
  fake::world().vadScript = {{1000, 1, 5, 3}, {0, 3, 90, 80}, {1000, 1, 120, 118}};
  ASSERT_EQ(0, s->wOxaWrite("\0\0", 2, 0));
  OxaResult_* r = nullptr;
  ASSERT_EQ(0, s->wOxaGetResult(&r, "readable,vad"));
  EXPECT_EQ(0, r->status);
  EXPECT_EQ(0, r->count);
  fake::world().vadScript = {{0, 3, 200, 190}};
  ASSERT_EQ(0, s->wOxaWrite("\0\0", 2, 0));
  ASSERT_EQ(0, s->wOxaGetResult(&r, "readable,vad"));
  EXPECT_EQ(1, r->status);
  EXPECT_EQ(strings({"vad:V0#0", "vad:V1#1", "readable:R0#0", "readable:R1#1"}), elements(r));
  ASSERT_EQ(0, s->wOxaStop());
}

// ------------------------------------------------------------ stop

TEST_F(SessionTest, StopDrainsWaitsAndReleases) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set();
  ASSERT_EQ(0, s->wOxaStart(set.data(), 3));
  std::string audio(2000, 'w');
  ASSERT_EQ(0, s->wOxaWrite(audio.data(), 2000, 0));
  const size_t before = fake::calls().size();
  ASSERT_EQ(0, s->wOxaStop());
  EXPECT_EQ(audio, fake::world().fed);  // the buffered speech was decoded to the end
  EXPECT_EQ(strings({"flush(0)"}), fake::world().flushes);
  auto order = fake::calls();
  order.erase(order.begin(), order.begin() + static_cast<long>(before));
  auto pos = [&](const std::string& c) {
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] == c) return static_cast<int>(i);
    return -1;
  };
  EXPECT_LT(pos("wVadFlush"), pos("wVadStop"));
  EXPECT_LT(pos("wVadStop"), pos("ppStop"));
  EXPECT_LT(pos("ppStop"), pos("wOxaFeaStop"));
  EXPECT_LT(pos("wOxaFeaStop"), pos("wDecStop"));
  EXPECT_LT(pos("wDecStop"), pos("OxaFlushImp::stop"));
  // Every resource can be deleted again.
  OxaResSet w = key(1, "WFST"), m = key(2, "MLP_XN");
  EXPECT_EQ(0, oxa_->wOxaResourceDelete(w));
  EXPECT_EQ(0, oxa_->wOxaResourceDelete(m));
}

// A stop whose own read of the voice activity output fails queues no
// finished block after the blocks already queued: it still waits until the
// worker has fed them (slowly here) before it stops what they feed.
TEST_F(SessionTest, StopWaitsForBlocksQueuedWithoutTheirEnd) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set();
  ASSERT_EQ(0, s->wOxaStart(set.data(), 3));
  fake::world().feedDelayUs = 20000;
  std::string audio(2000, 'w');
  ASSERT_EQ(0, s->wOxaWrite(audio.data(), 2000, 0));
  {
    std::lock_guard<std::mutex> hold(fake::world().mu);
    fake::world().codes["wVadRead"] = 20005;
  }
  s->wOxaStop();
  const size_t fedAtStop = fake::world_fed_size();
  destroy(s);  // the worker is joined: whatever it still had is fed or dropped
  fake::world().feedDelayUs = 0;
  EXPECT_GT(fedAtStop, 0u);
  EXPECT_EQ(fedAtStop, fake::world_fed_size());
}

TEST_F(SessionTest, DestroyingAStartedSessionReleasesTheUseCounts) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set();
  ASSERT_EQ(0, s->wOxaStart(set.data(), 3));
  ASSERT_EQ(std::vector<int>({1, 1}), ref_counts());
  destroy(s);
  EXPECT_EQ(std::vector<int>({0, 0}), ref_counts());
  OxaResSet m = key(2, "MLP_XN");
  EXPECT_EQ(0, oxa_->wOxaResourceDelete(m));
}

TEST_F(SessionTest, FailingStopStepStillReleasesTheUseCounts) {
  OxaInstBase* s = create();
  load_basic();
  auto set = basic_set();
  ASSERT_EQ(0, s->wOxaStart(set.data(), 3));
  ASSERT_EQ(std::vector<int>({1, 1}), ref_counts());
  OxaResSet m = key(2, "MLP_XN");
  EXPECT_EQ(15011, oxa_->wOxaResourceDelete(m));
  fake::world().codes["ppStop"] = 17012;
  fake::world().codes["wOxaFeaStop"] = 11012;
  EXPECT_EQ(17012, s->wOxaStop());  // the first failing step
  EXPECT_FALSE(imp(s)->isStart());
  EXPECT_EQ(std::vector<int>({0, 0}), ref_counts());
  EXPECT_EQ(0, oxa_->wOxaResourceDelete(m));
}

}  // namespace
