// Whole-text converters between GBK, UTF-8 and wide strings.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "util/text_encoding.h"

std::string gbk2utf8(const char* gbk) {
  if (gbk == nullptr || gbk[0] == '\0') return std::string();
  size_t len = strlen(gbk);
  // Each unit uses up at least one byte, so len units and a terminator are enough.
  std::vector<uint16_t> units(len + 1);
  gbk2wchar(gbk, static_cast<int>(len), units.data(), static_cast<int>(len + 1));
  // Every unit comes from at least one byte and takes at most three bytes,
  // from two bytes when it takes three.
  std::vector<char> out(2 * len + 3);
  ucs2utf8(units.data(), static_cast<int>(len + 1), out.data(), static_cast<int>(out.size()));
  return std::string(out.data());
}

std::string utf8gbk(const char* utf8) {
  if (utf8 == nullptr || utf8[0] == '\0') return std::string();
  size_t len = strlen(utf8);
  std::vector<uint16_t> units(len + 1);
  int n = utf8ucs2s(utf8, units.data(), static_cast<int>(len));
  // No character is longer in GBK than in UTF-8: ASCII takes one byte in both, and a two-byte GBK
  // character takes at least two in UTF-8.
  std::vector<char> out(len + 1);
  wchar2gbk(units.data(), n, out.data(), static_cast<int>(len + 1));
  return std::string(out.data());
}

// Works with the string's size rather than a terminator, so a zero byte inside the text is carried
// over, where gbk2utf8 would end.
std::wstring Gbk2Wcs(const std::string& gbk) {
  if (gbk.empty()) return std::wstring();
  std::vector<uint16_t> units(gbk.size() + 1);
  int n = gbk2unicode::gbk2wchar(gbk.data(), static_cast<int>(gbk.size()), units.data(),
                                 static_cast<int>(units.size()));
  return std::wstring(units.begin(), units.begin() + n);
}

std::wstring Utf82Wcs(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  std::vector<uint16_t> units(utf8.size() + 1);
  int n = utf8ucs2s(utf8.c_str(), units.data(), static_cast<int>(utf8.size()));
  // Only the n units reported are copied, each widened to wchar_t.
  return std::wstring(units.begin(), units.begin() + n);
}

std::string Wcs2Utf8(const std::wstring& wcs) {
  if (wcs.empty()) return std::string();
  std::vector<uint16_t> units(wcs.size() + 1);
  // Keeps the low 16 bits, so only characters up to U+FFFF come through unchanged.
  for (size_t i = 0; i < wcs.size(); ++i) units[i] = static_cast<uint16_t>(wcs[i] & 0xFFFF);
  // ucs2utf8s is given no length, so the units need this end mark.
  units[wcs.size()] = 0;
  std::vector<char> out(6 * wcs.size() + 1);
  ucs2utf8s(units.data(), out.data());
  return std::string(out.data());
}
