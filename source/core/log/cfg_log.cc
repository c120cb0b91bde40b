// The [log] section of the configuration file.
#include "log/cfg_log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/config_warning.h"
#include "util/config_file.h"
#include "util/ini_section.h"

const char* const log_param_str[LOG_PARAM_COUNT] = {
    "wlog_param_normal_none",         "wlog_param_log_level",        "wlog_param_log_to_stderr",
    "wlog_param_log_to_stderr_color", "wlog_param_stderr_threshold", "wlog_param_log_file",
    "wlog_param_logbufsecs",          "wlog_param_max_log_size",     "wlog_param_log_count",
    "wlog_param_normal_count",        "wlog_param_special_none",     "wlog_param_special_count",
};

namespace {

typedef sp::ini_section<char, sp::cfgu_null, sp::cfgh_null<sp::cfgu_null>> Ini;

// Base-0 integer of a present, non-empty value, cut to 32 bits; otherwise the
// field stays.
void ReadInt(const Ini& ini, const char* key, int* field) {
  const sp::attr_val_t<char>* e = ini.find_attr(key);
  if (e == nullptr || e->value.empty()) return;
  long v = std::strtol(e->value.c_str(), nullptr, 0);
  *field = static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long>(v)));
}

}  // namespace

CFG_LOG& CFG_LOG::get_inst() {
  static CFG_LOG* inst = new CFG_LOG;
  return *inst;
}

void CFG_LOG::init(const char* path) {
  const char* p = path != nullptr ? path : "./oxa.cfg";
  if (!sp::config_file_present(p)) return;

  Ini ini;
  ini.open(p, "log");
  ReadInt(ini, log_param_str[0], &normal_none);
  int level = log_level.load();
  ini.get_int_value(log_param_str[1], level);
  log_level.store(level);
  ini.get_bool_value(log_param_str[2], log_to_stderr);
  ini.get_bool_value(log_param_str[3], log_to_stderr_color);
  ini.get_int_value(log_param_str[4], stderr_threshold);
  ini.get_str_value(log_param_str[5], log_file);
  ReadInt(ini, log_param_str[6], &logbufsecs);
  ReadInt(ini, log_param_str[7], &max_log_size);
  ReadInt(ini, log_param_str[8], &log_count);
  ReadInt(ini, log_param_str[9], &normal_count);
  // A line of another section's setting written after the [log] header (one
  // appended to a file that ends in [log]) would be ignored in silence.
  for (const sp::attr_val_t<char>& e : ini) {
    bool known = false;
    for (const char* name : log_param_str) known = known || e == name;
    if (!known)
      config_warning_once(std::string("CFG_LOG::init | ") + p + " line " + std::to_string(e.line) +
                          ": " + e.key +
                          " is no setting of section [log] and is ignored (the lines after a "
                          "[log] header are that section's: the engine's settings belong in "
                          "[oxa])");
  }
}
