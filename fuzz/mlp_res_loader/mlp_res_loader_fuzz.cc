// Fuzz target of the neural model loader: the input is one model resource
// section (section header, model header, variable data).
#include <cstdint>
#include <vector>

#include "res_loader/mlp_resloader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so reads past the end are caught.
  std::vector<char> bytes(data, data + size);
  VELM_OXA::Mlp_resloader* loader = nullptr;
  void* model = nullptr;
  int ret = VELM_OXA::mlp_parse_res(bytes.data(), bytes.size(), &loader, &model);
  if (ret == 0) {
    loader->unload(model);
    delete loader;
  }
  return 0;
}
