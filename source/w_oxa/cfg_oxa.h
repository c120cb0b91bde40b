// CFG_OXA: the engine configuration record, section [oxa] of oxa.cfg, and the
// parameter name table oxa_param_str whose positions are the parameter ids by
// which the manager and the sessions route their parameter calls. Start-up
// fills the process-wide record; every session works on its own copy.
#pragma once

#include <cstdint>
#include <string>

#include "w_oxa/cfg_oxa_fields.h"

// Parameter name table: ids 0..190. Ids 0..138 are the record's keys.
const int OXA_PARAM_COUNT = 191;
extern const char* const oxa_param_str[OXA_PARAM_COUNT];

// The id of `name` among ids 0..last, or -1 (also for a null name).
int oxa_param_id(const char* name, int last);

// Ids that the manager and the sessions route by.
namespace oxa_pid {
const int kLastEngineKey = 22;     // woxa_param_bwakeupOn
const int kSampleRate = 1;         // woxa_param_sampleRate
const int kLanguageType = 17;      // woxa_param_language_type
const int kLastRecordField = 138;  // woxa_param_normal_count
const int kLastLookup = 189;       // names looked up by the parameter calls
const int kEngineVersion = 140;
const int kSid = 141;
const int kInputKey = 142;
const int kOutputKey = 143;
const int kErrStr = 144;
const int kNoUse = 145;
}  // namespace oxa_pid

struct CFG_OXA {
#define OXA_CFG_KIND_I int32_t
#define OXA_CFG_KIND_B bool
#define OXA_CFG_KIND_F float
#define OXA_CFG_KIND_S std::string
#define OXA_CFG_DECLARE(id, kind, key, def) OXA_CFG_KIND_##kind key = def;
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
