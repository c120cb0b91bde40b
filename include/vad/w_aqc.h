// Function interface of the audio quality check (signal-to-noise ratio and
// clipping of speech audio): its audio block and result list records and the
// wAqc* entry points. The voice activity module drives one instance per
// voice activity instance; an application may call them directly. Codes:
// 40002 not initialised, 40003 started, 40004 not started, 40009 invalid
// parameter, 40011 null handle or argument, 40013 buffer too small.
#pragma once

#include <cstdint>

#include "util/oxa_export.h"
#include "vad/w_vad.h"

namespace Kestrum {

// Where a block of audio lies in its segment (tagWAQCAudioSamples::status).
enum AqcBlockStatus : int32_t {
  kAqcBlockFirst = 0,     // the block begins a segment
  kAqcBlockContinue = 1,  // the block continues it
  kAqcBlockLast = 2,      // the block ends it: the results are computed
  kAqcBlockOther = 3,     // anything else
};

// One block of 16-bit audio.
struct tagWAQCAudioSamples {
  const char* data;
  int32_t bytes;
  int32_t status;  // an AqcBlockStatus
};

// The results of the last segment end: up to two elements, "snr" (when
// computed) and "cur"; the texts belong to the instance.
struct AqcResult {
  int32_t nStatus;
  AqcResultElem* pElems;
  int32_t nCount;
};

}  // namespace Kestrum

extern "C" {
OXA_EXPORT int wAqcInitialize(const char* path);
OXA_EXPORT int wAqcUninitialize();
OXA_EXPORT int wAqcCreate(void** out);
OXA_EXPORT int wAqcDestroy(void* inst);
OXA_EXPORT int wAqcReset(void* inst);
OXA_EXPORT int wAqcStart(void* inst);
OXA_EXPORT int wAqcStop(void* inst);
OXA_EXPORT int wAqcAudioWrite(void* inst, const Kestrum::tagWAQCAudioSamples* block);
OXA_EXPORT int wAqcSetParameter(void* inst, const char* name, const char* value);
OXA_EXPORT int wAqcGetParameter(void* inst, const char* name, char* buf, int len);
OXA_EXPORT int wAqcGetResult(void* inst, Kestrum::AqcResult** out);
}
