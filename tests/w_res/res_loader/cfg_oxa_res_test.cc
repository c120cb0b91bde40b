// Settings of resource loading: defaults, section "res" of a file, and the
// parameter reads and writes.
#include "res/cfg_oxa_res.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

using VELM_OXA::CFG_OXA_RES;

namespace {

// The file is closed when the statement ends, so it can be read as soon as the path is returned.
// Using a name twice overwrites the earlier file.
std::string write_cfg(const std::string& name, const std::string& text) {
  std::string path = ::testing::TempDir() + "cfg_oxa_res_" + name;
  std::ofstream(path) << text;
  return path;
}

// The marker text sets a refused name apart from a parameter whose value is empty.
std::string get(const CFG_OXA_RES& c, const char* name) {
  char buf[128];
  if (!c.get_para_value(name, buf, sizeof buf)) return "<refused>";
  return buf;
}

TEST(CfgOxaRes, Defaults) {
  CFG_OXA_RES c;
  EXPECT_EQ("1", get(c, "wres_is_encrypt"));
  EXPECT_EQ("0", get(c, "wres_param_is_calc_md5"));
  EXPECT_EQ("FromFile", get(c, "wres_param_vad_addtype"));
  EXPECT_EQ("FromFileNonLoad", get(c, "wres_param_lm_addtype"));
  EXPECT_EQ("./", get(c, "wres_param_save_path"));
  EXPECT_EQ("5", get(c, "wres_punish_coefficient"));
  // The fsalevel settings are checked through their fields, as reading them by name is refused.
  EXPECT_EQ(500, c.fsalevel1);
  EXPECT_EQ(3000, c.fsalevel4);
  EXPECT_EQ("<refused>", get(c, "fsalevel1"));
  EXPECT_EQ("<refused>", get(c, "wres_param_normal_none"));
  // The key cannot be read by name either; model_key() and model_key_size() are the way to it.
  EXPECT_EQ("<refused>", get(c, "wres_param_model_key"));
  EXPECT_STREQ("kqm38tdz51", c.model_key());
  EXPECT_EQ(10u, c.model_key_size());
}

TEST(CfgOxaRes, ReadsSectionRes) {
  const std::string path = write_cfg("read.cfg",
                                     "[oxa]\nfsalevel1 = 7\n"
                                     "[res]\n"
                                     "wres_param_save_path = \"./models/\"\n"
                                     "fsalevel2 = 0x400\n"
                                     "fsalevel3 = 010\n"
                                     "fsalevel4 = word\n"
                                     "wres_param_is_calc_md5 = TRUE\n"
                                     "wres_is_encrypt = 0\n"
                                     "wres_punish_coefficient = 2.25xyz\n"
                                     "wres_param_word_addtype =\n"
                                     "wres_param_model_key = secretkey1234\n");
  CFG_OXA_RES c;
  c.init(path.c_str());
  // The quotes around the value in the file are dropped.
  EXPECT_EQ("./models/", c.wres_param_save_path);
  EXPECT_EQ(500, c.fsalevel1);  // other section
  // Numbers follow C prefixes: 0x400 is 4 * 256 = 1024, and 010 is octal and gives 8.
  EXPECT_EQ(1024, c.fsalevel2);
  EXPECT_EQ(8, c.fsalevel3);
  // A word in place of a number gives 0; it does not leave the default of 3000.
  EXPECT_EQ(0, c.fsalevel4);
  EXPECT_TRUE(c.wres_param_is_calc_md5);
  EXPECT_FALSE(c.wres_is_encrypt);
  // Reading from a file takes the leading number and ignores the rest, whereas set_para_value
  // refuses such text.
  EXPECT_FLOAT_EQ(2.25f, c.wres_punish_coefficient);
  EXPECT_EQ("FromFileNonLoad", c.wres_param_word_addtype);  // empty value: unchanged
  EXPECT_STREQ("secretkey1234", c.model_key());
  // The dump never shows the key.
  EXPECT_EQ(std::string::npos, c.ToString().find("secretkey1234"));
  // Shows that the dump does list settings, so the missing key above is not just the result of an
  // empty dump.
  EXPECT_NE(std::string::npos, c.ToString().find("fsalevel2 = 1024"));
  // A second read of another file keeps what that file does not name.
  c.init(write_cfg("second.cfg", "[res]\nfsalevel3 = 5\n").c_str());
  EXPECT_EQ(1024, c.fsalevel2);
  EXPECT_EQ(5, c.fsalevel3);
  // A missing file changes nothing.
  c.init("/no/such/oxa.cfg");
  EXPECT_EQ(5, c.fsalevel3);
  // Copies carry every field.
  CFG_OXA_RES copy;
  // `copy` already exists, so this runs the assignment operator and not the copy constructor.
  copy = c;
  EXPECT_EQ(c.ToString(), copy.ToString());
  // Needs its own check, because the dump leaves the key out and equal dumps say nothing about it.
  EXPECT_STREQ("secretkey1234", copy.model_key());
}

TEST(CfgOxaRes, ParameterWrites) {
  // The rows run in order on one object, so `reads` depends on earlier rows: "-1" is refused and
  // still reads "1", left by "+1" before it.
  struct Case {
    const char* name;
    const char* value;
    bool accepted;
    const char* reads;  // null: not readable
  };
  // One character over the longest key tried as too long; 7 characters are refused as well and 8
  // are accepted. The string must outlive `cases`, which stores a pointer into it.
  const std::string long_key(33, 'k');
  // Flags must be whole numbers equal to 0 or 1, so "-0" passes and "true" does not. Floats read
  // back with up to nine significant digits, hence 0.1 gives 0.100000001.
  const Case cases[] = {
      {"wres_param_lmLoad", "yes", false, "0"},
      {"wres_param_lmLoad", "true", false, "0"},
      {"wres_param_lmLoad", "1", true, "1"},
      {"wres_param_lmLoad", "-0", true, "0"},
      {"wres_param_lmLoad", "+1", true, "1"},
      {"wres_param_lmLoad", "-1", false, "1"},
      {"wres_punish_coefficient", "2.5", true, "2.5"},
      {"wres_punish_coefficient", "2.5x", false, "2.5"},
      {"wres_punish_coefficient", "0.1", true, "0.100000001"},
      {"wres_punish_coefficient", "1e30", true, "1.00000002e+30"},
      {"wres_param_save_path", " spaced ", true, " spaced "},
      {"fsalevel1", "0x10", true, nullptr},
      {"fsalevel1", "none", false, nullptr},
      {"wres_param_normal_none", "3", false, nullptr},
      {"wres_param_special_count", "3", false, nullptr},
      {"wres_param_model_key", "1234567", false, nullptr},
      {"wres_param_model_key", long_key.c_str(), false, nullptr},
      {"wres_param_model_key", "12345678", true, nullptr},
      {"unknown", "1", false, nullptr},
  };
  CFG_OXA_RES c;
  for (const Case& k : cases) {
    EXPECT_EQ(k.accepted, c.set_para_value(k.name, k.value)) << k.name << "=" << k.value;
    if (k.reads != nullptr) EXPECT_EQ(k.reads, get(c, k.name)) << k.name;
  }
  // Comes from "0x10"; the refused "none" after it left the value alone, unlike a word in a file,
  // which gives 0.
  EXPECT_EQ(16, c.fsalevel1);
  EXPECT_STREQ("12345678", c.model_key());
  // Set through the field, to check how a value that is not finite is printed.
  c.wres_punish_coefficient = std::numeric_limits<float>::infinity();
  EXPECT_EQ("inf", get(c, "wres_punish_coefficient"));
  // The minus sets the sign bit of the NaN, which shows up in the text.
  c.wres_punish_coefficient = -std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ("-nan", get(c, "wres_punish_coefficient"));
  // A value that does not fit reports so and writes nothing.
  char small[4] = {'x', 'x', 'x', 'x'};
  bool fits = true;
  // "FromFile" needs 9 bytes with its terminator and the buffer has 4. The call still returns true
  // because the name is readable; the shortage is reported through `fits`.
  EXPECT_TRUE(c.get_para_value("wres_param_vad_addtype", small, 4, &fits));
  EXPECT_FALSE(fits);
  EXPECT_EQ('x', small[0]);
  EXPECT_TRUE(CFG_OXA_RES::is_param_name("wres_param_special_none"));
  // The key is not listed as a parameter name, although set_para_value accepts it.
  EXPECT_FALSE(CFG_OXA_RES::is_param_name("wres_param_model_key"));
}

}  // namespace
