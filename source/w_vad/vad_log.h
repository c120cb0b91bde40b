// How the voice activity module writes to its own logger: printf-style
// statements per level that do nothing while the logger is closed or the
// level is off, the error line that follows a failure, and opening and
// closing the logger from a module's defaults and its configuration file.
#pragma once

#include <new>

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

// Ends an entry point's function-try-block: an exception (allocation failure
// included) is logged and turned into `code`; none leaves the module.
#define VAD_ENTRY_CATCH(fn, code)              \
  catch (const std::bad_alloc&) {              \
    VAD_LOGE("%s | out of memory", fn);        \
    return code;                               \
  }                                            \
  catch (...) {                                \
    VAD_LOGE("%s | unexpected exception", fn); \
    return code;                               \
  }
