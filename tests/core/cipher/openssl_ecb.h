// Test oracle of the result cipher: AES-128-ECB with PKCS#7 padding by the
// openssl command line tool, and a hex printer.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace oxa_test {

inline std::string ToHex(const uint8_t* p, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(kHex[p[i] >> 4]);
    s.push_back(kHex[p[i] & 15]);
  }
  return s;
}

// `openssl enc -aes-128-ecb` (PKCS#7 padding) as the oracle of the cipher text.
inline std::string OpensslEcb(const std::string& key16, const std::string& plain) {
  char dir[] = "/tmp/oxa_aes_XXXXXX";
  if (mkdtemp(dir) == nullptr) return "mkdtemp failed";
  const std::string in = std::string(dir) + "/in", out = std::string(dir) + "/out";
  std::ofstream(in, std::ios::binary) << plain;
  const std::string cmd = "openssl enc -aes-128-ecb -K " +
                          ToHex(reinterpret_cast<const uint8_t*>(key16.data()), 16) + " -in " + in +
                          " -out " + out + " 2>/dev/null";
  std::string result = "openssl failed";
  if (system(cmd.c_str()) == 0) {
    std::ifstream f(out, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    result = ss.str();
  }
  unlink(in.c_str());
  unlink(out.c_str());
  rmdir(dir);
  return result;
}

}  // namespace oxa_test
