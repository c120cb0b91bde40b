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
// Points *value at the value text, owned by the module: with a null handle a
// global parameter, valid until the calling thread reads the same key again;
// otherwise the session's answer, valid until its next parameter read.
OXA_EXPORT int ppGetParameter(void* handle, const char* key, const char** value);
OXA_EXPORT int ppCreate(void** out);
OXA_EXPORT int ppDestroy(void* handle);
OXA_EXPORT int ppStart(void* handle);
OXA_EXPORT int ppStop(void* handle);
// Returns the session to the configuration template and the start of an
// utterance, making the engines it lacks whose resources are loaded.
OXA_EXPORT int ppResetParameter(void* handle);
// Post-processes one recognition text (confusion-network text) on the
// session: *result points at the JSON or plain output, owned by the session
// and valid until its next ppProcess or its destruction. `last` ends the
// utterance; without `run_engines` the text is only reformatted.
OXA_EXPORT int ppProcess(void* handle, const char* text, bool last, const char** result,
                         bool run_engines);
}
