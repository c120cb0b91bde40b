/*
 * Reads, sets and prints the voice activity settings through one walk, field(), which hands the
 * member behind a table index to a visitor: FromIni for the file, FromText for setting, ToText for
 * reading and for ToString. The name table comes from the same row lists as the index enum, which
 * keeps an index and its name together. Parameter calls find the index with index_of, pass it
 * through setting() and check ranges before storing; the file reader stores first and checks
 * afterwards.
 */
#include "vad_cfg_vad.h"

#include <cstdio>
#include <cstring>

#include "vad/vad_errors.h"
#include "vad_cfg_file.h"
#include "vad_log.h"
#include "vad_param_text.h"

namespace Kestrum {

namespace {

bool gap_ok(int32_t g) { return g >= 0 && g <= CFG_VAD::kMaxEndGap; }
// Both comparisons are false for nan, so nan is refused as well.
bool margin_ok(float m) { return m >= 0.0f && m <= CFG_VAD::kMaxBackgroundMargin; }

// Field readers and writers by field type.
struct FromText {
  // The member's type picks the overload, so a row of a new type needs one in each of the three
  // visitors.
  const char* v;
  void operator()(int32_t& f) const { f = vad_param_int(v); }
  void operator()(bool& f) const { f = vad_param_bool(v); }
  void operator()(float& f) const { f = vad_param_float(v); }
  void operator()(std::string& f) const { f = vad_param_word(v); }
};

struct ToText {
  std::string* out;
  void operator()(const int32_t& f) const { *out = std::to_string(f); }
  void operator()(const bool& f) const { *out = f ? "1" : "0"; }
  void operator()(const float& f) const { *out = vad_float_text(f); }
  void operator()(const std::string& f) const { *out = vad_param_word(f.c_str()); }
};

struct FromIni {
  const sp::ini_section<char>& ini;
  const char* key;
  void operator()(int32_t& f) const {
    vad_warn_number_fault(ini, key, int());
    int v = 0;
    if (ini.get_int_value(key, v) == 0) f = v;
  }
  void operator()(bool& f) const {
    vad_warn_number_fault(ini, key, f);
    ini.get_bool_value(key, f);
  }
  void operator()(float& f) const {
    vad_warn_number_fault(ini, key, f);
    ini.get_float_value(key, f);
  }
  void operator()(std::string& f) const {
    std::string v;
    // An empty value counts as not given, so the file cannot blank a text field.
    if (ini.get_str_value(key, v) == 0 && !v.empty()) f = v;
  }
};

}  // namespace

// clang-format off
const char* const CFG_VAD::vad_param_str[kFieldEnd] = {
#define OXA_VAD_NAME(kind, key, member, def) #key,
    OXA_VAD_ROWS(OXA_VAD_NAME, OXA_VAD_NAME, OXA_ROW_SKIP, OXA_VAD_NAME)
#undef OXA_VAD_NAME
    "wvad_param_special_none",
    "wvad_param_sid",
    "wvad_param_result",
    "wvad_param_start_frame",
    "wvad_param_end_frame",
    "wvad_param_bResponseTimeout",
    "wvad_param_bSpeechTimeout",
    "wvad_param_finish_status",
    "wvad_param_special_count",
#define OXA_VAD_NAME(kind, key, member, def) #key,
    OXA_ADDED_VAD(OXA_VAD_NAME)
#undef OXA_VAD_NAME
};
// clang-format on

template <class Self, class V>
void CFG_VAD::field(Self& s, int i, V&& v) {
  // The special names have no case here: for their indices v is not called and nothing is written.
  switch (i) {
#define OXA_VAD_FIELD_CASE(kind, key, member, def) \
  case kField_##member:                            \
    v(s.member);                                   \
    break;
    OXA_VAD_ROWS(OXA_VAD_FIELD_CASE, OXA_VAD_FIELD_CASE, OXA_ROW_SKIP, OXA_VAD_FIELD_CASE)
    OXA_ADDED_VAD(OXA_VAD_FIELD_CASE)
#undef OXA_VAD_FIELD_CASE
    default:
      break;
  }
}

int CFG_VAD::index_of(const char* name) {
  for (int i = 0; i < kNormalCount; ++i) {
    if (std::strcmp(name, vad_param_str[i]) == 0) return i;
  }
  // The entries skipped between the two ranges are the special names; one of those gives -1, as an
  // unknown name does, and setting(-1) is false.
  for (int i = kAddedFirst; i < kFieldEnd; ++i) {
    if (std::strcmp(name, vad_param_str[i]) == 0) return i;
  }
  return -1;
}

CFG_VAD& CFG_VAD::get_inst() { return VadGlobalRecord<CFG_VAD>::inst(); }

CFG_VAD CFG_VAD::snapshot() { return VadGlobalRecord<CFG_VAD>::snapshot(); }

int CFG_VAD::init_inst(const char* path) {
  return VadGlobalRecord<CFG_VAD>::apply([path](CFG_VAD& c) { return c.init(path); });
}

int CFG_VAD::set_inst_para(const char* name, const char* value) {
  // Check and store run under one hold of the lock. The mutex is not recursive, so set_para_value
  // must not call snapshot() or another locked helper.
  return VadGlobalRecord<CFG_VAD>::apply(
      [name, value](CFG_VAD& c) { return c.set_para_value(name, value); });
}

int CFG_VAD::init(const char* path) {
  sp::ini_section<char> ini;
  std::string file;
  if (!vad_read_cfg_section(path, "vad", &ini, &file)) return 0;
  // The first list stops short of normal_count, so that key is reported although the walk below
  // reads it.
  vad_report_unknown_keys(ini, vad_param_str, kField_normal_count, vad_param_str + kAddedFirst,
                          kFieldEnd - kAddedFirst);
  // Kept because the walk overwrites nEndGap before its range can be checked.
  const int32_t gap = nEndGap;
  for (int i = 0; i < kFieldEnd; ++i) {
    if (i < kNormalCount || i >= kAddedFirst) field(*this, i, FromIni{ini, vad_param_str[i]});
  }
  if (!gap_ok(nEndGap)) {
    VAD_LOGE("%s | %s = %d out of range 0..%d in %s", "init", vad_param_str[kField_nEndGap],
             nEndGap, kMaxEndGap, file.c_str());
    vad_log_error_code(vad_err::name(vad_err::kInvParaValue), vad_err::kInvParaValue);
    nEndGap = gap;
    return vad_err::kInvParaValue;
  }
  if (!margin_ok(background_margin)) {
    // A margin of 12 becomes 10 and -3 becomes 0; nan fails the comparison and also becomes 0.
    const float taken = background_margin > kMaxBackgroundMargin ? kMaxBackgroundMargin : 0.0f;
    VAD_LOGW("%s | %s = %s outside 0..%s in %s: taken as %s", "init",
             vad_param_str[kField_background_margin], vad_float_text(background_margin).c_str(),
             vad_float_text(kMaxBackgroundMargin).c_str(), file.c_str(),
             vad_float_text(taken).c_str());
    background_margin = taken;
  }
  return 0;
}

int CFG_VAD::set_para_value(const char* name, const char* value) {
  const int i = index_of(name);
  if (!setting(i)) {
    VAD_LOGI("%s | para not suitable for normal operation, param = %s", "set_para_value", name);
    return kNotAField;
  }
  // Converted here for the check and again in field(), so a refused text never reaches the member:
  // 99 is taken, 100 is not.
  if (i == kField_nEndGap && !gap_ok(vad_param_int(value))) {
    VAD_LOGE("set_para_value | %s = %s out of range 0..%d", name, value, kMaxEndGap);
    return vad_err::kInvParaValue;
  }
  if (i == kField_background_margin && !margin_ok(vad_param_float(value))) {
    VAD_LOGE("set_para_value | %s = %s out of range 0..%s", name, value,
             vad_float_text(kMaxBackgroundMargin).c_str());
    return vad_err::kInvParaValue;
  }
  field(*this, i, FromText{value});
  return 0;
}

bool CFG_VAD::get_para_value(const char* name, std::string* text) const {
  const int i = index_of(name);
  if (!setting(i)) {
    VAD_LOGI("%s | para not suitable for normal operation, param = %s", "get_para_value", name);
    return false;
  }
  field(*this, i, ToText{text});
  return true;
}

std::string CFG_VAD::ToString() const {
  std::string out, v;
  for (int i = 0; i < kFieldEnd; ++i) {
    // Special entries have no member, so field() would leave v alone and the previous value would
    // be printed beside their names.
    if (i >= kNormalCount && i < kAddedFirst) continue;
    field(*this, i, ToText{&v});
    out += vad_param_str[i];
    out += ':';
    out += v;
    out += ',';
  }
  return out;
}

}  // namespace Kestrum
