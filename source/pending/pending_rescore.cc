// Placeholder of the rescoring module (not built yet).
#include "log/logging.h"
#include "rescore/w_rescore_api.h"

namespace {
const int kRescoreNotSupported = 16006;
// Returns the code it logs, so an entry point can report and fail in one statement.
int not_built(const char* fn) {
  LOG(ERROR) << fn
             << " | the rescoring module is not built yet Error: ret = " << kRescoreNotSupported;
  return kRescoreNotSupported;
}
}  // namespace

extern "C" {
// Initialize and uninitialize answer 0 and ignore the path; the other calls return 16006.
int wRescoreInitialize(const char*) { return 0; }
int wRescoreUninitialize() { return 0; }
// Nothing is stored through the pointer, so the caller's handle keeps its earlier value and must
// not be used.
int wRescoreCreateInst(void**) { return not_built("wRescoreCreateInst"); }
int wRescoreDestroyInst(void*) { return not_built("wRescoreDestroyInst"); }
int wRescoreStart(void*, const RescoreResSet*, int) { return not_built("wRescoreStart"); }
int wRescoreStop(void*) { return not_built("wRescoreStop"); }
int wRescoreSetParameter(void*, const char*, const char*) {
  return not_built("wRescoreSetParameter");
}
int wRescoreGetParameter(void*, const char*, char*, int) {
  return not_built("wRescoreGetParameter");
}
}
