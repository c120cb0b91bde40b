// Fuzz target of the voice activity logger's configuration reader: the input
// is the text of a configuration file, read as section "logger"; the values
// it sets are then used to build lines (no file is written: the output stays
// off) and the wildcard matcher runs on the include texts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "vad_log_cfg.h"
#include "vad_log_impl.h"
#include "vad_log_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/vad_log_cfg_fuzz_" + std::to_string(getpid()) + ".cfu";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size != 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  Log_Cfg cfg("unused.log", "Fuzz", 0);
  cfg.read_config("logger", path.c_str());
  cfg.output &= LOG_OUTPUT_STDOUT ^ LOG_OUTPUT_STDOUT;  // never write anywhere
  Log_Impl log;
  log.open(&cfg);
  log.log_msg_i("subject", LOG_LEVEL_ERROR, cfg.style, "message");
  for (const std::string& p : cfg.includes) VELM_LOG::match_string_i(p.c_str(), cfg.title.c_str());
  (void)Log_Impl::level_str(cfg.level);
  return 0;
}
