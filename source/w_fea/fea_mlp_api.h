// The neural network module's entry points as the feature module sees them:
// the start record, the MLP* declarations and the table of pointers that
// wOxaFeaInitialize binds and every feature instance calls through.
#pragma once

#include <cstdint>

namespace VELM_OXA {

// One 32-byte entry of a network start table.
struct FeaMlpResSet {
  int32_t nResID;
  char szResType[20];
  void* pRes;
};
static_assert(sizeof(FeaMlpResSet) == 32, "network start entry is 32 bytes");

struct FeaMlpApi {
  int (*MLPUninitialize_)();
  int (*MLPInitialize_)(const char* dir);
  int (*MLPStart_)(void* inst, const FeaMlpResSet* set, int count);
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
// Binds the table to the MLP* entry points linked into the program; false
// when they are not all present.
bool fea_bind_mlp_api();

}  // namespace VELM_OXA
