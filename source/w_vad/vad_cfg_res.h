// Kestrum::CFG_RES: the settings of the voice activity model loader, read
// from section "res" of the module's configuration file (Kestrum.cfg). One
// process-wide record (get_inst) is re-read at every manager construction;
// each manager keeps a copy, which its parameter calls change and its
// loader reads. The model key is write-only: never printed or readable.
#pragma once

#include <cstdint>
#include <string>

namespace Kestrum {

// Default of the model key setting; never logged.
inline constexpr char kVadModelKeyDefault[] = "QWOB_LATCHUM";
// Size of the key field, terminator included (keys of 8 to 32 bytes).
const int kVadModelKeySize = 33;

class CFG_RES {
 public:
  // The eight names: entries 0 and 5 mark the ordinary range, 6 and 7 the
  // special range; entries 1 to 4 are settable.
  static constexpr int kParamCount = 8;
  static const char* const res_param_str[kParamCount];
  static constexpr const char* kModelKeyName = "wres_param_model_key";

  CFG_RES();
  CFG_RES(const CFG_RES& other);
  CFG_RES& operator=(const CFG_RES& other);
  ~CFG_RES();  // wipes the key

  // The process-wide record, made with the defaults on first use.
  static CFG_RES& get_inst();
  // A consistent copy of the process-wide record.
  static CFG_RES snapshot();

  // Reads section "res" of `path` (null: the module's configuration file)
  // into the process-wide record; a missing file, key or empty value leaves
  // the value.
  static void init_inst(const char* path);
  void init(const char* path);

  // Entries 1 to 4 and the model key: true when the value was taken.
  bool set_para_value(const char* name, const char* value);
  // Entries 1 to 4: true when the name is readable; `*fits` tells whether the
  // text and its terminator fitted in `len` (nothing is written otherwise).
  bool get_para_value(const char* name, char* buf, int len, bool* fits) const;
  // The settings for the log; never the key.
  std::string ToString() const;

  const char* model_key() const { return wres_param_model_key; }
  unsigned model_key_size() const;

  int32_t wres_param_normal_none;
  bool wres_param_is_calc_md5;
  int32_t wres_punish_coefficient;
  bool wres_param_need_add_fsa;
  bool wres_param_need_add_wfstnet;
  int32_t wres_param_normal_count;
  char wres_param_model_key[kVadModelKeySize];

 private:
  void set_key(const char* key);
};

}  // namespace Kestrum
