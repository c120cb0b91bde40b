// Kestrum::CFG_VAD: the voice activity configuration, read from section "vad"
// of the module's configuration file into one process-wide record; every
// voice activity instance works on its own copy, which the parameter calls
// set and read as text. The fields, the parameter table `vad_param_str` (the
// first and last field mark the ordinary range; the special names after them
// the entry points handle themselves) and the field walk, which serves the
// file reader, the parameter calls and the configuration text, are made from
// the module's rows, OXA_VAD_ROWS in w_oxa/cfg_oxa_fields.h.
#pragma once

#include <cstdint>
#include <string>

#include "w_oxa/cfg_oxa_fields.h"

namespace Kestrum {

class CFG_VAD {
 public:
  // Table entries: the rows of OXA_VAD_ROWS that the module holds, in order
  // (kField_<member>), the special names, then the added rows of
  // OXA_ADDED_VAD in order (kAddedFirst..kFieldEnd - 1).
  // clang-format off
  enum Field : int {
#define OXA_VAD_FIELD_INDEX(kind, key, member, def) kField_##member,
    OXA_VAD_ROWS(OXA_VAD_FIELD_INDEX, OXA_VAD_FIELD_INDEX, OXA_ROW_SKIP, OXA_VAD_FIELD_INDEX)
#undef OXA_VAD_FIELD_INDEX
    kFieldCount,
    kAddedBefore = kFieldCount + 8,  // kSpecialCount
#define OXA_VAD_FIELD_INDEX(kind, key, member, def) kField_##member,
    OXA_ADDED_VAD(OXA_VAD_FIELD_INDEX)
#undef OXA_VAD_FIELD_INDEX
    kFieldEnd,
  };
  // clang-format on
  static constexpr int kNormalCount = kFieldCount;  // entries 0 .. normal_count
  static constexpr int kSpecialNone = kFieldCount;
  static constexpr int kSpecialCount = kSpecialNone + 8;
  static constexpr int kAddedFirst = kSpecialCount + 1;
  static const char* const vad_param_str[kFieldEnd];
  // set_para_value: the name is not one of the settings (between the markers).
  static constexpr int kNotAField = -1;
  // The speech count ring holds 256 frames; the end test looks nEndGap
  // frames back, so the gap stays below 100.
  static constexpr int kMaxEndGap = 99;
  // wvad_param_background_margin takes 0 (off) to this much log energy.
  static constexpr float kMaxBackgroundMargin = 10.0f;

  // The process-wide record, made with the defaults on first use; its
  // helpers below take one lock, so a reader never sees a half-made change.
  static CFG_VAD& get_inst();
  static CFG_VAD snapshot();
  static int init_inst(const char* path);
  static int set_inst_para(const char* name, const char* value);

  // Reads section "vad" of `path` (null: the module's configuration file).
  // A missing file or key leaves the values. 0, or 10007 when the file sets
  // an nEndGap outside 0 to 99 (that value is not taken); a background
  // margin outside 0 to 10 is taken as the nearer end (nan as 0), with a
  // warning.
  int init(const char* path);
  // The settings: sets the field from the text and returns 0 (10007 for
  // an nEndGap outside 0 to 99 or a background margin outside 0 to 10,
  // unchanged); kNotAField for any other name.
  int set_para_value(const char* name, const char* value);
  // The settings: the field as text; false for any other name.
  bool get_para_value(const char* name, std::string* text) const;
  // "key:value," for every field in table order.
  std::string ToString() const;

  OXA_VAD_ROWS(OXA_ROW_DECLARE, OXA_ROW_DECLARE, OXA_ROW_SKIP, OXA_ROW_DECLARE)
  OXA_ADDED_VAD(OXA_ROW_DECLARE)

 private:
  // Calls v(field) for table entry i (0 .. kFieldCount - 1, or added).
  template <class Self, class V>
  static void field(Self& s, int i, V&& v);
  // Table index of an ordinary or added entry named exactly `name`, or -1.
  static int index_of(const char* name);
  // Whether table entry i is a setting: between the markers, or added.
  static bool setting(int i) {
    return (i > kField_normal_none && i < kField_normal_count) || i >= kAddedFirst;
  }
};

}  // namespace Kestrum
