// Word filters of the grammar parser: per language, the characters a grammar
// word keeps (script characters, digits, ASCII letters, blanks), case folding
// and the byte sequences that are refused.
#include <string>
#include <vector>

#include "fsa/fsa_res_loader.h"
#include "fsa_codes.h"
#include "log/logging.h"

namespace {

bool is_letter(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }
uint8_t lower(uint8_t b) { return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b - 'A' + 'a') : b; }

// The bytes of the item that every filter but the Japanese one reads: control
// and punctuation bytes go (the Russian filter keeps the hyphen).
std::vector<uint8_t> keep_set(const char* item, int n, bool keepHyphen) {
  std::vector<uint8_t> t;
  for (int i = 0; i < n; ++i) {
    uint8_t b = static_cast<uint8_t>(item[i]);
    bool kept = (b >= 0x30 || b == 0x20 || (keepHyphen && b == 0x2D)) &&
                !(b >= 0x3A && b <= 0x3F) && b != 0x7F && b != 0xFF;
    if (kept) t.push_back(b);
  }
  return t;
}

void put(std::string& out, uint8_t b) { out.push_back(static_cast<char>(b)); }

// GBK: ASCII letters, digits and blanks, and the two-byte characters of the
// GBK letter areas. False on a lone byte at the end.
bool gbk_filter(std::string& out, const char* item, int n) {
  std::vector<uint8_t> t = keep_set(item, n, false);
  size_t m = t.size();
  for (size_t i = 0; i < m;) {
    uint8_t b = t[i];
    if (is_letter(b) || is_digit(b) || b == ' ') {
      put(out, b);
      ++i;
      continue;
    }
    if (i + 1 >= m) return false;
    uint8_t c = t[i + 1];
    if ((b >= 0x81 && b <= 0xA0 && c >= 0x40 && c <= 0xFE) ||
        (b >= 0xAA && b <= 0xAF && c >= 0x40 && c <= 0xA0) ||
        (b >= 0xB0 && b <= 0xF7 && c >= 0x40 && c <= 0xFE) ||
        (b >= 0xF8 && b <= 0xFE && c >= 0x40 && c <= 0xA0)) {
      put(out, b);
      put(out, c);
    }
    i += 2;
  }
  return true;
}

// Thai (U+0E00..U+0E5F) or Devanagari (U+0900..U+095E) three-byte characters,
// lower-cased ASCII letters, digits and blanks; other bytes dropped one by
// one. False when a non-ASCII byte stands among the last two.
bool three_byte_filter(std::string& out, const char* item, int n, bool thai) {
  std::vector<uint8_t> t = keep_set(item, n, false);
  size_t m = t.size();
  for (size_t i = 0; i < m;) {
    uint8_t b = t[i];
    if (is_letter(b) || is_digit(b) || b == ' ') {
      put(out, lower(b));
      ++i;
      continue;
    }
    if (i + 2 >= m) return false;
    uint8_t c = t[i + 1], d = t[i + 2];
    bool ok = thai ? (b == 0xE0 && ((c == 0xB8 && d >= 0x80) || (c == 0xB9 && d <= 0x9F)))
                   : (b == 0xE0 && ((c == 0xA4 && d >= 0x80 && d <= 0xBF) ||
                                    (c == 0xA5 && d >= 0x80 && d <= 0x9E)));
    if (ok) {
      put(out, b);
      put(out, c);
      put(out, d);
      i += 3;
    } else {
      ++i;
    }
  }
  return true;
}

// Russian: Cyrillic letters (capitals lower-cased through `table` when it is
// filled; the capital Io always), hyphens before a Cyrillic letter, lower-cased
// ASCII letters, digits and blanks.
bool russian_filter(std::string& out, const char* item, int n,
                    const std::unordered_map<uint16_t, uint16_t>& table) {
  std::vector<uint8_t> t = keep_set(item, n, true);
  size_t m = t.size();
  for (size_t i = 0; i < m;) {
    uint8_t b = t[i];
    if (is_letter(b) || is_digit(b) || b == ' ') {
      put(out, lower(b));
      ++i;
      continue;
    }
    if (i + 1 >= m) return false;
    uint8_t c = t[i + 1];
    if (b == '-') {
      if (c == 0xD0 || c == 0xD1) put(out, b);
      ++i;
      continue;
    }
    if (b == 0xD0 && c == 0x81) {
      put(out, 0xD1);
      put(out, 0x91);
    } else if (b == 0xD0 && c >= 0x90) {
      auto it =
          c < 0xB0 && !table.empty() ? table.find(static_cast<uint16_t>(0xD000 + c)) : table.end();
      if (it != table.end()) {
        put(out, static_cast<uint8_t>(it->second >> 8));
        put(out, static_cast<uint8_t>(it->second & 0xFF));
      } else {
        put(out, b);
        put(out, c);
      }
    } else if (b == 0xD1 && (c < 0x90 || c == 0x91)) {
      put(out, b);
      put(out, c);
    }
    i += 2;
  }
  return true;
}

// Japanese: over all n bytes, the NUL included: ASCII letters, blanks, '-',
// '/', digits, UTF-8 characters U+2000..U+9FFF and four full-width signs;
// any other byte goes with the two after it.
bool japanese_filter(std::string& out, const char* item, int n) {
  const uint8_t* t = reinterpret_cast<const uint8_t*>(item);
  size_t m = n > 0 ? static_cast<size_t>(n) : 0;
  for (size_t i = 0; i < m;) {
    uint8_t b = t[i];
    if (is_letter(b) || b == ' ' || b == '-' || b == '/' || is_digit(b)) {
      put(out, b);
      ++i;
      continue;
    }
    if (i + 2 < m) {
      uint8_t c = t[i + 1], d = t[i + 2];
      bool cont = c >= 0x80 && c <= 0xBF && d >= 0x80 && d <= 0xBF;
      if ((b >= 0xE2 && b <= 0xE9 && cont) ||
          (b == 0xEF &&
           ((c == 0xBC && (d == 0x85 || d == 0x86 || d == 0x9D)) || (c == 0xBF && d == 0xA5)))) {
        put(out, b);
        put(out, c);
        put(out, d);
      }
      i += 3;
      continue;
    }
    if (i + 1 == m && b != 0) return false;
    ++i;
  }
  return true;
}

// The item as a log line shows it (without its terminating NUL).
std::string shown(const char* item, int n) {
  return fsa_log::excerpt(item, n > 0 && item[n - 1] == 0 ? n - 1 : (n > 0 ? n : 0));
}

}  // namespace

int Fsa_res_loader::filterWordItem(std::string& out, const char* item, int n) {
  out.clear();
  bool ok;
  switch (languageType_) {
    case FSA_LANGUAGE_THAI:
      ok = three_byte_filter(out, item, n, true);
      break;
    case FSA_LANGUAGE_INDIA:
      ok = three_byte_filter(out, item, n, false);
      break;
    case FSA_LANGUAGE_RUSSIAN:
      ok = russian_filter(out, item, n, cyrillic_);
      break;
    case FSA_LANGUAGE_JAPANESE:
      ok = japanese_filter(out, item, n);
      break;
    default:
      ok = gbk_filter(out, item, n);
      break;
  }
  if (ok) return 0;
  LOG(ERROR) << "filterWordItem | err, the word item " << shown(item, n) << ", can't be recognize";
  return fsa_err::kNoSlot;
}

int Fsa_res_loader::filterWordItemForThai(std::string& out, const char* item, int n) {
  out.clear();
  if (three_byte_filter(out, item, n, true)) return 0;
  LOG(ERROR) << "filterWordItemForThai | err, the word item " << shown(item, n)
             << ", can't be recognize";
  return fsa_err::kNoSlot;
}

int Fsa_res_loader::filterWordItemForRuss(std::string& out, const char* item, int n) {
  setLanguageRes();
  out.clear();
  if (russian_filter(out, item, n, cyrillic_)) return 0;
  LOG(ERROR) << "filterWordItemForRuss | err, the word item " << shown(item, n)
             << ", can't be recognize";
  return fsa_err::kNoSlot;
}

int Fsa_res_loader::parseJapaneseForUpdateWord(std::string& out, const char* item, int n) {
  out.clear();
  if (japanese_filter(out, item, n)) return 0;
  LOG(ERROR) << "parseJapaneseForUpdateWord | err, the word item " << shown(item, n)
             << ", can't be recognize";
  return fsa_err::kNoSlot;
}

int Fsa_res_loader::filterWordItemForUpdate(std::string& out, const char* item, int n) {
  switch (languageType_) {
    case FSA_LANGUAGE_JAPANESE:
      if (parseJapaneseForUpdateWord(out, item, n) == 0) return 0;
      LOG(ERROR) << "filterWordItemForUpdate | err, the japanese word item " << shown(item, n)
                 << ", can't be recognize";
      return fsa_err::kUpdateFilter;
    case FSA_LANGUAGE_THAI:
      return filterWordItemForThai(out, item, n) == 0 ? 0 : fsa_err::kUpdateFilter;
    case FSA_LANGUAGE_RUSSIAN:
      if (filterWordItemForRuss(out, item, n) == 0) return 0;
      LOG(ERROR) << "filterWordItemForUpdate | err, the russian word item " << shown(item, n)
                 << ", can't be recognize";
      return fsa_err::kUpdateFilter;
    case FSA_LANGUAGE_INDIA:
      // India grammars are UTF-8: their update words take the India filter too.
      out.clear();
      if (three_byte_filter(out, item, n, false)) return 0;
      break;
    default:
      out.clear();
      if (gbk_filter(out, item, n)) return 0;
      break;
  }
  LOG(ERROR) << "filterWordItemForUpdate | err, the word item " << shown(item, n)
             << ", can't be recognize";
  return fsa_err::kUpdateFilter;
}
