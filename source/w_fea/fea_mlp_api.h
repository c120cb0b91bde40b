// The neural network module's entry points as the feature module calls them:
// the table of pointers that wOxaFeaInitialize binds to the MLP* functions
// and every feature instance calls through.
#pragma once

#include "mlp/w_mlp.h"

namespace VELM_OXA {

struct FeaMlpApi {
  int (*MLPUninitialize_)();
  int (*MLPInitialize_)(const char* dir);
  int (*MLPStart_)(void* inst, const tagMlpResSet* set, int count);
  int (*MLPStop_)(void* inst);
  int (*MLPCreate_)(void** out);
  int (*MLPDestroy_)(void* inst);
  int (*MLPSetParameter_)(void* inst, const char* name, const char* value);
  int (*MLPGetParameter_)(void* inst, const char* name, char* value, unsigned long size);
  int (*MLPPushTask_)(void* inst, const float* frame, int dim);
  int (*MLPFlushTask_)(void* inst);
  int (*MLPReset_)(void* inst);
  int (*MLPReadMlpFea_)(void* inst, short** out, int max);
  int (*MLPReadMlpFeaIntent_)(void* inst, int** out, int max);
};

// The process-wide table (all NULL until bound).
FeaMlpApi& fea_mlp_api();
// Binds the table to the MLP* entry points.
void fea_bind_mlp_api();

}  // namespace VELM_OXA
