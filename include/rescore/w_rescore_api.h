// Function interface of the rescoring module as the engine uses it: module
// set-up, instances and their start entries. Codes are of base 16000.
#pragma once

#include "util/oxa_export.h"

// One start entry: an object read in place and its type name ("LM",
// "WORDSYMS", "RLM", "RES_HOTWORD").
struct RescoreResSet {
  void* pRes;
  char szResType[16];
};

extern "C" {
OXA_EXPORT int wRescoreInitialize(const char* dir);
OXA_EXPORT int wRescoreUninitialize();
OXA_EXPORT int wRescoreCreateInst(void** out);
OXA_EXPORT int wRescoreDestroyInst(void* inst);
OXA_EXPORT int wRescoreStart(void* inst, const RescoreResSet* set, int n);
OXA_EXPORT int wRescoreStop(void* inst);
OXA_EXPORT int wRescoreSetParameter(void* inst, const char* name, const char* value);
OXA_EXPORT int wRescoreGetParameter(void* inst, const char* name, char* buf, int len);
}
