// CFG_RESCORE: the rescoring configuration, section [rescore] of oxa.cfg.
// One engine-wide singleton (written only by wRescoreInitialize) and one copy
// in every rescoring instance. The record, its name table and its walk,
// visit(), which serves the file reader, the dump and the parameter calls, are
// made from the module's rows, OXA_RESCORE_ROWS in w_oxa/cfg_oxa_fields.h.
// Values are read and printed the same way in every locale.
#pragma once

#include <cstdint>
#include <string>

#include "w_oxa/cfg_oxa_fields.h"

// The names of the rescoring parameter table: the rows of OXA_RESCORE_ROWS in
// order (the first and the last are range markers without a parameter), then
// four special names (kRescoreParamCount names in all), then the added rows
// of OXA_ADDED_RESCORE in order, fields as the rows between the markers.
// clang-format off
enum RescoreParam {
#define OXA_RESCORE_PARAM_INDEX(kind, key, member, def) kRescoreParam_##member,
  OXA_RESCORE_ROWS(OXA_RESCORE_PARAM_INDEX, OXA_RESCORE_PARAM_INDEX)
#undef OXA_RESCORE_PARAM_INDEX
  kRescoreParamSpecialNone,
  kRescoreParamSid,
  kRescoreParamErrStr,
  kRescoreParamSpecialCount,
  kRescoreParamCount,
  kRescoreParamAddedBefore = kRescoreParamCount - 1,
#define OXA_RESCORE_PARAM_INDEX(kind, key, member, def) kRescoreParam_##member,
  OXA_ADDED_RESCORE(OXA_RESCORE_PARAM_INDEX)
#undef OXA_RESCORE_PARAM_INDEX
  kRescoreParamEnd,
  kRescoreParamFirstField = kRescoreParam_normal_none + 1,
  kRescoreParamLastField = kRescoreParam_normal_count - 1,
};
// clang-format on
extern const char* const rescore_param_str[kRescoreParamEnd];

// Whether table entry `index` is a field: between the markers, or added.
constexpr bool rescore_param_is_field(int index) {
  return (index >= kRescoreParamFirstField && index <= kRescoreParamLastField) ||
         (index >= kRescoreParamCount && index < kRescoreParamEnd);
}

struct CFG_RESCORE {
  OXA_RESCORE_ROWS(OXA_ROW_DECLARE, OXA_ROW_DECLARE)
  OXA_ADDED_RESCORE(OXA_ROW_DECLARE)

  // Calls v(index, field) for every row, markers included, then every added
  // row, in table order.
  template <class Visitor>
  void visit(Visitor& v) {
#define OXA_RESCORE_VISIT(kind, key, member, def) v(kRescoreParam_##member, member);
    OXA_RESCORE_ROWS(OXA_RESCORE_VISIT, OXA_RESCORE_VISIT)
    OXA_ADDED_RESCORE(OXA_RESCORE_VISIT)
#undef OXA_RESCORE_VISIT
  }

  // The engine-wide record, made with the defaults at first use.
  static CFG_RESCORE& get_inst();

  // Reads section "rescore" of `path` ("./oxa.cfg" when null) over the
  // current values: integers as strtol base 0, floats as strtod in the C
  // locale, booleans "true"/"false" in any case, "0", else a non-zero integer.
  // Absent keys and empty values change nothing; an nbest below 1 is logged
  // and ignored. A file that cannot be opened changes nothing. Returns 0.
  int init(const char* path);

  // Field `index` (kRescoreParamFirstField..kRescoreParamLastField or added) from
  // parameter text, as boost::lexical_cast reads it (the whole text; booleans
  // "0"/"1"), independent of the locale. False leaves the field unchanged:
  // text that does not convert, or an nbest below 1.
  bool set_field(int index, const char* text);
  // Field `index` (kRescoreParamFirstField..kRescoreParamLastField or added) as text:
  // booleans "0"/"1", integers in decimal, floats as "%.9g" in the C locale.
  // False for another index.
  bool get_field(int index, std::string* text) const;

  // "key:value," for every field, no blanks.
  std::string dump() const;
};

// Index of `name` in rescore_param_str, or -1.
int rescore_param_index(const char* name);
