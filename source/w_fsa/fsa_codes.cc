// Quoting of grammar text in log lines.
#include "fsa_codes.h"

#include <cstdio>

namespace fsa_log {

std::string excerpt(const char* text, uint64_t length, uint64_t max) {
  std::string out;
  if (text == nullptr) return out;
  uint64_t n = length < max ? length : max;
  for (uint64_t i = 0; i < n; ++i) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    if (b == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", b);
      out += esc;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  if (n < length) out += "...";
  return out;
}

std::string at_line(int32_t line) {
  return line > 0 ? "grammar line " + std::to_string(line) + ": " : std::string("grammar: ");
}

}  // namespace fsa_log
