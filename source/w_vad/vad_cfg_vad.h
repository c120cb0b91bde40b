// Kestrum::CFG_VAD: the voice activity configuration, read from section "vad"
// of the module's configuration file into one process-wide record; every
// voice activity instance works on its own copy, which the parameter calls
// set and read as text. The fields stand in the order of the parameter table
// `vad_param_str` (entries 0 and 15 mark the ordinary range, 16 and 24 the
// special names that the entry points handle themselves), and every field is
// named once: one field walk serves the file reader, the parameter calls and
// the configuration text. The defaults of the keys that the engine's key list
// holds too are taken from it (oxa_default, w_oxa/cfg_oxa_fields.h).
#pragma once

#include <cstdint>
#include <string>

#include "w_oxa/cfg_oxa_fields.h"

namespace Kestrum {

class CFG_VAD {
 public:
  static constexpr int kNormalCount = 16;  // entries 0 .. 15
  static constexpr int kSpecialNone = 16;
  static constexpr int kSpecialCount = 24;
  static const char* const vad_param_str[kSpecialCount + 1];
  // set_para_value: the name is not one of entries 1 to 14.
  static constexpr int kNotAField = -1;
  // The speech count ring holds 256 frames; the end test looks nEndGap
  // frames back, so the gap stays below 100.
  static constexpr int kMaxEndGap = 99;

  // The process-wide record, made with the defaults on first use; its
  // helpers below take one lock, so a reader never sees a half-made change.
  static CFG_VAD& get_inst();
  static CFG_VAD snapshot();
  static int init_inst(const char* path);
  static int set_inst_para(const char* name, const char* value);

  // Reads section "vad" of `path` (null: the module's configuration file).
  // A missing file or key leaves the values. 0, or 10007 when the file sets
  // an nEndGap outside 0 to 99 (that value is not taken).
  int init(const char* path);
  // Entries 1 to 14: sets the field from the text and returns 0 (10007 for
  // an nEndGap outside 0 to 99, unchanged); kNotAField for any other name.
  int set_para_value(const char* name, const char* value);
  // Entries 1 to 14: the field as text; false for any other name.
  bool get_para_value(const char* name, std::string* text) const;
  // "key:value," for the 16 fields in table order.
  std::string ToString() const;

  int32_t normal_none = oxa_default::wvad_param_normal_none;
  int32_t sampleRate = oxa_default::wvad_param_sampleRate;
  int32_t nEnergyThreshold = oxa_default::wvad_param_nEnergyThreshold;
  int32_t nEndGap = oxa_default::wvad_param_nEndGap;
  bool isDebugOn = oxa_default::wvad_param_isDebugOn;
  float vad_threshold = oxa_default::wvad_param_vad_threshold;
  int32_t vad_responsetimeout = oxa_default::wvad_param_vad_responsetimeout;
  int32_t vad_speechend = oxa_default::wvad_param_vad_speechend;
  int32_t vad_forcevadsegment = oxa_default::wvad_param_vad_forcevadsegment;
  bool isLstmSubsentenceAutoResetOn = false;
  bool isSilenceAutoResetOn = false;
  bool isSilenceAutoResetSubsentenceOn = false;
  int32_t nSilenceAutoReset_WinSize = 400;
  bool bAqcOn = false;
  std::string model_type = "fsmn";
  int32_t normal_count = oxa_default::wvad_param_normal_count;

 private:
  // Calls v(field) for table entry i (0 to 15).
  template <class Self, class V>
  static void field(Self& s, int i, V&& v);
  // Table index of an ordinary entry named exactly `name`, or -1.
  static int index_of(const char* name);
};

}  // namespace Kestrum
