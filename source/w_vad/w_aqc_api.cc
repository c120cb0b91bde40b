// The wAqc* entry points of the audio quality check: each checks its
// arguments, calls the instance (Kestrum::AqcInst) and returns a code; no
// exception leaves them.
#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "vad/vad_errors.h"
#include "vad/w_aqc.h"
#include "vad_aqc_inst.h"
#include "vad_cfg_aqc.h"
#include "vad_log.h"
#include "vad_module_dir.h"
#include "vad_param_text.h"

namespace Kestrum {

// Only the two parameter calls look at this flag. Creating, starting, writing and reading results
// work on the instance alone and do not ask for an initialised module.
std::atomic<bool> g_isAqcInit{false};

namespace {

// Whether this module's initialisation opened the shared module logger (and
// so closes it again).
bool g_aqc_opened_log = false;

// Both branches return kNullHandle; the argument name only picks the wording. "wAqcInst" gives the
// handle text, while a name such as "samples" gives the parameter text.
int refuse_null(const char* fn, const char* what) {
  if (std::strcmp(what, "wAqcInst") == 0) {
    VAD_LOGE("%s | %s handle is NULL. %s = %d", fn, what, aqc_err::name(aqc_err::kNullHandle),
             aqc_err::kNullHandle);
  } else {
    VAD_LOGE("%s | para %s is NULL. %s = %d", fn, what, aqc_err::name(aqc_err::kNullHandle),
             aqc_err::kNullHandle);
  }
  vad_log_error_code(aqc_err::name(aqc_err::kNullHandle), aqc_err::kNullHandle);
  return aqc_err::kNullHandle;
}

int refuse_not_init(const char* fn) {
  VAD_LOGE("%s | Engine hasn't init. %s = %d", fn, aqc_err::name(aqc_err::kNotInit),
           aqc_err::kNotInit);
  vad_log_error_code(aqc_err::name(aqc_err::kNotInit), aqc_err::kNotInit);
  return aqc_err::kNotInit;
}

AqcInst* inst_of(void* p) { return static_cast<AqcInst*>(p); }

}  // namespace
}  // namespace Kestrum

using namespace Kestrum;

extern "C" {

int wAqcInitialize(const char* path) try {
  // The logger is shared by the process. When wVadInitialize has opened it first, this branch is
  // skipped, the flag stays false, and neither the failure path below nor wAqcUninitialize closes
  // a log that belongs to the other module.
  if (Log_Singleton::instance() == nullptr) {
    vad_log_open("waqc.cfu", "../log/waqc.log", "wAqc Logging");
    g_aqc_opened_log = true;
  }
  Log_Func_Tracer trace("wAqcInitialize");
  // The temporary string lives until the end of this statement, so the pointer from c_str() is
  // good for the whole call.
  const int rc = CFG_AQC::init_inst(vad_cfg_file_of(path).c_str());
  if (rc != 0) {
    if (g_aqc_opened_log) {
      vad_log_close();
      g_aqc_opened_log = false;
    }
    return rc;
  }
  // Set last, so an attempt that fails to load its settings does not open the parameter calls.
  g_isAqcInit = true;
  return 0;
}
// Supplies the handler of the function try block. The body's locals are out of scope there, which
// is why the name is given again as a literal.
VAD_ENTRY_CATCH("wAqcInitialize", aqc_err::kGeneral)

int wAqcUninitialize() try {
  g_isAqcInit = false;
  // Logged before the close below, which may take the logger away.
  VAD_LOGV("wAqcUninitialize | srlog_close succeed!");
  if (g_aqc_opened_log) {
    vad_log_close();
    g_aqc_opened_log = false;
  }
  return 0;
}
VAD_ENTRY_CATCH("wAqcUninitialize", aqc_err::kGeneral)

int wAqcCreate(void** out) try {
  // The caller's pointer is written only after construction has finished, so an exception from it
  // leaves *out as it was.
  if (out == nullptr) return refuse_null("wAqcCreate", "out");
  *out = new AqcInst(CFG_AQC::snapshot());
  return 0;
}
VAD_ENTRY_CATCH("wAqcCreate", aqc_err::kGeneral)

int wAqcDestroy(void* inst) try {
  // Deleting null does nothing, so a null handle returns 0 here, unlike in the other calls that
  // take an instance.
  delete inst_of(inst);
  return 0;
}
VAD_ENTRY_CATCH("wAqcDestroy", aqc_err::kGeneral)

int wAqcReset(void* inst) try {
  if (inst == nullptr) return refuse_null("wAqcReset", "wAqcInst");
  inst_of(inst)->reset();
  return 0;
}
VAD_ENTRY_CATCH("wAqcReset", aqc_err::kGeneral)

int wAqcStart(void* inst) try {
  if (inst == nullptr) return refuse_null("wAqcStart", "wAqcInst");
  return inst_of(inst)->start();
}
VAD_ENTRY_CATCH("wAqcStart", aqc_err::kGeneral)

int wAqcStop(void* inst) try {
  if (inst == nullptr) return refuse_null("wAqcStop", "wAqcInst");
  // The snapshot is of the process-wide settings at the time of the stop, not the ones wAqcCreate
  // used.
  return inst_of(inst)->stop(CFG_AQC::snapshot());
}
VAD_ENTRY_CATCH("wAqcStop", aqc_err::kGeneral)

int wAqcAudioWrite(void* inst, const tagWAQCAudioSamples* block) try {
  if (inst == nullptr) return refuse_null("wAqcAudioWrite", "wAqcInst");
  if (block == nullptr) return refuse_null("wAqcAudioWrite", "samples");
  // An empty block may come without data: 0 bytes with a null pointer passes. A negative count is
  // refused with the same code as missing data, even when the pointer is set.
  if (block->bytes < 0 || (block->bytes > 0 && block->data == nullptr))
    return refuse_null("wAqcAudioWrite", "samples->data");
  inst_of(inst)->write(*block);
  return 0;
}
VAD_ENTRY_CATCH("wAqcAudioWrite", aqc_err::kGeneral)

int wAqcGetResult(void* inst, AqcResult** out) try {
  if (inst == nullptr) return refuse_null("wAqcGetResult", "wAqcInst");
  if (out == nullptr) return refuse_null("wAqcGetResult", "result");
  *out = inst_of(inst)->get_result();
  return 0;
}
VAD_ENTRY_CATCH("wAqcGetResult", aqc_err::kGeneral)

int wAqcSetParameter(void* inst, const char* name, const char* value) try {
  const char* fn = "wAqcSetParameter";
  if (inst == nullptr) return refuse_null(fn, "wAqcInst");
  if (name == nullptr) return refuse_null(fn, "param");
  if (value == nullptr) return refuse_null(fn, "paramValue");
  // The null checks come first, so a null argument gives kNullHandle even before initialisation.
  if (!g_isAqcInit) return refuse_not_init(fn);
  AqcInst* a = inst_of(inst);
  // This name is kept on the instance and not in its settings, so it must be caught before
  // set_para_value sees it.
  if (std::strcmp(name, CFG_AQC::aqc_param_str[6]) == 0) {
    a->set_sid(value);
    return 0;
  }
  const int rc = a->cfg().set_para_value(name, value);
  if (rc != 0) {
    VAD_LOGE("wAQCParameterSet | invalid para , param = %s, value = %s", name, value);
    vad_log_error_code(aqc_err::name(rc), rc);
  }
  return rc;
}
VAD_ENTRY_CATCH("wAqcSetParameter", aqc_err::kGeneral)

int wAqcGetParameter(void* inst, const char* name, char* buf, int len) try {
  const char* fn = "wAqcGetParameter";
  if (inst == nullptr) return refuse_null(fn, "wAqcInst");
  if (name == nullptr) return refuse_null(fn, "param");
  if (buf == nullptr) return refuse_null(fn, "paramValue");
  if (!g_isAqcInit) return refuse_not_init(fn);
  AqcInst* a = inst_of(inst);
  std::string text;
  const bool special = std::strcmp(name, CFG_AQC::aqc_param_str[6]) == 0;
  if (special) {
    text = a->sid();
  } else if (!a->cfg().get_para_value(name, &text)) {
    VAD_LOGE("wAQCParameterGet | invalid para , param = %s, paramValue = %s", name, "");
    // The name at index 5 is refused with the same code as an unknown one, but without the
    // separate error code entry in the log.
    if (std::strcmp(name, CFG_AQC::aqc_param_str[5]) != 0)
      vad_log_error_code(aqc_err::name(aqc_err::kInvPara), aqc_err::kInvPara);
    return aqc_err::kInvPara;
  }
  // The size in the log counts the closing NUL: a value of 5 characters is reported as needing 6.
  if (!vad_copy_param_text(text, buf, len)) {
    VAD_LOGE("wGetParameter | err, param = %s, need buff = %d", name, (int)text.size() + 1);
    vad_log_error_code(aqc_err::name(aqc_err::kNoBuffer), aqc_err::kNoBuffer);
    return aqc_err::kNoBuffer;
  }
  if (special) VAD_LOGI("wMLPParameterGet | getParameter OK, param = %s, value = %s", name, buf);
  return 0;
}
VAD_ENTRY_CATCH("wAqcGetParameter", aqc_err::kGeneral)

}  // extern "C"
