#include "vad_log.h"

#include <cstdarg>

#include "vad_module_dir.h"

namespace Kestrum {

void vad_log(int level, const char* fmt, ...) {
  Log_Impl* l = Log_Singleton::instance();
  if (l == nullptr || !l->log_enable(level)) return;
  va_list ap;
  va_start(ap, fmt);
  // A line that cannot be made (memory ran out while checking the settings
  // or stamping the time) is dropped: logging never throws.
  try {
    l->log_v(level, fmt, ap);
  } catch (...) {
  }
  va_end(ap);
}

void vad_log_error_code(const char* name, int code) {
  vad_log(LOG_LEVEL_ERROR, "Error! The error string is -> %s = %d\n", name, code);
}

int vad_log_open(const char* cfu, const char* default_file, const char* title) {
  if (Log_Singleton::instance() != nullptr) return -1;
  Log_Cfg cfg(default_file, title, 0);
  cfg.read_config("logger", vad_module_path(cfu).c_str());
  // A relative log name (the default "../log/...") lies beside the module's
  // own files, wherever the process runs.
  if (!cfg.file_name.empty()) cfg.file_name = vad_module_path(cfg.file_name.c_str());
  return Log_Singleton::open(&cfg);
}

void vad_log_close() { Log_Singleton::close(); }

}  // namespace Kestrum
