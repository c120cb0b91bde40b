// Kestrum::CFG_AQC: the audio quality check's configuration, read from
// section "aqc" of the module's configuration file into one process-wide
// record; each quality check instance works on its own copy. Table
// `aqc_param_str`: entries 0 and 4 mark the ordinary range, 5 and 7 the
// special names. Only the sample rates 8000 and 16000 are taken: the
// window ring holds 30 ms at 16 kHz.
#pragma once

#include <cstdint>
#include <string>

namespace Kestrum {

class CFG_AQC {
 public:
  static constexpr int kParamCount = 8;
  static const char* const aqc_param_str[kParamCount];

  static bool rate_ok(int32_t rate) { return rate == 8000 || rate == 16000; }

  // The process-wide record (made with the defaults on first use) and its
  // helpers, which take one lock.
  static CFG_AQC& get_inst();
  static CFG_AQC snapshot();
  static int init_inst(const char* path);

  // Reads section "aqc" of `path` (null: the module's configuration file).
  // A missing file or key leaves the values. 0, or 40009 when the file sets
  // a sample rate other than 8000 and 16000 (that value is not taken).
  int init(const char* path);
  // Entries 1 to 3 from text as a stream reads them (text that does not
  // read gives 0): 0; 40009 for any other name or a refused sample rate.
  int set_para_value(const char* name, const char* value);
  // Entries 1 to 3 as text; false for any other name.
  bool get_para_value(const char* name, std::string* text) const;

  int32_t normal_none = 0;
  int32_t sampleRate = 16000;
  float snr_threshold = 4.5f;
  float cur_threshold = 0.08f;
  int32_t normal_count = 0;
};

}  // namespace Kestrum
