// Fuzz target of the recurrent language model loader: the input is the
// file's bytes from the section start.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "res/general_resource_link.h"
#include "res_loader/resloader_rlm.h"

namespace {

// The scratch file, removed at exit.
struct Scratch {
  std::string path = "/tmp/resloader_rlm_fuzz_" + std::to_string(getpid()) + ".bin";
  ~Scratch() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  FILE* f = std::fopen(scratch.path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  VELM_OXA::Resloader_Rlm loader(nullptr);
  VELM_OXA::Res* res = nullptr;
  RES_SET key = VELM_OXA::make_res_set(1, "RLM");
  loader.create_res(res, key, scratch.path.c_str());
  loader.load(res, scratch.path.c_str(), 0, size + 1, key, nullptr, 0);
  loader.unload(res);
  return 0;
}
