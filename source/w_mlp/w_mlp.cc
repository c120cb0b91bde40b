// The MLP* entry points: handle and initialisation checks, parameter texts,
// and the shared catch-all around each call so that no exception leaves the
// module (14011).
#include "mlp/w_mlp.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "cfg_oxa_mlp.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "mlp_inst.h"
#include "util/guarded_call.h"

using VELM_OXA::CFG_OXA_MLP;
using VELM_OXA::MlpInst;

namespace {

// One flag for the whole process, not a count: a single MLPUninitialize undoes any number of
// MLPInitialize calls.
std::atomic<bool> g_initialised{false};

int refuse_handle(const char* fn, const char* what) {
  LOG(ERROR) << fn << " | " << what << " handle is NULL. "
             << "OxaErr_Mlp_InvHandle"
             << "=" << OxaErr_Mlp_InvHandle;
  return OxaErr_Mlp_InvHandle;
}

// Returns 0 when initialised, so callers can write the check as an if that returns the code it
// declares.
int check_initialised(const char* fn) {
  if (g_initialised.load(std::memory_order_relaxed)) return 0;
  LOG(ERROR) << fn << " | "
             << " Engine hasn't init. "
             << "OxaErr_Mlp_NotInit"
             << "=" << OxaErr_Mlp_NotInit;
  return OxaErr_Mlp_NotInit;
}

// Handle, then initialisation.
int check_common(const char* fn, const void* inst) {
  // The handle is tested first, so a null handle is reported as such even before initialisation.
  if (inst == nullptr) return refuse_handle(fn, "inst");
  return check_initialised(fn);
}

// Each entry point runs its body as a lambda in here, so a return inside the lambda ends only the
// body and its value becomes the result of the call.
template <class F>
int guarded(const char* fn, F body) {
  return oxa_err::guarded_call(fn, OxaErr_Mlp_InvCall, OxaErr_Mlp_InvCall, body);
}

MlpInst* as_inst(void* inst) { return static_cast<MlpInst*>(inst); }

// Copies `text` with its NUL when it fits in `length` bytes.
int put_text(const char* fn, const std::string& text, char* buffer, unsigned long length) {
  // The extra byte is the terminator: the text "12" needs a length of 3. A length of 0 therefore
  // fails for every text, and MLPGetParameter relies on this for a null buffer.
  if (text.size() + 1 > length) {
    LOG(ERROR) << fn << " | para string length not enough" << error_ret(OxaErr_Mlp_BufTooSmall);
    return OxaErr_Mlp_BufTooSmall;
  }
  if (!text.empty()) std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

int refuse_empty(const char* fn, const char* what, int code, const char* code_name) {
  LOG(ERROR) << fn << " | "
             << " para " << what << " is NULL. " << code_name << "=" << code;
  return code;
}

}  // namespace

extern "C" {

int MLPInitialize(const char* dir) {
  return guarded("MLPInitialize", [&] {
    std::string path = "./oxa.cfg";
    if (dir != nullptr) {
      path = dir;
      // back() on an empty string is undefined, hence the test. Both separators are accepted, so
      // "res" and "res/" both lead to "res/oxa.cfg".
      const char last = path.empty() ? '\0' : path.back();
      if (last != '/' && last != '\\') path += '/';
      path += "oxa.cfg";
    }
    // From the defaults: nothing of an earlier start-up's file is kept.
    CFG_OXA_MLP::get_inst() = CFG_OXA_MLP();
    CFG_OXA_MLP::get_inst().init(path.c_str());
    // Set last, so that an exception from init leaves the flag as it was.
    g_initialised.store(true, std::memory_order_relaxed);
    return 0;
  });
}

int MLPUninitialize() {
  return guarded("MLPUninitialize", [&] {
    if (const int ret = check_initialised("MLPUninitialize")) return ret;
    // Only the flag changes; existing instances are not deleted and remain the caller's to
    // destroy.
    g_initialised.store(false, std::memory_order_relaxed);
    return 0;
  });
}

int MLPCreate(void** out) {
  return guarded("MLPCreate", [&] {
    // Checks the place for the handle before anything is allocated. The new instance belongs to
    // the caller until MLPDestroy.
    if (out == nullptr) return refuse_handle("MLPCreate", "ppinst");
    if (const int ret = check_initialised("MLPCreate")) return ret;
    *out = new MlpInst();
    return 0;
  });
}

int MLPDestroy(void* inst) {
  return guarded("MLPDestroy", [&] {
    // Does not ask for initialisation, unlike the other calls on a handle, so instances can still
    // be released after MLPUninitialize.
    if (inst == nullptr) return refuse_handle("MLPDestroy", "inst");
    delete as_inst(inst);
    return 0;
  });
}

int MLPStart(void* inst, const tagMlpResSet* set, int count) {
  return guarded("MLPStart", [&] {
    if (const int ret = check_common("MLPStart", inst)) return ret;
    return as_inst(inst)->start(set, count);
  });
}

int MLPStop(void* inst) {
  return guarded("MLPStop", [&] {
    if (const int ret = check_common("MLPStop", inst)) return ret;
    return as_inst(inst)->stop();
  });
}

int MLPReset(void* inst) {
  return guarded("MLPReset", [&] {
    if (const int ret = check_common("MLPReset", inst)) return ret;
    return as_inst(inst)->reset();
  });
}

int MLPPushTask(void* inst, const float* frame, int dim) {
  // Declared outside the guarded body so that it lives for the whole call, refused calls included.
  PerfLogRpt perf("MLPPushTask");
  return guarded("MLPPushTask", [&] {
    if (const int ret = check_common("MLPPushTask", inst)) return ret;
    return as_inst(inst)->push_task(frame, dim);
  });
}

int MLPFlushTask(void* inst) {
  return guarded("MLPFlushTask", [&] {
    if (const int ret = check_common("MLPFlushTask", inst)) return ret;
    return as_inst(inst)->flush_task();
  });
}

int MLPReadMlpFea(void* inst, short** out, int max) {
  return guarded("MLPReadMlpFea", [&] {
    if (const int ret = check_common("MLPReadMlpFea", inst)) return ret;
    // A null array is refused only when results are asked for; with max of 0 or less the call
    // still reaches the instance.
    if (out == nullptr && max > 0)
      return refuse_empty("MLPReadMlpFea", "out", OxaErr_Mlp_InvPara, "OxaErr_Mlp_InvPara");
    return as_inst(inst)->read_mlp_fea(out, max);
  });
}

int MLPReadMlpFeaIntent(void* inst, int** out, int max) {
  return guarded("MLPReadMlpFeaIntent", [&] {
    if (const int ret = check_common("MLPReadMlpFeaIntent", inst)) return ret;
    if (out == nullptr && max > 0)
      return refuse_empty("MLPReadMlpFeaIntent", "out", OxaErr_Mlp_InvPara, "OxaErr_Mlp_InvPara");
    return as_inst(inst)->read_mlp_fea_intent(out, max);
  });
}

int MLPSetParameter(void* inst, const char* name, const char* value) {
  const char* fn = "MLPSetParameter";
  return guarded(fn, [&] {
    // The arguments are checked before initialisation, so a missing name or value is reported
    // first even when the engine is not initialised.
    if (inst == nullptr) return refuse_handle(fn, "inst");
    if (name == nullptr || *name == '\0')
      return refuse_empty(fn, "para", OxaErr_Mlp_InvPara, "OxaErr_Mlp_InvPara");
    if (value == nullptr || *value == '\0')
      return refuse_empty(fn, "value", OxaErr_Mlp_InvParaVal, "OxaErr_Mlp_InvParaVal");
    if (const int ret = check_initialised(fn)) return ret;
    MlpInst* mi = as_inst(inst);
    const int n = VELM_OXA::mlp_param_find(name, VELM_OXA::kMlpLastSettable);
    // A name that is not found, or a value that set_value refuses, falls through to the second
    // lookup, which covers names up to kMlpOutputSize and handles the session entry.
    if (n >= VELM_OXA::kMlpExecutorType && mi->config().set_value(n, value)) return 0;
    const int m = VELM_OXA::mlp_param_find(name, VELM_OXA::kMlpOutputSize);
    if (m == VELM_OXA::kMlpSid) {
      // Kept on the instance itself, not in its config, which is why it needs a branch of its own
      // here and in MLPGetParameter.
      mi->set_sid(value);
      return 0;
    }
    // A known name that cannot be set and an unknown name return the same code; only the log text
    // differs.
    if (m >= 0)
      LOG(ERROR) << fn << " | invalid para error";
    else
      LOG(ERROR) << "MLPParameterSet | invalid para error" << error_ret(OxaErr_Mlp_InvPara);
    return OxaErr_Mlp_InvPara;
  });
}

int MLPGetParameter(void* inst, const char* name, char* buffer, unsigned long length) {
  const char* fn = "MLPGetParameter";
  return guarded(fn, [&] {
    if (inst == nullptr) return refuse_handle(fn, "inst");
    if (name == nullptr || *name == '\0')
      return refuse_empty(fn, "para", OxaErr_Mlp_InvPara, "OxaErr_Mlp_InvPara");
    if (const int ret = check_initialised(fn)) return ret;
    // Makes put_text answer OxaErr_Mlp_BufTooSmall for a null buffer instead of writing to it.
    if (buffer == nullptr) length = 0;
    MlpInst* mi = as_inst(inst);
    std::string text;
    const int n = VELM_OXA::mlp_param_find(name, VELM_OXA::kMlpLastSettable);
    // Config values are tried first; the instance's own values are looked up only when the config
    // has no answer.
    if (n >= VELM_OXA::kMlpExecutorType && mi->config().get_value(n, &text))
      return put_text(fn, text, buffer, length);
    const int m = VELM_OXA::mlp_param_find(name, VELM_OXA::kMlpOutputSize);
    if (m == VELM_OXA::kMlpSid || m == VELM_OXA::kMlpOutputSize) {
      if (m == VELM_OXA::kMlpSid) {
        text = mi->get_sid();
      } else {
        // An int needs at most 11 characters and the terminator, so 16 bytes always hold it.
        char num[16];
        std::snprintf(num, sizeof(num), "%d", mi->get_mlp_out_size());
        text = num;
      }
      const int ret = put_text(fn, text, buffer, length);
      if (ret == 0)
        LOG(INFO) << fn << " | "
                  << "getParameter OK";
      return ret;
    }
    if (m >= 0) {
      LOG(ERROR) << fn << " | invalid para error";
      // For a known name that has no readable value, a call with length 0 or a null buffer gets
      // the too-small code, and any other call gets the invalid-parameter code.
      return length == 0 ? OxaErr_Mlp_BufTooSmall : OxaErr_Mlp_InvPara;
    }
    LOG(ERROR) << fn << " | invalid para error" << error_ret(OxaErr_Mlp_InvPara);
    return OxaErr_Mlp_InvPara;
  });
}

}  // extern "C"
