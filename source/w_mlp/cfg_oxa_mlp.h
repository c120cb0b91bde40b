// The neural network module's configuration: section [mlp] of oxa.cfg in a
// process-wide singleton, copied into every network instance, plus the table
// of parameter names by number and the description of each field (type and
// place), which the file reader and the Set/GetParameter entry points share.
// The record, the names and the field description are made from the module's
// rows, OXA_MLP_ROWS in w_oxa/cfg_oxa_fields.h.
#pragma once

#include <cstdint>
#include <string>

#include "w_oxa/cfg_oxa_fields.h"

namespace VELM_OXA {

// Parameter numbers: the rows of OXA_MLP_ROWS in order (kMlp_<key>), the
// specials (kMlpParamCount names in all), then the added rows of
// OXA_ADDED_MLP (settable, like the settings before the marker). The settings before the marker
// wmlp_param_normal_count are the ones the parameter calls set and read.
// clang-format off
enum MlpParam {
#define OXA_MLP_PARAM_INDEX(kind, key, member, def) kMlp_##key,
  OXA_MLP_ROWS(OXA_MLP_PARAM_INDEX, OXA_MLP_PARAM_INDEX)
#undef OXA_MLP_PARAM_INDEX
  kMlpSpecialNone,
  kMlpSid,
  kMlpOutputSize,
  kMlpSpecialCount,
  kMlpParamCount,
  kMlpAddedBefore = kMlpParamCount - 1,
#define OXA_MLP_PARAM_INDEX(kind, key, member, def) kMlp_##key,
  OXA_ADDED_MLP(OXA_MLP_PARAM_INDEX)
#undef OXA_MLP_PARAM_INDEX
  kMlpParamEnd,
  kMlpFieldCount = kMlpSpecialNone,
  kMlpNormalNone = kMlp_wmlp_param_normal_none,
  kMlpExecutorType = kMlp_wmlp_param_mlp_inst_executor_type,
  kMlpNormalCount = kMlp_wmlp_param_normal_count,
  kMlpLastSettable = kMlpNormalCount - 1,
};
// clang-format on

extern const char* const mlp_param_str[kMlpParamEnd];

// The feature module's record (CFG_OXA_FEA) holds the same keys.
struct CFG_OXA_MLP {
  OXA_MLP_ROWS(OXA_ROW_DECLARE, OXA_ROW_DECLARE)
  OXA_ADDED_MLP(OXA_ROW_DECLARE)

  // The process-wide record, made with the defaults at first use.
  static CFG_OXA_MLP& get_inst();

  // Reads section "mlp" of `path` over the current values: the keys of the
  // rows that are present with a non-empty value (integers strtol base 0, floats
  // strtod, bools "true"/"false" in any case or a base-0 integer). A file
  // that cannot be read changes nothing.
  void init(const char* path);

  // Parameter n (kMlpExecutorType..kMlpLastSettable or an added one) from text by
  // boost::lexical_cast rules (complete conversion; bools only "0", "1", "+0", "+1", "-0"). False,
  // and nothing changed, for other numbers or texts.
  bool set_value(int n, const char* text);
  // Parameter n (kMlpExecutorType..kMlpLastSettable or an added one) as text: integers in decimal,
  // floats with nine significant digits, bools "1"/"0". False for other numbers.
  bool get_value(int n, std::string* text) const;
};

// The number of `name` among mlp_param_str[0..last] and the added settings
// (case matters), or -1.
int mlp_param_find(const char* name, int last);

}  // namespace VELM_OXA
