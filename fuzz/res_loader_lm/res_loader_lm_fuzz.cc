// Fuzz target of the n-gram language model loader: the input is the file's
// bytes from the resource start. The file is extended with a sparse zero
// tail so that small inputs can also reach the table positions.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "res/general_resource_link.h"
#include "res_loader/res_loader_lm.h"

namespace {

// The scratch file, removed at exit.
struct Scratch {
  std::string path = "/tmp/res_loader_lm_fuzz_" + std::to_string(getpid()) + ".bin";
  ~Scratch() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  const std::string& path = scratch.path;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  if (truncate(path.c_str(), static_cast<off_t>(size) + (2 << 20)) != 0) return 0;
  VELM_OXA::ResLoader_Lm loader(nullptr);
  VELM_OXA::Res* res = nullptr;
  RES_SET key = VELM_OXA::make_res_set(1, "LM");
  loader.create_res(res, key, path.c_str());
  int rc = loader.load(res, path.c_str(), 0, size + 1, key, nullptr, 0);
  (void)rc;
  loader.unload(res);
  return 0;
}
