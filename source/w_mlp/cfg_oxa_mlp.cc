// The [mlp] configuration record and its parameter table.
#include "cfg_oxa_mlp.h"

#include <cstring>

#include "log/ini_number_warning.h"
#include "util/c_number.h"
#include "util/ini_section.h"

namespace VELM_OXA {

// clang-format off
const char* const mlp_param_str[kMlpParamEnd] = {
#define OXA_MLP_NAME(kind, key, member, def) #key,
    OXA_MLP_ROWS(OXA_MLP_NAME, OXA_MLP_NAME)
#undef OXA_MLP_NAME
    "wmlp_param_special_none",
    "wmlp_param_sid",
    "wmlp_param_output_size",
    "wmlp_param_special_count",
#define OXA_MLP_NAME(kind, key, member, def) #key,
    OXA_ADDED_MLP(OXA_MLP_NAME)
#undef OXA_MLP_NAME
};
// clang-format on

namespace {

// Where configuration key n lives and what type it has.
struct Field {
  int32_t CFG_OXA_MLP::*i;
  float CFG_OXA_MLP::*f;
  bool CFG_OXA_MLP::*b;
};

#define OXA_MLP_FIELD_I(member) \
  { &CFG_OXA_MLP::member, nullptr, nullptr }
#define OXA_MLP_FIELD_F(member) \
  { nullptr, &CFG_OXA_MLP::member, nullptr }
#define OXA_MLP_FIELD_B(member) \
  { nullptr, nullptr, &CFG_OXA_MLP::member }
#define OXA_MLP_FIELD(kind, key, member, def) OXA_MLP_FIELD_##kind(member),
const Field kFields[kMlpFieldCount] = {OXA_MLP_ROWS(OXA_MLP_FIELD, OXA_MLP_FIELD)};
// The added settings from kMlpParamCount on, then an end of no field.
const Field kAddedFields[] = {OXA_ADDED_MLP(OXA_MLP_FIELD){nullptr, nullptr, nullptr}};
#undef OXA_MLP_FIELD
#undef OXA_MLP_FIELD_I
#undef OXA_MLP_FIELD_F
#undef OXA_MLP_FIELD_B

// Numbers that Set/GetParameter treat as configuration values.
bool settable(int n) {
  return (n >= kMlpExecutorType && n <= kMlpLastSettable) ||
         (n >= kMlpParamCount && n < kMlpParamEnd);
}

// The field of number n, a setting, a marker or an added setting.
const Field& field(int n) {
  return n < kMlpFieldCount ? kFields[n] : kAddedFields[n - kMlpParamCount];
}

// The numbers of the fields that the file reader fills.
bool read_from_file(int n) {
  return n < kMlpFieldCount || (n >= kMlpParamCount && n < kMlpParamEnd);
}

}  // namespace

CFG_OXA_MLP& CFG_OXA_MLP::get_inst() {
  static CFG_OXA_MLP inst;
  return inst;
}

void CFG_OXA_MLP::init(const char* path) {
  sp::ini_section<char> ini;
  ini.open(path, "mlp");
  for (int n = 0; n < kMlpParamEnd; ++n) {
    if (!read_from_file(n)) continue;
    const Field& f = field(n);
    if (f.i) {
      warn_number_fault(ini, "CFG_OXA_MLP::init", mlp_param_str[n], int());
      int v = this->*f.i;
      ini.get_int_value(mlp_param_str[n], v);
      this->*f.i = v;
    } else if (f.f) {
      warn_number_fault(ini, "CFG_OXA_MLP::init", mlp_param_str[n], this->*f.f);
      ini.get_float_value(mlp_param_str[n], this->*f.f);
    } else {
      warn_number_fault(ini, "CFG_OXA_MLP::init", mlp_param_str[n], this->*f.b);
      ini.get_bool_value(mlp_param_str[n], this->*f.b);
    }
  }
}

bool CFG_OXA_MLP::set_value(int n, const char* text) {
  if (!settable(n) || text == nullptr) return false;
  const Field& f = field(n);
  if (f.i) return sp::parse_int32(text, &(this->*f.i));
  if (f.f) return sp::parse_float(text, &(this->*f.f));
  return sp::parse_bool(text, &(this->*f.b));
}

bool CFG_OXA_MLP::get_value(int n, std::string* text) const {
  if (!settable(n)) return false;
  const Field& f = field(n);
  if (f.i)
    *text = std::to_string(this->*f.i);
  else if (f.f)
    *text = sp::c_format_g(static_cast<double>(this->*f.f), 9);
  else
    *text = this->*f.b ? "1" : "0";
  return true;
}

int mlp_param_find(const char* name, int last) {
  if (name == nullptr) return -1;
  for (int n = 0; n <= last && n < kMlpParamCount; ++n)
    if (std::strcmp(name, mlp_param_str[n]) == 0) return n;
  for (int n = kMlpParamCount; n < kMlpParamEnd; ++n)
    if (std::strcmp(name, mlp_param_str[n]) == 0) return n;
  return -1;
}

}  // namespace VELM_OXA
