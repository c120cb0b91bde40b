#include "postproc/cfg_postproc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace VELM_OXA {

const char* const postproc_param_str[kPostprocParamCount] = {
    "wpostproc_param_normal_none",
    "wpostproc_param_closeallproc",
    "wpostproc_param_smoothproc",
    "wpostproc_param_puncproc",
    "wpostproc_param_numproc",
    "wpostproc_param_replaceproc",
    "wpostproc_param_additionproc",
    "wpostproc_param_puncCacheMoudle",
    "wpostproc_param_pproc_test",
    "wpostproc_param_outputtype",
    "wpostproc_param_languagetype",
    "wpostproc_punc_param_prior_rate",
    "wpostproc_punc_param_prior_value",
    "wpostproc_punc_param_prior_value_en",
    "wpostproc_punc_param_vad_punc_threshold",
    "wpostproc_punc_param_calcType",
    "wpostproc_punc_param_period_punc_threshold",
    "wpostproc_punc_param_print_punc_result",
    "wpostproc_number_param_semantic",
    "wpostproc_param_normal_count",
    "wpostproc_param_special_none",
    "wpostproc_param_special_count",
};

namespace {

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
