#include "util/ini_section.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/log/log_test_util.h"
#include "log/config_warning.h"
#include "log/log_destination.h"
#include "util/config_file.h"

namespace {

typedef sp::ini_section<char, sp::cfgu_null, sp::cfgh_null<sp::cfgu_null>> Ini;

class IniFile {
 public:
  explicit IniFile(const std::string& bytes) {
    char tmpl[] = "/tmp/ini_section_test_XXXXXX";
    int fd = mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    path_ = tmpl;
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  ~IniFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// One file that exercises every line rule; each row asks for one key.
const char kConfig[] =
    "top=outside\n"
    "[other]\n"
    "s=other section\n"
    "[OXA]\r\n"
    "  Name = plain value  \r\n"
    "# comment=1\n"
    "; comment=2\n"
    "\t\n"
    "dup=first\n"
    "dup=second\n"
    "sq='single quoted'\n"
    "dq=\"double quoted\"\n"
    "mixed=\"left'\n"
    "lonequote=\"\n"
    "empty=\n"
    "bare\n"
    "eq=a=b=c\n"
    "semi=x ; not a comment\n"
    "hex=0x1F\n"
    "oct=010\n"
    "bad8=08\n"
    "word=abc\n"
    "neg=-12\n"
    "big=0x100000005\n"
    "fl=2.5e-1\n"
    "b_TRUE=TRUE\n"
    "b_1=1\n"
    "b_2=2\n"
    "b_hex=0x1\n"
    "b_False=False\n"
    "b_0=0\n"
    "b_no=no\n"
    "b_yes=yes\n"
    "b_on=on\n"
    "b_off=off\n"
    "\xC4\xE3\xBA\xC3=\xE4\xBD\xA0\xE5\xA5\xBD\n"
    "[ oxa ]\n"
    "blank_header=1\n"
    "[oxa] # trailing\n"
    "commented_header=1\n"
    "[other]\n"
    "between=1\n"
    "[oxa]]\n"
    "again=reopened\n"
    "dup=third";  // last line without a line feed

TEST(IniSection, LineRulesTable) {
  IniFile f(kConfig);
  Ini ini;
  ASSERT_EQ(ini.open(f.path(), "oxa"), 0);

  struct StrCase {
    const char* key;
    int rc;
    const char* value;  // entry's stored value (null: no entry)
  };
  const StrCase cases[] = {
      {"top", -1, nullptr},        // before any header
      {"s", -1, nullptr},          // other section
      {"between", -1, nullptr},    // other section between blocks
      {"name", 0, "plain value"},  // key case, blanks and CR trimmed
      {"NAME", 0, "plain value"},
      {"# comment", -1, nullptr},
      {"; comment", -1, nullptr},
      {"dup", 0, "first"},  // first of duplicates wins
      {"sq", 0, "single quoted"},
      {"dq", 0, "double quoted"},
      {"mixed", 0, "\"left'"},  // unmatched quotes stay in the entry
      {"lonequote", 0, ""},
      {"empty", 0, ""},
      {"bare", 0, ""},
      {"eq", 0, "a=b=c"},
      {"semi", 0, "x ; not a comment"},
      {"\xC4\xE3\xBA\xC3", 0, "\xE4\xBD\xA0\xE5\xA5\xBD"},  // high bytes kept
      {"blank_header", -1, nullptr},                        // "[ oxa ]" is another name
      {"commented_header", -1, nullptr},
      {"again", 0, "reopened"},  // repeated section appends
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const sp::attr_val_t<char>* e = ini.find_attr(c.key);
    std::string out = "old";
    EXPECT_EQ(ini.get_str_value(c.key, out), c.rc);
    if (c.value == nullptr) {
      EXPECT_EQ(e, nullptr);
      EXPECT_EQ(out, "old");
    } else {
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->value, c.value);
    }
  }

  // The entries are kept in file order, duplicates included.
  std::vector<std::string> keys;
  for (const auto& e : ini) keys.push_back(e.key);
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(keys.front(), "Name");
  EXPECT_EQ(keys.back(), "dup");
  EXPECT_EQ(ini[ini.size() - 1].value, "third");
}

TEST(IniSection, TypedGetters) {
  IniFile f(kConfig);
  Ini ini;
  ini.open(f.path(), "oxa");

  struct IntCase {
    const char* key;
    int rc;
    int value;
  };
  const IntCase ints[] = {
      {"hex", 0, 31},   {"oct", 0, 8},   {"bad8", 0, 0},
      {"word", 0, 0},   {"neg", 0, -12}, {"big", 0, 5},  // cut to the low 32 bits
      {"empty", 0, 77}, {"bare", 0, 77}, {"missing", -1, 77},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.key);
    int v = 77;
    EXPECT_EQ(ini.get_int_value(c.key, v), c.rc);
    EXPECT_EQ(v, c.value);
  }

  struct BoolCase {
    const char* key;
    bool value;
  };
  const BoolCase bools[] = {
      {"b_TRUE", true}, {"b_1", true},   {"b_2", true},    {"b_hex", true}, {"b_False", false},
      {"b_0", false},   {"b_no", false}, {"b_yes", false}, {"b_on", false}, {"b_off", false},
  };
  for (const auto& c : bools) {
    SCOPED_TRACE(c.key);
    bool v = !c.value;
    EXPECT_EQ(ini.get_bool_value(c.key, v), 0);
    EXPECT_EQ(v, c.value);
  }
  bool keep = true;
  EXPECT_EQ(ini.get_bool_value("empty", keep), 0);
  EXPECT_TRUE(keep);
  EXPECT_EQ(ini.get_bool_value("missing", keep), -1);

  float fv = 9.0f;
  EXPECT_EQ(ini.get_float_value("fl", fv), 0);
  EXPECT_FLOAT_EQ(fv, 0.25f);
  EXPECT_EQ(ini.get_float_value("word", fv), 0);
  EXPECT_EQ(fv, 0.0f);
  fv = 9.0f;
  EXPECT_EQ(ini.get_float_value("empty", fv), 0);
  EXPECT_EQ(fv, 9.0f);
  EXPECT_EQ(ini.get_float_value("missing", fv), -1);

  // String getter: default handling and the stripping of double quotes.
  std::string s = "old";
  EXPECT_EQ(ini.get_str_value("empty", s, "dflt"), 0);
  EXPECT_EQ(s, "dflt");
  EXPECT_EQ(ini.get_str_value("missing", s, "d2"), -1);
  EXPECT_EQ(s, "d2");
  EXPECT_EQ(ini.get_str_value("mixed", s, "d3"), 0);
  EXPECT_EQ(s, "left'");
  EXPECT_EQ(ini.get_str_value("name", s), 0);
  EXPECT_EQ(s, "plain value");
}

// A value that the typed getter reads only in part, not at all, cut to 32
// bits or as no finite number is named with what the getter makes of it;
// whole numbers, empty values and missing keys give no text.
TEST(IniSection, NumberFaults) {
  IniFile f(
      "[oxa]\n"
      "i_ok=-12\ni_hex=0x1F\ni_oct=010\ni_big=2147483648\ni_comma=0,7\ni_word=abc\n"
      "i_frac=1.5\ni_bad8=08\ni_empty=\n"
      "f_ok=2.5e-1\nf_int=3\nf_nan=nan\nf_inf=-inf\nf_huge=1e39\nf_word=abc\n"
      "f_comma=0,7\n"
      "b_true=TRUE\nb_0=0\nb_2=2\nb_yes=yes\n");
  Ini ini;
  ini.open(f.path(), "oxa");
  struct Case {
    const char* key;
    char type;  // 'i' int, 'f' float, 'b' bool
    const char* fault;
  };
  const Case cases[] = {
      {"i_ok", 'i', ""},
      {"i_hex", 'i', ""},
      {"i_oct", 'i', ""},
      {"i_big", 'i', "i_big = 2147483648 is not a whole number of 32 bits: read as -2147483648"},
      {"i_comma", 'i', "i_comma = 0,7 is not a whole number of 32 bits: read as 0"},
      {"i_word", 'i', "i_word = abc is not a whole number of 32 bits: read as 0"},
      {"i_frac", 'i', "i_frac = 1.5 is not a whole number of 32 bits: read as 1"},
      {"i_bad8", 'i', "i_bad8 = 08 is not a whole number of 32 bits: read as 0"},
      {"i_empty", 'i', ""},
      {"missing", 'i', ""},
      {"f_ok", 'f', ""},
      {"f_int", 'f', ""},
      {"f_nan", 'f', "f_nan = nan is not a finite decimal number: read as nan"},
      {"f_inf", 'f', "f_inf = -inf is not a finite decimal number: read as -inf"},
      {"f_huge", 'f', "f_huge = 1e39 is not a finite decimal number: read as inf"},
      {"f_word", 'f', "f_word = abc is not a finite decimal number: read as 0"},
      {"f_comma", 'f', "f_comma = 0,7 is not a finite decimal number: read as 0"},
      {"b_true", 'b', ""},
      {"b_0", 'b', ""},
      {"b_2", 'b', ""},
      {"b_yes", 'b', "b_yes = yes is not true, false or a whole number of 32 bits: read as false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string got = c.type == 'i'   ? ini.number_fault<int>(c.key)
                            : c.type == 'f' ? ini.number_fault<float>(c.key)
                                            : ini.number_fault<bool>(c.key);
    EXPECT_EQ(got, c.fault);
  }
}

TEST(IniSection, LongestLineAndByteOrderMark) {
  // A line of 9999 bytes is read; a longer one is skipped unless what passes
  // 9999 bytes is blank, and the lines after it are read all the same.
  std::string ok = "k1=" + std::string(9999 - 3, 'v');
  std::string too_long = "k2=" + std::string(10000 - 3, 'w');
  {
    IniFile f("[s]\n" + ok + "\nafter=1\n");
    Ini ini;
    ini.open(f.path(), "s");
    std::string v;
    EXPECT_EQ(ini.get_str_value("k1", v), 0);
    EXPECT_EQ(v.size(), 9996u);
    EXPECT_NE(ini.find_attr("after"), nullptr);
  }
  const struct {
    const char* what;
    std::string file;
    const char* key;  // read from section s after the long line, or null
    const char* value;
  } cases[] = {
      {"an entry", "[s]\nbefore=1\n" + too_long + "\nafter=1\n", "after", "1"},
      {"the last line", "[s]\nbefore=1\n" + too_long, nullptr, nullptr},
      {"a comment", "[s]\n#" + std::string(20000, 'c') + "\nafter=2\n[t]\nafter=3\n", "after", "2"},
      {"blanks after an entry", "[s]\nk3=x" + std::string(20000, ' ') + "\r\n", "k3", "x"},
      {"an entry of another section", "[t]\n" + too_long + "\n[s]\nafter=4\n", "after", "4"},
      {"a NUL before what passes",
       "[s]\nk4=y" + std::string(1, '\0') + std::string(20000, 'z') + "\nafter=5\n", "k4", "y"},
      // Lines after a header that cannot be read are not those of s.
      {"a header", "[s]\nbefore=1\n[" + std::string(10000, 's') + "]\nafter=6\n", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IniFile f(c.file);
    Ini ini;
    ini.open(f.path(), "s");
    EXPECT_EQ(ini.find_attr("k2"), nullptr);
    if (c.file.find("before=1") != std::string::npos) {
      EXPECT_NE(ini.find_attr("before"), nullptr);
    }
    if (c.key == nullptr) {
      EXPECT_EQ(ini.find_attr("after"), nullptr);
      continue;
    }
    std::string v;
    EXPECT_EQ(ini.get_str_value(c.key, v), 0);
    EXPECT_EQ(v, c.value);
  }
  {
    // The same, as the last line without a line feed.
    IniFile f("[s]\n" + ok);
    Ini ini;
    ini.open(f.path(), "s");
    EXPECT_NE(ini.find_attr("k1"), nullptr);
  }
  {
    // A byte-order mark before the first header is passed over: the section
    // is read.
    IniFile f("\xEF\xBB\xBF[s]\nk=1\n[t]\nk=2\n");
    Ini ini;
    ini.open(f.path(), "s");
    std::string v;
    EXPECT_EQ(ini.size(), 1u);
    EXPECT_EQ(ini.get_str_value("k", v), 0);
    EXPECT_EQ(v, "1");
  }
}

// A key given again in the section (in any letter case, in the same or a
// later block of it) is named in a WARNING with its line and the line it was
// first given on; the first value holds. The value is never shown: it may be
// a secret. Other sections may give the same key; the records that read one
// section each name it once while the file is held.
TEST(IniSection, KeyGivenAgainIsNamed) {
  IniFile f(
      "[oxa]\n"
      "woxa_param_reject_threshold = 287\n"
      "woxa_param_input_encodekey = first-secret\n"
      "[log]\n"
      "woxa_param_reject_threshold = 5\n"
      "[oxa]\n"
      "WOXA_PARAM_REJECT_THRESHOLD = 1000\n"
      "woxa_param_input_encodekey = second-secret\n");
  LogDestination::SetLogDestination(OXA_WARNING, "");
  logtest::Capture err(2);
  int threshold = 0;
  {
    ConfigWarningHold hold;
    for (int reader = 0; reader < 2; ++reader) {
      Ini ini;
      ini.open(f.path(), "oxa");
      EXPECT_EQ(ini.get_int_value("woxa_param_reject_threshold", threshold), 0);
    }
    Ini log;
    log.open(f.path(), "log");
  }
  const std::string log = err.Get();
  LogDestination::SetLogDestination(OXA_ERROR, "");
  EXPECT_EQ(threshold, 287);
  const std::string file = f.path();
  EXPECT_EQ(logtest::CountOf(log, "[WARN"), 2u) << log;
  EXPECT_EQ(logtest::CountOf(log, "ini_section::open | " + file +
                                      " line 7: WOXA_PARAM_REJECT_THRESHOLD is given again in "
                                      "section [oxa] (first on line 2): this line is ignored, "
                                      "the first one holds"),
            1u)
      << log;
  EXPECT_EQ(logtest::CountOf(log,
                             " line 8: woxa_param_input_encodekey is given again in section "
                             "[oxa] (first on line 3)"),
            1u)
      << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

TEST(IniSection, MissingFileAndSection) {
  Ini ini;
  EXPECT_EQ(ini.open("/nonexistent/dir/oxa.cfg", "oxa"), 0);
  EXPECT_EQ(ini.size(), 0u);
  int v = 5;
  EXPECT_EQ(ini.get_int_value("x", v), -1);
  EXPECT_EQ(v, 5);
  IniFile empty("");
  EXPECT_EQ(ini.open(empty.path(), "oxa"), 0);
  IniFile f("[a]\nx=1\n");
  EXPECT_EQ(ini.open(f.path(), "b"), 0);
  EXPECT_EQ(ini.size(), 0u);
}

// A file read whole: missing only when it is not there (or is no regular
// file), a failure with its errno otherwise; while a scope holds a path,
// every reader of that path reads the held text, also when the file changes.
TEST(IniSection, ConfigFileReadOnceAndHeld) {
  IniFile f("[a]\nx=1\n[b]\ny=2\n");
  std::string text;
  int err = -1;
  EXPECT_EQ(sp::read_config_file(f.path(), &text, &err), sp::config_read::kRead);
  EXPECT_EQ(text, "[a]\nx=1\n[b]\ny=2\n");
  EXPECT_EQ(sp::read_config_file("/nonexistent-dir/oxa.cfg", &text, &err),
            sp::config_read::kMissing);
  EXPECT_EQ(err, ENOENT);
  EXPECT_EQ(text, "");
  EXPECT_EQ(sp::read_config_file("/tmp", &text, &err), sp::config_read::kMissing);
  IniFile big("");
  ASSERT_EQ(truncate(big.path(), off_t(sp::kMaxConfigFileBytes) + 1), 0);
  EXPECT_EQ(sp::read_config_file(big.path(), &text, &err), sp::config_read::kFailed);
  EXPECT_EQ(err, EFBIG);
  Ini unreadable;
  EXPECT_EQ(unreadable.open(big.path(), "a"), EFBIG);
  EXPECT_EQ(unreadable.size(), 0u);

  const std::string held = "[a]\nx=7\n";
  {
    sp::config_file_scope hold(f.path(), &held);
    // Another path held beside it, as missing.
    sp::config_file_scope none(big.path(), nullptr);
    EXPECT_FALSE(sp::config_file_present(big.path()));
    EXPECT_TRUE(sp::config_file_present(f.path()));
    std::remove(f.path());
    Ini a, b;
    EXPECT_EQ(a.open(f.path(), "a"), 0);
    EXPECT_EQ(b.open(f.path(), "b"), 0);
    std::string v;
    EXPECT_EQ(a.get_str_value("x", v), 0);
    EXPECT_EQ(v, "7");
    EXPECT_EQ(b.size(), 0u);
    Ini c;
    EXPECT_EQ(c.open(big.path(), "a"), 0);
    EXPECT_EQ(c.size(), 0u);
  }
  // Released: the files as they are.
  EXPECT_FALSE(sp::config_file_present(f.path()));
  EXPECT_TRUE(sp::config_file_present(big.path()));
}

TEST(IniSection, SplitLine) {
  struct Case {
    const char* line;
    const char* seps;
    bool trim;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {" a = b ", "=", true, "a", "b"},  {" a = b ", "=", false, " a ", " b "},
      {"a:b=c", ":=", true, "a", "b=c"}, {"word", "=", true, "word", ""},
      {"k='v'", "=", true, "k", "v"},    {"k='v\"", "=", true, "k", "'v\""},
      {"k='", "=", true, "k", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string k = "x", v = "y";
    EXPECT_EQ(sp::get_attrib_and_value(c.line, k, v, c.seps, c.trim), 0);
    EXPECT_EQ(k, c.key);
    EXPECT_EQ(v, c.value);
  }
  // A key longer than 16383 bytes is cut and the line has no value.
  std::string line = std::string(20000, 'k') + "=v";
  std::string k, v;
  sp::get_attrib_and_value(line.c_str(), k, v, "=", true);
  EXPECT_EQ(k.size(), 16383u);
  EXPECT_EQ(v, "");
}

}  // namespace
