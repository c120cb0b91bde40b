/*
 * Checks conversions between text and numbers against fixed answers, once in the C locale and once
 * under a locale that writes decimals with a comma. Both tests call the same function, so they
 * cannot drift apart in what they expect. It also reads a float back from a temporary INI file.
 */
#include "util/c_number.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decimal_comma_locale.h"
#include "util/ini_section.h"

namespace {

// Every conversion, in the C locale and under a decimal-comma global locale:
// the same answers both times.
void ExpectCConversions() {
  struct IntCase {
    const char* text;
    bool ok;
    int32_t value;
  } ints[] = {{"0", true, 0},
              {"+5", true, 5},
              {"-0", true, 0},
              {"2147483647", true, INT32_MAX},
              {"-2147483648", true, INT32_MIN},
              {"2147483648", false, 0},
              {"1.000", false, 0},
              {"1,000", false, 0},
              {" 5", false, 0},
              {"5 ", false, 0},
              {"0x10", false, 0},
              {"", false, 0},
              {"-", false, 0}};
  for (const IntCase& c : ints) {
    // 77 is no expected value in the table, so finding it afterwards shows that a refused text
    // left the output variable untouched.
    int32_t v = 77;
    EXPECT_EQ(c.ok, sp::parse_int32(c.text, &v)) << c.text;
    EXPECT_EQ(c.ok ? c.value : 77, v) << c.text;
  }
  // Too small and too large differ: 1e-50 is accepted and becomes 0, while 1e50 does not fit a
  // float and is refused.
  struct FloatCase {
    const char* text;
    bool ok;
    float value;
  } floats[] = {
      {"0.9", true, 0.9f},   {"-1.5e2", true, -150.0f}, {".5", true, 0.5f}, {"+2", true, 2.0f},
      {"1e-50", true, 0.0f}, {"0,9", false, 0},         {"1e50", false, 0}, {" 1", false, 0},
      {"1 ", false, 0},      {"0x1p3", false, 0},       {"", false, 0},     {"abc", false, 0}};
  for (const FloatCase& c : floats) {
    float v = 77.0f;
    EXPECT_EQ(c.ok, sp::parse_float(c.text, &v)) << c.text;
    EXPECT_EQ(c.ok ? c.value : 77.0f, v) << c.text;
  }
  float inf = 0, nan = 0;
  EXPECT_TRUE(sp::parse_float("-inf", &inf));
  EXPECT_TRUE(std::isinf(inf) && inf < 0);
  EXPECT_TRUE(sp::parse_float("nan", &nan));
  EXPECT_TRUE(std::isnan(nan));
  for (const char* t : {"1", "+1"}) {
    bool b = false;
    EXPECT_TRUE(sp::parse_bool(t, &b) && b) << t;
  }
  for (const char* t : {"0", "+0", "-0"}) {
    bool b = true;
    EXPECT_TRUE(sp::parse_bool(t, &b) && !b) << t;
  }
  bool b = true;
  EXPECT_FALSE(sp::parse_bool("true", &b) || sp::parse_bool("-1", &b) ||
               sp::parse_bool(nullptr, &b));

  char* end = nullptr;
  // Unlike parse_float, this one skips a leading blank and stops at the first byte that does not
  // belong to the number, leaving end on the comma.
  EXPECT_EQ(0.25, sp::c_strtod(" 0.25,3", &end));
  EXPECT_STREQ(",3", end);
  EXPECT_EQ(1.5f, sp::c_strtof("1.5", nullptr));
  // Nine significant digits are enough to read the same float back; 0.4f is not exactly 0.4, hence
  // the final 6.
  EXPECT_EQ("0.400000006", sp::c_format_g(0.4f, 9));
  EXPECT_EQ("1234567", sp::c_format_g(1234567, 9));
  EXPECT_EQ("-inf", sp::c_format_g(-INFINITY, 9));

  // The INI reader's floats.
  char path[] = "/tmp/c_number_test_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char text[] = "[s]\nf = 0.75\n";
  ASSERT_EQ(static_cast<ssize_t>(sizeof text - 1), write(fd, text, sizeof text - 1));
  close(fd);
  sp::ini_section<char> ini;
  ini.open(path, "s");
  float f = 0;
  EXPECT_EQ(0, ini.get_float_value("f", f));
  EXPECT_EQ(0.75f, f);
  unlink(path);
}

TEST(CNumber, ConversionsInTheCLocale) { ExpectCConversions(); }

TEST(CNumber, ConversionsUnderADecimalCommaLocale) {
  DecimalCommaLocale comma;
  // When the locale cannot be set up the test is skipped, as a pass would prove nothing.
  if (!comma.ok()) GTEST_SKIP() << comma.why();
  ExpectCConversions();
}

}  // namespace
