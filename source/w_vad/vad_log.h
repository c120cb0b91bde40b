// How the voice activity module writes to its own logger: printf-style
// statements per level that do nothing while the logger is closed or the
// level is off, the error line that follows a failure, the entry points'
// catch-all, and opening and closing the logger from a module's defaults and
// its configuration file.
#pragma once

#include "util/guarded_call.h"
#include "vad_log_impl.h"

namespace Kestrum {

// True when the logger is open and `level` is enabled.
inline bool vad_log_on(int level) {
  Log_Impl* l = Log_Singleton::instance();
  return l != nullptr && l->log_enable(level);
}
void vad_log(int level, const char* fmt, ...) VAD_LOG_PRINTF(2, 3);
// "Error! The error string is -> <name> = <code>\n" at the error level.
void vad_log_error_code(const char* name, int code);

// Opens the logger with the module defaults (log file, title, mode 0) and
// section "logger" of `cfu` in the module directory; a relative log file
// name is taken inside the module directory. -1 when it is already
// open (the first opener's settings stay), else Log_Singleton::open's result.
int vad_log_open(const char* cfu, const char* default_file, const char* title);
void vad_log_close();

}  // namespace Kestrum

#define VAD_LOGE(...) ::Kestrum::vad_log(LOG_LEVEL_ERROR, __VA_ARGS__)
#define VAD_LOGW(...) ::Kestrum::vad_log(LOG_LEVEL_WARN, __VA_ARGS__)
#define VAD_LOGI(...) ::Kestrum::vad_log(LOG_LEVEL_INFO, __VA_ARGS__)
#define VAD_LOGV(...) ::Kestrum::vad_log(LOG_LEVEL_VERBOSE, __VA_ARGS__)

namespace Kestrum {

// The shared catch-all written to this module's logger ("<fn> | out of
// memory", "<fn> | " and the exception's text, or "<fn> | unexpected
// exception"): any exception, running out of memory included, gives `code`.
inline int vad_exception_code(const char* fn, int code) {
  return oxa_err::code_of_exception(code, code,
                                    [fn](const char* what, int) { VAD_LOGE("%s | %s", fn, what); });
}

}  // namespace Kestrum

// Ends an entry point's function-try-block with that catch-all; no exception
// leaves the module.
#define VAD_ENTRY_CATCH(fn, code)                   \
  catch (...) {                                     \
    return ::Kestrum::vad_exception_code(fn, code); \
  }
