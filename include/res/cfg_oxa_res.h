// CFG_OXA_RES: the settings of resource loading, read from section "res" of
// oxa.cfg. One process-wide instance (get_inst) is read each time a resource
// manager is made; every manager keeps a copy of its own, which its loaders
// read. Every setting is named once, in the visitor of cfg_oxa_res.cc; the
// defaults are those of the engine's key list (oxa_default,
// w_oxa/cfg_oxa_fields.h), except the model key's.
#pragma once

#include <cstdint>
#include <string>

namespace VELM_OXA {

// Names of the settings, in their fixed order; entries 0, 16, 21 and 22 are
// markers that no parameter reads or writes.
const int kResParamCount = 23;
extern const char* const res_param_str[kResParamCount];

// Size of the model key field, terminator included (keys of 8 to 32 bytes).
const int kModelKeySize = 33;

class CFG_OXA_RES {
 public:
  CFG_OXA_RES();  // built-in defaults
  CFG_OXA_RES(const CFG_OXA_RES& other);
  CFG_OXA_RES& operator=(const CFG_OXA_RES& other);
  ~CFG_OXA_RES();  // wipes the model key

  // The process-wide instance, made with the defaults on first use.
  static CFG_OXA_RES& get_inst();

  // Reads section "res" of the file (null: "./oxa.cfg"); a missing file,
  // key or empty value leaves the field as it is.
  void init(const char* path);

  // True for the readable settings (entries 1 to 15): writes the value text
  // with its terminator when it fits in `length` characters (`*fits` tells
  // whether it did; may be null). False for every other name.
  bool get_para_value(const char* name, char* buffer, unsigned length, bool* fits = nullptr) const;
  // True when the setting is writable (entries 1 to 15, 17 to 20, and the
  // model key) and the value parses; false leaves it unchanged.
  bool set_para_value(const char* name, const char* value);
  // True when `name` is one of res_param_str.
  static bool is_param_name(const char* name);
  // False when `name` is one of the four add-type settings and `value` is
  // none of the add options "FromFile", "FromFileNonLoad" and "FromMemory";
  // true for every other name and value.
  static bool value_in_range(const char* name, const char* value);

  // The key that deciphers "MLP_XN" models, and its length.
  const char* model_key() const { return wres_param_model_key; }
  unsigned model_key_size() const;

  // All settings for the log; the model key is never printed.
  std::string ToString() const;

  int32_t wres_param_normal_none;
  bool wres_param_is_calc_md5;
  float wres_punish_coefficient;
  bool wres_param_need_add_fsa;
  bool wres_param_need_add_wfstnet;
  bool wres_param_need_add_g2p;
  bool wres_is_ctc;
  bool wres_is_encrypt;
  bool wres_param_is_pre_cache_rescore;
  std::string wres_param_word_addtype;
  std::string wres_param_mlp_addtype;
  std::string wres_param_lm_addtype;
  std::string wres_param_vad_addtype;
  std::string wres_param_save_path;
  bool wres_param_lmLoad;
  bool wres_param_vadLoad;
  int32_t wres_param_normal_count;
  int32_t fsalevel1;
  int32_t fsalevel2;
  int32_t fsalevel3;
  int32_t fsalevel4;
  // "wres_param_model_key": write-only; zero-filled, NUL-terminated.
  char wres_param_model_key[kModelKeySize];

 private:
  template <class V>
  void visit(V& v);
};

}  // namespace VELM_OXA
