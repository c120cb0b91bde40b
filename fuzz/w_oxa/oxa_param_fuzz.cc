// Feeds arbitrary parameter names and values to the engine's parameter
// calls, on an engine started once over a work directory of its own. Each
// input runs on a fresh session; each line of it is one call, "M" or "S"
// (manager or session), the name, "=", the value. After every set the name
// is read back into buffers of exactly 0, 1, 8 and 300 bytes: a read that
// succeeds leaves a terminated text inside the buffer.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "w_oxa/w_oxa.h"

namespace {

OxaInterface* start_engine() {
  char dir[] = "/tmp/oxa_param_fuzz_XXXXXX";
  if (mkdtemp(dir) == nullptr) return nullptr;
  const std::string cfg = std::string(dir) + "/oxa.cfg";
  std::ofstream(cfg) << "[oxa]\nwoxa_param_bVadOn=1\nwoxa_param_bPostProcOn=1\n"
                        "[log]\nwlog_param_log_level=-1\n";
  const std::string vadCfg = std::string(dir) + "/Kestrum.cfg";
  std::ofstream(vadCfg) << "[vad]\n";
  void* mgr = nullptr;
  const int rc = wOxaInitialize(&mgr, dir);
  unlink(vadCfg.c_str());
  unlink(cfg.c_str());
  rmdir(dir);
  return rc == 0 ? static_cast<OxaInterface*>(mgr) : nullptr;
}

template <class Get>
void read_back(Get get) {
  for (int len : {0, 1, 8, 300}) {
    std::unique_ptr<char[]> buf(new char[len]);
    std::memset(buf.get(), 'z', static_cast<size_t>(len));
    if (get(buf.get(), len) == 0 && std::memchr(buf.get(), 0, static_cast<size_t>(len)) == nullptr)
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static OxaInterface* mgr = start_engine();
  if (mgr == nullptr) return 0;
  OxaInstBase* session = nullptr;
  if (mgr->wOxaCreate(&session) != 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  for (int line = 0; line < 64 && at < input.size(); ++line) {
    size_t end = input.find('\n', at);
    if (end == std::string::npos) end = input.size();
    const std::string text = input.substr(at, end - at);
    at = end + 1;
    if (text.size() < 2) continue;
    const bool toSession = text[0] == 'S';
    const size_t eq = text.find('=', 1);
    const std::string name = text.substr(1, eq == std::string::npos ? std::string::npos : eq - 1);
    const std::string value = eq == std::string::npos ? std::string() : text.substr(eq + 1);
    if (toSession) {
      session->wOxaSetParameter(name.c_str(), value.c_str());
      read_back([&](char* b, int n) { return session->wOxaGetParameter(name.c_str(), b, n); });
    } else {
      mgr->wOxaSetParameter(name.c_str(), value.c_str());
      read_back([&](char* b, int n) { return mgr->wOxaGetParameter(name.c_str(), b, n); });
    }
  }
  mgr->wOxaDestroy(session);
  return 0;
}
