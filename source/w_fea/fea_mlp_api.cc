#include "fea_mlp_api.h"

// The network module's entry points. They are weak references so the feature
// module also links where no network module is present (a test supplying its
// own fake defines them); binding then reports the gap instead of crashing.
extern "C" {
__attribute__((weak)) int MLPUninitialize();
__attribute__((weak)) int MLPInitialize(const char* dir);
__attribute__((weak)) int MLPStart(void* inst, const VELM_OXA::FeaMlpResSet* set, int count);
__attribute__((weak)) int MLPStop(void* inst);
__attribute__((weak)) int MLPCreate(void** out);
__attribute__((weak)) int MLPDestroy(void* inst);
__attribute__((weak)) int MLPSetParameter(void* inst, const char* name, const char* value);
__attribute__((weak)) int MLPGetParameter(void* inst, const char* name, char* value,
                                          unsigned long size);
__attribute__((weak)) int MLPPushTask(void* inst, const float* frame, int dim);
__attribute__((weak)) int MLPFlushTask(void* inst);
__attribute__((weak)) int MLPReset(void* inst);
__attribute__((weak)) int MLPReadMlpFea(void* inst, short** out, int max);
__attribute__((weak)) int MLPReadMlpFeaIntent(void* inst, int** out, int max);
}

namespace VELM_OXA {

FeaMlpApi& fea_mlp_api() {
  static FeaMlpApi api = {};
  return api;
}

bool fea_bind_mlp_api() {
  FeaMlpApi& a = fea_mlp_api();
  a.MLPUninitialize_ = &MLPUninitialize;
  a.MLPInitialize_ = &MLPInitialize;
  a.MLPStart_ = &MLPStart;
  a.MLPStop_ = &MLPStop;
  a.MLPCreate_ = &MLPCreate;
  a.MLPDestroy_ = &MLPDestroy;
  a.MLPSetParameter_ = &MLPSetParameter;
  a.MLPGetParameter_ = &MLPGetParameter;
  a.MLPPushTask_ = &MLPPushTask;
  a.MLPFlushTask_ = &MLPFlushTask;
  a.MLPReset_ = &MLPReset;
  a.MLPReadMlpFea_ = &MLPReadMlpFea;
  a.MLPReadMlpFeaIntent_ = &MLPReadMlpFeaIntent;
  return a.MLPUninitialize_ && a.MLPInitialize_ && a.MLPStart_ && a.MLPStop_ && a.MLPCreate_ &&
         a.MLPDestroy_ && a.MLPSetParameter_ && a.MLPGetParameter_ && a.MLPPushTask_ &&
         a.MLPFlushTask_ && a.MLPReset_ && a.MLPReadMlpFea_ && a.MLPReadMlpFeaIntent_;
}

}  // namespace VELM_OXA
