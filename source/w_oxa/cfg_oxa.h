// CFG_OXA: the engine configuration record, section [oxa] of oxa.cfg, and the
// parameter name table oxa_param_str whose positions are the parameter ids by
// which the manager and the sessions route their parameter calls. Start-up
// fills the process-wide record; every session works on its own copy.
#pragma once

#include <cstdint>
#include <string>

#include "w_oxa/cfg_oxa_fields.h"

// Parameter name table: the record's keys (the rows of OXA_CFG_FIELDS), then
// the special names.
// clang-format off
inline constexpr const char* oxa_param_str[] = {
#define OXA_CFG_NAME(kind, key, member, def) #key,
    OXA_CFG_FIELDS(OXA_CFG_NAME)
#undef OXA_CFG_NAME
    "woxa_param_special_none", "woxa_param_engine_version", "woxa_param_sid",
    "woxa_param_input_encodekey", "woxa_param_output_encodekey", "woxa_param_err_str",
    "woxa_param_no_use", "wfea_param_special_none", "wfea_param_sid", "wmlp_param_special_none",
    "wmlp_param_sid", "wmlp_param_output_size", "wmlp_param_special_count",
    "wfea_param_special_count", "wvad_param_special_none", "wvad_param_sid",
    "wvad_param_finish_status", "wvad_param_special_count", "wdec_param_special_none",
    "wdec_param_sid", "wdec_param_special_count", "wres_param_special_none",
    "wres_param_special_count", "wrescore_param_special_none", "wrescore_param_sid",
    "wrescore_param_err_str", "wrescore_param_special_count", "pproc_param_none",
    "pproc_param_numproc", "pproc_param_replaceproc", "pproc_param_puncproc",
    "pproc_param_needJianToFan", "pproc_param_languagetype", "pproc_param_outputtype",
    "pproc_param_interfacetype", "pproc_param_itune", "pproc_param_sid",
    "pproc_param_puncCacheModule", "pproc_param_outCmInfo", "pproc_param_reserveAllAttribute",
    "numproc", "replaceproc", "puncproc", "needJianToFan", "languagetype", "outputtype",
    "interfacetype", "itune", "smoothproc", "outCmInfo", "pproc_param_count",
    "woxa_param_special_count",
};
// clang-format on
const int OXA_PARAM_COUNT = static_cast<int>(sizeof oxa_param_str / sizeof oxa_param_str[0]);

// The id of `name` among ids 0..last, or -1 (also for a null name).
int oxa_param_id(const char* name, int last);

// Ids that the manager and the sessions route by. Each is found by its name
// in the table when this compiles: a name that is not in the table, or that
// is in it twice, stops the build, and a range whose ends are out of order
// too; a change of the table moves the routes with it.
namespace oxa_pid {

constexpr bool same_name(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The id of the key `name`.
constexpr int id_of(const char* name) {
  for (int i = 0; i < OXA_PARAM_COUNT; ++i) {
    if (!same_name(oxa_param_str[i], name)) continue;
    for (int j = i + 1; j < OXA_PARAM_COUNT; ++j) {
      if (same_name(oxa_param_str[j], name)) throw "a parameter name is in the table twice";
    }
    return i;
  }
  throw "not a parameter name of the table";
}

// The ids from the key `first` to the key `last`, both included.
struct IdRange {
  int first;
  int last;
  constexpr bool has(int id) const { return id >= first && id <= last; }
};

constexpr IdRange id_range(const char* first, const char* last) {
  if (id_of(first) > id_of(last)) throw "a parameter range ends before it begins";
  return IdRange{id_of(first), id_of(last)};
}

// The ids strictly between the markers `open` and `close`: a module's keys,
// so that a row added to a module's list is routed with it.
constexpr IdRange keys_between(const char* open, const char* close) {
  if (id_of(open) + 1 > id_of(close) - 1) throw "a module has no keys between its markers";
  return IdRange{id_of(open) + 1, id_of(close) - 1};
}

// The engine's own keys end where the feature module's rows begin.
inline constexpr int kLastEngineKey = id_of("wfea_param_normal_none") - 1;  // 22
inline constexpr int kSampleRate = id_of("woxa_param_sampleRate");          // 1
inline constexpr int kLanguageType = id_of("woxa_param_language_type");     // 17
inline constexpr int kLastRecordField = id_of("woxa_param_normal_count");   // 138
// The last name that the parameter calls look up (189).
inline constexpr int kLastLookup = id_of("pproc_param_count");
inline constexpr int kEngineVersion = id_of("woxa_param_engine_version");  // 140
inline constexpr int kSid = id_of("woxa_param_sid");                       // 141
inline constexpr int kInputKey = id_of("woxa_param_input_encodekey");      // 142
inline constexpr int kOutputKey = id_of("woxa_param_output_encodekey");    // 143
inline constexpr int kErrStr = id_of("woxa_param_err_str");                // 144
inline constexpr int kNoUse = id_of("woxa_param_no_use");                  // 145

// What each module takes: its keys of the record and its specials.
inline constexpr IdRange kFeaKeys =
    keys_between("wfea_param_normal_none", "wfea_param_normal_count");  // 24..42
inline constexpr IdRange kFeaSpecials =
    id_range("wfea_param_sid", "wmlp_param_special_count");  // 147..151
inline constexpr IdRange kVadKeys =
    keys_between("wvad_param_normal_none", "wvad_param_normal_count");  // 45..53
inline constexpr IdRange kVadSpecials =
    id_range("wvad_param_sid", "wvad_param_finish_status");  // 154..155
inline constexpr IdRange kDecKeys =
    keys_between("wdec_param_normal_none", "wdec_param_normal_count");  // 56..79
inline constexpr int kDecSid = id_of("wdec_param_sid");                 // 158
inline constexpr IdRange kResKeys =
    keys_between("wres_param_normal_none", "wres_param_normal_count");  // 82..96
inline constexpr IdRange kRescoreKeys =
    keys_between("wrescore_param_normal_none", "wrescore_param_normal_count");  // 103..116
inline constexpr IdRange kRescoreSpecials =
    id_range("wrescore_param_sid", "wrescore_param_err_str");  // 163..164
// The post-processing keys of the record, set process-wide through the manager.
inline constexpr IdRange kPpKeys =
    keys_between("wpostproc_param_normal_none", "wpostproc_param_normal_count");  // 119..136
// The post-processing session's own parameters.
inline constexpr IdRange kPpSession = id_range("pproc_param_numproc", "outCmInfo");  // 167..188
// Keys that a session accepts (a value of their type) and ignores.
inline constexpr IdRange kPpIgnored =
    id_range("wpostproc_param_smoothproc", "wpostproc_param_additionproc");  // 120..124
inline constexpr IdRange kResIgnored =
    id_range("wres_param_lmLoad", "wres_param_vadLoad");                           // 95..96
inline constexpr int kSemanticIgnored = id_of("wpostproc_number_param_semantic");  // 136

// The routes: a session hands these ids to its module instances, the manager
// the decoder, resource and post-processing ones to the process-wide modules.
constexpr bool is_fea(int id) { return kFeaKeys.has(id) || kFeaSpecials.has(id); }
constexpr bool is_vad(int id) { return kVadKeys.has(id) || kVadSpecials.has(id); }
constexpr bool is_dec(int id) { return kDecKeys.has(id) || id == kDecSid; }
constexpr bool is_rescore(int id) { return kRescoreKeys.has(id) || kRescoreSpecials.has(id); }
constexpr bool is_pp_session(int id) { return kPpSession.has(id); }
constexpr bool is_session_ignored(int id) {
  return kPpIgnored.has(id) || kResIgnored.has(id) || id == kSemanticIgnored;
}
constexpr bool is_res(int id) { return kResKeys.has(id); }
constexpr bool is_pp(int id) { return kPpKeys.has(id); }

}  // namespace oxa_pid

struct CFG_OXA {
#define OXA_CFG_DECLARE(kind, key, member, def) OXA_KIND_TYPE(kind) key = def;
  OXA_CFG_FIELDS(OXA_CFG_DECLARE)
#undef OXA_CFG_DECLARE

  // The process-wide record, made with the defaults on first use.
  static CFG_OXA& get_inst();

  // Reads section [oxa] of `path` ("./oxa.cfg" when null). A file that cannot
  // be opened changes nothing; missing or empty keys keep their values.
  void init(const char* path);

  // "key:value," for every field in id order.
  std::string dump() const;

  // Sets the field named `name` (ids 1..137) from `value`, converted strictly
  // (bool: "0", "1", "+0", "+1", "-0"; int32: sign and decimal digits; float:
  // the whole text). False, and the field unchanged, otherwise.
  bool set_para_value(const char* name, const char* value);

  // Writes the text of the field named `name` (ids 1..137) into `buf` when it
  // and its NUL fit into `len` bytes (an empty text writes one NUL). Floats
  // are written with 9 significant digits. False otherwise, nothing written.
  bool get_para_value(const char* name, char* buf, uint32_t len) const;
};
