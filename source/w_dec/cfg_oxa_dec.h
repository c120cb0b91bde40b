// CFG_OXA_DEC: the decoder's configuration, section [dec] of oxa.cfg. The
// engine holds one record (get_inst); every decoder object copies it when it
// is made and at every stop. The parameter name table dec_param_str gives
// each key its index; visit() walks every field, for the file reader, the
// parameter calls and the dump. The record, the table and the walk are made
// from the decoder's rows, OXA_DEC_ROWS in w_oxa/cfg_oxa_fields.h.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "w_oxa/cfg_oxa_fields.h"

// Indexes of dec_param_str: the marker wdec_param_normal_none, the settings
// of OXA_DEC_ROWS in row order (kDecParamFirst..kDecParamLast), the marker
// wdec_param_normal_count, the special names (kDecParamCount entries in all),
// then the added settings of OXA_ADDED_DEC in row order
// (kDecParamCount..kDecParamEnd - 1).
// clang-format off
enum DecParam {
  kDecParamNormalNone = 0,
#define OXA_DEC_PARAM_INDEX(kind, key, member, def) kDecParam_##member,
  OXA_DEC_ROWS(OXA_DEC_PARAM_INDEX, OXA_ROW_SKIP)
#undef OXA_DEC_PARAM_INDEX
  kDecParamNormalCount,
  kDecParamSpecialNone,
  kDecParamSid,
  kDecParamSpecialCount,
  kDecParamCount,
  kDecParamAddedBefore = kDecParamCount - 1,
#define OXA_DEC_PARAM_INDEX(kind, key, member, def) kDecParam_##member,
  OXA_ADDED_DEC(OXA_DEC_PARAM_INDEX)
#undef OXA_DEC_PARAM_INDEX
  kDecParamEnd,
  kDecParamFirst = kDecParamNormalNone + 1,
  kDecParamLast = kDecParamNormalCount - 1,
  kDecParamDecoderNetType = kDecParam_decoderNetType,
};
// clang-format on

extern const char* const dec_param_str[kDecParamEnd];

// The index of `name` among dec_param_str[0..last] and the added settings
// (exact, case-sensitive), or -1.
int dec_param_find(const char* name, int last);

// Whether index `n` is a setting: kDecParamFirst..kDecParamLast or an added one.
constexpr bool dec_param_is_setting(int n) {
  return (n >= kDecParamFirst && n <= kDecParamLast) || (n >= kDecParamCount && n < kDecParamEnd);
}

struct CFG_OXA_DEC {
  OXA_DEC_ROWS(OXA_ROW_DECLARE, OXA_ROW_SKIP)
  OXA_ADDED_DEC(OXA_ROW_DECLARE)

  // Calls v(index, field) for every setting, indexes kDecParamFirst..kDecParamLast
  // then the added ones, in order.
  template <class V>
  void visit(V& v) {
    visit_fields(*this, v);
  }
  template <class V>
  void visit(V& v) const {
    visit_fields(*this, v);
  }

  // The engine-wide record, with the defaults at first use. Read and change
  // it through the engine_* calls, which hold engine_lock().
  static CFG_OXA_DEC& get_inst();
  static std::mutex& engine_lock();
  // A copy of the engine-wide record.
  static CFG_OXA_DEC engine_copy();

  // Reads section "dec" of `path` ("./oxa.cfg" when null or empty) over the
  // current values: keys present with a non-empty value; integers strtol
  // base 0 (so "010" is 8, "0x10" 16), floats strtod, bools "true"/"false"
  // in any case, else a base-0 integer not 0; the text without quotes and
  // control bytes. A file that cannot be opened changes nothing.
  void init(const char* path);

  // Parses `value` for key index kDecParamFirst..kDecParamLast or an added one and stores it:
  // integers are decimal digits with an optional sign within 32 bits, floats a whole decimal
  // number, bools exactly "0", "1", "+0", "+1" or "-0", the text as given.
  // False, and nothing changed, for another key or a value that does not
  // convert.
  bool set_para_value(const char* key, const char* value);
  // Writes the value of key index kDecParamFirst..kDecParamLast or an added one with its NUL into
  // buf: integers in decimal, floats with 9 significant digits, bools "0"/"1". 0; 12013 for another
  // key; 12010 (nothing written) when the text and its NUL do not fit in `size` bytes, except that
  // an empty text with no room succeeds.
  int get_para_value(const char* key, char* buf, int size) const;

  // "key:value," for every field, no blanks.
  std::string dump() const;

 private:
  template <class Self, class V>
  static void visit_fields(Self& c, V& v) {
#define OXA_DEC_VISIT(kind, key, member, def) v(kDecParam_##member, c.member);
    OXA_DEC_ROWS(OXA_DEC_VISIT, OXA_ROW_SKIP)
    OXA_ADDED_DEC(OXA_DEC_VISIT)
#undef OXA_DEC_VISIT
  }
};
