// The MLP* entry points: the codes of every entry point in one table, the
// [mlp] file rules against the MLPSetParameter rules, and parameter texts.
#include "mlp/w_mlp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "cfg_oxa_mlp.h"

namespace VELM_OXA {
namespace {

// A directory with an oxa.cfg holding `text`.
std::string config_dir(const std::string& text) {
  // mkdtemp replaces the six X's in place, so the template has to be a writable array and not a
  // pointer to a literal. Each call gets a new directory, which the caller has to remove.
  char tmpl[] = "/tmp/mlp_cfg_XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the text
  // is on disk before the caller passes the path to MLPInitialize.
  std::ofstream(dir + "/oxa.cfg") << text;
  return dir;
}

TEST(MlpApi, EntryPointCodes) {
  MLPUninitialize();                        // whatever an earlier test left
  void* h = reinterpret_cast<void*>(0x10);  // never dereferenced before initialisation
  short* sv[1];
  int* iv[1];
  char buf[16];
  tagMlpResSet set{};
  void* out = nullptr;
  const float frame[4] = {};
  // The calls run while the table is being built, top to bottom, and the loop further down only
  // compares the stored codes. Row order is therefore call order: the three rows that initialise
  // and uninitialise have to stay last, or the rows expecting 14002 would meet an initialised
  // library.
  struct Row {
    const char* call;
    // 14002 answers a call made before initialisation, 14012 a null handle or output pointer,
    // 14013 an empty name and 14014 a null value. The argument checks come first:
    // MLPStart(nullptr) gives 14012 even though the library is not initialised.
    int got, want;
  } before[] = {
      {"MLPUninitialize", MLPUninitialize(), 14002},
      {"MLPCreate", MLPCreate(&out), 14002},
      {"MLPCreate(NULL)", MLPCreate(nullptr), 14012},
      {"MLPDestroy(NULL)", MLPDestroy(nullptr), 14012},
      {"MLPStart", MLPStart(h, &set, 1), 14002},
      {"MLPStop", MLPStop(h), 14002},
      {"MLPReset", MLPReset(h), 14002},
      {"MLPPushTask", MLPPushTask(h, frame, 4), 14002},
      {"MLPFlushTask", MLPFlushTask(h), 14002},
      {"MLPReadMlpFea", MLPReadMlpFea(h, sv, 1), 14002},
      {"MLPReadMlpFeaIntent", MLPReadMlpFeaIntent(h, iv, 1), 14002},
      {"MLPSetParameter", MLPSetParameter(h, "wmlp_param_sid", "x"), 14002},
      {"MLPGetParameter", MLPGetParameter(h, "wmlp_param_sid", buf, sizeof(buf)), 14002},
      {"MLPStart(NULL)", MLPStart(nullptr, &set, 1), 14012},
      {"MLPSetParameter(NULL)", MLPSetParameter(nullptr, "a", "b"), 14012},
      {"MLPSetParameter empty name", MLPSetParameter(h, "", "b"), 14013},
      {"MLPSetParameter empty value", MLPSetParameter(h, "a", nullptr), 14014},
      {"MLPInitialize", MLPInitialize("/nonexistent/dir"), 0},
      {"MLPUninitialize", MLPUninitialize(), 0},
      {"MLPUninitialize again", MLPUninitialize(), 14002},
  };
  for (const Row& r : before) EXPECT_EQ(r.want, r.got) << r.call;
  // The refused MLPCreate must not have written to its output.
  EXPECT_EQ(nullptr, out);

  // A null directory is accepted and still initialises the library.
  ASSERT_EQ(0, MLPInitialize(nullptr));
  // Only null handles are used from here on. The made-up handle h would now get past the
  // initialisation check and could be dereferenced.
  const Row after[] = {
      {"MLPStart(NULL)", MLPStart(nullptr, &set, 1), 14012},
      {"MLPStop(NULL)", MLPStop(nullptr), 14012},
      {"MLPReset(NULL)", MLPReset(nullptr), 14012},
      {"MLPPushTask(NULL)", MLPPushTask(nullptr, frame, 4), 14012},
      {"MLPFlushTask(NULL)", MLPFlushTask(nullptr), 14012},
      {"MLPReadMlpFea(NULL)", MLPReadMlpFea(nullptr, sv, 1), 14012},
      {"MLPReadMlpFeaIntent(NULL)", MLPReadMlpFeaIntent(nullptr, iv, 1), 14012},
      {"MLPGetParameter(NULL)", MLPGetParameter(nullptr, "wmlp_param_sid", buf, 16), 14012},
      {"MLPCreate(NULL)", MLPCreate(nullptr), 14012},
  };
  for (const Row& r : after) EXPECT_EQ(r.want, r.got) << r.call;
}

class MlpParams : public testing::Test {
 protected:
  void SetUp() override {
    // The singleton outlives a test, so values read by an earlier one are cleared before the
    // library and the instance are set up.
    CFG_OXA_MLP::get_inst() = CFG_OXA_MLP();
    // A directory that does not exist is no error: the call returns 0 and the defaults stay.
    ASSERT_EQ(0, MLPInitialize("/nonexistent"));
    ASSERT_EQ(0, MLPCreate(&inst_));
  }
  void TearDown() override { MLPDestroy(inst_); }
  // Folds code and text into one string, so that a table column can expect either a value or a
  // refusal: code 14013 comes back as "error 14013".
  std::string get(const char* name) {
    // Shows up in the comparison if the call returns 0 without writing anything.
    char buf[64] = "untouched";
    const int ret = MLPGetParameter(inst_, name, buf, sizeof(buf));
    return ret == 0 ? std::string(buf) : "error " + std::to_string(ret);
  }
  // Stays null if SetUp fails before MLPCreate. TearDown still runs then, and MLPDestroy answers a
  // null handle with 14012.
  void* inst_ = nullptr;
};

// The configuration file takes strtol/strtod texts and bool words in any
// case; keys are found in any case; absent and empty values keep the old ones.
TEST_F(MlpParams, ConfigurationFileRules) {
  // The section name is upper case here and lower case in the second file, and both are found. The
  // key under [other] has to be passed over.
  const std::string dir = config_dir(
      "[other]\nwmlp_param_nmax_inst = 1\n"
      "[MLP]\n"
      "wmlp_is_need_add_pri = FALSE\n"
      "wmlp_param_ubbwd_window = 0x10\n"
      "WMLP_PARAM_UBBWD_STEP = 010\n"
      "wmlp_param_acmodel_scale = 2.5abc\n"
      "wmlp_param_relu_layer =\n"
      "wmlp_encldnn = 7\n"
      "wmlp_param_mlp_inst_executor_type = -3\n"
      "wmlp_param_do_intent = True\n");
  ASSERT_EQ(0, MLPInitialize(dir.c_str()));
  // A reference to the singleton, so the later MLPInitialize calls show through c without fetching
  // it again.
  const CFG_OXA_MLP& c = CFG_OXA_MLP::get_inst();
  EXPECT_FALSE(c.wmlp_is_need_add_pri);
  // The base comes from the prefix: 0x10 is hexadecimal, 16, and the leading zero makes 010 octal,
  // 8.
  EXPECT_EQ(16, c.wmlp_param_ubbwd_window);
  EXPECT_EQ(8, c.wmlp_param_ubbwd_step);
  // strtod stops at the first character it cannot use, so 2.5abc is read as 2.5.
  EXPECT_EQ(2.5f, c.wmlp_param_acmodel_scale);
  EXPECT_EQ(1.0f, c.wmlp_param_relu_layer);
  // A number serves as a bool too: 7 is not zero, so it is true.
  EXPECT_TRUE(c.wmlp_encldnn);
  EXPECT_EQ(-3, c.wmlp_param_mlp_inst_executor_type);
  EXPECT_TRUE(c.wmlp_param_do_intent);
  EXPECT_EQ(128, c.wmlp_param_nmax_inst);  // another section's key

  // The directory text may end in a separator; a second read starts from the
  // defaults, as the first: a key it leaves out takes its default.
  std::ofstream(dir + "/oxa.cfg") << "[mlp]\nwmlp_param_ubbwd_step=6\n";
  ASSERT_EQ(0, MLPInitialize((dir + "/").c_str()));
  EXPECT_EQ(6, c.wmlp_param_ubbwd_step);
  // The first file set the window to 16 and the second does not name it, so a 16 here would mean
  // that values carry over between reads.
  EXPECT_EQ(CFG_OXA_MLP().wmlp_param_ubbwd_window, c.wmlp_param_ubbwd_window);
  // A missing file leaves the defaults.
  ASSERT_EQ(0, MLPInitialize((dir + "/missing").c_str()));
  // Goes back from 6 to the default, so a missing file also discards what was read before.
  EXPECT_EQ(CFG_OXA_MLP().wmlp_param_ubbwd_step, c.wmlp_param_ubbwd_step);
  // rmdir removes only an empty directory, so the file goes first.
  std::remove((dir + "/oxa.cfg").c_str());
  rmdir(dir.c_str());
}

// MLPSetParameter takes boost::lexical_cast texts only; what it refuses
// leaves the value unchanged.
TEST_F(MlpParams, SetParameterAcceptance) {
  // The rows share one instance and build on each other. "-1" is refused and reads back "0"
  // because the "-0" row before it stored 0; moving a row changes what its neighbours must expect.
  struct Case {
    const char* name;
    const char* value;
    int code;
    const char* after;  // the value's text afterwards (name read back)
  } cases[] = {
      {"wmlp_is_need_add_pri", "false", 14013, "1"},
      {"wmlp_is_need_add_pri", "true", 14013, "1"},
      {"wmlp_is_need_add_pri", "0", 0, "0"},
      {"wmlp_is_need_add_pri", "+1", 0, "1"},
      {"wmlp_is_need_add_pri", "-0", 0, "0"},
      {"wmlp_is_need_add_pri", "-1", 14013, "0"},
      {"wmlp_is_need_add_pri", "2", 14013, "0"},
      {"wmlp_encldnn", "1", 0, "1"},
      {"wmlp_param_ubbwd_window", "0x10", 14013, "10"},
      {"wmlp_param_ubbwd_window", "16abc", 14013, "10"},
      {"wmlp_param_ubbwd_window", " 16", 14013, "10"},
      {"wmlp_param_ubbwd_window", "99999999999", 14013, "10"},
      {"wmlp_param_ubbwd_window", "16", 0, "16"},
      {"wmlp_param_ubbwd_window", "+12", 0, "12"},
      {"wmlp_param_mlp_inst_executor_type", "-7", 0, "-7"},
      {"wmlp_param_acmodel_scale", "1.3x", 14013, "1.29999995"},
      {"wmlp_param_acmodel_scale", "1e-3", 0, "0.00100000005"},
      {"wmlp_param_acmodel_scale", "2", 0, "2"},
      {"wmlp_param_acmodel_scale", "-inf", 0, "-inf"},
      {"wmlp_param_acmodel_scale", "nan", 0, "nan"},
      {"wmlp_param_relu_layer", "3.25", 0, "3.25"},
      {"WMLP_PARAM_UBBWD_STEP", "5", 14013, "error 14013"},  // case matters
      {"wmlp_param_normal_none", "1", 14013, "error 14013"},
      {"wmlp_param_do_intent", "1", 14013, "error 14013"},
      {"wmlp_param_output_size", "3", 14013, "0"},
      {"wmlp_param_special_count", "1", 14013, "error 14013"},
      {"no_such_parameter", "1", 14013, "error 14013"},
      {"wmlp_param_sid", "session-7", 0, "session-7"},
      {"wmlp_param_ubbwd_step", "", 14014, "4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, MLPSetParameter(inst_, c.name, c.value)) << c.name << "=" << c.value;
    EXPECT_EQ(c.after, get(c.name)) << c.name << "=" << c.value;
  }
  // The singleton is untouched by all of that.
  EXPECT_EQ(10, CFG_OXA_MLP::get_inst().wmlp_param_ubbwd_window);
}

TEST_F(MlpParams, GetParameterTexts) {
  EXPECT_EQ("1", get("wmlp_param_mlp_inst_executor_type"));
  EXPECT_EQ("128", get("wmlp_param_nmax_inst"));
  // Floats are written with up to nine significant digits, enough to restore the same float, so
  // 0.8 appears as 0.800000012.
  EXPECT_EQ("0.800000012", get("wmlp_param_acmodel_prior_factor"));
  EXPECT_EQ("1.29999995", get("wmlp_param_acmodel_scale"));
  EXPECT_EQ("1", get("wmlp_is_need_add_pri"));
  EXPECT_EQ("0", get("wmlp_param_relu_scale"));
  EXPECT_EQ("0", get("wmlp_encldnn"));
  EXPECT_EQ("undefined", get("wmlp_param_sid"));
  EXPECT_EQ("0", get("wmlp_param_output_size"));
  // The file may set this key, but it cannot be read by name here.
  EXPECT_EQ("error 14013", get("wmlp_param_do_intent"));
  EXPECT_EQ("error 14013", get("wmlp_param_normal_count"));
  EXPECT_EQ("error 14013", get("Wmlp_param_sid"));

  char one[1] = {'z'};
  // The size has to cover the text and its NUL: "0" needs two bytes, so one is refused with 14010
  // and the buffer is left alone.
  EXPECT_EQ(14010, MLPGetParameter(inst_, "wmlp_param_output_size", one, 1));
  EXPECT_EQ('z', one[0]);
  char two[2];
  EXPECT_EQ(0, MLPGetParameter(inst_, "wmlp_param_output_size", two, 2));
  EXPECT_STREQ("0", two);
  // The zero size is reported before the name is looked at; with room in the buffer this name
  // gives 14013.
  EXPECT_EQ(14010, MLPGetParameter(inst_, "wmlp_param_do_intent", one, 0));
  // Configuration texts are checked against the buffer too.
  char small[5] = "abcd";
  // "1.29999995" needs 11 bytes. Nothing is written in part, so the old text survives.
  EXPECT_EQ(14010, MLPGetParameter(inst_, "wmlp_param_acmodel_scale", small, sizeof(small)));
  EXPECT_STREQ("abcd", small);
  EXPECT_EQ(14013, MLPGetParameter(inst_, "", small, sizeof(small)));

  // The session id keeps its first 255 characters.
  const std::string longid(300, 'q');
  ASSERT_EQ(0, MLPSetParameter(inst_, "wmlp_param_sid", longid.c_str()));
  char idbuf[300];
  ASSERT_EQ(0, MLPGetParameter(inst_, "wmlp_param_sid", idbuf, sizeof(idbuf)));
  EXPECT_EQ(std::string(255, 'q'), idbuf);
  // 255 characters and the NUL need 256 bytes, one more than offered.
  EXPECT_EQ(14010, MLPGetParameter(inst_, "wmlp_param_sid", idbuf, 255));
}

}  // namespace
}  // namespace VELM_OXA
