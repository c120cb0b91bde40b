// Fuzz target of the voice activity configuration: the input is the text of
// a Kestrum.cfg, read into the voice activity record (section "vad") and the
// quality check record (section "aqc"); every entry of both sections is then
// also set as a parameter and read back, and the configuration text built.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "util/ini_section.h"
#include "vad_cfg_aqc.h"
#include "vad_cfg_vad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/vad_cfg_fuzz_" + std::to_string(getpid()) + ".cfg";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size != 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  Kestrum::CFG_VAD vad;
  vad.init(path.c_str());
  Kestrum::CFG_AQC aqc;
  aqc.init(path.c_str());
  std::string text;
  for (const char* section : {"vad", "aqc"}) {
    sp::ini_section<char> ini;
    ini.open(path.c_str(), section);
    for (const auto& e : ini) {
      vad.set_para_value(e.key.c_str(), e.value.c_str());
      vad.get_para_value(e.key.c_str(), &text);
      aqc.set_para_value(e.key.c_str(), e.value.c_str());
      aqc.get_para_value(e.key.c_str(), &text);
    }
  }
  text = vad.ToString();
  return 0;
}
