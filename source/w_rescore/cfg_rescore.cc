/*
 * Reads, changes and prints the rescoring settings by table index. The work is done by small
 * visitors that CFG_RESCORE::visit calls with the index and a reference to the member, so the
 * member's type picks the matching reader, parser or printer. The name table must keep the order
 * of the RescoreParam enum, because an index is used for both. File values are read leniently by
 * init, while set_field takes a text only as a whole.
 */
#include "cfg_rescore.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "log/ini_number_warning.h"
#include "log/logging.h"
#include "util/config_file.h"
#include "util/ini_section.h"

// clang-format off
const char* const rescore_param_str[kRescoreParamEnd] = {
#define OXA_RESCORE_NAME(kind, key, member, def) #key,
    OXA_RESCORE_ROWS(OXA_RESCORE_NAME, OXA_RESCORE_NAME)
#undef OXA_RESCORE_NAME
    "wrescore_param_special_none",
    "wrescore_param_sid",
    "wrescore_param_err_str",
    "wrescore_param_special_count",
#define OXA_RESCORE_NAME(kind, key, member, def) #key,
    OXA_ADDED_RESCORE(OXA_RESCORE_NAME)
#undef OXA_RESCORE_NAME
};
// clang-format on

int rescore_param_index(const char* name) {
  // Case-sensitive, and it also finds the markers and special names, so a result of 0 or more need
  // not be a field; set_field and get_field check that themselves.
  if (name == nullptr) return -1;
  for (int i = 0; i < kRescoreParamEnd; ++i)
    if (std::strcmp(name, rescore_param_str[i]) == 0) return i;
  return -1;
}

namespace {

const int kNbestField = kRescoreParam_nbest;

// --- Parameter texts: the whole text, as boost::lexical_cast takes it, but
// never through a locale.

bool parse_param(const char* s, int32_t* out) {
  // from_chars knows no leading plus, so one is skipped by hand; the second test keeps "+-5" from
  // being read as -5. "7x", an empty text and values beyond 32 bits are refused.
  if (*s == '+') {
    ++s;
    if (*s == '-' || *s == '+') return false;
  }
  const char* end = s + std::strlen(s);
  int32_t v = 0;
  std::from_chars_result r = std::from_chars(s, end, v, 10);
  if (r.ec != std::errc() || r.ptr != end || s == end) return false;
  *out = v;
  return true;
}

bool parse_param(const char* s, float* out) {
  if (*s == '+') {
    ++s;
    if (*s == '-' || *s == '+') return false;
  }
  const char* end = s + std::strlen(s);
  float v = 0.0f;
  // A value outside the float range, such as "1e40", is an error here and does not become
  // infinity.
  std::from_chars_result r = std::from_chars(s, end, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != end || s == end) return false;
  *out = v;
  return true;
}

bool parse_param(const char* s, bool* out) {
  // Only these spellings count: "true", "2" and "01" are refused.
  if (std::strcmp(s, "1") == 0 || std::strcmp(s, "+1") == 0) {
    *out = true;
    return true;
  }
  if (std::strcmp(s, "0") == 0 || std::strcmp(s, "+0") == 0 || std::strcmp(s, "-0") == 0) {
    *out = false;
    return true;
  }
  return false;
}

// --- Printing.

std::string text_of(int32_t v) { return std::to_string(v); }
std::string text_of(bool v) { return v ? "1" : "0"; }
// "%.9g" in the C locale.
std::string text_of(float v) {
  // to_chars writes no NUL, so the string is cut at r.ptr. Nine significant digits are enough to
  // read the same float back: 0.1f prints as 0.100000001.
  char buf[64];
  std::to_chars_result r =
      std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::general, 9);
  return std::string(buf, r.ptr);
}

// --- File values.

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// strtod in the C locale, narrowed to float: the longest number at the start
// of `s` (after blanks), 0 when there is none.
float c_strtof(const char* s) {
  while (is_c_space(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  const char* end = s + std::strlen(s);
  double v = 0.0;
  std::from_chars_result r;
  // from_chars does not accept the 0x prefix, so it is skipped and the hex format chosen: "0x1p3"
  // reads as 8.
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && s + 2 < end) {
    r = std::from_chars(s + 2, end, v, std::chars_format::hex);
    if (r.ptr == s + 2) return negative ? -0.0f : 0.0f;  // "0x" alone reads as 0
  } else {
    r = std::from_chars(s, end, v, std::chars_format::general);
  }
  // from_chars leaves `v` unchanged and does not tell which side was passed, so the exponent's
  // sign decides: "1e-400" becomes 0 and "1e400" infinity.
  if (r.ec == std::errc::result_out_of_range) {
    // Too small reads as 0, too large as infinity.
    const bool tiny = std::strstr(s, "e-") != nullptr || std::strstr(s, "E-") != nullptr ||
                      std::strstr(s, "p-") != nullptr || std::strstr(s, "P-") != nullptr;
    v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (r.ec != std::errc()) {
    v = 0.0;
  }
  return static_cast<float>(negative ? -v : v);
}

typedef sp::ini_section<char, sp::cfgu_null, sp::cfgh_null<sp::cfgu_null>> Ini;

// Applies the file to one member per call. Number faults are warned about first, and a missing key
// leaves the member at its current value.
struct IniReader {
  const Ini& ini;
  void operator()(int index, int32_t& v) {
    warn_number_fault(ini, "CFG_RESCORE::init", rescore_param_str[index], int());
    int x = v;
    if (ini.get_int_value(rescore_param_str[index], x) != 0) return;
    if (index == kNbestField && x < 1) {
      LOG(WARNING) << "CFG_RESCORE::init | " << rescore_param_str[index] << " = " << x
                   << " is below 1, kept " << v;
      return;
    }
    v = x;
  }
  void operator()(int index, float& v) {
    warn_number_fault(ini, "CFG_RESCORE::init", rescore_param_str[index], v);
    const Ini::entry_type* e = ini.find_attr(rescore_param_str[index]);
    // Text after the number is ignored, so "3.5ms" reads as 3.5. An empty value keeps the setting,
    // but one without a number sets 0.
    if (e != nullptr && !e->value.empty()) v = c_strtof(e->value.c_str());
  }
  void operator()(int index, bool& v) {
    warn_number_fault(ini, "CFG_RESCORE::init", rescore_param_str[index], v);
    ini.get_bool_value(rescore_param_str[index], v);
  }
};

// Acts on the one member whose index matches. It parses into a copy and stores that only after the
// checks, so a refused text changes nothing and `ok` stays false.
struct FieldSetter {
  int index;
  const char* text;
  bool ok = false;
  template <class T>
  void operator()(int i, T& v) {
    if (i != index) return;
    T x = v;
    if (!parse_param(text, &x)) return;
    if (i == kNbestField && static_cast<int32_t>(x) < 1) return;
    v = x;
    ok = true;
  }
};

struct FieldGetter {
  int index;
  std::string* text;
  bool ok = false;
  template <class T>
  void operator()(int i, const T& v) {
    if (i != index) return;
    *text = text_of(v);
    ok = true;
  }
};

// visit also passes the range markers, so they appear in the text too, and the last pair keeps its
// comma.
struct Dumper {
  std::string out;
  template <class T>
  void operator()(int i, const T& v) {
    out += rescore_param_str[i];
    out += ':';
    out += text_of(v);
    out += ',';
  }
};

}  // namespace

CFG_RESCORE& CFG_RESCORE::get_inst() {
  static CFG_RESCORE inst;
  return inst;
}

int CFG_RESCORE::init(const char* path) {
  if (path == nullptr) path = "./oxa.cfg";
  // A missing file is no error: the current values stay and the result is 0.
  if (!sp::config_file_present(path)) return 0;
  Ini ini;
  ini.open(path, "rescore");
  IniReader reader{ini};
  visit(reader);
  return 0;
}

bool CFG_RESCORE::set_field(int index, const char* text) {
  if (!rescore_param_is_field(index) || text == nullptr) return false;
  FieldSetter s{index, text};
  visit(s);
  return s.ok;
}

bool CFG_RESCORE::get_field(int index, std::string* text) const {
  if (!rescore_param_is_field(index)) return false;
  FieldGetter g{index, text};
  // visit is not const, hence the cast; FieldGetter takes its member by const reference, so
  // nothing is modified. `text` must not be null for a valid index.
  const_cast<CFG_RESCORE*>(this)->visit(g);
  return g.ok;
}

std::string CFG_RESCORE::dump() const {
  Dumper d;
  const_cast<CFG_RESCORE*>(this)->visit(d);
  return d.out;
}
