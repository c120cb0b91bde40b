// Placeholder of the forced alignment module (not built yet).
#include "fa/w_fa_api.h"
#include "log/logging.h"

namespace {
const int kFaNotSupported = 19006;
// Logs the caller's name and returns the code for it to pass on.
int not_built(const char* fn) {
  LOG(ERROR) << fn
             << " | the forced alignment module is not built yet Error: ret = " << kFaNotSupported;
  return kFaNotSupported;
}
}  // namespace

extern "C" {
// Initialize and uninitialize succeed, so engine setup can go on; the other calls report 19006.
int wFAInitialize() { return 0; }
int wFAUninitialize() { return 0; }
// The handle is not written, so the caller must not use it after the error.
int wFACreateInst(void**) { return not_built("wFACreateInst"); }
int wFADestroyInst(void*) { return not_built("wFADestroyInst"); }
int wFAStart(void*, const tagFAResSet*, int) { return not_built("wFAStart"); }
int wFAStop(void*) { return not_built("wFAStop"); }
int wFASetParameter(void*, const char*, const char*) { return not_built("wFASetParameter"); }
int wFAGetParameter(void*, const char*, char*, int) { return not_built("wFAGetParameter"); }
}
