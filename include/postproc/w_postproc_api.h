// Function interface of the post-processing module as the engine uses it:
// module set-up, its resources, global and per-session parameters and
// sessions. Codes are of base 17000.
#pragma once

#include "util/oxa_export.h"

extern "C" {
OXA_EXPORT int ppInitialize(void* handle, const char* dir);
OXA_EXPORT int ppUninitialize();
// `type` holds "PPROC"; `addr` is a path or an address; `language` the
// post-processing language type; `skip` bytes skipped at the start.
OXA_EXPORT int ppResourceAdd(const char* type, const char* addr, int language, int skip);
OXA_EXPORT int ppResourceDel(const char* type);
// With a null handle: a global parameter (wpostproc_*); otherwise a
// parameter of that session (pproc_param_*).
OXA_EXPORT int ppSetParameter(void* handle, const char* key, const char* value);
// Points *value at the value text (owned by the module, valid until the
// parameter next changes); with a null handle a global parameter.
OXA_EXPORT int ppGetParameter(void* handle, const char* key, const char** value);
OXA_EXPORT int ppCreate(void** out);
OXA_EXPORT int ppDestroy(void* handle);
OXA_EXPORT int ppStart(void* handle);
OXA_EXPORT int ppStop(void* handle);
}
