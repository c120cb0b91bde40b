// Exported function interface of the feature module: 16-bit PCM in, pruned
// int16 acoustic score vectors out, over opaque feature instance handles.
// Every entry point returns 0 or a code of base 11000 (or the neural network
// module's code, base 14000, passed through).
#pragma once

#include <cstdint>

#include "util/oxa_errors.h"
#include "util/oxa_export.h"

// The feature module's codes (0 is success).
namespace fea_err {
const int kAlreadyStart = oxa_err::kFea + oxa_err::kAlreadyStart;  // 11005 instance started
const int kBufTooSmall = oxa_err::kFea + oxa_err::kBufTooSmall;  // 11010 caller's buffer too small
const int kInvCall = oxa_err::kFea + oxa_err::kInvCall;          // 11011 anything thrown inside
const int kInvHandle = oxa_err::kFea + oxa_err::kInvHandle;      // 11012 NULL instance
const int kInvPara = oxa_err::kFea + oxa_err::kInvPara;          // 11013 NULL or unknown parameter
const int kInvParaVal = oxa_err::kFea + oxa_err::kInvParaVal;    // 11014 value or start set refused
}  // namespace fea_err

// One start entry of a feature instance: a loaded network resource.
struct tagOXA_FEA_SET {
  void* pRes;          // inner object of the resource, read in place
  char szResType[16];  // resource type name, "MLP_XN" for the acoustic model
  int32_t nResID;      // numeric resource id
};

extern "C" {
OXA_EXPORT int wOxaFeaInitialize(const char* dir);
OXA_EXPORT int wOxaFeaUninitialize();
OXA_EXPORT int wOxaFeaCreateInst(void** out);
OXA_EXPORT int wOxaFeaDestroyInst(void* inst);
OXA_EXPORT int wOxaFeaStart(void* inst, const tagOXA_FEA_SET* set, int count);
OXA_EXPORT int wOxaFeaStop(void* inst);
OXA_EXPORT int wOxaFeaFlush(void* inst);
OXA_EXPORT int wOxaFeaReset(void* inst);
OXA_EXPORT int wOxaFeaAudioWrite(void* inst, const char* pcm, int bytes);
// Up to `max` score (intent) vectors of the next frames; the count is
// returned, 0 when none is ready. A code (this module's or the network's)
// is told from a count by being above `max` (callers ask for fewer than
// 11000 vectors).
OXA_EXPORT int wOxaFeaFeatureRead(void* inst, short** frames, int max);
OXA_EXPORT int wOxaFeaFeatureReadIntent(void* inst, int** frames, int max);
OXA_EXPORT int wOxaFeaSetParameter(void* inst, const char* name, const char* value);
OXA_EXPORT int wOxaFeaGetParameter(void* inst, const char* name, char* value, unsigned long size);
// The 10 ms frames of quiet noise fed before the audio of the current (or
// the last flushed) utterance (wfea_param_edge_pad): the frames read count
// them, the caller's audio starts after them. 0 without a lead-in.
OXA_EXPORT int wOxaFeaLeadInFrames(void* inst, int* frames);
// How far the loud 10 ms frames of the audio written for the current (or,
// before any of it, the last flushed) utterance stand above its quiet ones,
// in tenths of a dB: the 95th percentile of the frames' energies less the
// 10th, a measure of the signal-to-noise ratio (a quiet room 400 and more,
// speech 5 dB over a noise about 140). -1 below 10 frames.
OXA_EXPORT int wOxaFeaLevelSpread(void* inst, int* tenths);
}
