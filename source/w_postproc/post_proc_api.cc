// The function interface of post-processing: each pp* call forwards to the
// facade g_oPostProcApp under one process-wide reader/writer lock. Requests,
// session resets and session parameters share it; session creation (which
// rebuilds the template), global parameter changes and resource loads hold it
// alone, so no session reads a resource, the template or the global
// configuration while it changes. No exception leaves a call.
#include <mutex>
#include <shared_mutex>

#include "c_post_proc_app.h"
#include "log/logging.h"
#include "postproc/w_postproc_api.h"
#include "util/guarded_call.h"

namespace VELM_OXA {

CPostProcApp g_oPostProcApp;

namespace {

std::shared_mutex& Lock() {
  static std::shared_mutex lock;
  return lock;
}

// Runs `call`; an exception (running out of memory included) becomes
// `failure` with a log line.
template <class Call>
int Guarded(const char* name, int failure, Call call) {
  return oxa_err::guarded_call(name, failure, failure, call);
}

}  // namespace
}  // namespace VELM_OXA

using VELM_OXA::g_oPostProcApp;
using VELM_OXA::Guarded;
using VELM_OXA::Lock;

extern "C" {

// Returns 0 whatever happens: without the work directory the character list
// is still looked for in the current directory.
int ppInitialize(void* handle, const char* dir) {
  return Guarded("ppInitialize", 0, [&] { return g_oPostProcApp.Initialize(dir, handle); });
}

int ppUninitialize() { return g_oPostProcApp.UnInitialize(); }

int ppResourceAdd(const char* type, const char* addr, int language, int skip) {
  return Guarded("ppResourceAdd", pp_err::kInvPara, [&] {
    std::unique_lock<std::shared_mutex> lock(Lock());
    return g_oPostProcApp.ResourceAdd(type, addr, static_cast<LanguageType>(language), skip);
  });
}

int ppResourceDel(const char* type) {
  return Guarded("ppResourceDel", pp_err::kInvPara, [&] {
    std::unique_lock<std::shared_mutex> lock(Lock());
    return g_oPostProcApp.ResourceDel(type);
  });
}

int ppSetParameter(void* handle, const char* key, const char* value) {
  return Guarded("ppSetParameter", pp_err::kInvPara, [&] {
    if (handle == nullptr) {
      std::unique_lock<std::shared_mutex> lock(Lock());
      return g_oPostProcApp.SetParam(handle, key, value);
    }
    std::shared_lock<std::shared_mutex> lock(Lock());
    return g_oPostProcApp.SetParam(handle, key, value);
  });
}

int ppGetParameter(void* handle, const char* key, const char** value) {
  return Guarded("ppGetParameter", pp_err::kInvPara, [&] {
    std::shared_lock<std::shared_mutex> lock(Lock());
    return g_oPostProcApp.GetParam(handle, key, value);
  });
}

int ppCreate(void** out) {
  return Guarded("ppCreate", pp_err::kInvHandle, [&] {
    if (out == nullptr) {
      LOG(ERROR) << "oInst handle is NULL. OxaErr_Postproc_InvHandle=" << pp_err::kInvHandle;
      return pp_err::kInvHandle;
    }
    std::unique_lock<std::shared_mutex> lock(Lock());
    return g_oPostProcApp.CreateInst(*out);
  });
}

int ppDestroy(void* handle) {
  return Guarded("ppDestroy", pp_err::kInvHandle,
                 [&] { return g_oPostProcApp.DestroyInst(handle); });
}

int ppStart(void* handle) { return g_oPostProcApp.Start(handle); }

int ppStop(void* handle) {
  return Guarded("ppStop", pp_err::kInvPara, [&] {
    std::shared_lock<std::shared_mutex> lock(Lock());
    return g_oPostProcApp.Stop(handle);
  });
}

int ppResetParameter(void* handle) {
  return Guarded("ppResetParameter", pp_err::kInvPara, [&] {
    std::shared_lock<std::shared_mutex> lock(Lock());
    return g_oPostProcApp.ResetInst(handle);
  });
}

int ppProcess(void* handle, const char* text, bool last, const char** result, bool run_engines) {
  static const char kEmpty[] = "";
  if (result != nullptr) *result = kEmpty;
  return Guarded("ppProcess", pp_err::kInvPara, [&] {
    std::shared_lock<std::shared_mutex> lock(Lock());
    return g_oPostProcApp.Process(handle, text, last, result, run_engines);
  });
}

}  // extern "C"
