// Feeds arbitrary bytes to the INI reader as a configuration file and asks
// for keys of every kind.
#include <cstdint>
#include <string>

#include "temp_input_file.h"
#include "util/ini_section.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sp::ini_section<char, sp::cfgu_null, sp::cfgh_null<sp::cfgu_null>> ini;
  {
    TempInputFile file(data, size);
    if (!file.ok()) return 0;
    ini.open(file.path(), "oxa");
  }
  for (const auto& e : ini) {
    std::string s;
    int i = 0;
    float f = 0;
    bool b = false;
    ini.get_str_value(e.key.c_str(), s, "d");
    ini.get_int_value(e.key.c_str(), i);
    ini.get_float_value(e.key.c_str(), f);
    ini.get_bool_value(e.key.c_str(), b);
  }
  return 0;
}
