/*
 * Keeps the model loader's settings and its key, and moves them between the configuration file,
 * text parameters and copies. init and set_para_value both let a key through only at 8 to 32 bytes
 * and store it with set_key, which also gives the constructor its default. The key's bytes are
 * overwritten with zeros when it is replaced and when a record is destroyed. Neither
 * get_para_value nor ToString gives it out.
 */
#include "vad_cfg_res.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vad_cfg_file.h"
#include "vad_log.h"
#include "vad_param_text.h"

namespace Kestrum {

namespace {

void wipe(void* p, size_t n) {
  // Writes through a volatile pointer have to be carried out, even for memory about to go out of
  // use, where a plain memset could be dropped.
  volatile char* v = static_cast<volatile char*>(p);
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

}  // namespace

const char* const CFG_RES::res_param_str[kParamCount] = {
    "wres_param_normal_none",  "wres_param_is_calc_md5",      "wres_punish_coefficient",
    "wres_param_need_add_fsa", "wres_param_need_add_wfstnet", "wres_param_normal_count",
    "wres_param_special_none", "wres_param_special_count"};

CFG_RES::CFG_RES()
    : wres_param_normal_none(0),
      wres_param_is_calc_md5(true),
      wres_punish_coefficient(5),
      wres_param_need_add_fsa(false),
      wres_param_need_add_wfstnet(true),
      wres_param_normal_count(0) {
  set_key(kVadModelKeyDefault);
}

// All fields come from the assignment: a field added to the class must be added there too, or
// copies such as snapshot() leave it unset.
CFG_RES::CFG_RES(const CFG_RES& o) { *this = o; }

CFG_RES& CFG_RES::operator=(const CFG_RES& o) {
  if (this == &o) return *this;
  wres_param_normal_none = o.wres_param_normal_none;
  wres_param_is_calc_md5 = o.wres_param_is_calc_md5;
  wres_punish_coefficient = o.wres_punish_coefficient;
  wres_param_need_add_fsa = o.wres_param_need_add_fsa;
  wres_param_need_add_wfstnet = o.wres_param_need_add_wfstnet;
  wres_param_normal_count = o.wres_param_normal_count;
  std::memcpy(wres_param_model_key, o.wres_param_model_key, sizeof wres_param_model_key);
  return *this;
}

CFG_RES::~CFG_RES() { wipe(wres_param_model_key, sizeof wres_param_model_key); }

void CFG_RES::set_key(const char* key) {
  // Clearing all 33 bytes first leaves no tail of a longer former key and keeps the last byte 0,
  // since at most 32 are copied. `key` must not point into this field, or it is erased before the
  // copy.
  wipe(wres_param_model_key, sizeof wres_param_model_key);
  std::strncpy(wres_param_model_key, key, kVadModelKeySize - 1);
}

unsigned CFG_RES::model_key_size() const {
  return (unsigned)strnlen(wres_param_model_key, kVadModelKeySize - 1);
}

CFG_RES& CFG_RES::get_inst() { return VadGlobalRecord<CFG_RES>::inst(); }

CFG_RES CFG_RES::snapshot() { return VadGlobalRecord<CFG_RES>::snapshot(); }

void CFG_RES::init_inst(const char* path) {
  VadGlobalRecord<CFG_RES>::apply([path](CFG_RES& c) {
    c.init(path);
    return 0;
  });
}

void CFG_RES::init(const char* path) {
  sp::ini_section<char> ini;
  if (!vad_read_cfg_section(path, "res", &ini)) return;
  for (const auto& e : ini) {
    bool known = false;
    // Names match here without regard to case, while the parameter calls want them exact. Entry 5
    // is outside the loop, so it is reported although it is read further down.
    for (int i = 0; i < 5; ++i) {
      if (sp::ascii_casecmp(e.key.c_str(), res_param_str[i]) == 0) known = true;
    }
    if (sp::ascii_casecmp(e.key.c_str(), kModelKeyName) == 0) known = true;
    if (!known) {
      std::printf("%s | para not suitable for normal operation, param = %s\n", "init",
                  e.key.c_str());
    }
  }
  for (int k : {0, 2, 5}) vad_warn_number_fault(ini, res_param_str[k], int());
  for (int k : {1, 3, 4}) vad_warn_number_fault(ini, res_param_str[k], bool());
  int v = 0;
  if (ini.get_int_value(res_param_str[0], v) == 0) wres_param_normal_none = v;
  ini.get_bool_value(res_param_str[1], wres_param_is_calc_md5);
  if (ini.get_int_value(res_param_str[2], v) == 0) wres_punish_coefficient = v;
  ini.get_bool_value(res_param_str[3], wres_param_need_add_fsa);
  ini.get_bool_value(res_param_str[4], wres_param_need_add_wfstnet);
  std::string key;
  // A key of another length is passed over without a message and the former one stays.
  if (ini.get_str_value(kModelKeyName, key) == 0 && key.size() >= 8 && key.size() <= 32) {
    set_key(key.c_str());
  }
  wipe(&key[0], key.size());
  if (ini.get_int_value(res_param_str[5], v) == 0) wres_param_normal_count = v;
}

bool CFG_RES::set_para_value(const char* name, const char* value) {
  if (std::strcmp(name, kModelKeyName) == 0) {
    // Counting stops at 33, enough to tell that a key is too long: 32 bytes are taken, 33 refused.
    size_t n = strnlen(value, 33);
    if (n < 8 || n > 32) return false;
    set_key(value);
    return true;
  }
  if (std::strcmp(name, res_param_str[1]) == 0) {
    wres_param_is_calc_md5 = vad_param_bool(value);
  } else if (std::strcmp(name, res_param_str[2]) == 0) {
    wres_punish_coefficient = vad_param_int(value);
  } else if (std::strcmp(name, res_param_str[3]) == 0) {
    wres_param_need_add_fsa = vad_param_bool(value);
  } else if (std::strcmp(name, res_param_str[4]) == 0) {
    wres_param_need_add_wfstnet = vad_param_bool(value);
  } else {
    VAD_LOGI("%s | para not suitable for normal operation, param = %s", "set_para_value", name);
    return false;
  }
  return true;
}

bool CFG_RES::get_para_value(const char* name, char* buf, int len, bool* fits) const {
  char text[16];
  if (std::strcmp(name, res_param_str[1]) == 0) {
    std::snprintf(text, sizeof text, "%d", wres_param_is_calc_md5 ? 1 : 0);
  } else if (std::strcmp(name, res_param_str[2]) == 0) {
    std::snprintf(text, sizeof text, "%d", wres_punish_coefficient);
  } else if (std::strcmp(name, res_param_str[3]) == 0) {
    std::snprintf(text, sizeof text, "%d", wres_param_need_add_fsa ? 1 : 0);
  } else if (std::strcmp(name, res_param_str[4]) == 0) {
    std::snprintf(text, sizeof text, "%d", wres_param_need_add_wfstnet ? 1 : 0);
  } else {
    VAD_LOGI("%s | para not suitable for normal operation, param = %s", "get_para_value", name);
    return false;
  }
  size_t n = std::strlen(text);
  // The sign is tested before the cast, which would turn a negative len into a huge size. The text
  // "12" needs a len of 3; with 2, buf is left alone and the return is still true.
  bool ok = len > 0 && n + 1 <= (size_t)len;
  if (ok) std::memcpy(buf, text, n + 1);
  if (fits) *fits = ok;
  return true;
}

std::string CFG_RES::ToString() const {
  // The six names take 140 characters, the separators 12 and the values at most 36, so 188 and a
  // terminator fit.
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s:%d,%s:%d,%s:%d,%s:%d,%s:%d,%s:%d,", res_param_str[0],
                wres_param_normal_none, res_param_str[1], wres_param_is_calc_md5 ? 1 : 0,
                res_param_str[2], wres_punish_coefficient, res_param_str[3],
                wres_param_need_add_fsa ? 1 : 0, res_param_str[4],
                wres_param_need_add_wfstnet ? 1 : 0, res_param_str[5], wres_param_normal_count);
  return buf;
}

}  // namespace Kestrum
