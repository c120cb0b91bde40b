// The Japanese number parser (language 6). A span arrives as UTF-8
// characters; every handler works on its wide form (one character per
// wchar_t) and writes ASCII digits and symbols, keeping the Japanese
// characters a form needs (年, 月, 日, era names, words around a personal
// number).
//
// The value grammar reads numerals below 10^16 in three layers: a group
// below ten thousand ([d]千[d]百[d]十[d], a missing d before a unit is 1),
// groups joined by 万, and those joined by 億.
#include <cstdio>
#include <string>

#include "post_proc_num_parsers.h"
#include "util/text_encoding.h"

namespace VELM_OXA {
namespace {

// The numeral vocabulary, in lookup order; entries 0-22 have the digit of
// the same row of g_szJapNumberTable, the units 十 to 億 (23-27) none.
const wchar_t* const g_szNumberJapTable[28] = {L"零", L"ゼロ", L"〇", L"丸", L"一", L"二", L"三",
                                               L"四", L"五",   L"六", L"七", L"八", L"九", L"0",
                                               L"1",  L"2",    L"3",  L"4",  L"5",  L"6",  L"7",
                                               L"8",  L"9",    L"十", L"百", L"千", L"万", L"億"};
const char g_szJapNumberTable[23] = {'0', '0', '0', '0', '1', '2', '3', '4', '5', '6', '7', '8',
                                     '9', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

// The digit-by-digit vocabulary; a lookup takes the first equal word.
struct DigitWord {
  const char* digit;
  const wchar_t* word;
};
const DigitWord num_info_Jap[23] = {
    {"1", L"一"}, {"2", L"二"}, {"3", L"三"}, {"4", L"四"}, {"5", L"五"},   {"6", L"六"},
    {"7", L"七"}, {"8", L"八"}, {"9", L"九"}, {"0", L"零"}, {"0", L"ゼロ"}, {"0", L"〇"},
    {"0", L"丸"}, {"0", L"0"},  {"1", L"1"},  {"2", L"2"},  {"3", L"3"},    {"4", L"4"},
    {"5", L"5"},  {"6", L"6"},  {"7", L"7"},  {"8", L"8"},  {"9", L"9"}};

// Whole words and their symbols; the first equal word wins.
struct SymbolWord {
  const wchar_t* symbol;
  const wchar_t* word;
};
const SymbolWord numsymbol_info_Jap[46] = {{L".", L"点"},
                                           {L"x", L"かける"},
                                           {L"x", L"バイ"},
                                           {L"+", L"足す"},
                                           {L"+", L"プラス"},
                                           {L"\u00F7", L"割る"},
                                           {L"=", L"イコール"},
                                           {L"=", L"は"},
                                           {L"-", L"引く"},
                                           {L"<", L"小なり"},
                                           {L">", L"大なり"},
                                           {L"-", L"マイナス"},
                                           {L"\u2260", L"不等号"},
                                           {L"\u00B1", L"プラスマイナス"},
                                           {L"^", L"の"},
                                           {L"ml", L"ミリリットル"},
                                           {L"dl", L"デシリットル"},
                                           {L"l", L"リットル"},
                                           {L"kl", L"キロリットル"},
                                           {L"cl", L"センチリットル"},
                                           {L"mm^3", L"立方ミリメートル"},
                                           {L"m^3", L"立方メートル"},
                                           {L"mm^2", L"平方ミリメートル"},
                                           {L"cm^2", L"平方センチメートル"},
                                           {L"m^2", L"平方メートル"},
                                           {L"hm^2", L"ヘクタール"},
                                           {L"km^2", L"平方キロメートル"},
                                           {L"mm", L"ミリメートル"},
                                           {L"cm", L"センチ"},
                                           {L"dm", L"デシメートル"},
                                           {L"m", L"メートル"},
                                           {L"km", L"キロメートル"},
                                           {L"ug", L"マイクログラム"},
                                           {L"mg", L"ミリグラム"},
                                           {L"g", L"グラム"},
                                           {L"kg", L"キログラム"},
                                           {L"yd", L"ヤード"},
                                           {L"ft", L"フィート"},
                                           {L"in", L"インチ"},
                                           {L"nm", L"ナノメートル"},
                                           {L"mile", L"マイル"},
                                           {L"t", L"トン"},
                                           {L"hm^2", L"ヘクタール"},
                                           {L"ac", L"エーカー"},
                                           {L"m", L"メーター"},
                                           {L"TB", L"テラバイト"}};
const SymbolWord special_info_Jap[3] = {{L":", L"対"}, {L"kg", L"キロ"}, {L"-", L"の"}};

// The characters that make up a spoken personal number.
const std::wstring kNumberChars = L"丸〇ゼロ零一二三四五六七八九十";

const wchar_t kZe = L'ゼ', kRo = L'ロ', kTen = L'十', kHundred = L'百', kThousand = L'千',
              kWan = L'万', kYi = L'億', kYear = L'年', kMonth = L'月', kDay = L'日', kHour = L'時',
              kMinute = L'分', kSecond = L'秒', kHalf = L'半', kPoint = L'点', kKa = L'か',
              kRa = L'ら', kNo = L'の';

// Index of `c` in g_szNumberJapTable (one-character entries only), or -1.
int NumeralIndex(wchar_t c) {
  for (int i = 0; i < 28; ++i)
    if (g_szNumberJapTable[i][0] == c && g_szNumberJapTable[i][1] == 0) return i;
  return -1;
}

// The digit of a digit character (〇, 丸, 一-九, 0-9), or -1.
int DigitOf(wchar_t c) {
  const int index = NumeralIndex(c);
  return index >= 2 && index <= 22 ? g_szJapNumberTable[index] - '0' : -1;
}

bool IsValidLowerWanJapanese(const std::wstring& text, int& value) {
  if (text.empty() || text.size() > 7) return false;
  if (text.size() == 1 && (text[0] == kTen || text[0] == L'零')) {
    value = text[0] == kTen ? 10 : 0;
    return true;
  }
  int places[4] = {0, 0, 0, 0};  // thousands, hundreds, tens, units
  const wchar_t units[3] = {kThousand, kHundred, kTen};
  std::wstring rest = text;
  bool done = false;
  for (int k = 0; k < 3 && !done; ++k) {
    const size_t p = rest.find(units[k]);
    if (p == std::wstring::npos) continue;
    if (p == 0) {
      places[k] = 1;
    } else if (p == 1) {
      const int d = DigitOf(rest[0]);
      if (d < 0) return false;
      places[k] = d;
    } else {
      return false;
    }
    rest.erase(0, p + 1);
    if (rest.empty()) {
      done = true;
    } else if (k < 2 && rest.size() == 1) {
      const int d = DigitOf(rest[0]);
      if (d >= 0)
        places[3] = d;
      else if (k == 0 && rest[0] == kHundred)
        places[1] = 1;
      else if (rest[0] == kTen)
        places[2] = 1;
      else
        return false;
      done = true;
    }
  }
  if (!done) {
    if (rest.size() != 1 || DigitOf(rest[0]) < 0) return false;
    places[3] = DigitOf(rest[0]);
  }
  value = places[0] * 1000 + places[1] * 100 + places[2] * 10 + places[3];
  return true;
}

bool IsValidWanJapanese(const std::wstring& text, long& value) {
  const size_t p = text.find(kWan);
  int head = 0, tail = 0;
  if (p == std::wstring::npos) {
    if (!IsValidLowerWanJapanese(text, head)) return false;
    value = head;
    return true;
  }
  if (!IsValidLowerWanJapanese(text.substr(0, p), head)) return false;
  if (p + 1 < text.size() && !IsValidLowerWanJapanese(text.substr(p + 1), tail)) return false;
  value = head * 10000L + tail;
  return true;
}

bool IsValidYiJapanese(const std::wstring& text, long& value) {
  const size_t p = text.find(kYi);
  long head = 0, tail = 0;
  if (p == std::wstring::npos) return IsValidWanJapanese(text, value);
  if (!IsValidWanJapanese(text.substr(0, p), head)) return false;
  if (p + 1 < text.size() && !IsValidWanJapanese(text.substr(p + 1), tail)) return false;
  value = head * 100000000L + tail;
  return true;
}

// The number reading: the decimal digits of the value, or the text itself.
std::string NumStr(const std::wstring& text) {
  long value = 0;
  if (IsValidYiJapanese(text, value)) return CPostProcNumParse::itostr(value);
  return Wcs2Utf8(text);
}

// The digit reading: one digit per digit character, 零 or ゼロ, every other
// character dropped; the text itself when there is no digit at all.
std::string NumSeq(const std::wstring& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    std::wstring piece(1, text[i]);
    if (text[i] == kZe && i + 1 < text.size() && text[i + 1] == kRo) piece = L"ゼロ";
    if (piece == L"ロ") continue;
    for (const DigitWord& pair : num_info_Jap) {
      if (piece == pair.word) {
        out += pair.digit;
        break;
      }
    }
  }
  return out.empty() ? Wcs2Utf8(text) : out;
}

std::wstring Slice(const std::wstring& w, size_t from, size_t to) {
  return from >= to ? std::wstring() : w.substr(from, to - from);
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

void NumStrJap(const std::string& text, std::string& out) { out = NumStr(Utf82Wcs(text)); }

void NumSeqJap(const std::string& text, std::string& out) { out = NumSeq(Utf82Wcs(text)); }

// The number reading under the label "BigNumJap".
void BigNumJap(const std::string& text, std::string& out) { NumStrJap(text, out); }

// H万M点F: H and M each below ten thousand, F read digit by digit.
void NumberOverWanJap(const std::string& text, std::string& out) {
  const std::wstring w = Utf82Wcs(text);
  const size_t wan = w.find(kWan), point = w.find(kPoint);
  if (point == std::wstring::npos) {
    NumStrJap(text, out);
    return;
  }
  const std::wstring h = wan == std::wstring::npos ? w : w.substr(0, wan);
  const size_t mStart = wan == std::wstring::npos ? 0 : wan + 1;
  const std::wstring m =
      wan != std::wstring::npos && point < wan ? w.substr(wan + 1) : Slice(w, mStart, point);
  int hv = 0, mv = 0;
  if (!IsValidLowerWanJapanese(h, hv) || !IsValidLowerWanJapanese(m, mv)) {
    out = text;
    return;
  }
  char group[8];
  std::snprintf(group, sizeof group, "%04d", mv);
  const std::wstring f = w.substr(point + 1);
  out = CPostProcNumParse::itostr(hv) + group + "." + (f.empty() ? std::string() : NumSeq(f));
}

// Splits `w` at its first run of number characters: [start, end). False
// when no character can start a number (a lone ロ never does; a ゼ takes the
// next character with it).
bool FindJapNumber(const std::wstring& w, size_t& start, size_t& end) {
  const size_t n = w.size();
  start = 0;
  while (start < n && (w[start] == kRo || kNumberChars.find(w[start]) == std::wstring::npos))
    ++start;
  if (start == n) return false;
  end = w[start] == kZe ? start + 2 : start + 1;
  if (end > n) end = n;
  while (end < n && kNumberChars.find(w[end]) != std::wstring::npos) ++end;
  return true;
}

// Words in front of the number kept, the number read digit by digit, what
// follows it kept; a text without a number is copied.
void PersonalInformationJap(const std::string& text, std::string& out) {
  const std::wstring w = Utf82Wcs(text);
  size_t start = 0, end = 0;
  if (!FindJapNumber(w, start, end)) {
    out = text;
    return;
  }
  out =
      Wcs2Utf8(w.substr(0, start)) + NumSeq(w.substr(start, end - start)) + Wcs2Utf8(w.substr(end));
}

// The symbol of the first row whose word is the whole text, or the text.
void WholeWord(const SymbolWord* table, size_t rows, const std::string& text, std::string& out) {
  const std::wstring w = Utf82Wcs(text);
  for (size_t i = 0; i < rows; ++i) {
    if (w == table[i].word) {
      out = Wcs2Utf8(table[i].symbol);
      return;
    }
  }
  out = text;
}

void MathSymbolJap(const std::string& text, std::string& out) {
  WholeWord(numsymbol_info_Jap, 46, text, out);
}

void SpecialWordJap(const std::string& text, std::string& out) {
  WholeWord(special_info_Jap, 3, text, out);
}

// The year part: characters before the first numeral kept (era names), the
// numeral read as a number when it has a unit character, else digit by digit.
std::string ReadYear(const std::wstring& part) {
  size_t start = 0;
  while (start < part.size() && part[start] != kZe && NumeralIndex(part[start]) < 0) ++start;
  const std::wstring number = part.substr(start);
  std::string read;
  if (number.find_first_of(L"十百千万億") != std::wstring::npos) {
    read = NumStr(number);
  } else {
    read = NumSeq(number);
    if (read == Wcs2Utf8(number)) read = NumStr(number);
  }
  return Wcs2Utf8(part.substr(0, start)) + read;
}

// Y年M月D日 with each part present as far as the text has it; text after the
// last unit character kept.
void DateJap(const std::string& text, std::string& out) {
  const std::wstring w = Utf82Wcs(text);
  const size_t npos = std::wstring::npos;
  const size_t y = w.find(kYear), m = w.find(kMonth), d = w.find(kDay);
  if ((y == npos && m == npos) || (y != npos && m != npos && m < y) ||
      (m != npos && d != npos && d < m)) {
    out = text;
    return;
  }
  size_t next = 0;  // first character not yet written
  if (y != npos) {
    out = ReadYear(w.substr(0, y)) + "年";
    next = y + 1;
  }
  if (m != npos) {
    out += NumStr(Slice(w, next, m)) + "月";
    next = m + 1;
    if (d != npos) {
      out += NumStr(Slice(w, next, d)) + "日";
      next = d + 1;
    } else if (next < w.size()) {
      out += NumStr(w.substr(next));
      next = w.size();
    }
  }
  out += Wcs2Utf8(w.substr(next));
}

// A minute or second part: read as a number when it holds 十, else digit by
// digit, and at least two digits long. Empty when it does not read.
std::string ReadClockPart(const std::wstring& part) {
  std::string read = part.find(kTen) != std::wstring::npos ? NumStr(part) : NumSeq(part);
  if (!AllDigits(read)) return std::string();
  return read.size() == 1 ? "0" + read : read;
}

// H:MM:SS. A text without 時, with its unit characters out of order, or with
// a part that does not read is copied.
void TimeJap(const std::string& text, std::string& out) {
  const std::wstring w = Utf82Wcs(text);
  const size_t npos = std::wstring::npos, n = w.size();
  const size_t h = w.find(kHour), mi = w.find(kMinute), s = w.find(kSecond);
  out = text;
  if (h == npos || (mi != npos && mi < h) || (s != npos && (mi == npos || s < mi))) return;
  const std::string hour = NumStr(w.substr(0, h));
  if (!AllDigits(hour)) return;
  std::string minute = "00", second = "00";
  size_t next = n;  // first character after the written form
  if (mi == npos) {
    if (h + 2 == n && w.find(kHalf) == n - 1) {
      minute = "30";
    } else if (h + 1 < n) {
      minute = ReadClockPart(w.substr(h + 1));
    }
  } else {
    minute = ReadClockPart(Slice(w, h + 1, mi));
    next = mi + 1;
    if (s != npos) {
      second = ReadClockPart(Slice(w, mi + 1, s));
      next = s + 1;
    }
  }
  if (minute.empty() || second.empty()) return;
  out = hour + ":" + minute + ":" + second + Wcs2Utf8(Slice(w, next, n));
}

// An integer, or a decimal with 点 as its point; false when it does not read.
bool DigiatalTransJap(const std::wstring& w, std::string& out) {
  const size_t p = w.find(kPoint);
  if (p != std::wstring::npos) {
    const std::wstring intPart = w.substr(0, p), fracPart = w.substr(p + 1);
    const std::string a = NumStr(intPart), b = NumSeq(fracPart);
    if (a == Wcs2Utf8(intPart) || b == Wcs2Utf8(fracPart)) return false;
    out = a + "." + b;
    return true;
  }
  const std::string a = NumStr(w);
  if (a == Wcs2Utf8(w)) return false;
  out = a;
  return true;
}

// A number, or a range of two joined by から, written with "~".
bool DigiatalTrans_DaoJap(const std::wstring& w, std::string& out) {
  for (size_t i = 0; i + 1 < w.size(); ++i) {
    if (w[i] == kKa && w[i + 1] == kRa) {
      std::string a, b;
      if (!DigiatalTransJap(w.substr(0, i), a) || !DigiatalTransJap(w.substr(i + 2), b))
        return false;
      out = a + "~" + b;
      return true;
    }
  }
  return DigiatalTransJap(w, out);
}

bool StartsWith(const std::wstring& w, const std::wstring& head) {
  return w.compare(0, head.size(), head) == 0;
}

bool EndsWith(const std::wstring& w, const std::wstring& tail) {
  return w.size() >= tail.size() && w.compare(w.size() - tail.size(), tail.size(), tail) == 0;
}

// Percentages, per mille values and X分のY fractions.
void FractionJap(const std::string& text, std::string& out) {
  const std::wstring w = Utf82Wcs(text);
  std::string read;
  out = text;
  if (w.size() < 2) return;
  if (StartsWith(w, L"百分の")) {
    if (DigiatalTrans_DaoJap(w.substr(3), read)) out = read + "%";
  } else if (StartsWith(w, L"千分の")) {
    if (DigiatalTrans_DaoJap(w.substr(3), read)) out = read + "\u2030";
  } else if (EndsWith(w, L"パーセント")) {
    if (DigiatalTrans_DaoJap(w.substr(0, w.size() - 5), read)) out = read + "%";
  } else if (EndsWith(w, L"パー")) {
    if (DigiatalTrans_DaoJap(w.substr(0, w.size() - 2), read)) out = read + "%";
  } else {
    for (size_t i = 0; i + 1 < w.size(); ++i) {
      if (w[i] == kMinute && w[i + 1] == kNo) {
        std::string denominator, numerator;
        if (DigiatalTransJap(w.substr(0, i), denominator) &&
            DigiatalTransJap(w.substr(i + 2), numerator))
          out = numerator + "/" + denominator;
        return;
      }
    }
  }
}

class CPostProcNumParseJapanese : public CPostProcNumParse {
 public:
  int GetNumProcFunction(const std::string& label, const std::string& text,
                         std::string& out) override {
    if (label == "NumStrJap" || label == "NumSeqJap") {
      NumStrJap(text, out);
      if (out == text) NumSeqJap(text, out);
    } else if (label == "PersonalInformationJap") {
      PersonalInformationJap(text, out);
    } else if (label == "MathSymbolJap") {
      MathSymbolJap(text, out);
    } else if (label == "SpecialWordJap") {
      SpecialWordJap(text, out);
    } else if (label == "DateJap") {
      DateJap(text, out);
    } else if (label == "TimeJap") {
      TimeJap(text, out);
    } else if (label == "FractionJap") {
      FractionJap(text, out);
    } else if (label == "NumberOverWanJap") {
      NumberOverWanJap(text, out);
    } else if (label == "BigNumJap") {
      BigNumJap(text, out);
    }
    return 0;
  }
};

}  // namespace

std::unique_ptr<CPostProcNumParse> NewNumParseJapanese() {
  return std::make_unique<CPostProcNumParseJapanese>();
}

}  // namespace VELM_OXA
