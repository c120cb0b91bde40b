// CFG_OXA_RES: the settings of resource loading, read from section "res" of
// oxa.cfg. One process-wide instance (get_inst) is read each time a resource
// manager is made; every manager keeps a copy of its own, which its loaders
// read. The settings, their names and their walk (the visitor of
// cfg_oxa_res.cc) are made from the module's rows, OXA_RES_ROWS in
// w_oxa/cfg_oxa_fields.h; the model key is the one setting outside them.
#pragma once

#include <cstdint>
#include <string>

#include "w_oxa/cfg_oxa_fields.h"

namespace VELM_OXA {

// Names of the settings: the rows of OXA_RES_ROWS in order (kResParam_<key>),
// then two markers (kResParamCount names in all), then the added rows of
// OXA_ADDED_RES in order (readable and writable, as the X rows). The markers wres_param_normal_none
// and wres_param_normal_count and the last two are read or written by no parameter call.
// clang-format off
enum ResParam {
#define OXA_RES_PARAM_INDEX(kind, key, member, def) kResParam_##key,
  OXA_RES_ROWS(OXA_RES_PARAM_INDEX, OXA_RES_PARAM_INDEX, OXA_RES_PARAM_INDEX)
#undef OXA_RES_PARAM_INDEX
  kResParamSpecialNone,
  kResParamSpecialCount,
  kResParamCount,
  kResParamAddedBefore = kResParamCount - 1,
#define OXA_RES_PARAM_INDEX(kind, key, member, def) kResParam_##key,
  OXA_ADDED_RES(OXA_RES_PARAM_INDEX)
#undef OXA_RES_PARAM_INDEX
  kResParamEnd,
};
// clang-format on
extern const char* const res_param_str[kResParamEnd];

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

  // True for the readable settings (the X rows and the added ones): writes the value text
  // with its terminator when it fits in `length` characters (`*fits` tells
  // whether it did; may be null). False for every other name.
  bool get_para_value(const char* name, char* buffer, unsigned length, bool* fits = nullptr) const;
  // True when the setting is writable (the X, W and added rows, and the model key)
  // and the value parses; false leaves it unchanged.
  bool set_para_value(const char* name, const char* value);
  // True when `name` is one of res_param_str.
  static bool is_param_name(const char* name);
  // False when `name` is one of the four add-type settings and `value` is
  // none of the add options "FromFile", "FromFileNonLoad" and "FromMemory";
  // true for every other name and value.
  static bool value_in_range(const char* name, const char* value);

  // The digest check (wres_param_is_calc_md5) of the process-wide instance,
  // which every loader reads when a resource is added: read and written
  // whole, so a manager's parameter call may change it while another thread
  // adds a resource.
  static bool digest_check();
  static void set_digest_check(bool on);

  // The key that deciphers "MLP_XN" models, and its length.
  const char* model_key() const { return wres_param_model_key; }
  unsigned model_key_size() const;

  // All settings for the log; the model key is never printed.
  std::string ToString() const;

  OXA_RES_ROWS(OXA_ROW_DECLARE, OXA_ROW_DECLARE, OXA_ROW_DECLARE)
  OXA_ADDED_RES(OXA_ROW_DECLARE)
  // "wres_param_model_key": write-only; zero-filled, NUL-terminated.
  char wres_param_model_key[kModelKeySize];

 private:
  template <class V>
  void visit(V& v);
};

}  // namespace VELM_OXA
