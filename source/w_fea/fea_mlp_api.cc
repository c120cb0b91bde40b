/*
 * Keeps one process-wide table of network entry points, zeroed on first use; binding fills it with
 * the addresses of the MLP* functions, so it must run before anything calls through a pointer.
 */
#include "fea_mlp_api.h"

namespace VELM_OXA {

FeaMlpApi& fea_mlp_api() {
  static FeaMlpApi api = {};
  return api;
}

void fea_bind_mlp_api() {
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
}

}  // namespace VELM_OXA
