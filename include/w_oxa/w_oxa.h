// The engine's public interface: start-up and tear-down, and through the
// handed-out manager (OxaInterface) the sessions (OxaInstBase).
//
//   void* mgr = nullptr;
//   if (wOxaInitialize(&mgr, "/path/to/workdir") == 0) {
//     OxaInterface* oxa = static_cast<OxaInterface*>(mgr);
//     ...
//     wOxaUninitialize(mgr);
//   }
#pragma once

#include "w_oxa/oxa_interface.h"

extern "C" {
// Brings the engine up (or takes one more reference on it) and hands out the
// manager. `pWorkDir` holds oxa.cfg and receives oxa.log; may be null.
__attribute__((visibility("default"))) int wOxaInitialize(void** ppOxaMgr, const char* pWorkDir);
// Releases one reference; the last one takes the engine down.
__attribute__((visibility("default"))) int wOxaUninitialize(void* pOxaMgr);
}
