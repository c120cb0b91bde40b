// The decoder module's entry points, its [dec] configuration with the
// parameter value rules, and the factory's kinds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <string>

#include "cfg_oxa_dec.h"
#include "dec/w_dec_api.h"
#include "w_dec_interface_mgr.h"
#include "w_oxa/test_util.h"

namespace {

// Runs the decoder module through its C entry points against a temporary directory, and reads the
// outcome back from the CFG_OXA_DEC singleton or from the decoders the manager makes. The
// singleton is shared by the whole process, so it is put back to defaults before and after each
// test; otherwise a value set in one test would show up as a default in the next. A test that
// uninitialises the manager itself must leave mgr_ null, since TearDown uninitialises whatever
// mgr_ still holds.
class DecModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { CFG_OXA_DEC::get_inst() = CFG_OXA_DEC(); }
  void TearDown() override {
    if (mgr_ != nullptr) {
      EXPECT_EQ(0, wOxaDecUninitialize(mgr_));
    }
    CFG_OXA_DEC::get_inst() = CFG_OXA_DEC();
  }
  // Initialises from `dir` holding a [dec] section with `lines`.
  void init_with(const std::string& lines) {
    // The 99 under [oxa] is a decoy. The case with an empty BeamThreshold in [dec] expects 20, so
    // a reader that mixed up the sections would report 99 there. The caller's lines go last and so
    // fall under [dec].
    dir_.write("oxa.cfg", "[oxa]\nwdec_param_BeamThreshold = 99\n[dec]\n" + lines);
    ASSERT_EQ(0, wOxaDecInitialize(&mgr_, dir_.path().c_str()));
  }
  static std::string value(const char* key) {
    char buf[64];
    // The filler holds no zero byte, so the text ends where it should only if get_para_value
    // writes its own terminator; a zeroed buffer would hide a missing one.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(0, CFG_OXA_DEC::get_inst().get_para_value(key, buf, sizeof buf)) << key;
    return buf;
  }

  oxa_test::TempDir dir_;
  DecInterface* mgr_ = nullptr;
};

// The file's values are read leniently. The prefix picks the number base, so 010 is octal 8 and
// 0x10 is 16, and 4294967297, which is 2^32 + 1, keeps its low 32 bits and gives 1. A switch takes
// any of these spellings: TRUE, 1 and 2 turn it on, while False, 0 and the unknown word yes give
// 0.
TEST_F(DecModuleTest, ConfigurationFileValues) {
  struct Case {
    const char* line;
    const char* key;
    const char* expected;
  } cases[] = {
      {"wdec_param_BeamThreshold = 010", "wdec_param_BeamThreshold", "8"},
      {"wdec_param_BeamThreshold = 0x10", "wdec_param_BeamThreshold", "16"},
      {"wdec_param_BeamThreshold = -7", "wdec_param_BeamThreshold", "-7"},
      {"wdec_param_BeamThreshold = 4294967297", "wdec_param_BeamThreshold", "1"},  // low 32 bits
      {"wdec_param_BeamThreshold =", "wdec_param_BeamThreshold", "20"},            // empty: kept
      {"wdec_param_fsa_nbest = TRUE", "wdec_param_fsa_nbest", "1"},
      {"wdec_param_fsa_nbest = 1", "wdec_param_fsa_nbest", "1"},
      {"wdec_param_fsa_nbest = 2", "wdec_param_fsa_nbest", "1"},
      {"wdec_param_fsa_slot_nbest = False", "wdec_param_fsa_slot_nbest", "0"},
      {"wdec_param_fsa_slot_nbest = yes", "wdec_param_fsa_slot_nbest", "0"},
      {"wdec_param_fsa_slot_nbest = 0", "wdec_param_fsa_slot_nbest", "0"},
      {"wdec_param_fsaScale = 2.5", "wdec_param_fsaScale", "2.5"},
      {"wdec_param_decoderNetType = \"fsa\"", "wdec_param_decoderNetType", "fsa"},
      {"wdec_param_decoderNetType = multifsa", "wdec_param_decoderNetType", "multifsa"},
      // A word bonus is taken as the nearer end of 0 to half the beam (20
      // by default), at most 50.
      {"wdec_param_word_bonus = 6", "wdec_param_word_bonus", "6"},
      {"wdec_param_word_bonus = 45", "wdec_param_word_bonus", "10"},
      {"wdec_param_word_bonus = -5", "wdec_param_word_bonus", "0"},
      {"wdec_param_word_bonus = nan", "wdec_param_word_bonus", "0"},
      {"wdec_param_BeamThreshold = 40\nwdec_param_word_bonus = 39", "wdec_param_word_bonus", "20"},
      {"wdec_param_word_bonus = 55\nwdec_param_BeamThreshold = 120", "wdec_param_word_bonus", "50"},
      // The unit check: on unless the file turns it off.
      {"wdec_param_unit_check =", "wdec_param_unit_check", "1"},
      {"wdec_param_unit_check = 0", "wdec_param_unit_check", "0"},
      {"wdec_param_unit_check = false", "wdec_param_unit_check", "0"},
      // What the confidence measures: 0 or 1, another value taken as 0.
      {"wdec_param_confidence_unit = 1", "wdec_param_confidence_unit", "1"},
      {"wdec_param_confidence_unit = 2", "wdec_param_confidence_unit", "0"},
  };
  // The last two word bonus cases show that the limit follows the beam of the finished section,
  // not the order of its lines. With 55 read before a beam of 120, half the beam is 60 and the cap
  // of 50 decides; limiting on reading, with the beam still 20, would give 10.
  for (const Case& c : cases) {
    // An empty value keeps what is already there, so without this reset the empty BeamThreshold
    // case would report the 1 left by the case before it.
    CFG_OXA_DEC::get_inst() = CFG_OXA_DEC();
    init_with(std::string(c.line) + "\n");
    EXPECT_EQ(c.expected, value(c.key)) << c.line;
    EXPECT_EQ(0, wOxaDecUninitialize(mgr_));
    // Already uninitialised above; left set, it would be uninitialised a second time in TearDown
    // after the last case.
    mgr_ = nullptr;
  }
}

TEST_F(DecModuleTest, ConfigurationPathAndMissingFile) {
  // A directory given with a trailing separator gets none added; a missing
  // file keeps the values.
  dir_.write("oxa.cfg", "[dec]\nwdec_param_HistogramThreshold = 77\n");
  for (std::string dir : {dir_.path(), dir_.path() + "/"}) {
    CFG_OXA_DEC::get_inst() = CFG_OXA_DEC();
    ASSERT_EQ(0, wOxaDecInitialize(&mgr_, dir.c_str()));
    EXPECT_EQ("77", value("wdec_param_HistogramThreshold")) << dir;
    EXPECT_EQ(0, wOxaDecUninitialize(mgr_));
  }
  // A missing file leaves the values alone, so the 77 read in the loop would survive here and hide
  // whether the file was found.
  CFG_OXA_DEC::get_inst() = CFG_OXA_DEC();
  // The backslash counts as a trailing separator, so the name is joined without a slash and no
  // such file exists. Initialisation still returns 0 and the default 3000 stands.
  ASSERT_EQ(0, wOxaDecInitialize(&mgr_, (dir_.path() + "\\").c_str()));  // "dir\oxa.cfg": absent
  EXPECT_EQ("3000", value("wdec_param_HistogramThreshold"));
  EXPECT_EQ(0, wOxaDecUninitialize(mgr_));
  // No directory, or an empty one: ./oxa.cfg.
  char cwd[4096];
  // The working directory belongs to the process, so it is saved here and restored after the loop
  // for the tests that follow.
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(dir_.path().c_str()));
  for (const char* dir : {static_cast<const char*>(nullptr), ""}) {
    CFG_OXA_DEC::get_inst() = CFG_OXA_DEC();
    ASSERT_EQ(0, wOxaDecInitialize(&mgr_, dir));
    EXPECT_EQ("77", value("wdec_param_HistogramThreshold"));
    EXPECT_EQ(0, wOxaDecUninitialize(mgr_));
  }
  ASSERT_EQ(0, chdir(cwd));
  mgr_ = nullptr;
  EXPECT_EQ(12014, wOxaDecInitialize(nullptr, dir_.path().c_str()));
  EXPECT_EQ(12012, wOxaDecUninitialize(nullptr));
}

// Values set by call are read more strictly than those in the file. Integers are decimal only, so
// 010 is 10 here and 0x10 is refused; the whole text must be a number within 32 bits, with no
// leading blank. A switch takes only a number equal to 0 or 1, so the word true is refused.
TEST_F(DecModuleTest, ParameterValueRules) {
  struct Case {
    const char* key;
    const char* text;
    bool accepted;
    const char* reported;  // the value afterwards
  } cases[] = {
      {"wdec_param_BeamThreshold", "010", true, "10"},
      {"wdec_param_BeamThreshold", "+12", true, "12"},
      {"wdec_param_BeamThreshold", "-3", true, "-3"},
      {"wdec_param_BeamThreshold", "0x10", false, "20"},
      {"wdec_param_BeamThreshold", "25.5", false, "20"},
      {"wdec_param_BeamThreshold", " 5", false, "20"},
      {"wdec_param_BeamThreshold", "", false, "20"},
      {"wdec_param_BeamThreshold", "2147483648", false, "20"},
      {"wdec_param_BeamThreshold", "-2147483648", true, "-2147483648"},
      {"wdec_param_fsa_nbest", "true", false, "0"},
      {"wdec_param_fsa_nbest", "1", true, "1"},
      {"wdec_param_fsa_nbest", "+1", true, "1"},
      {"wdec_param_fsa_nbest", "2", false, "0"},
      {"wdec_param_fsa_slot_nbest", "-0", true, "0"},
      {"wdec_param_fsaScale", "25.5", true, "25.5"},
      {"wdec_param_fsaScale", "1.5x", false, "1.02999997"},
      {"wdec_param_LatticeBeamThreshold", "0.6", true, "0.600000024"},
      {"wdec_param_decoderNetType", "anything at all", true, "anything at all"},
      {"wdec_param_normal_none", "1", false, nullptr},
      {"wdec_param_sid", "abc", false, nullptr},
      {"wdec_param_nosuch", "1", false, nullptr},
  };
  for (const Case& c : cases) {
    // A fresh object for each case, apart from the singleton, so a refused value must report the
    // default and not the value of an earlier case.
    CFG_OXA_DEC cfg;
    EXPECT_EQ(c.accepted, cfg.set_para_value(c.key, c.text)) << c.key << "=" << c.text;
    char buf[64] = "#";
    if (c.reported != nullptr) {
      ASSERT_EQ(0, cfg.get_para_value(c.key, buf, sizeof buf));
      EXPECT_STREQ(c.reported, buf) << c.key << "=" << c.text;
    } else {
      // A null in the reported column marks a key that cannot be read back: the call fails and the
      // buffer keeps its content.
      EXPECT_EQ(12013, cfg.get_para_value(c.key, buf, sizeof buf));
      EXPECT_STREQ("#", buf);
    }
  }
  CFG_OXA_DEC cfg;
  char buf[64];
  // Set on the field itself, to check the text of a value that is not finite without going through
  // the parser.
  cfg.fsaScale = -std::numeric_limits<float>::infinity();
  ASSERT_EQ(0, cfg.get_para_value("wdec_param_fsaScale", buf, sizeof buf));
  EXPECT_STREQ("-inf", buf);
}

// The fixed keys at their indexes, with their defaults as reported.
TEST_F(DecModuleTest, FixedIndexesNamesAndDefaults) {
  CFG_OXA_DEC cfg;
  char buf[64];
  // The order of the rows is part of the check, as each is compared with the next index of
  // dec_param_str. A key inserted or moved in one table must move in the other. Floats are
  // reported with nine significant digits, enough to restore the exact float, hence 0.600000024
  // for 0.6.
  const struct {
    const char* key;
    const char* def;
  } fixed[] = {
      {"wdec_param_debug_on", "0"},
      {"wdec_param_state_count", "1"},
      {"wdec_param_LatticeBeamThreshold", "0.600000024"},
      {"wdec_param_BeamThreshold", "20"},
      {"wdec_param_HistogramThreshold", "3000"},
      {"wdec_param_bPass1RewardClose", "0"},
      {"wdec_param_hotwordenhance", "2"},
      {"wdec_param_hotwordDepthWeight", "0"},
      {"wdec_param_bUseSilDecode", "0"},
      {"wdec_param_nSilDecodePenalty", "0"},
      {"wdec_param_DecSkipMask", "0"},
      {"wdec_param_nPredictScoreDelta", "5"},
      {"wdec_param_nTriphoneSpecialID", "-1"},
      {"wdec_param_decoderNetType", "wfst"},
      {"wdec_param_nFrameSplit", "1"},
      {"wdec_param_nDimSplitStep", "9004"},
      {"wdec_param_nDialects", "0"},
      {"wdec_param_fsaScale", "1.02999997"},
      {"wdec_param_patchScale", "1"},
      {"wdec_param_fPatchPerFrameAcScore", "0"},
      {"wdec_param_fsa_nbest", "0"},
      {"wdec_param_fsa_slot_nbest", "1"},
      {"wdec_param_fsa_slot_enhance", "1.00999999"},
      {"wdec_param_path_bitnum", "1"},
  };
  int n = kDecParamFirst;
  for (const auto& k : fixed) {
    EXPECT_STREQ(k.key, dec_param_str[n++]);
    ASSERT_EQ(0, cfg.get_para_value(k.key, buf, sizeof buf)) << k.key;
    EXPECT_STREQ(k.def, buf) << k.key;
  }
  EXPECT_STREQ("wdec_param_normal_count", dec_param_str[25]);
  // This name has an index although get_para_value answers 12013 for it, so a place in the name
  // table does not make a key readable.
  EXPECT_STREQ("wdec_param_sid", dec_param_str[27]);
  EXPECT_EQ(29, kDecParamCount);
}

TEST_F(DecModuleTest, EngineWideParametersAndBuffers) {
  init_with("");
  const char* kType = "wdec_param_decoderNetType";
  char buf[16];
  // Only the decoder kind takes effect or is reported.
  EXPECT_EQ(0, wOxaDecSetParameter("wdec_param_BeamThreshold", "5"));
  // The call above returned 0 and yet the beam is still 20: a known key other than the decoder
  // kind is accepted and ignored, and reading it also returns 0 without writing. Callers cannot
  // take 0 as proof that a value was applied.
  EXPECT_EQ(20, CFG_OXA_DEC::engine_copy().BeamThreshold);
  std::strcpy(buf, "#");
  EXPECT_EQ(0, wOxaDecGetParameter("wdec_param_BeamThreshold", buf, sizeof buf));
  EXPECT_STREQ("#", buf);
  // Accepted here, although set_para_value on a configuration object refuses the same key; an
  // unknown or null key gives 12013, a null value 12014.
  EXPECT_EQ(0, wOxaDecSetParameter("wdec_param_sid", "x"));
  EXPECT_EQ(12013, wOxaDecSetParameter("wdec_param_special_count", "x"));
  EXPECT_EQ(12013, wOxaDecSetParameter(nullptr, "x"));
  EXPECT_EQ(12014, wOxaDecSetParameter(kType, nullptr));
  EXPECT_EQ(12013, wOxaDecGetParameter(nullptr, buf, sizeof buf));
  EXPECT_EQ(12014, wOxaDecGetParameter(kType, nullptr, 8));
  EXPECT_EQ(12013, wOxaDecGetParameter("wdec_param_nosuch", buf, sizeof buf));

  ASSERT_EQ(0, wOxaDecSetParameter(kType, "wfst_fsa"));
  // The text has 8 characters and needs a ninth byte for its terminator. A short buffer is
  // refused, not filled with a cut text.
  EXPECT_EQ(12010, wOxaDecGetParameter(kType, buf, 8));  // one byte short
  ASSERT_EQ(0, wOxaDecGetParameter(kType, buf, 9));
  EXPECT_STREQ("wfst_fsa", buf);
  // An empty text reads "" when the buffer holds a byte.
  ASSERT_EQ(0, wOxaDecSetParameter(kType, ""));
  std::strcpy(buf, "#");
  ASSERT_EQ(0, wOxaDecGetParameter(kType, buf, 1));
  EXPECT_STREQ("", buf);
  std::strcpy(buf, "#");
  // With size 0 an empty text still succeeds, where a longer one would give 12010, and the buffer
  // is not touched.
  ASSERT_EQ(0, wOxaDecGetParameter(kType, buf, 0));
  EXPECT_STREQ("#", buf);
}

// The kind is matched exactly, so another case, a trailing blank or an empty text is refused with
// 12013. The three names that include an fsa beside or in place of a single net, wfst_fsa,
// wfst_multifsa and multifsa, all make kind 2.
TEST_F(DecModuleTest, FactoryMakesTheConfiguredKind) {
  init_with("");
  struct Case {
    const char* type;
    int code;
    int kind;
  } cases[] = {{"wfst", 0, 0},     {"fsa", 0, 1},      {"wfst_fsa", 0, 2},  {"wfst_multifsa", 0, 2},
               {"multifsa", 0, 2}, {"WFST", 12013, 0}, {"wfst ", 12013, 0}, {"", 12013, 0}};
  for (const Case& c : cases) {
    // Each case starts from a decoder of kind 2, so the manager's 0 after a refused creation shows
    // that the kind was reset and not carried over.
    ASSERT_EQ(0, wOxaDecSetParameter("wdec_param_decoderNetType", "multifsa"));
    DecInst* made = nullptr;
    ASSERT_EQ(0, mgr_->wDecCreate(&made));  // the kind of the previous decoder: 2
    ASSERT_EQ(0, wOxaDecSetParameter("wdec_param_decoderNetType", c.type));
    // A non-null marker that is not a decoder and must not be used as one. It lets the refused
    // cases prove that wDecCreate itself sets the pointer to null.
    DecInst* dec = reinterpret_cast<DecInst*>(&made);
    EXPECT_EQ(c.code, mgr_->wDecCreate(&dec)) << c.type;
    EXPECT_EQ(c.kind, mgr_->wDecGetDecoderType()) << c.type;
    // The earlier decoder keeps its own kind; only the manager's answer follows the latest
    // creation.
    EXPECT_EQ(2, made->wDecGetDecoderType());
    if (c.code == 0) {
      ASSERT_NE(nullptr, dec);
      EXPECT_EQ(c.kind, dec->wDecGetDecoderType()) << c.type;
      // Every kind refuses an empty entry list. A single decoder with no
      // frames decoded gives no lattice (0); a composite that is not running
      // refuses (12004). Neither touches the pointer.
      EXPECT_EQ(12015, dec->wDecStart(nullptr, 0, 0, nullptr)) << c.type;
      // Another marker: the address of a local is compared afterwards to show that the call left
      // the pointer alone.
      void* lattice = &made;
      int kind = 0;
      EXPECT_EQ(c.kind == 2 ? 12004 : 0, dec->wDecGenerateLattice(&lattice, kind));
      EXPECT_EQ(static_cast<void*>(&made), lattice);
      EXPECT_EQ(nullptr, dec->wDecGetHotTree());
    } else {
      EXPECT_EQ(nullptr, dec) << c.type;
    }
    // In the refused cases dec is already null here, so this also checks that destroying a null
    // decoder returns 0. Destroying a real one sets the caller's pointer to null.
    EXPECT_EQ(0, mgr_->wDecDestroy(&dec));
    EXPECT_EQ(nullptr, dec);
    EXPECT_EQ(0, mgr_->wDecDestroy(&made));
  }
  EXPECT_EQ(12014, mgr_->wDecCreate(nullptr));
  EXPECT_EQ(0, mgr_->wDecDestroy(nullptr));
}

}  // namespace
