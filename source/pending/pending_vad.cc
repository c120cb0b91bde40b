// Placeholder of the voice activity module (not built yet). Its codes share
// the engine's numbers; 10006 is its "not supported".
#include "log/logging.h"
#include "vad/w_vad.h"

namespace {
// The result assembler uses the same number for its own refusal, so tell the two apart by the log
// text, not by the code.
const int kVadNotSupported = 10006;
int not_built(const char* fn) {
  LOG(ERROR) << fn
             << " | the voice activity module is not built yet Error: ret = " << kVadNotSupported;
  return kVadNotSupported;
}
}  // namespace

extern "C" {
// Initialize and uninitialize return 0 without loading anything; the other calls, resource adding
// included, return 10006.
int wVadInitialize(const char*) { return 0; }
int wVadUninitialize() { return 0; }
int wVadResourceAdd(const Kestrum::RES_SET*, const char*, int64_t, int64_t) {
  return not_built("wVadResourceAdd");
}
int wVadResourceDelete(const Kestrum::RES_SET*) { return not_built("wVadResourceDelete"); }
int wVadCreateInst(void**) { return not_built("wVadCreateInst"); }
int wVadDestroyInst(void*) { return not_built("wVadDestroyInst"); }
int wVadStart(void*, const Kestrum::RES_SET*, int) { return not_built("wVadStart"); }
int wVadStop(void*) { return not_built("wVadStop"); }
int wVadWrite(void*, const char*, int) { return not_built("wVadWrite"); }
// Neither the buffer, the length nor the status is written, so a caller must check the return code
// before looking at them.
int wVadRead(void*, char*, int, int*, Kestrum::VadReadStatus*) { return not_built("wVadRead"); }
int wVadFlush(void*) { return not_built("wVadFlush"); }
int wVadSetParameter(void*, const char*, const char*) { return not_built("wVadSetParameter"); }
int wVadGetParameter(void*, const char*, char*, int) { return not_built("wVadGetParameter"); }
}
