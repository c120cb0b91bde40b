/*
 * Reads and writes configuration fields by their text name. Both accessors hand a function object
 * to visit, which offers it the key and a reference to each field; the object acts on the key that
 * matches, and the overload for the field's type picks the conversion to or from text.
 */
#include "postproc/cfg_postproc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace VELM_OXA {

// clang-format off
const char* const postproc_param_str[kPostprocParamEnd] = {
#define OXA_POSTPROC_NAME(kind, key, member, def) #key,
    OXA_POSTPROC_ROWS(OXA_POSTPROC_NAME, OXA_POSTPROC_NAME)
#undef OXA_POSTPROC_NAME
    "wpostproc_param_special_none",
    "wpostproc_param_special_count",
#define OXA_POSTPROC_NAME(kind, key, member, def) #key,
    OXA_ADDED_POSTPROC(OXA_POSTPROC_NAME)
#undef OXA_POSTPROC_NAME
};
// clang-format on

namespace {

// Only these exact spellings count: "true", "01" and the empty string fail and leave `out` as it
// was.
bool ParseBool(const char* s, bool& out) {
  if (std::strcmp(s, "1") == 0 || std::strcmp(s, "+1") == 0) {
    out = true;
    return true;
  }
  if (std::strcmp(s, "0") == 0 || std::strcmp(s, "+0") == 0 || std::strcmp(s, "-0") == 0) {
    out = false;
    return true;
  }
  return false;
}

// An optional sign followed by decimal digits that fit in 32 bits, nothing else.
bool ParseInt32(const char* s, int32_t& out) {
  const char* p = s;
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') return false;
  for (const char* q = p; *q != '\0'; ++q)
    if (*q < '0' || *q > '9') return false;
  // strtoll does not clear errno on success, so a stale ERANGE would reject a good number. ERANGE
  // covers values beyond 64 bits, the comparisons those like 3000000000.
  errno = 0;
  long long v = std::strtoll(s, nullptr, 10);
  if (errno == ERANGE || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int32_t>(v);
  return true;
}

struct Getter {
  const char* name;
  std::string& value;
  bool found = false;
  bool Match(const char* key) {
    if (std::strcmp(key, name) != 0) return false;
    found = true;
    return true;
  }
  void operator()(const char* key, bool& v) {
    if (Match(key)) value = v ? "1" : "0";
  }
  void operator()(const char* key, int32_t& v) {
    if (Match(key)) value = std::to_string(v);
  }
  void operator()(const char* key, std::string& v) {
    if (Match(key)) value = v;
  }
};

struct Setter {
  const char* name;
  const char* value;
  // Stays -1 when no key matches; 0 means the value did not parse and the field is unchanged, 1
  // that it was stored.
  int result = -1;
  void operator()(const char* key, bool& v) {
    if (std::strcmp(key, name) == 0) result = ParseBool(value, v) ? 1 : 0;
  }
  void operator()(const char* key, int32_t& v) {
    if (std::strcmp(key, name) == 0) result = ParseInt32(value, v) ? 1 : 0;
  }
  void operator()(const char* key, std::string& v) {
    if (std::strcmp(key, name) != 0) return;
    v = value;
    result = 1;
  }
};

}  // namespace

int CFG_POSTPROC::get_para_value(const char* name, std::string& value) {
  Getter g{name, value};
  visit(g);
  return g.found ? 1 : 0;
}

int CFG_POSTPROC::set_para_value(const char* name, const char* value) {
  Setter s{name, value};
  visit(s);
  return s.result;
}

}  // namespace VELM_OXA
