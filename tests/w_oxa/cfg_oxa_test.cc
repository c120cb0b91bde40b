// The engine configuration record and the parameter name table.
#include "cfg_oxa.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "core/log/log_test_util.h"
#include "log/log_destination.h"
#include "test_util.h"

namespace {

TEST(CfgOxa, DefaultsDumpEveryFieldInIdOrder) {
  CFG_OXA c;
  std::string d = c.dump();
  EXPECT_EQ(0u, d.find("woxa_param_normal_none:0,woxa_param_sampleRate:16000,"
                       "woxa_param_debug_on:0,woxa_param_bVadOn:1,"));
  size_t pairs = 0, pos = 0;
  for (int id = 0; id <= 138; ++id) {
    std::string key = std::string(oxa_param_str[id]) + ":";
    size_t at = d.find(key, pos);
    ASSERT_NE(std::string::npos, at) << key;
    pos = at + key.size();
    ++pairs;
  }
  EXPECT_EQ(139u, pairs);
  EXPECT_EQ(',', d.back());
  EXPECT_NE(std::string::npos, d.find(",woxa_param_post_consistFrameThred:130,"));
  EXPECT_NE(std::string::npos, d.find(",woxa_param_post_P_bias:0.4,"));
  EXPECT_NE(std::string::npos, d.find(",wdec_param_nTriphoneSpecialID:-1,"));
  EXPECT_NE(std::string::npos, d.find("SpecialpointUighur=on,CourtMeasure=on,"));
  EXPECT_EQ(326u, c.wpostproc_number_param_semantic.size());
}

TEST(CfgOxa, NameTable) {
  EXPECT_STREQ("woxa_param_normal_count", oxa_param_str[138]);
  EXPECT_STREQ("woxa_param_engine_version", oxa_param_str[140]);
  EXPECT_STREQ("wdec_param_sid", oxa_param_str[158]);
  EXPECT_STREQ("outCmInfo", oxa_param_str[188]);
  EXPECT_STREQ("woxa_param_special_count", oxa_param_str[190]);
  EXPECT_EQ(-1, oxa_param_id("woxa_param_special_count", 189));
  EXPECT_EQ(17, oxa_param_id("woxa_param_language_type", 189));
  EXPECT_EQ(-1, oxa_param_id(nullptr, 189));
  EXPECT_EQ(-1, oxa_param_id("WOXA_PARAM_SID", 189));
}

TEST(CfgOxa, InitReadsOxaSectionAndKeepsEarlierValues) {
  oxa_test::TempDir dir;
  dir.write("a.cfg",
            "[log]\nwoxa_param_bMd5On=1\n[oxa]\nwoxa_param_bVadOn=0\n"
            "woxa_param_language_type=0x3\nwoxa_param_result_separator=\n"
            "wdec_param_decoderNetType = \"fsa\"\n");
  dir.write("b.cfg", "[oxa]\nwoxa_param_bMd5On = true\n");
  CFG_OXA c;
  c.woxa_param_result_separator = "|";
  c.init(dir.file("a.cfg").c_str());
  EXPECT_FALSE(c.woxa_param_bVadOn);
  EXPECT_FALSE(c.woxa_param_bMd5On);  // another section
  EXPECT_EQ(3, c.woxa_param_language_type);
  EXPECT_EQ("|", c.woxa_param_result_separator);  // empty value keeps the field
  EXPECT_EQ("fsa", c.wdec_param_decoderNetType);
  c.init(dir.file("b.cfg").c_str());
  EXPECT_FALSE(c.woxa_param_bVadOn);
  EXPECT_TRUE(c.woxa_param_bMd5On);
  CFG_OXA before = c;
  c.init(dir.file("missing.cfg").c_str());
  EXPECT_EQ(before.dump(), c.dump());
}

// Numbers the file gives in a form the reader takes only in part are read as
// the reader reads them, with a WARNING naming the key.
TEST(CfgOxa, InitWarnsOfMalformedNumbers) {
  oxa_test::TempDir dir;
  dir.write("a.cfg",
            "[oxa]\nwdec_param_BeamThreshold = 2147483648\nwoxa_param_mandarinRate = nan\n"
            "woxa_param_bVadOn = yes\nwoxa_param_sampleRate = 16000\n");
  CFG_OXA c;
  LogDestination::SetLogDestination(OXA_WARNING, "");
  logtest::Capture err(2);
  c.init(dir.file("a.cfg").c_str());
  const std::string log = err.Get();
  LogDestination::SetLogDestination(OXA_ERROR, "");
  EXPECT_EQ(INT32_MIN, c.wdec_param_BeamThreshold);
  EXPECT_EQ(3u, logtest::CountOf(log, "[WARN"));
  for (const char* line :
       {"CFG_OXA::init | wdec_param_BeamThreshold = 2147483648 is not a whole number of 32 bits: "
        "read as -2147483648",
        "CFG_OXA::init | woxa_param_mandarinRate = nan is not a finite decimal number: read as nan",
        "CFG_OXA::init | woxa_param_bVadOn = yes is not true, false or a whole number of 32 bits: "
        "read as false"})
    EXPECT_EQ(1u, logtest::CountOf(log, line)) << log;
}

TEST(CfgOxa, SetParaValueConvertsStrictly) {
  struct Case {
    const char* name;
    const char* value;
    bool ok;
  } cases[] = {
      {"woxa_param_bVadOn", "1", true},
      {"woxa_param_bVadOn", "+0", true},
      {"woxa_param_bVadOn", "-0", true},
      {"woxa_param_bVadOn", "true", false},
      {"woxa_param_bVadOn", "2", false},
      {"woxa_param_bVadOn", "", false},
      {"woxa_param_language_type", "0x1", false},
      {"woxa_param_language_type", "+7", true},
      {"woxa_param_language_type", " 7", false},
      {"woxa_param_language_type", "4294967296", false},
      {"woxa_param_mandarinRate", "0.25", true},
      {"woxa_param_mandarinRate", "1e3", true},
      {"woxa_param_mandarinRate", "0.25x", false},
      {"woxa_param_result_separator", "", true},
      {"woxa_param_normal_none", "1", false},
      {"woxa_param_normal_count", "1", false},
      {"woxa_param_sid", "x", false},
      {"nope", "1", false},
      {"wdec_param_decoderNetType", "fsa", true},
      {"wpostproc_param_normal_count", "4", true},
  };
  for (const Case& k : cases) {
    CFG_OXA c;
    std::string before = c.dump();
    EXPECT_EQ(k.ok, c.set_para_value(k.name, k.value)) << k.name << "=" << k.value;
    if (!k.ok) EXPECT_EQ(before, c.dump()) << k.name;
  }
  CFG_OXA c;
  EXPECT_FALSE(c.set_para_value("woxa_param_bVadOn", nullptr));
  ASSERT_TRUE(c.set_para_value("woxa_param_language_type", "-12"));
  EXPECT_EQ(-12, c.woxa_param_language_type);
}

TEST(CfgOxa, GetParaValueTexts) {
  CFG_OXA c;
  char buf[64];
  ASSERT_TRUE(c.get_para_value("woxa_param_post_P_bias", buf, sizeof buf));
  EXPECT_STREQ("0.400000006", buf);
  ASSERT_TRUE(c.get_para_value("woxa_param_post_consistFrameThred", buf, sizeof buf));
  EXPECT_STREQ("130", buf);
  ASSERT_TRUE(c.get_para_value("woxa_param_bVadOn", buf, sizeof buf));
  EXPECT_STREQ("1", buf);
  // Exactly fits with its NUL, or not at all.
  std::memset(buf, 'z', sizeof buf);
  EXPECT_FALSE(c.get_para_value("woxa_param_getresult_type", buf, 26));
  EXPECT_EQ('z', buf[0]);
  EXPECT_TRUE(c.get_para_value("woxa_param_getresult_type", buf, 27));
  EXPECT_STREQ("htk,readable,pgs,plain,vad", buf);
  // An empty text is written as "".
  std::memset(buf, 'z', sizeof buf);
  EXPECT_TRUE(c.get_para_value("woxa_param_character_encoding", buf, 1));
  EXPECT_EQ('\0', buf[0]);
  EXPECT_FALSE(c.get_para_value("woxa_param_character_encoding", buf, 0));
  EXPECT_FALSE(c.get_para_value("woxa_param_normal_none", buf, sizeof buf));
  EXPECT_FALSE(c.get_para_value("woxa_param_normal_count", buf, sizeof buf));
  c.woxa_param_mandarinRate = -std::numeric_limits<float>::infinity();
  ASSERT_TRUE(c.get_para_value("woxa_param_mandarinRate", buf, sizeof buf));
  EXPECT_STREQ("-inf", buf);
}

// Set then get returns a text that sets the same value again (every field).
TEST(CfgOxa, RoundTripEveryField) {
  CFG_OXA a;
  for (int id = 1; id < 138; ++id) {
    char buf[512];
    ASSERT_TRUE(a.get_para_value(oxa_param_str[id], buf, sizeof buf)) << id;
    CFG_OXA b;
    b.woxa_param_result_separator = "x";
    ASSERT_TRUE(b.set_para_value(oxa_param_str[id], buf)) << oxa_param_str[id] << "=" << buf;
    char again[512];
    ASSERT_TRUE(b.get_para_value(oxa_param_str[id], again, sizeof again));
    EXPECT_STREQ(buf, again) << id;
  }
}

}  // namespace
