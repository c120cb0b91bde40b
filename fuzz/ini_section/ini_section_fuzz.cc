// Feeds arbitrary bytes to the INI reader as a configuration file and asks
// for keys of every kind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "util/ini_section.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char path[] = "/tmp/ini_section_fuzz_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  sp::ini_section<char, sp::cfgu_null, sp::cfgh_null<sp::cfgu_null>> ini;
  ini.open(path, "oxa");
  std::remove(path);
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
