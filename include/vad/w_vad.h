// Function interface of the voice activity module as the engine uses it: the
// module's own resource key, the read status record and the wVad* entry
// points. The module's codes are 10001..10011, 20001..20023 and 40002..40020
// (read together with the call that returned them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/oxa_export.h"

namespace Kestrum {

// The module's resource key (40 bytes).
struct RES_SET {
  int32_t nResMode;  // 0 from a file, otherwise from memory
  int32_t nResID;
  char szResType_[16];
  char szResName_[16];
};
static_assert(sizeof(RES_SET) == 40, "voice activity key is 40 bytes");
static_assert(offsetof(RES_SET, szResName_) == 24, "voice activity key layout");

// One audio quality result attached to a speech end.
struct AqcResultElem {
  const char* szKey;
  const char* szType;
  const char* szText;
  int32_t nTextLen;
};

// The values of VadReadStatus::nStatus.
enum VadReadState : int32_t {
  kVadReadNothing = 0,      // nothing more to read for now
  kVadReadSpeechStart = 1,  // the block begins a speech segment
  kVadReadContinue = 2,     // the block continues the segment
  kVadReadSpeechEnd = 3,    // the block ends the segment
  kVadReadFinished = 4,     // the stream is over: no block follows
};

// The values of "wvad_param_finish_status": how the stream ended.
enum VadFinishStatus : int32_t {
  kVadFinishUnknown = -1,       // no other row fits the instance's flags
  kVadFinishRunning = 0,        // not ended
  kVadFinishNoSpeech = 1,       // no speech came before the response timeout
  kVadFinishSpeechTimeout = 2,  // speech did not resume before the speech-end timeout
  kVadFinishAudioEnded = 3,     // the audio ended
};

// What wVadRead reports with each block.
struct VadReadStatus {
  int32_t nSegFrame;   // boundary with margin, -1 when none
  int32_t nStatus;     // a VadReadState
  int32_t bAqcResult;  // 1 when quality results are attached
  AqcResultElem aqcElems[2];
  int32_t nSegFrameNoMargin;  // boundary without margin
};

}  // namespace Kestrum

extern "C" {
OXA_EXPORT int wVadInitialize(const char* path);
OXA_EXPORT int wVadUninitialize();
OXA_EXPORT int wVadResourceAdd(const Kestrum::RES_SET* key, const char* addr, int64_t offset,
                               int64_t size);
OXA_EXPORT int wVadResourceDelete(const Kestrum::RES_SET* key);
OXA_EXPORT int wVadCreateInst(void** out);
OXA_EXPORT int wVadDestroyInst(void* inst);
OXA_EXPORT int wVadStart(void* inst, const Kestrum::RES_SET* key, int count);
OXA_EXPORT int wVadStop(void* inst);
OXA_EXPORT int wVadWrite(void* inst, const char* pcm, int bytes);
OXA_EXPORT int wVadRead(void* inst, char* buf, int bufBytes, int* outBytes,
                        Kestrum::VadReadStatus* status);
OXA_EXPORT int wVadFlush(void* inst);
OXA_EXPORT int wVadSetParameter(void* inst, const char* name, const char* value);
OXA_EXPORT int wVadGetParameter(void* inst, const char* name, char* buf, int len);
OXA_EXPORT int wVadResetParameter(void* inst);
}
