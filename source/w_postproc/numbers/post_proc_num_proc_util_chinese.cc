// The Chinese number parser (language 0). A span arrives as GBK bytes; the
// handlers write ASCII digits and symbols, keeping the Chinese characters a
// form needs (年, 月, 日, 号, a measure word 两, a province on a plate).
//
// The value grammar reads numerals in three layers: a group below ten
// thousand (IsValidLowerWan: [d]千[d]百[d]十[d] with the zero rules below),
// groups joined by one 万 (IsValidWan) and those joined by one 亿
// (IsValidYi, 64-bit). Every table holds GBK bytes.
//
// Character walks: a byte in 0x81-0xFE followed by a non-NUL byte starts a
// two-byte character, every other byte is one character; searches compare
// whole characters, so an ASCII byte never shifts the walk. The rewrites
// work on views of the span and append to the caller's output, so a handler
// allocates nothing but that output (and a copy of a time span with 过).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "post_proc_num_parsers.h"

namespace VELM_OXA {
namespace {

using Text = std::string_view;

// The numeral table and the digit of each of its entries 0-19.
const char g_szNumberHanZiTable[28][10] = {
    "\xC1\xE3", "\xD2\xBB", "\xC1\xBD", "\xB6\xFE", "\xC8\xFD", "\xCB\xC4", "\xCE\xE5",
    "\xC1\xF9", "\xC6\xDF", "\xB0\xCB", "\xBE\xC5", "\xD2\xBC", "\xB7\xA1", "\xC8\xFE",
    "\xCB\xC1", "\xCE\xE9", "\xC2\xBD", "\xC6\xE2", "\xB0\xC6", "\xBE\xC1", "\xCA\xAE",
    "\xB0\xD9", "\xC7\xA7", "\xCD\xF2", "\xD2\xDA", "\xB0\xDB", "\xC7\xAA", "\xCA\xB0"};
const char g_szNumberTable[20][10] = {"0", "1", "2", "2", "3", "4", "5", "6", "7", "8",
                                      "9", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

struct Pair {
  const char* written;
  const char* spoken;
};

// Spoken digits of the digit-by-digit rewrite; the first equal word wins.
const Pair num_info[15] = {
    {"1", "\xD2\xBB"}, {"1", "\xE7\xDB"}, {"2", "\xB6\xFE"}, {"3", "\xC8\xFD"}, {"4", "\xCB\xC4"},
    {"5", "\xCE\xE5"}, {"6", "\xC1\xF9"}, {"7", "\xC6\xDF"}, {"8", "\xB0\xCB"}, {"9", "\xBE\xC5"},
    {"0", "\xC1\xE3"}, {"3", "\xD8\xED"}, {"0", "\xB6\xB4"}, {"7", "\xB9\xD5"}, {"9", "\xB9\xB4"}};

// The numerals a personal number is made of: 零幺一二三四五六七八九十.
const char kPersonalNumerals[] =
    "\xC1\xE3\xE7\xDB\xD2\xBB\xB6\xFE\xC8\xFD\xCB\xC4\xCE\xE5\xC1\xF9\xC6\xDF\xB0\xCB\xBE\xC5"
    "\xCA\xAE";

const Pair numsym_info[51] = {{".", "\xB5\xE3"},
                              {"\xA1\xC1", "\xB3\xCB"},
                              {"\xA1\xC1", "\xB3\xCB\xD2\xD4"},
                              {"\xA1\xC1", "\xB3\xCB\xC9\xCF"},
                              {"+", "\xBC\xD3"},
                              {"+", "\xBC\xD3\xC9\xCF"},
                              {"\xA1\xC2", "\xB3\xFD"},
                              {"\xA1\xC2", "\xB3\xFD\xD2\xD4"},
                              {"-", "\xBC\xF5"},
                              {"-", "\xBC\xF5\xC8\xA5"},
                              {"-", "\xB8\xBA"},
                              {"-", "\xB8\xBA\xB5\xC4"},
                              {"\xD5\xFD\xB8\xBA", "\xD5\xFD\xB8\xBA"},
                              {"=", "\xB5\xC8\xD3\xDA"},
                              {">", "\xB4\xF3\xD3\xDA"},
                              {"<", "\xD0\xA1\xD3\xDA"},
                              {"^2", "\xB7\xBD"},
                              {"^2", "\xC6\xBD\xB7\xBD"},
                              {"^3", "\xC8\xFD\xB4\xCE\xB7\xBD"},
                              {"^3", "\xC1\xA2\xB7\xBD"},
                              {"^3", "\xC8\xFD\xB7\xBD"},
                              {"^4", "\xCB\xC4\xB4\xCE\xB7\xBD"},
                              {"^5", "\xCE\xE5\xB4\xCE\xB7\xBD"},
                              {"^2", "\xB5\xC4\xC6\xBD\xB7\xBD"},
                              {"^3", "\xB5\xC4\xC8\xFD\xB4\xCE\xB7\xBD"},
                              {"^4", "\xB5\xC4\xCB\xC4\xB4\xCE\xB7\xBD"},
                              {"^5", "\xB5\xC4\xCE\xE5\xB4\xCE\xB7\xBD"},
                              {"\\sqrt ", "\xB8\xF9\xBA\xC5"},
                              {"\\sqrt ", "\xB8\xF9\xBA\xC5\xCF\xC2"},
                              {"g", "\xBF\xCB"},
                              {"mg", "\xBA\xC1\xBF\xCB"},
                              {"L", "\xC9\xFD"},
                              {"ml", "\xBA\xC1\xC9\xFD"},
                              {"/", "\xC3\xBF"},
                              {"kg", "\xC7\xA7\xBF\xCB"},
                              {"m", "\xC3\xD7"},
                              {"dm", "\xB7\xD6\xC3\xD7"},
                              {"cm", "\xC0\xE5\xC3\xD7"},
                              {"mm", "\xBA\xC1\xC3\xD7"},
                              {"m^2", "\xC6\xBD\xB7\xBD\xC3\xD7"},
                              {"dm^2", "\xC6\xBD\xB7\xBD\xB7\xD6\xC3\xD7"},
                              {"cm^2", "\xC6\xBD\xB7\xBD\xC0\xE5\xC3\xD7"},
                              {"mm^2", "\xC6\xBD\xB7\xBD\xBA\xC1\xC3\xD7"},
                              {"m^3", "\xC1\xA2\xB7\xBD\xC3\xD7"},
                              {"dm^3", "\xC1\xA2\xB7\xBD\xB7\xD6\xC3\xD7"},
                              {"cm^3", "\xC1\xA2\xB7\xBD\xC0\xE5\xC3\xD7"},
                              {"mm^3", "\xC1\xA2\xB7\xBD\xBA\xC1\xC3\xD7"},
                              {"t", "\xB6\xD6"},
                              {"h", "\xD0\xA1\xCA\xB1"},
                              {"min", "\xB7\xD6"},
                              {"s", "\xC3\xEB"}};

const Pair special_info[7] = {{":", "\xB5\xE3"}, {":", "\xB7\xD6"},
                              {" ", "\xC3\xEB"}, {"\xA1\xE6", "\xC9\xE3\xCA\xCF\xB6\xC8"},
                              {"-", "\xD6\xC1"}, {":", "\xB1\xC8"},
                              {"-", "\xB8\xDC"}};

const Pair court_measure_table[5] = {{"g", "\xBF\xCB"},
                                     {"mg", "\xBA\xC1\xBF\xCB"},
                                     {"l", "\xC9\xFD"},
                                     {"ml", "\xBA\xC1\xC9\xFD"},
                                     {"/", "\xC3\xBF"}};

const Pair numzero_info[3] = {{" ", "\xCD\xF2"}, {" ", "\xB7\xD6"}, {" ", "\xB7\xD6\xD6\xD3"}};

// Rows 0-25: capital and small letters; then spoken digits and 点.
const Pair alphabet_info[42] = {
    {"A", "a"},        {"B", "b"},        {"C", "c"},        {"D", "d"},        {"E", "e"},
    {"F", "f"},        {"G", "g"},        {"H", "h"},        {"I", "i"},        {"J", "j"},
    {"K", "k"},        {"L", "l"},        {"M", "m"},        {"N", "n"},        {"O", "o"},
    {"P", "p"},        {"Q", "q"},        {"R", "r"},        {"S", "s"},        {"T", "t"},
    {"U", "u"},        {"V", "v"},        {"W", "w"},        {"X", "x"},        {"Y", "y"},
    {"Z", "z"},        {"1", "\xD2\xBB"}, {"1", "\xE7\xDB"}, {"2", "\xB6\xFE"}, {"3", "\xC8\xFD"},
    {"4", "\xCB\xC4"}, {"5", "\xCE\xE5"}, {"6", "\xC1\xF9"}, {"7", "\xC6\xDF"}, {"8", "\xB0\xCB"},
    {"9", "\xBE\xC5"}, {"0", "\xC1\xE3"}, {"0", "\xB6\xB4"}, {"2", "\xC1\xBD"}, {"7", "\xB9\xD5"},
    {"9", "\xB9\xB4"}, {".", "\xB5\xE3"}};

// Characters and words the rewrites look for.
const Text kLing("\xC1\xE3"), kLiang("\xC1\xBD"), kTen("\xCA\xAE"), kTenF("\xCA\xB0"),
    kHundred("\xB0\xD9"), kHundredF("\xB0\xDB"), kThousand("\xC7\xA7"), kThousandF("\xC7\xAA"),
    kWan("\xCD\xF2"), kYi("\xD2\xDA"), kDian("\xB5\xE3"), kDao("\xB5\xBD"), kZhi("\xD6\xC1"),
    kFen("\xB7\xD6"), kZhiOf("\xD6\xAE"), kPercent("\xB0\xD9\xB7\xD6\xD6\xAE"),
    kPermille("\xC7\xA7\xB7\xD6\xD6\xAE"), kPermilleSign("\xA1\xEB"), kYear("\xC4\xEA"),
    kMonth("\xD4\xC2"), kDay("\xC8\xD5"), kHao("\xBA\xC5"), kShi("\xCA\xB1"), kMiao("\xC3\xEB"),
    kGuo("\xB9\xFD"), kBan("\xB0\xEB"), kYiOne("\xD2\xBB"), kYiLiang("\xD2\xBB\xC1\xBD"),
    kLiangSan("\xC1\xBD\xC8\xFD"), kShiPlate("\xCA\xB9");

const size_t kNone = std::string_view::npos;

// Bytes of the character at `i`: 2 for a lead byte 0x81-0xFE with a non-NUL
// byte after it inside the text, else 1.
size_t CharLen(Text t, size_t i) {
  const uint8_t b = static_cast<uint8_t>(t[i]);
  return b >= 0x81 && b <= 0xFE && i + 1 < t.size() && t[i + 1] != '\0' ? 2 : 1;
}

// Offset of the first whole character equal to `c` (two bytes), or kNone.
size_t FindChar(Text t, Text c, size_t from = 0) {
  for (size_t i = from; i < t.size(); i += CharLen(t, i))
    if (t.compare(i, c.size(), c) == 0) return i;
  return kNone;
}

bool StartsWith(Text t, Text head) { return t.substr(0, head.size()) == head; }

// Index in g_szNumberHanZiTable of the character at `i`, or -1.
int NumeralIndex(Text t, size_t i) {
  if (i + 1 >= t.size()) return -1;
  for (int k = 0; k < 28; ++k)
    if (t[i] == g_szNumberHanZiTable[k][0] && t[i + 1] == g_szNumberHanZiTable[k][1]) return k;
  return -1;
}

bool IsDigitIndex(int index) { return index >= 1 && index <= 19; }
int ValueOf(int index) { return g_szNumberTable[index][0] - '0'; }

// The unit of a group: the first common form, else the first financial one.
size_t FindUnit(Text t, Text common, Text financial) {
  const size_t at = FindChar(t, common);
  return at != kNone ? at : FindChar(t, financial);
}

bool IsLetter(uint8_t b) {
  const uint8_t upper = b & static_cast<uint8_t>(~0x20);
  return upper >= 'A' && upper <= 'Z';
}
bool IsDigital(uint8_t b) { return b >= '0' && b <= '9'; }

// A cardinal below ten thousand. A digit stands before every unit except a
// leading 十; after 千 a 零 may stand only when no 百 follows, after 百 only
// when no 十 follows.
bool IsValidLowerWan(Text t, int& value) {
  const size_t n = t.size();
  if (n < 2 || n > 14) return false;
  if (t == kTen || t == kLing) {
    value = t == kTen ? 10 : 0;
    return true;
  }
  int thousands = 0, hundreds = 0, tens = 0, units = 0;
  const size_t qian = FindUnit(t, kThousand, kThousandF);
  const size_t bai = FindUnit(t, kHundred, kHundredF);
  const size_t shi = FindUnit(t, kTen, kTenF);
  const int i0 = NumeralIndex(t, 0);
  enum Step { kHundreds, kTens, kUnits, kDone } step = kTens;
  size_t p = 0;  // where the hundreds or tens part starts
  int i = i0;    // index of the character at p
  size_t q = 0;  // where the units part starts
  auto finish = [&] {
    value = thousands * 1000 + hundreds * 100 + tens * 10 + units;
    return true;
  };
  if (i0 < 0) {
    if (qian != kNone || bai != kNone) return false;
  } else if (qian != kNone) {
    if (qian != 2 || !IsDigitIndex(i0)) return false;
    thousands = ValueOf(i0);
    const size_t r = qian + 2;
    if (r == n) return finish();
    const int j = NumeralIndex(t, r);
    if (j < 0) return false;
    if (n - r == 2) {
      if (!IsDigitIndex(j)) return false;
      hundreds = ValueOf(j);  // 三千五
      return finish();
    }
    if (j == 0) {
      if (bai != kNone) return false;
      p = r + 2;
      i = NumeralIndex(t, p);
    } else if (bai != kNone) {
      step = kHundreds;
      p = r;
      i = j;
    } else {
      const int k = NumeralIndex(t, r + 2);
      if (n - r != 4 || !IsDigitIndex(j) || k < 0 || k > 19) return false;
      tens = ValueOf(j);  // 两千一八
      units = ValueOf(k);
      return finish();
    }
  } else if (bai != kNone) {
    step = kHundreds;
  }
  if (step == kHundreds) {
    if (bai != p + 2 || !IsDigitIndex(i)) return false;
    hundreds = ValueOf(i);
    const size_t r = bai + 2;
    if (r == n) return finish();
    const int j = NumeralIndex(t, r);
    if (n - r == 2 && CharLen(t, r) == 2) {
      if (!IsDigitIndex(j)) return false;
      tens = ValueOf(j);  // 二百五
      return finish();
    }
    if (j == 0) {
      if (shi != kNone) return false;
      q = r + 2;
      step = kUnits;
    } else {
      step = kTens;
      p = r;
      i = j;
    }
  }
  if (step == kTens) {
    if (shi == 0) {
      tens = 1;  // 十五
      q = 2;
    } else if (shi != kNone) {
      if (shi != p + 2 || !IsDigitIndex(i)) return false;
      tens = ValueOf(i);
      q = shi + 2;
    } else {
      q = p;
    }
  }
  const size_t rest = n - q;
  if (rest > 2) return false;
  if (rest == 2) {
    const int k = NumeralIndex(t, q);
    if (!IsDigitIndex(k)) return false;
    units = ValueOf(k);
  }
  return finish();
}

// A cardinal below 10^8 with at most one 万.
bool IsValidWan(Text t, int& value) {
  const size_t w = FindChar(t, kWan);
  if (w == kNone) return IsValidLowerWan(t, value);
  if (t.size() >= 256) return false;
  int head = 0, tail = 0;
  if (w + 2 == t.size()) {
    if (!IsValidLowerWan(t.substr(0, w), head)) return false;
    value = head * 10000;  // 三千万
    return true;
  }
  Text rest = t.substr(w + 2);
  const bool zero = StartsWith(rest, kLing);
  if (zero) rest.remove_prefix(2);
  if (!IsValidLowerWan(t.substr(0, w), head) || !IsValidLowerWan(rest, tail)) return false;
  if (zero) {
    if (tail > 1000) return false;  // 一万零五百; 一万零一千 is the largest
  } else {
    if (rest.size() == 2 && CharLen(rest, 0) == 2) tail *= 1000;  // 一万五
    if (tail < 1000) return false;
  }
  value = head * 10000 + tail;
  return true;
}

// A cardinal with at most one 亿, in 64 bits.
bool IsValidYi(Text t, long long& value) {
  const size_t y = FindChar(t, kYi);
  int head = 0, tail = 0;
  if (y == kNone) {
    if (!IsValidWan(t, head)) return false;
    value = head;
    return true;
  }
  if (t.size() >= 256) return false;
  if (y + 2 == t.size()) {
    if (!IsValidWan(t.substr(0, y), head)) return false;
    value = head * 100000000LL;
    return true;
  }
  Text rest = t.substr(y + 2);
  const bool zero = StartsWith(rest, kLing);
  if (zero) {
    if (rest.size() == 2) return false;  // 一亿零
    rest.remove_prefix(2);
  }
  if (StartsWith(rest, kTen)) return false;  // 一亿十万
  if (!IsValidWan(t.substr(0, y), head) || !IsValidWan(rest, tail)) return false;
  long long low = tail;
  if (zero) {
    if (low > 10000000) return false;
  } else {
    if (rest.size() == 2 && CharLen(rest, 0) == 2) low *= 10000000;  // 一亿五
    if (low < 10000000) return false;
  }
  value = head * 100000000LL + low;
  return true;
}

// The first run of personal-number numerals at or after `begin`: true with
// [begin, end) set, false when the text has none from there.
bool FindHanziNumber(Text t, size_t& begin, size_t& end) {
  const Text numerals(kPersonalNumerals, sizeof kPersonalNumerals - 1);
  auto isNumeral = [&](size_t i) {
    if (CharLen(t, i) != 2) return false;
    for (size_t k = 0; k < numerals.size(); k += 2)
      if (t[i] == numerals[k] && t[i + 1] == numerals[k + 1]) return true;
    return false;
  };
  size_t i = begin;
  while (i < t.size() && !isNumeral(i)) i += CharLen(t, i);
  if (i >= t.size()) return false;
  begin = i;
  for (i += 2; i < t.size() && isNumeral(i); i += 2) {
  }
  end = i;
  return true;
}

void AppendValue(long long value, std::string& out) {
  char digits[24];
  const int n = std::snprintf(digits, sizeof digits, "%lld", value);
  out.append(digits, static_cast<size_t>(n));
}

// The part of `out` written since `mark`.
Text Since(const std::string& out, size_t mark) { return Text(out).substr(mark); }

void NumSeqTransFunc(Text t, std::string& out);

// The cardinal rewrite, appended to out; a text that does not read is
// appended unchanged. A trailing measure word 两 stays after the number.
void NumStrTransFunc(Text t, std::string& out) {
  const size_t mark = out.size();
  Text body = t;
  const bool measure = t.size() > 4 && t.substr(t.size() - 2) == kLiang;
  if (measure) body.remove_suffix(2);
  long long value = 0;
  if (IsValidYi(body, value))
    AppendValue(value, out);
  else if (body.size() > 4)
    NumSeqTransFunc(body, out);
  else if (measure)
    out.append(body);
  if (measure) out.append(kLiang);
  if (out.size() == mark) out.append(t);
}

// Each spoken digit as one written digit, appended to out. A text with any
// other character falls back to the cardinal rewrite when it is two
// characters long (十五), else it is appended unchanged.
void NumSeqTransFunc(Text t, std::string& out) {
  const size_t mark = out.size();
  for (size_t i = 0; i < t.size(); i += 2) {
    const Pair* row = nullptr;
    if (i + 1 < t.size())
      for (const Pair& r : num_info)
        if (t[i] == r.spoken[0] && t[i + 1] == r.spoken[1]) {
          row = &r;
          break;
        }
    if (row == nullptr) {
      out.resize(mark);
      break;
    }
    out += row->written;
  }
  if (out.size() > mark) return;
  if (t.size() == 4) NumStrTransFunc(t, out);
  if (out.size() == mark) out.append(t);
}

// An integer, or a decimal with 点: true and the digits appended, or false
// with out as it was.
bool DigiatalTrans(Text t, std::string& out) {
  const size_t mark = out.size();
  const size_t dot = FindChar(t, kDian);
  const Text whole = dot == kNone ? t : t.substr(0, dot);
  NumStrTransFunc(whole, out);
  bool read = Since(out, mark) != whole;
  if (read && dot != kNone) {
    const Text fraction = t.substr(dot + 2);
    out += '.';
    const size_t at = out.size();
    NumSeqTransFunc(fraction, out);
    read = Since(out, at) != fraction;
  }
  if (!read) out.resize(mark);
  return read;
}

// A number or a range X到Y / X至Y written X~Y: true and appended, or false
// with out as it was.
bool DigiatalTrans_Dao(Text t, std::string& out) {
  const size_t dao = FindChar(t, kDao), zhi = FindChar(t, kZhi);
  const size_t word = dao < zhi ? dao : zhi;
  if (word == kNone) return DigiatalTrans(t, out);
  const size_t mark = out.size();
  if (DigiatalTrans(t.substr(0, word), out)) {
    out += '~';
    if (DigiatalTrans(t.substr(word + 2), out)) return true;
  }
  out.resize(mark);
  return false;
}

void BigNumFunc(Text t, std::string& out) {
  long long value = 0;
  if (IsValidYi(t, value))
    AppendValue(value, out);
  else
    out.append(t);
}

// The first run of spoken digits written with digits; what stands before and
// after it is kept. A text without spoken digits is copied.
void PersonNumTransFunc(Text t, std::string& out) {
  size_t begin = 0, end = 0;
  if (!FindHanziNumber(t, begin, end)) {
    out.append(t);
    return;
  }
  out.append(t.substr(0, begin));
  NumSeqTransFunc(t.substr(begin, end - begin), out);
  out.append(t.substr(end));
}

// A decimal above ten thousand: 三万五千点六 is 35000.6.
void NumberOverWanNumTransFunc(Text t, std::string& out) {
  const size_t wan = FindChar(t, kWan), dot = FindChar(t, kDian);
  if (dot == kNone) {
    NumStrTransFunc(t, out);
    return;
  }
  if (wan == kNone || wan > dot) {
    out.append(t);
    return;
  }
  const Text head = t.substr(0, wan), tail = t.substr(dot + 2);
  Text middle = t.substr(wan + 2, dot - wan - 2);
  int value = 0;
  bool ok = false;
  if (StartsWith(middle, kLing)) {
    ok = IsValidLowerWan(head, value);
    middle.remove_prefix(2);
  } else if (FindChar(middle, kThousand) != kNone) {
    ok = IsValidLowerWan(head, value);
  }
  if (!ok || !IsValidLowerWan(middle, value)) {
    out.append(t);
    return;
  }
  NumStrTransFunc(head, out);
  const size_t at = out.size();
  NumStrTransFunc(middle, out);
  const size_t written = out.size() - at;
  if (written < 4) out.insert(at, 4 - written, '0');
  out += '.';
  NumSeqTransFunc(tail, out);
}

// Percentages, per mille values and X分之Y fractions (written Y/X).
void FractionNumTransFunc(Text t, std::string& out) {
  const size_t mark = out.size();
  const bool percent = StartsWith(t, kPercent);
  if (percent || StartsWith(t, kPermille)) {
    if (DigiatalTrans_Dao(t.substr(kPercent.size()), out))
      out.append(percent ? Text("%") : kPermilleSign);
    else
      out.append(t);
    return;
  }
  size_t fen = FindChar(t, kFen);
  while (fen != kNone && t.compare(fen + 2, 2, kZhiOf) != 0) fen = FindChar(t, kFen, fen + 2);
  if (fen != kNone && DigiatalTrans(t.substr(fen + 4), out)) {
    out += '/';
    if (DigiatalTrans(t.substr(0, fen), out)) return;
  }
  out.resize(mark);
  out.append(t);
}

// The written year: the year words 一, 两, 一两 and 两三 as they stand, else
// digit by digit (二零一八), else as a cardinal (两千零八).
void AppendYear(Text year, std::string& out) {
  if (year == kYiOne || year == kLiang || year == kYiLiang || year == kLiangSan) {
    out.append(year);
    return;
  }
  const size_t mark = out.size();
  NumSeqTransFunc(year, out);
  if (Since(out, mark) != year) return;
  out.resize(mark);
  NumStrTransFunc(year, out);
}

// Dates: year, month and day written with digits and their unit characters
// kept. Text after the last unit character is kept as it stands.
void DateNumTransFunc(Text t, std::string& out) {
  const size_t year = FindChar(t, kYear), month = FindChar(t, kMonth);
  const size_t ri = FindChar(t, kDay), hao = FindChar(t, kHao);
  const size_t day = ri < hao ? ri : hao;
  const bool ordered = (year == kNone || month == kNone || year < month) &&
                       (day == kNone || month == kNone || month < day);
  if ((year == kNone && month == kNone) || year == 0 || month == 0 || !ordered) {
    out.append(t);
    return;
  }
  size_t from = 0;
  if (year != kNone) {
    AppendYear(t.substr(0, year), out);
    out.append(kYear);
    from = year + 2;
    if (month == kNone) {
      out.append(t.substr(from));
      return;
    }
  }
  NumStrTransFunc(t.substr(from, month - from), out);
  out.append(kMonth);
  from = month + 2;
  if (day != kNone) {
    NumStrTransFunc(t.substr(from, day - from), out);
    out.append(t.substr(day));
  } else if (from < t.size()) {
    NumStrTransFunc(t.substr(from), out);  // 三月五
  }
}

// A minute or second piece: with 十 as a cardinal, else digit by digit, 半
// as 30, two digits at least. False when it does not read as digits.
bool AppendClockPiece(Text piece, std::string& out) {
  if (piece.empty()) return false;
  if (piece == kBan) {
    out += "30";
    return true;
  }
  const size_t at = out.size();
  if (FindChar(piece, kTen) != kNone)
    NumStrTransFunc(piece, out);
  else
    NumSeqTransFunc(piece, out);
  const Text written = Since(out, at);
  for (char c : written)
    if (!IsDigital(static_cast<uint8_t>(c))) return false;
  if (written.size() == 1) out.insert(at, 1, '0');
  return true;
}

// Clock times H:MM or H:MM:SS; the span is copied when any piece is empty or
// does not read, or when it has no hour mark.
void TimeNumTransFunc(Text text, std::string& out) {
  std::string withZero;
  Text t = text;
  const size_t guo = FindChar(t, kGuo);
  if (guo != kNone) {  // 三点过五分 reads as 三点零五分
    withZero.assign(text);
    withZero.replace(guo, 2, kLing);
    t = withZero;
  }
  const size_t mark = out.size();
  size_t hour = FindChar(t, kDian);
  if (hour == kNone) hour = FindChar(t, kShi);
  const size_t fen = FindChar(t, kFen), miao = FindChar(t, kMiao);
  bool ok = hour != kNone && hour > 0 && (miao == kNone || fen != kNone);
  if (ok) {
    const Text h = t.substr(0, hour);
    NumStrTransFunc(h, out);
    for (char c : Since(out, mark)) ok = ok && IsDigital(static_cast<uint8_t>(c));
    out += ':';
  }
  const size_t from = hour + 2;
  if (ok && miao == kNone) {
    size_t to = t.size();
    if (fen != kNone)  // the 分 is expected last
      for (size_t i = 0; i < t.size(); i += CharLen(t, i)) to = i;
    ok = to > from && AppendClockPiece(t.substr(from, to - from), out);
  } else if (ok) {
    ok = from < fen && fen < miao && AppendClockPiece(t.substr(from, fen - from), out);
    if (ok) {
      out += ':';
      ok = AppendClockPiece(t.substr(fen + 2, miao - fen - 2), out);
    }
  }
  if (!ok) {
    out.resize(mark);
    out.append(text);
  }
}

void LookUp(const Pair* rows, size_t count, Text t, std::string& out) {
  for (size_t k = 0; k < count; ++k)
    if (t == rows[k].spoken) {
      out += rows[k].written;
      return;
    }
  out.append(t);
}

void MathSymbolNumTransFunc(Text t, std::string& out) { LookUp(numsym_info, 51, t, out); }
void SpecialWordReplaceNumTransFunc(Text t, std::string& out) { LookUp(special_info, 7, t, out); }
void CourtMeasureTransFunc(Text t, std::string& out) { LookUp(court_measure_table, 5, t, out); }
void ReplaceWithBlankNumTransFunc(Text t, std::string& out) { LookUp(numzero_info, 3, t, out); }

// The row of alphabet_info whose spoken form (or written form) is `piece`.
const Pair* AlphabetRow(Text piece, bool byWritten) {
  for (const Pair& r : alphabet_info)
    if (piece == (byWritten ? r.written : r.spoken)) return &r;
  return nullptr;
}

// Licence plates: spoken digits and small letters written as digits and
// capitals, a "-" after the province (京A-12345), after 使 and three digits,
// or after the letters (WJ01-23456).
void LicensePlateNumTransFunc(Text t, std::string& out) {
  const size_t mark = out.size();
  for (size_t i = 0; i < t.size();) {
    const size_t len = IsLetter(static_cast<uint8_t>(t[i])) || i + 1 == t.size() ? 1 : 2;
    const Text piece = t.substr(i, len);
    const Pair* row = AlphabetRow(piece, false);
    if (row != nullptr)
      out += row->written;
    else
      out.append(piece);
    i += len;
  }
  const Text plate = Since(out, mark);
  size_t dash = 0;
  if (!plate.empty() && !IsLetter(static_cast<uint8_t>(plate[0])))
    dash = StartsWith(plate, kShiPlate) ? 5 : 3;
  else
    dash = StartsWith(plate, "WJ") ? 4 : 2;
  if (plate.size() < dash) {
    out.resize(mark);
    out.append(t);
    return;
  }
  out.insert(mark + dash, 1, '-');
}

// Web addresses: capitals written small, spoken digits and 点 written as
// digits and points.
void WebSiteNumTransFunc(Text t, std::string& out) {
  for (size_t i = 0; i < t.size();) {
    const uint8_t b = static_cast<uint8_t>(t[i]);
    size_t len = 1;
    const Pair* row = nullptr;
    if (IsLetter(b)) {
      row = AlphabetRow(t.substr(i, 1), true);
      if (row != nullptr) {
        out += row->spoken;
        ++i;
        continue;
      }
    } else if (!IsDigital(b) && b != '.' && i + 1 < t.size()) {
      len = 2;
      row = AlphabetRow(t.substr(i, 2), false);
    }
    if (row != nullptr)
      out += row->written;
    else
      out.append(t.substr(i, len));
    i += len;
  }
}

using Handler = void (*)(Text, std::string&);
struct LabelRow {
  const char* label;
  Handler handler;
};
const LabelRow kLabels[14] = {{"NumStr", NumStrTransFunc},
                              {"NumSeq", NumSeqTransFunc},
                              {"BigNum", BigNumFunc},
                              {"PersonalInformation", PersonNumTransFunc},
                              {"Date", DateNumTransFunc},
                              {"Time", TimeNumTransFunc},
                              {"Fraction", FractionNumTransFunc},
                              {"LicensePlate", LicensePlateNumTransFunc},
                              {"NumberOverWan", NumberOverWanNumTransFunc},
                              {"Delete", ReplaceWithBlankNumTransFunc},
                              {"MathSymbol", MathSymbolNumTransFunc},
                              {"SpecialWord", SpecialWordReplaceNumTransFunc},
                              {"WebSite", WebSiteNumTransFunc},
                              {"CourtMeasure", CourtMeasureTransFunc}};

class CPostProcNumParseChinese : public CPostProcNumParse {
 public:
  int GetNumProcFunction(const std::string& label, const std::string& text,
                         std::string& out) override {
    for (const LabelRow& row : kLabels) {
      if (label == row.label) {
        out.clear();
        row.handler(text, out);
        break;
      }
    }
    return 0;
  }
};

}  // namespace

std::unique_ptr<CPostProcNumParse> NewNumParseChinese() {
  return std::make_unique<CPostProcNumParseChinese>();
}

}  // namespace VELM_OXA
