// The neural network module's function interface: the MLP* entry points that
// the feature module binds, the start entry tagMlpResSet and the module's
// result codes. One network instance per handle; an instance is used by one
// thread at a time.
//
// Codes (every entry point but Initialize/Uninitialize first refuses a NULL
// handle with 14012, then, except Destroy, an uninitialised module with 14002;
// Set/GetParameter check the name (and value) before initialisation):
//   Initialize      0
//   Uninitialize    0 | 14002 (not initialised)
//   Create          0 (also without executor) | 14012 (NULL out) | 14002
//   Destroy         0 | 14012
//   Start           0 | 14005 started | 14014 count not 1..15 or no table,
//                   or a window/step the executor cannot run (1 <= step <=
//                   window) | 14008 first entry without model, or a model the
//                   executor cannot run | 14006 no executor | 14011 out of memory
//   Stop            0 (configuration back to the [mlp] values)
//   Reset, Flush    0 or the executor's result | 14006 no executor |
//                   14008 no model bound (before start, after stop)
//   PushTask        as Reset, and 14013 for a NULL frame
//   ReadMlpFea[Intent]  count (0 for max < 1) | 14013 NULL out
//   SetParameter    0 | 14013 empty name, unknown or unsettable name, value
//                   refused | 14014 empty value
//   GetParameter    0 | 14013 | 14010 text longer than the buffer
//   any             14011 when memory runs out
#pragma once

#include <cstdint>

#include "util/oxa_errors.h"
#include "util/oxa_export.h"

// One 32-byte entry of a network start table.
struct tagMlpResSet {
  int32_t nResID;      // resource id
  char szResType[20];  // "MLP_RES_UBRNN" or "MLP_RES_UNKNOWN", not looked at
  const void* pRes;    // inner object of the acoustic model resource, read in place
};
static_assert(sizeof(tagMlpResSet) == 32, "network start entry is 32 bytes");

// Network executor kinds, the values of "wmlp_param_mlp_inst_executor_type".
enum MlpExecutorKind : int32_t {
  kMlpExecUblstmFloat = 0,     // float LSTM
  kMlpExecUblstmFixPoint = 1,  // fixed-point LSTM (the default)
  kMlpExecDnnSparse = 2,       // sparse DNN, one 40-value frame per push
  kMlpExecNone = 3,            // names no executor
  kMlpExecCldnnFloat = 4,      // float convolutional LSTM
  kMlpExecCldnnFixPoint = 5,   // fixed-point convolutional LSTM
  kMlpExecKindCount = 6,
};

// Result codes (0 is success).
const int OxaErr_Mlp_NotInit = oxa_err::kMlp + oxa_err::kNotInit;            // 14002
const int OxaErr_Mlp_AlreadyStart = oxa_err::kMlp + oxa_err::kAlreadyStart;  // 14005
const int OxaErr_Mlp_NotSupported = oxa_err::kMlp + oxa_err::kNotSupported;  // 14006
const int OxaErr_Mlp_ResMissing = oxa_err::kMlp + oxa_err::kResMissing;      // 14008
const int OxaErr_Mlp_ResInvalid = oxa_err::kMlp + oxa_err::kResInvalid;      // 14009
const int OxaErr_Mlp_BufTooSmall = oxa_err::kMlp + oxa_err::kBufTooSmall;    // 14010
const int OxaErr_Mlp_InvCall = oxa_err::kMlp + oxa_err::kInvCall;            // 14011
const int OxaErr_Mlp_InvHandle = oxa_err::kMlp + oxa_err::kInvHandle;        // 14012
const int OxaErr_Mlp_InvPara = oxa_err::kMlp + oxa_err::kInvPara;            // 14013
const int OxaErr_Mlp_InvParaVal = oxa_err::kMlp + oxa_err::kInvParaVal;      // 14014

extern "C" {
// Reads [mlp] of <dir>/oxa.cfg ("./oxa.cfg" for NULL) and marks the module
// initialised; always 0.
OXA_EXPORT int MLPInitialize(const char* dir);
OXA_EXPORT int MLPUninitialize();
OXA_EXPORT int MLPCreate(void** out);
OXA_EXPORT int MLPDestroy(void* inst);
OXA_EXPORT int MLPStart(void* inst, const tagMlpResSet* set, int count);
OXA_EXPORT int MLPStop(void* inst);
OXA_EXPORT int MLPReset(void* inst);
OXA_EXPORT int MLPPushTask(void* inst, const float* frame, int dim);
OXA_EXPORT int MLPFlushTask(void* inst);
// Up to `max` queued score (intent) vectors, oldest first; the count is
// returned. A vector stays valid until the instance's next push, flush,
// reset, start, stop or destruction. A refusal or failure returns one of
// this module's codes instead, told from a count by being above `max`
// (callers ask for fewer than 14000 vectors).
OXA_EXPORT int MLPReadMlpFea(void* inst, short** out, int max);
OXA_EXPORT int MLPReadMlpFeaIntent(void* inst, int** out, int max);
OXA_EXPORT int MLPSetParameter(void* inst, const char* name, const char* value);
OXA_EXPORT int MLPGetParameter(void* inst, const char* name, char* buffer, unsigned long length);
}
