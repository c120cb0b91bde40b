// The smooth list loader, then one request with it loaded.
#include "post_proc_list_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pp_fuzz::FuzzList("PPROC_SMOOTH", data, size);
}
