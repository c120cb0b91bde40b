// The wRescore* interface: the [rescore] section, parameters, the instance's
// lifecycle and its codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <locale>
#include <string>
#include <vector>

#include "arpa_oracle.h"
#include "cfg_rescore.h"
#include "lattice_text.h"
#include "lm_fixture.h"
#include "lm_models.h"
#include "pass_fixture.h"
#include "rescore/w_rescore_api.h"
#include "w_oxa/test_util.h"
#include "wfst/word_syms_res.h"

namespace {

// Each test starts from the built-in engine-wide values.
class RescoreApi : public ::testing::Test {
 protected:
  // Assigns over the shared object in place, so a reference to it taken in a test keeps seeing the
  // current values.
  void SetUp() override { CFG_RESCORE::get_inst() = CFG_RESCORE(); }
  // The engine-wide values outlive the test, so they are put back here too. A test that never
  // called make() has no instance to destroy.
  void TearDown() override {
    if (inst_ != nullptr) {
      EXPECT_EQ(0, wRescoreDestroyInst(inst_));
    }
    CFG_RESCORE::get_inst() = CFG_RESCORE();
  }
  // Keeps the handle in inst_, which get() reads from and TearDown destroys. Call it once per
  // test: a second call would overwrite the first handle, which then would not be destroyed.
  void* make() {
    EXPECT_EQ(0, wRescoreCreateInst(&inst_));
    return inst_;
  }
  // Needs make() first. The buffer starts as "?", so a call that writes nothing cannot pass for an
  // empty value.
  std::string get(const char* name) {
    char buf[1100] = "?";
    EXPECT_EQ(0, wRescoreGetParameter(inst_, name, buf, sizeof buf)) << name;
    return buf;
  }
  void* inst_ = nullptr;
};

using rescore_test::entry;

// Each step writes a file, runs the start-up and reads the result through cfg, which refers to the
// shared object itself.
TEST_F(RescoreApi, ConfigurationFile) {
  oxa_test::TempDir dir;
  CFG_RESCORE& cfg = CFG_RESCORE::get_inst();
  // Boolean texts of the file.
  struct Bool {
    const char* text;
    bool value;
  };
  // Letter case does not matter, and numbers count by value: "2" is true, and "0x0" is false
  // because it is zero in hexadecimal.
  for (const Bool& b : {Bool{"TRUE", true}, Bool{"False", false}, Bool{"0", false}, Bool{"2", true},
                        Bool{"0x0", false}}) {
    // Set to the opposite first, so a start-up that left the field alone would fail the check.
    cfg.debug_on = !b.value;
    dir.write("oxa.cfg", std::string("[rescore]\nwrescore_param_debug_on = ") + b.text + "\n");
    EXPECT_EQ(0, wRescoreInitialize(dir.path().c_str()));
    EXPECT_EQ(b.value, cfg.debug_on) << b.text;
  }
  // Numbers (integers with strtol base 0, floats with strtod), an ignored
  // nbest below 1, another section's key, an empty value.
  dir.write("oxa.cfg",
            "[rescore]\nwrescore_param_cut_nbest_count = 0x10\nwrescore_param_memctrol = 010\n"
            "wrescore_param_lmscale = 2.5e-1\nwrescore_param_nbest = 0\n"
            "wrescore_param_wordpenalty =\n[dec]\nwrescore_param_max_ngram_count = 5\n");
  cfg.wordpenalty = 0.5f;  // an earlier value: each start-up starts from the defaults
  // The trailing slash is given here and left out in the loop above; both forms must find the
  // file.
  EXPECT_EQ(0, wRescoreInitialize((dir.path() + "/").c_str()));
  // Base 0 lets the prefix choose the base: 0x10 is 16, and 010 on the next line is octal 8.
  EXPECT_EQ(16, cfg.cut_nbest_count);
  EXPECT_EQ(8, cfg.memctrol);
  EXPECT_EQ(0.25f, cfg.lmscale);
  EXPECT_EQ(1, cfg.nbest);
  // An empty value counts as no setting, so the built-in default stands and not the 0.5 set above.
  EXPECT_EQ(CFG_RESCORE().wordpenalty, cfg.wordpenalty);
  // The 5 stands under [dec], so it must not reach this field.
  EXPECT_EQ(1000000, cfg.max_ngram_count);
  // A directory ending in a backslash gets no separator ("dir\oxa.cfg" is a
  // file name here); a missing file leaves the defaults.
  dir.write("x\\oxa.cfg", "[rescore]\nwrescore_param_nbest = 7\n");
  EXPECT_EQ(0, wRescoreInitialize((dir.path() + "/x\\").c_str()));
  EXPECT_EQ(7, cfg.nbest);
  // This file does not name lmscale, so the 0.25 read from the previous file must be gone.
  EXPECT_EQ(CFG_RESCORE().lmscale, cfg.lmscale);
  // A directory that does not exist is no error: the call returns 0, and nbest falls from 7 back
  // to its default.
  EXPECT_EQ(0, wRescoreInitialize((dir.path() + "/missing").c_str()));
  EXPECT_EQ(CFG_RESCORE().nbest, cfg.nbest);
  // NULL reads ./oxa.cfg and "" reads oxa.cfg, both in the current directory.
  char here[PATH_MAX];
  // The working directory belongs to the whole process, so it is saved here and restored before
  // the temporary directory goes away.
  ASSERT_NE(nullptr, getcwd(here, sizeof here));
  ASSERT_EQ(0, chdir(dir.path().c_str()));
  dir.write("oxa.cfg", "[rescore]\nwrescore_param_nbest = 3\n");
  EXPECT_EQ(0, wRescoreInitialize(nullptr));
  EXPECT_EQ(3, cfg.nbest);
  // A new number shows that the second call reads the file again and does not just keep the 3.
  dir.write("oxa.cfg", "[rescore]\nwrescore_param_nbest = 4\n");
  EXPECT_EQ(0, wRescoreInitialize(""));
  EXPECT_EQ(4, cfg.nbest);
  ASSERT_EQ(0, chdir(here));
  EXPECT_EQ(0, wRescoreUninitialize());
}

TEST_F(RescoreApi, Parameters) {
  void* inst = make();
  char buf[64];
  EXPECT_EQ("10", get("wrescore_param_cut_arc_node_ratio"));
  // The float nearest to 1.6, written with nine significant digits, which is enough to read back
  // the same float.
  EXPECT_EQ("1.60000002", get("wrescore_param_lmscale"));
  EXPECT_EQ("1", get("wrescore_param_merge_cut_lattice"));
  EXPECT_EQ("1000000", get("wrescore_param_max_ngram_count"));
  std::strcpy(buf, "kept");
  // "10" takes three bytes with its terminator. A size of 2 is refused and leaves the buffer as it
  // was, while 3 just fits.
  EXPECT_EQ(16010, wRescoreGetParameter(inst, "wrescore_param_cut_arc_node_ratio", buf, 2));
  EXPECT_STREQ("kept", buf);
  EXPECT_EQ(0, wRescoreGetParameter(inst, "wrescore_param_cut_arc_node_ratio", buf, 3));
  EXPECT_STREQ("10", buf);

  struct Set {
    const char* name;
    const char* value;
    int code;
    const char* after;  // the value read back, or null
  };
  // Rows run in order on one instance, and a refused value leaves the last accepted one, so
  // "1.25x" still reads back 1.25. Parsing is stricter than in the file: "010" is decimal 10 here
  // and not octal 8, "0x10" and a leading space are refused, and "true" is no boolean. 99999999999
  // does not fit a 32-bit integer.
  const Set sets[] = {
      {"wrescore_param_lmscale", "1.25", 0, "1.25"},
      {"wrescore_param_lmscale", "1.25x", 16013, "1.25"},
      {"wrescore_param_lmscale", " 2", 16013, "1.25"},
      {"wrescore_param_wordpenalty", "-inf", 0, "-inf"},
      {"wrescore_param_rlmscale", "nan", 0, "nan"},
      {"wrescore_param_nbest", "010", 0, "10"},
      {"wrescore_param_nbest", "0x10", 16013, "10"},
      {"wrescore_param_nbest", "0", 16013, "10"},
      {"wrescore_param_nbest", "-3", 16013, "10"},
      {"wrescore_param_nbest", "99999999999", 16013, "10"},
      {"wrescore_param_debug_on", "1", 0, "1"},
      {"wrescore_param_debug_on", "true", 16013, "1"},
      {"wrescore_param_debug_on", "0", 0, "0"},
      {"wrescore_param_normal_none", "0", 16013, nullptr},
      {"wrescore_param_normal_count", "0", 16013, nullptr},
      {"wrescore_param_special_none", "0", 16013, nullptr},
      {"wrescore_param_err_str", "x", 16013, nullptr},
      {"wrescore_param_unknown", "1", 16013, nullptr},
      {"wrescore_param_sid", "session-7", 0, "session-7"},
  };
  for (const Set& s : sets) {
    EXPECT_EQ(s.code, wRescoreSetParameter(inst, s.name, s.value)) << s.name << "=" << s.value;
    if (s.after != nullptr) {
      EXPECT_EQ(s.after, get(s.name)) << s.name << "=" << s.value;
    }
  }
  // A null name gets the code of an unknown name, while a null value for a known name has its own
  // code.
  EXPECT_EQ(16013, wRescoreSetParameter(inst, nullptr, "1"));
  EXPECT_EQ(16014, wRescoreSetParameter(inst, "wrescore_param_lmscale", nullptr));
  // Names without a value to read.
  for (const char* name :
       {"wrescore_param_normal_none", "wrescore_param_normal_count", "wrescore_param_special_none",
        "wrescore_param_special_count", "wrescore_param_other", static_cast<const char*>(nullptr)})
    EXPECT_EQ(16013, wRescoreGetParameter(inst, name, buf, sizeof buf));
  // The buffer size is checked before the name: this same name gave 16013 above with a full-sized
  // buffer.
  EXPECT_EQ(16010, wRescoreGetParameter(inst, "wrescore_param_normal_count", buf, 0));
  // The sid keeps 255 characters.
  const std::string longSid(300, 's');
  // An overlong sid is cut and still accepted with 0.
  EXPECT_EQ(0, wRescoreSetParameter(inst, "wrescore_param_sid", longSid.c_str()));
  EXPECT_EQ(std::string(255, 's'), get("wrescore_param_sid"));
}

TEST_F(RescoreApi, ValuesIgnoreTheLocale) {
  // Swaps the roles of point and comma. Code that followed the global locale would write 1.5 as
  // "1,5" and could take "1.000" for one thousand.
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  // The new locale owns the facet and deletes it, so there is no delete here. The call returns the
  // previous global locale, which is needed for the restore at the end.
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new Comma));
  void* inst = make();
  EXPECT_EQ(0, wRescoreSetParameter(inst, "wrescore_param_lmscale", "1.5"));
  EXPECT_EQ(16013, wRescoreSetParameter(inst, "wrescore_param_lmscale", "1,5"));
  EXPECT_EQ(16013, wRescoreSetParameter(inst, "wrescore_param_max_ngram_count", "1.000"));
  EXPECT_EQ("1.5", get("wrescore_param_lmscale"));
  std::locale::global(before);
}

// Walks one instance through its states in order; later checks rely on earlier steps, such as
// count still holding -5 after the skipped lattice.
TEST_F(RescoreApi, LifecycleAndCodes) {
  rescore_test::ArpaOracle oracle(rescore_test::kArpa3);
  const std::vector<std::string> table = rescore_test::decoder_words(oracle.vocab());
  rescore_test::ConvertedLm lm3("api3", rescore_test::kArpa3, &table);
  rescore_test::ConvertedLm lm4("api4", rescore_test::kArpa4, &table);
  ASSERT_TRUE(lm3.ok && lm4.ok);
  WordSymsRes words;
  void* lm = const_cast<VELM_OXA::LMResParser*>(lm3.lm());
  // A null RES_HOTWORD is accepted by start, unlike a null LM or WORDSYMS, which fail in the table
  // below.
  const RescoreResSet good[] = {entry(lm, "LM"), entry(&words, "WORDSYMS"),
                                entry(nullptr, "RES_HOTWORD")};
  void* inst = make();
  // Only the address is used: the calls given this int must return their code before they read a
  // lattice from it.
  int lattice = 0;
  // Starts non-null, so the null seen after the skipped lattice must have been written by a call.
  wRecResult* out = reinterpret_cast<wRecResult*>(&lattice);
  int count = -5;

  // Null handles and arguments.
  EXPECT_EQ(16012, wRescoreCreateInst(nullptr));
  EXPECT_EQ(16012, wRescoreDestroyInst(nullptr));
  EXPECT_EQ(16012, wRescoreStart(nullptr, good, 3));
  EXPECT_EQ(16012, wRescoreStop(nullptr));
  EXPECT_EQ(16012, wRescoreSetParameter(nullptr, "wrescore_param_sid", "x"));
  // The handle is checked first, as the null buffer of size 0 does not change the code.
  EXPECT_EQ(16012, wRescoreGetParameter(nullptr, "wrescore_param_sid", nullptr, 0));
  EXPECT_EQ(16012, wRescoreBuild(nullptr, &lattice));
  EXPECT_EQ(16012, wRescoreGetResult(nullptr, &out, &count));
  EXPECT_EQ(16012, wRescoreReset(nullptr));
  EXPECT_EQ(16014, wRescoreStart(inst, nullptr, 0));
  EXPECT_EQ(16014, wRescoreBuild(inst, nullptr));
  EXPECT_EQ(16014, wRescoreGetResult(inst, nullptr, &count));

  // Stopped.
  EXPECT_EQ(16004, wRescoreStop(inst));
  EXPECT_EQ(16004, wRescoreBuild(inst, &lattice));
  EXPECT_EQ(16004, wRescoreGetResult(inst, &out, &count));
  // Reset, unlike stop, build and get result, is accepted on a stopped instance.
  EXPECT_EQ(0, wRescoreReset(inst));

  // Failing starts, each leaving the instance stopped.
  struct Fail {
    std::vector<RescoreResSet> set;
    int code;
  };
  const Fail fails[] = {
      {{entry(lm, "LM"), entry(&words, "WORDSYMS"), entry(nullptr, "HOTWORDS")}, 16006},
      {{entry(lm, "LM"), entry(nullptr, "WORDSYMS")}, 16008},
      {{entry(nullptr, "LM"), entry(&words, "WORDSYMS")}, 16014},
      {{entry(const_cast<VELM_OXA::LMResParser*>(lm4.lm()), "LM")}, 16014},  // order 4, expansion 3
  };
  for (const Fail& f : fails) {
    EXPECT_EQ(f.code, wRescoreStart(inst, f.set.data(), static_cast<int>(f.set.size())));
    // The code 16004 from stop proves that the failed start left nothing running, so the caller
    // owes no stop after a failure.
    EXPECT_EQ(16004, wRescoreStop(inst));
  }
  // With the higher order the order-4 model is taken.
  EXPECT_EQ(0, wRescoreSetParameter(inst, "wrescore_param_use_higher_ngram", "1"));
  // The model alone is enough to start. Word symbols may be left out of the set, but an entry for
  // them must not be null.
  const RescoreResSet four[] = {entry(const_cast<VELM_OXA::LMResParser*>(lm4.lm()), "LM")};
  EXPECT_EQ(0, wRescoreStart(inst, four, 1));
  EXPECT_EQ(0, wRescoreStop(inst));
  EXPECT_EQ("0", get("wrescore_param_use_higher_ngram"));  // back to the engine-wide value

  // A parameter set before start is in force until the next stop.
  EXPECT_EQ(0, wRescoreSetParameter(inst, "wrescore_param_lmscale", "1.25"));
  EXPECT_EQ(0, wRescoreStart(inst, good, 3));
  // Without a sid the trace opens with this placeholder and a newline.
  EXPECT_EQ("UNDEFINED\n", get("wrescore_param_err_str"));
  EXPECT_EQ("1.25", get("wrescore_param_lmscale"));
  // The refused second start leaves the running instance usable, as the build below shows.
  EXPECT_EQ(16005, wRescoreStart(inst, good, 3));
  // A lattice of two nodes is not rescored: no result, count untouched.
  LatticeVelm<int> small;
  rescore_test::lattice_from_text("0 1 7 -1 0 -1\n1 -1 0 0 0 0\n", &small);
  // Build reports success for a lattice it skips; only the result request tells that there is
  // nothing to fetch.
  EXPECT_EQ(0, wRescoreBuild(inst, &small));
  EXPECT_EQ(16015, wRescoreGetResult(inst, &out, &count));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(-5, count);
  EXPECT_EQ(0, wRescoreReset(inst));
  // The build added "1best:" with no words after it, since nothing was rescored.
  EXPECT_EQ("UNDEFINED\n1best:", get("wrescore_param_err_str"));  // reset keeps the trace
  EXPECT_EQ(0, wRescoreStop(inst));
  EXPECT_EQ("1.60000002", get("wrescore_param_lmscale"));
  EXPECT_EQ("", get("wrescore_param_err_str"));
  // The trace starts with the sid.
  EXPECT_EQ(0, wRescoreSetParameter(inst, "wrescore_param_sid", "s1"));
  EXPECT_EQ(0, wRescoreStart(inst, good, 3));
  EXPECT_EQ("s1\n", get("wrescore_param_err_str"));
  EXPECT_EQ(0, wRescoreStop(inst));
}

}  // namespace
