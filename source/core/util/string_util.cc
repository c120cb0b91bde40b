/*
 * Splits and trims narrow and wide text, reads text files and converts wide strings to bytes. The
 * splitters append to the caller's vector without clearing it. split_str runs SplitQuoted, which
 * finds the piece borders and passes each piece to FinishPiece to be cut, unquoted and trimmed, in
 * that order. In double-byte mode characters are stepped over whole, since a second byte can equal
 * a separator.
 */
#include "util/string_util.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "util/regular_file.h"

namespace sp {

namespace {

// Longest piece split_str keeps, in characters of the text's type; the rest of a longer piece is
// dropped, not moved to the next one.
const size_t kMaxPiece = 16383;

inline uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

// A byte from 0x80 to 0xFE whose next byte is not NUL starts a multi-byte character.
inline bool LeadsDoubleByte(const char* p, const char* end) {
  uint8_t b = Byte(*p);
  return b >= 0x80 && b <= 0xFE && p + 1 < end && p[1] != '\0';
}

inline bool IsQuote(char c) { return c == '"' || c == '\''; }
inline bool IsQuote(wchar_t c) { return c == L'"' || c == L'\''; }

// strchr also finds the terminating NUL, so without the first test a NUL would match every set.
inline bool InSet(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }
inline bool InSet(wchar_t c, const wchar_t* set) {
  return c != L'\0' && std::wcschr(set, c) != nullptr;
}

// Takes an enclosing quote off a piece. A piece that begins with a quote loses
// it, and its last byte too when that is the same quote; a piece whose
// opening quote is closed before its end (a quoted part followed by more
// text) is not enclosed and stays whole.
template <class S>
void StripQuotes(S& piece, bool double_byte) {
  // With double quotes, "ab" and "ab without its end both give ab, "a"b stays whole, and a lone
  // quote becomes empty.
  if (piece.empty() || !IsQuote(piece[0])) return;
  const auto q = piece[0];
  if (piece.size() >= 2 && piece.back() == q) {
    piece = piece.substr(1, piece.size() - 2);
    return;
  }
  for (size_t i = 1; i < piece.size(); ++i) {
    if constexpr (sizeof(piece[0]) == 1) {
      if (double_byte && LeadsDoubleByte(piece.data() + i, piece.data() + piece.size())) {
        ++i;
        continue;
      }
    }
    if (piece[i] == q) return;  // closed inside: not an enclosing quote
  }
  piece.erase(0, 1);
}

// Trims a byte piece for split_str: bytes of 0x20 or less and, in double-byte
// mode, full-width spaces.
void TrimPiece(std::string& s, bool double_byte) {
  const char* b = s.data();
  const char* e = b + s.size();
  // first == s.size() means that no kept character was seen yet; last is one past the latest one.
  // The scan runs forward because a second byte cannot be told from a single one when read from
  // the end. " a b " gives first 1 and last 4, so "a b".
  size_t first = s.size(), last = 0;
  for (const char* p = b; p < e;) {
    size_t n = 1;
    bool blank;
    if (double_byte && LeadsDoubleByte(p, e)) {
      n = 2;
      blank = Byte(p[0]) == 0xA1 && Byte(p[1]) == 0xA1;
    } else {
      blank = Byte(*p) <= 0x20;
    }
    if (!blank) {
      if (first == s.size()) first = p - b;
      last = p - b + n;
    }
    p += n;
  }
  s = first == s.size() ? std::string() : s.substr(first, last - first);
}

// Wide text loses spaces and control characters only; a full-width space (U+3000) stays.
void TrimPiece(std::wstring& s, bool) {
  auto blank = [](wchar_t c) { return c == L' ' || (static_cast<uint32_t>(c) & 0xFFFF) <= 0x1F; };
  size_t first = 0, last = s.size();
  while (first < last && blank(s[first])) ++first;
  while (last > first && blank(s[last - 1])) --last;
  s = s.substr(first, last - first);
}

template <class C, class S>
void FinishPiece(const C* b, const C* e, std::vector<S>& out, bool trim, bool skip_empty,
                 bool quotes, bool strip_quotes, bool double_byte) {
  S piece(b, static_cast<size_t>(e - b) > kMaxPiece ? b + kMaxPiece : e);
  if (quotes && strip_quotes) StripQuotes(piece, double_byte);
  // skip_empty trims even when trim is false, so a piece of blanks counts as empty and the kept
  // pieces come out trimmed.
  if (trim || skip_empty) TrimPiece(piece, double_byte);
  if (piece.empty() && skip_empty) return;
  out.push_back(piece);
}

template <class C, class S>
void SplitQuoted(const C* text, std::vector<S>& out, const C* seps, bool trim, bool skip_empty,
                 bool quotes, bool strip_quotes, bool double_byte) {
  // Empty text gives no piece at all, while "a," gives "a" and an empty one unless skip_empty is
  // set.
  if (text == nullptr || text[0] == 0) return;
  const C* end = text;
  while (*end != 0) ++end;
  if (seps == nullptr) seps = end;  // empty set
  const C* start = text;
  // The quote character now open, or 0 outside quotes. Separators inside quotes do not split, so
  // a,"b,c" gives two pieces; a quote that is never closed takes the rest of the text into its
  // piece.
  C open = 0;
  for (const C* p = text; p < end;) {
    if constexpr (sizeof(C) == 1) {
      if (double_byte && LeadsDoubleByte(p, end)) {
        p += 2;
        continue;
      }
    }
    if (quotes) {
      if (open == 0 && IsQuote(*p)) {
        open = *p++;
        continue;
      }
      if (open != 0) {
        if (*p == open) open = 0;
        ++p;
        continue;
      }
    }
    if (InSet(*p, seps)) {
      FinishPiece(start, p, out, trim, skip_empty, quotes, strip_quotes, double_byte);
      start = p + 1;
    }
    ++p;
  }
  // The last piece has no separator behind it, so it is finished here.
  FinishPiece(start, end, out, trim, skip_empty, quotes, strip_quotes, double_byte);
}

}  // namespace

int split_str(const char* text, std::vector<std::string>& out, const char* seps, bool trim,
              bool skip_empty, bool quotes, bool strip_quotes, bool double_byte) {
  SplitQuoted(text, out, seps, trim, skip_empty, quotes, strip_quotes, double_byte);
  return 0;
}

int split_str(const wchar_t* text, std::vector<std::wstring>& out, const wchar_t* seps, bool trim,
              bool skip_empty, bool quotes, bool strip_quotes) {
  SplitQuoted(text, out, seps, trim, skip_empty, quotes, strip_quotes, false);
  return 0;
}

// Length in bytes of the character at p, at least 1 and never past end. A fixed width is only cut
// to the room left, while kUtf8Width derives the length from the lead byte.
size_t char_bytes(const char* p, const char* end, int width) {
  if (!LeadsDoubleByte(p, end)) return 1;
  const size_t room = static_cast<size_t>(end - p);
  if (width != kUtf8Width) {
    const size_t w = width < 1 ? 1 : static_cast<size_t>(width);
    return room < w ? room : w;
  }
  const uint8_t lead = Byte(*p);
  size_t w = 1;
  if (lead >= 0xC0 && lead <= 0xDF) {
    w = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    w = 3;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    w = 4;
  }
  if (w > room) w = room;
  // Counts only real continuation bytes, so a broken sequence does not swallow its neighbour: E4
  // B8 AD gives 3, E4 B8 41 gives 2.
  size_t n = 1;
  while (n < w && (Byte(p[n]) & 0xC0) == 0x80) ++n;
  return n;
}

// Unlike split_str, this has no quotes, trimming or length limit, and it drops empty pieces:
// "a,,b" gives "a" and "b".
int split_full_str(const std::string& text, std::vector<std::string>& out, const char* seps,
                   int width) {
  if (text.empty()) return 0;
  const char* b = text.data();
  const char* e = b + text.size();
  const char* start = b;
  if (seps == nullptr) seps = "";
  // One separator (the usual case) is compared directly.
  const char single = seps[0] != '\0' && seps[1] == '\0' ? seps[0] : '\0';
  for (const char* p = b; p < e;) {
    if (LeadsDoubleByte(p, e)) {
      p += char_bytes(p, e, width);
      continue;
    }
    // A NUL inside the string splits as well, even when the separator set is empty.
    if (*p == '\0' || (single != '\0' ? *p == single : InSet(*p, seps))) {
      if (p > start) out.emplace_back(start, p);
      start = p + 1;
    }
    ++p;
  }
  if (e > start) out.emplace_back(start, e);
  return 0;
}

// Trims both ends and returns the new length. A plain space (0x20) is trimmed only when it is
// passed as extra, unlike in split_str.
int trim_str(std::string& s, char extra, bool double_byte, int width) {
  const char* b = s.data();
  const char* e = b + s.size();
  size_t first = s.size(), last = 0;
  for (const char* p = b; p < e;) {
    size_t n = 1;
    bool blank;
    if (Byte(*p) < 0x20 || *p == extra) {
      blank = true;
    } else if (double_byte && LeadsDoubleByte(p, e)) {
      n = char_bytes(p, e, width);
      blank = n >= 2 && Byte(p[0]) == 0xA1 && Byte(p[1]) == 0xA1;
    } else {
      blank = false;
    }
    if (!blank) {
      if (first == s.size()) first = p - b;
      last = p - b + n;
    }
    p += n;
  }
  if (first == s.size()) {
    s.clear();
  } else {
    // The tail goes first, because erasing the front would shift the position in last. " ab " with
    // a space as extra has first 1 and last 3: it becomes " ab", then "ab".
    s.erase(last);  // in place: no copy
    s.erase(0, first);
  }
  return static_cast<int>(s.size());
}

int trim_str(std::string& s, char extra, bool double_byte) {
  return trim_str(s, extra, double_byte, 2);
}

// Has no end pointer, so p must be NUL-terminated; p[1] is read only after p[0] proved not to be
// NUL.
bool is_quanjiao(const char* p) {
  return p != nullptr && Byte(p[0]) >= 0x80 && Byte(p[0]) <= 0xFE && p[1] != '\0';
}

// The format must consume exactly one int; null means "%d".
std::string itostr(int value, const char* format) {
  char buf[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::snprintf(buf, sizeof buf, format != nullptr ? format : "%d", value);
#pragma GCC diagnostic pop
  if (n < 0) return std::string();
  // snprintf returns the length it wanted, which can exceed the buffer, so the result is cut to
  // 1023 characters.
  return std::string(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

// Tests by opening for reading, so a file without read permission counts as missing.
bool is_file_exist(const char* path) {
  if (path == nullptr) return false;
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// Returns 0 or an errno value; out is emptied first, so it is empty when the open fails.
int read_text_file(const char* path, std::string& out) {
  out.clear();
  if (path == nullptr) return EINVAL;
  FILE* f = fopen_regular(path);
  if (f == nullptr) return errno;
  long size = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  std::rewind(f);
  if (size > 0) {
    try {
      out.reserve(static_cast<size_t>(size));
    } catch (...) {
      // Only a hint: the text is appended chunk by chunk anyway.
    }
  }
  char chunk[999];
  bool more = true;
  while (more) {
    size_t n = 0;
    while (n < sizeof chunk) {
      int c = std::getc(f);
      // A 0xFF byte ends the text just as the end of the file does.
      if (c == EOF || c == 0xFF) {
        more = false;
        break;
      }
      chunk[n++] = static_cast<char>(c);
    }
    // A NUL drops the rest of its own chunk; reading goes on with the next chunk.
    out.append(chunk, strnlen(chunk, n));
  }
  std::fclose(f);
  return 0;
}

std::string wchar2char(const wchar_t* text, size_t* len) {
  if (text == nullptr) {
    if (len != nullptr) *len = 0;
    return std::string();
  }
  size_t chars = std::wcslen(text);
  // Room for four bytes per character and an end. Up to 5118 characters fit the stack buffer (5118
  // * 4 + 4 = 20476); longer text uses the heap.
  size_t cap = chars * 4 + 4;
  char small[20480];
  std::string big;
  char* buf = small;
  if (cap > sizeof small - 1) {
    big.resize(cap);
    buf = &big[0];
  }
  std::string result;
  // Converts by the current locale and fails as a whole if one character has no form there.
  size_t n = std::wcstombs(buf, text, cap);
  if (n != static_cast<size_t>(-1)) {
    result.assign(buf, n);
  } else {
    // Fallback that keeps the low byte of each character and stops at the first zero one: U+0041
    // gives 'A', U+0100 ends the result.
    for (size_t i = 0; i < chars; ++i) {
      char c = static_cast<char>(static_cast<uint32_t>(text[i]) & 0xFF);
      if (c == '\0') break;
      result.push_back(c);
    }
  }
  if (len != nullptr) *len = result.size();
  return result;
}

}  // namespace sp
