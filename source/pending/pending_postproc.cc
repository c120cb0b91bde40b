// Placeholder of the post-processing module (not built yet).
#include "log/logging.h"
#include "postproc/w_postproc_api.h"

namespace {
const int kPpNotSupported = 17006;
// Each failing entry point passes its own name, so the log shows which call was made.
int not_built(const char* fn) {
  LOG(ERROR) << fn
             << " | the post-processing module is not built yet Error: ret = " << kPpNotSupported;
  return kPpNotSupported;
}
}  // namespace

extern "C" {
// Initialize and uninitialize succeed, so setup and shutdown can pass; the other calls log and
// return 17006.
int ppInitialize(void*, const char*) { return 0; }
int ppUninitialize() { return 0; }
int ppResourceAdd(const char*, const char*, int, int) { return not_built("ppResourceAdd"); }
int ppResourceDel(const char*) { return not_built("ppResourceDel"); }
int ppSetParameter(void*, const char*, const char*) { return not_built("ppSetParameter"); }
// The value pointer is left as it was, so read it only after a return of 0.
int ppGetParameter(void*, const char*, const char**) { return not_built("ppGetParameter"); }
int ppCreate(void**) { return not_built("ppCreate"); }
int ppDestroy(void*) { return not_built("ppDestroy"); }
int ppStart(void*) { return not_built("ppStart"); }
int ppStop(void*) { return not_built("ppStop"); }
}
