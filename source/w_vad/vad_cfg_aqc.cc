/*
 * Fills the audio quality settings from section "aqc" of the configuration file or from name and
 * value pairs given as text. snapshot() and init_inst() reach the process-wide record under its
 * lock, while init, set_para_value and get_para_value work on whichever object they are called on,
 * so a copy can change without touching the record. Both writing paths put the sample rate through
 * rate_ok, and a refused rate leaves the former one in place.
 */
#include "vad_cfg_aqc.h"

#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>

#include "vad/vad_errors.h"
#include "vad_cfg_file.h"
#include "vad_log.h"
#include "vad_param_text.h"

namespace Kestrum {

namespace {

template <class T>
T stream_value(const char* text) {
  std::istringstream in(text);
  // Without this the stream takes the global locale, where a comma may be the decimal sign.
  in.imbue(std::locale::classic());
  T v{};
  // An overflowing number leaves the type's limit in v and fails the stream, so v is set back to
  // 0.
  if (!(in >> v)) v = T{};
  return v;
}

}  // namespace

const char* const CFG_AQC::aqc_param_str[kParamCount] = {
    "waqc_param_normal_none",   "waqc_param_sampleRate",   "waqc_param_snr_threshold",
    "waqc_param_cur_threshold", "waqc_param_normal_count", "waqc_param_special_none",
    "waqc_param_sid",           "waqc_param_special_count"};

CFG_AQC& CFG_AQC::get_inst() { return VadGlobalRecord<CFG_AQC>::inst(); }

CFG_AQC CFG_AQC::snapshot() { return VadGlobalRecord<CFG_AQC>::snapshot(); }

int CFG_AQC::init_inst(const char* path) {
  return VadGlobalRecord<CFG_AQC>::apply([path](CFG_AQC& c) { return c.init(path); });
}

int CFG_AQC::init(const char* path) {
  sp::ini_section<char> ini;
  std::string file;
  if (!vad_read_cfg_section(path, "aqc", &ini, &file)) return 0;
  vad_report_unknown_keys(ini, aqc_param_str, 4);
  for (int k : {0, 1, 4}) vad_warn_number_fault(ini, aqc_param_str[k], int());
  for (int k : {2, 3}) vad_warn_number_fault(ini, aqc_param_str[k], float());
  int v = 0;
  if (ini.get_int_value(aqc_param_str[0], v) == 0) normal_none = v;
  int rc = 0;
  // Starts as the current rate, so a file without the key writes the same value back below.
  v = sampleRate;
  if (ini.get_int_value(aqc_param_str[1], v) == 0 && !rate_ok(v)) {
    VAD_LOGE("%s | %s = %d not supported (8000 or 16000) in %s", "init", aqc_param_str[1], v,
             file.c_str());
    vad_log_error_code(aqc_err::name(aqc_err::kInvPara), aqc_err::kInvPara);
    // The refusal is only remembered: the thresholds after it are still read.
    rc = aqc_err::kInvPara;
  } else {
    sampleRate = v;
  }
  ini.get_float_value(aqc_param_str[2], snr_threshold);
  ini.get_float_value(aqc_param_str[3], cur_threshold);
  if (ini.get_int_value(aqc_param_str[4], v) == 0) normal_count = v;
  return rc;
}

int CFG_AQC::set_para_value(const char* name, const char* value) {
  if (std::strcmp(name, aqc_param_str[1]) == 0) {
    const int32_t rate = stream_value<int32_t>(value);
    // Unreadable text comes out as 0 and is refused here, whereas a threshold would be set to 0.
    if (!rate_ok(rate)) {
      VAD_LOGE("wAQCParameterSet | sample rate %s not supported (8000 or 16000)", value);
      return aqc_err::kInvPara;
    }
    sampleRate = rate;
  } else if (std::strcmp(name, aqc_param_str[2]) == 0) {
    snr_threshold = stream_value<float>(value);
  } else if (std::strcmp(name, aqc_param_str[3]) == 0) {
    cur_threshold = stream_value<float>(value);
  } else {
    return aqc_err::kInvPara;
  }
  return 0;
}

bool CFG_AQC::get_para_value(const char* name, std::string* text) const {
  if (std::strcmp(name, aqc_param_str[1]) == 0) {
    *text = std::to_string(sampleRate);
  } else if (std::strcmp(name, aqc_param_str[2]) == 0) {
    *text = vad_float_text(snr_threshold);
  } else if (std::strcmp(name, aqc_param_str[3]) == 0) {
    *text = vad_float_text(cur_threshold);
  } else {
    return false;
  }
  return true;
}

}  // namespace Kestrum
