// Case folding of grammar words (fsa_case_fold.h).
#include "fsa_case_fold.h"

#include <cstdint>

namespace fsa_case {

namespace {

bool is_continuation(uint8_t b) { return b >= 0x80 && b <= 0xBF; }

// A Cyrillic capital of two UTF-8 bytes in lower case, written to `out`;
// false for any other pair. U+0400..U+040F (D0 80..8F) go to U+0450..U+045F
// (D1 90..9F), U+0410..U+041F (D0 90..9F) to U+0430..U+043F (D0 B0..BF),
// U+0420..U+042F (D0 A0..AF) to U+0440..U+044F (D1 80..8F).
bool cyrillic_capital(uint8_t lead, uint8_t next, std::string& out) {
  if (lead != 0xD0 || next < 0x80 || next > 0xAF) return false;
  if (next <= 0x8F) {
    out.push_back(static_cast<char>(0xD1));
    out.push_back(static_cast<char>(next + 0x10));
  } else if (next <= 0x9F) {
    out.push_back(static_cast<char>(0xD0));
    out.push_back(static_cast<char>(next + 0x20));
  } else {
    out.push_back(static_cast<char>(0xD1));
    out.push_back(static_cast<char>(next - 0x20));
  }
  return true;
}

}  // namespace

std::string lower(const std::string& word, bool utf8) {
  const uint8_t* t = reinterpret_cast<const uint8_t*>(word.data());
  const size_t n = word.size();
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    const uint8_t b = t[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b));
      ++i;
      continue;
    }
    size_t width = 1;
    if (!utf8) {
      // A GBK pair: the lead byte and the one after it, whatever it is.
      if (b >= 0x81 && b <= 0xFE && i + 1 < n) width = 2;
    } else {
      // A UTF-8 character: its lead byte and the continuation bytes it
      // announces that follow it.
      const size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      while (width < want && i + width < n && is_continuation(t[i + width])) ++width;
      if (width == 2 && cyrillic_capital(b, t[i + 1], out)) {
        i += 2;
        continue;
      }
    }
    out.append(word, i, width);
    i += width;
  }
  return out;
}

}  // namespace fsa_case
