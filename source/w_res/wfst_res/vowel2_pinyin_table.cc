#include "wfst/vowel2_pinyin_table.h"

#include <cstring>

namespace {

// Text from `p` up to its first NUL, not passing `end`.
std::string text_until_nul(const char* p, const char* end) {
  const void* nul = std::memchr(p, 0, end - p);
  return std::string(p, nul != nullptr ? static_cast<const char*>(nul) : end);
}

}  // namespace

void Vowel2PinyinTable::load(const char* data, uint64_t size) {
  map.clear();
  if (data == nullptr) return;
  const char* end = data + size;
  const char* line = data;
  const char* value = nullptr;  // start of the value within the current line
  for (const char* p = data; p < end; ++p) {
    if (*p == 0 && p + 1 < end && p[1] != '\n') {
      value = p + 1;
    } else if (*p == '\n') {
      std::string key = text_until_nul(line, p);
      map[key] = value != nullptr ? text_until_nul(value, p) : std::string();
      line = p + 1;
      value = nullptr;
    }
  }
}
