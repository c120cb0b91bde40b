// CFG_POSTPROC: the process-wide configuration of post-processing, built from
// its defaults on first use and changed only by global parameter calls. Its
// switches reach sessions through the session template, rebuilt at every
// session creation; the punctuation texts are read by the punctuation
// engine, the label list by the number resource load. The record, its name
// table and its walk, visit(), are made from the module's rows,
// OXA_POSTPROC_ROWS in w_oxa/cfg_oxa_fields.h. No lock: callers change it
// while no session is made or resource added.
#pragma once

#include <cstdint>
#include <string>

#include "w_oxa/cfg_oxa_fields.h"

namespace VELM_OXA {

struct CFG_POSTPROC {
  OXA_POSTPROC_ROWS(OXA_ROW_DECLARE, OXA_ROW_SKIP)
  OXA_ADDED_POSTPROC(OXA_ROW_DECLARE)

  // Calls v(key, field) for every setting in table order (indices
  // kPostprocParamFirst to kPostprocParamLast, then the added ones).
  template <class Visitor>
  void visit(Visitor& v) {
#define OXA_POSTPROC_VISIT(kind, key, member, def) v(#key, member);
    OXA_POSTPROC_ROWS(OXA_POSTPROC_VISIT, OXA_ROW_SKIP)
    OXA_ADDED_POSTPROC(OXA_POSTPROC_VISIT)
#undef OXA_POSTPROC_VISIT
  }

  static CFG_POSTPROC& get_inst() {
    static CFG_POSTPROC inst;
    return inst;
  }

  // 1 with the value of key `name` as text in `value` (a boolean as "0" or
  // "1", an integer in decimal); 0 when `name` is not one of the keys.
  int get_para_value(const char* name, std::string& value);
  // Stores `value` under key `name`: a boolean takes exactly "0", "1", "+0",
  // "+1" or "-0", an integer an optional sign and decimal digits that fit 32
  // bits, a text any value. Returns 1 when stored, 0 when the value does not
  // convert (nothing changes), -1 when `name` is not one of the keys.
  int set_para_value(const char* name, const char* value);
};

// The global parameter names: the rows of OXA_POSTPROC_ROWS in order (the
// settings between the markers wpostproc_param_normal_none and
// wpostproc_param_normal_count are the keys of CFG_POSTPROC), then two more
// markers (kPostprocParamCount names in all), then the added rows of
// OXA_ADDED_POSTPROC in order, keys of CFG_POSTPROC too.
// clang-format off
enum PostprocParam {
#define OXA_POSTPROC_PARAM_INDEX(kind, key, member, def) kPostprocParam_##key,
  OXA_POSTPROC_ROWS(OXA_POSTPROC_PARAM_INDEX, OXA_POSTPROC_PARAM_INDEX)
#undef OXA_POSTPROC_PARAM_INDEX
  kPostprocParamSpecialNone,
  kPostprocParamSpecialCount,
  kPostprocParamCount,
  kPostprocParamAddedBefore = kPostprocParamCount - 1,
#define OXA_POSTPROC_PARAM_INDEX(kind, key, member, def) kPostprocParam_##key,
  OXA_ADDED_POSTPROC(OXA_POSTPROC_PARAM_INDEX)
#undef OXA_POSTPROC_PARAM_INDEX
  kPostprocParamEnd,
  kPostprocParamNormalCount = kPostprocParam_wpostproc_param_normal_count,
  kPostprocParamFirst = kPostprocParam_wpostproc_param_normal_none + 1,
  kPostprocParamLast = kPostprocParamNormalCount - 1,
};
// clang-format on
extern const char* const postproc_param_str[kPostprocParamEnd];

}  // namespace VELM_OXA
