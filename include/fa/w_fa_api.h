// Function interface of the forced alignment module as the engine uses it:
// instances and their start entries. Codes are of base 19000.
#pragma once

#include <cstdint>

#include "util/oxa_export.h"

// One start entry: an object read in place and its kind (1 word symbols,
// 2 triphone symbols, 3 triphone-to-state map).
struct tagFAResSet {
  void* pRes;
  int32_t nType;
};

extern "C" {
OXA_EXPORT int wFAInitialize();
OXA_EXPORT int wFAUninitialize();
OXA_EXPORT int wFACreateInst(void** out);
OXA_EXPORT int wFADestroyInst(void* inst);
OXA_EXPORT int wFAStart(void* inst, const tagFAResSet* set, int n);
OXA_EXPORT int wFAStop(void* inst);
OXA_EXPORT int wFASetParameter(void* inst, const char* name, const char* value);
OXA_EXPORT int wFAGetParameter(void* inst, const char* name, char* buf, int len);
}
