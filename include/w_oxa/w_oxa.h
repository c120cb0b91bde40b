// The engine's public interface: start-up and tear-down, and through the
// handed-out manager (OxaInterface) the resources and the sessions
// (OxaInstBase). Every call returns 0 or a result code (the module in the
// thousands, the reason in the rest) and logs the reason to oxa.log in the
// work directory. docs/engine.md describes the whole use, and
// tools/oxa_example/oxa_example.cc is a complete program:
//
//   void* mgr = nullptr;
//   if (wOxaInitialize(&mgr, "/path/to/workdir") == 0) {
//     OxaInterface* oxa = static_cast<OxaInterface*>(mgr);
//     oxa->wOxaResourceAdd(...);                // each resource, once
//     OxaInstBase* s = nullptr;
//     oxa->wOxaCreate(&s);
//     s->wOxaSetParameter("woxa_param_language_type", "1");
//     s->wOxaStart(keys, count);                // an utterance
//     s->wOxaWrite(pcm, bytes, OXA_AUDIO_CONTINUE);  // ... block by block
//     s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST);
//     s->wOxaGetResult(&result, "readable");
//     s->wOxaStop();
//     oxa->wOxaDestroy(s);
//     oxa->wOxaResourceDelete(key);             // each, dependents first
//     wOxaUninitialize(mgr);
//   }
#pragma once

#include "w_oxa/oxa_interface.h"

extern "C" {
// Brings the engine up (or takes one more reference on it) and hands out the
// manager. `pWorkDir` holds oxa.cfg (its settings, read once at every call;
// the built-in ones when it is missing; 10009 when it is there and cannot be
// read), with voice activity on Kestrum.cfg (10008 when missing), and
// receives oxa.log; may be null.
__attribute__((visibility("default"))) int wOxaInitialize(void** ppOxaMgr, const char* pWorkDir);
// Releases one reference; the last one takes the engine down. Delete the
// resources first (OxaInterface::wOxaResourceDelete): the last tear-down
// releases what is left.
__attribute__((visibility("default"))) int wOxaUninitialize(void* pOxaMgr);
}
