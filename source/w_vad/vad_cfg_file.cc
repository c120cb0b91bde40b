/*
 * Opens one section of the configuration file for the configuration records and reports keys or
 * numbers in it that do not fit. Reporting changes nothing in the section, and an absent file
 * gives false, which lets callers keep their values.
 */
#include "vad_cfg_file.h"

#include <cstdio>
#include <cstring>

#include "util/config_file.h"
#include "vad_log.h"
#include "vad_module_dir.h"

namespace Kestrum {

bool vad_read_cfg_section(const char* path, const char* section, sp::ini_section<char>* ini,
                          std::string* file_out) {
  const std::string file = path ? std::string(path) : vad_module_cfg_file();
  // Set before the check, so the caller has the name even when the file is absent.
  if (file_out) *file_out = file;
  if (!sp::config_file_present(file.c_str())) {
    VAD_LOGI("%s | Couldn't find cfg_file %s", "init", file.c_str());
    return false;
  }
  ini->open(file.c_str(), section);
  return true;
}

void vad_report_unknown_keys(const sp::ini_section<char>& ini, const char* const* names, int n,
                             const char* const* more, int more_n) {
  for (const auto& e : ini) {
    bool known = false;
    for (int i = 0; i < n && !known; ++i) known = std::strcmp(e.key.c_str(), names[i]) == 0;
    // With the default more_n of 0 this loop never reads the null `more`.
    for (int i = 0; i < more_n && !known; ++i) known = std::strcmp(e.key.c_str(), more[i]) == 0;
    if (!known) {
      std::printf("%s | para not suitable for normal operation, param = %s\n", "init",
                  e.key.c_str());
    }
  }
}

void vad_warn_number_fault(const std::string& fault) {
  if (!fault.empty()) VAD_LOGW("%s | %s", "init", fault.c_str());
}

}  // namespace Kestrum
