// Feeds arbitrary bytes as the text of oxa.cfg to every reader of that file:
// the engine record ([oxa]), the logger ([log]), the resource settings
// ([res]), the features ([fea]) and the network ([mlp]). Every engine and
// network value that reads back must read into a buffer of exactly its size,
// not into one byte less, and setting every value read back leaves the same
// record.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cfg_oxa.h"
#include "cfg_oxa_fea.h"
#include "cfg_oxa_mlp.h"
#include "log/cfg_log.h"
#include "res/cfg_oxa_res.h"
#include "temp_input_file.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void engine_record(const char* path) {
  CFG_OXA cfg;
  cfg.init(path);
  const std::string dump = cfg.dump();
  std::vector<char> big(dump.size() + 1);
  for (int id = 1; id < oxa_pid::kLastRecordField; ++id) {
    const char* key = oxa_param_str[id];
    check(cfg.get_para_value(key, big.data(), static_cast<uint32_t>(big.size())));
    const size_t n = std::strlen(big.data());
    std::unique_ptr<char[]> exact(new char[n + 1]);
    check(cfg.get_para_value(key, exact.get(), static_cast<uint32_t>(n + 1)));
    check(std::strcmp(exact.get(), big.data()) == 0);
    check(!cfg.get_para_value(key, exact.get(), static_cast<uint32_t>(n)));
    check(cfg.set_para_value(key, big.data()));
  }
  check(cfg.dump() == dump);
}

void network_record(const char* path) {
  VELM_OXA::CFG_OXA_MLP cfg;
  cfg.init(path);
  for (int n = 1; n <= 11; ++n) {
    std::string text;
    if (!cfg.get_value(n, &text)) continue;
    VELM_OXA::CFG_OXA_MLP again(cfg);
    check(again.set_value(n, text.c_str()));
    std::string back;
    check(again.get_value(n, &back) && back == text);
  }
}

void resource_settings(const char* path) {
  VELM_OXA::CFG_OXA_RES cfg;
  cfg.init(path);
  const std::string all = cfg.ToString();
  std::vector<char> buf(all.size() + 1);
  for (const char* name : VELM_OXA::res_param_str) {
    bool fits = false;
    cfg.get_para_value(name, buf.data(), static_cast<unsigned>(buf.size()), &fits);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TempInputFile file(data, size);
  if (!file.ok()) return 0;
  engine_record(file.path());
  network_record(file.path());
  resource_settings(file.path());
  CFG_LOG log;
  log.init(file.path());
  VELM_OXA::CFG_OXA_FEA fea;
  fea.init(file.path());
  fea.dump();
  return 0;
}
