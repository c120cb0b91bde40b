// Identity of the shared library: linked into libw_oxa so the library always
// has its version symbol, whatever modules have landed.
#include "util/oxa_export.h"

extern "C" OXA_EXPORT const char* wOxaLibraryVersion() { return "w_oxa 1.0.0"; }
