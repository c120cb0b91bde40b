// Quoting of grammar text in log lines.
#include "fsa_codes.h"

#include <cstdio>

namespace fsa_log {

bool valid_utf8(const char* text, uint64_t length);

namespace {

// The width of the character at `i` of `n` bytes when they are read as
// UTF-8 (0 when no well-formed character starts there).
uint64_t utf8_width(const uint8_t* t, uint64_t i, uint64_t n) {
  const uint8_t b = t[i];
  const uint64_t w = b < 0x80                   ? 1
                     : (b >= 0xC2 && b <= 0xDF) ? 2
                     : (b >= 0xE0 && b <= 0xEF) ? 3
                     : (b >= 0xF0 && b <= 0xF4) ? 4
                                                : 0;
  if (w == 0 || i + w > n) return 0;
  for (uint64_t k = 1; k < w; ++k)
    if (t[i + k] < 0x80 || t[i + k] > 0xBF) return 0;
  return w;
}

// The longest cut of at most `max` bytes of the text that ends between
// characters: of UTF-8 characters when the text is UTF-8, else of GBK
// characters (a lead byte 0x81..0xFE with the byte after it).
uint64_t character_cut(const uint8_t* t, uint64_t length, uint64_t max) {
  if (length <= max) return length;
  const bool utf8 = valid_utf8(reinterpret_cast<const char*>(t), length);
  uint64_t cut = 0;
  for (uint64_t i = 0; i < length;) {
    uint64_t w = utf8 ? utf8_width(t, i, length) : (t[i] >= 0x81 && t[i] <= 0xFE ? 2 : 1);
    if (w == 0) w = 1;
    if (i + w > max) break;
    i += w;
    cut = i;
  }
  return cut;
}

}  // namespace

bool valid_utf8(const char* text, uint64_t length) {
  const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
  for (uint64_t i = 0; i < length;) {
    const uint64_t w = utf8_width(t, i, length);
    if (w == 0) return false;
    i += w;
  }
  return true;
}

std::string excerpt(const char* text, uint64_t length, uint64_t max) {
  std::string out;
  if (text == nullptr) return out;
  uint64_t n = character_cut(reinterpret_cast<const uint8_t*>(text), length, max);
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
