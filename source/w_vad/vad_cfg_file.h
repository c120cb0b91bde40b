// What the module's three configuration records (CFG_VAD, CFG_AQC, CFG_RES)
// share: their one process-wide record behind a lock (VadGlobalRecord), and
// reading one section of the module's configuration file.
#pragma once

#include <mutex>
#include <string>

#include "util/ini_section.h"

namespace Kestrum {

// The process-wide record of configuration class T, made with its defaults
// on first use. snapshot() and apply() take one lock, so a reader never
// sees a half-made change; inst() is the record itself.
template <class T>
class VadGlobalRecord {
 public:
  static T& inst() {
    static T t;
    return t;
  }
  static T snapshot() {
    std::lock_guard<std::mutex> g(mutex());
    return inst();
  }
  // f(record) under the lock; returns what f returns.
  template <class F>
  static auto apply(F f) {
    std::lock_guard<std::mutex> g(mutex());
    return f(inst());
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
};

// Reads section `section` of `path` (null: the module's configuration file)
// into ini, and the name of the file read into *file when file is not null.
// False, with the info line "init | Couldn't find cfg_file <file>", when the
// file cannot be opened.
bool vad_read_cfg_section(const char* path, const char* section, sp::ini_section<char>* ini,
                          std::string* file = nullptr);

// Reports on the standard output each key of the section that is not exactly
// one of names[0] .. names[n - 1] nor of more[0] .. more[more_n - 1].
void vad_report_unknown_keys(const sp::ini_section<char>& ini, const char* const* names, int n,
                             const char* const* more = nullptr, int more_n = 0);

// Logs the WARNING "init | <text>" when the file gives `key` a value that is
// not a number of the field's type as written (sp::ini_section::number_fault);
// the field takes the reader's reading all the same.
void vad_warn_number_fault(const std::string& fault);
template <class T>
void vad_warn_number_fault(const sp::ini_section<char>& ini, const char* key, const T&) {
  vad_warn_number_fault(ini.number_fault<T>(key));
}

}  // namespace Kestrum
