// The Thai number parser (language 11) and its number filter rule: cardinals
// from 0 to 999 in Thai words, the same with Thai digits, spoken digit
// sequences and the decimal point word. Span texts are UTF-8 words joined by
// "-"; a text a handler cannot read is written out unchanged.
#include "post_proc_num_proc_util_thai.h"

#include <algorithm>
#include <string>
#include <vector>

#include "post_proc_num_filter_lists.h"
#include "post_proc_num_parsers.h"
#include "util/string_util.h"
#include "util/text_encoding.h"

namespace VELM_OXA {

const wchar_t* const g_szNumberThaiTable[kThaiTableRows] = {
    L"ศูนย์", L"หนึ่ง", L"เอ็ด", L"สอง", L"สาม", L"สี่", L"ห้า", L"หก", L"เจ็ด", L"แปด", L"เก้า", L"สิบ",
    L"ยี่สิบ", L"ร้อย", L"๐",   L"๑",   L"๒",   L"๓", L"๔",  L"๕",  L"๖",   L"๗",   L"๘",   L"๙"};

const ThaiDigit num_info_thai[kThaiDigitRows] = {
    {L"ศูนย์", "0"}, {L"หนึ่ง", "1"}, {L"สอง", "2"}, {L"สาม", "3"}, {L"สี่", "4"},
    {L"ห้า", "5"},  {L"หก", "6"},  {L"เจ็ด", "7"}, {L"แปด", "8"}, {L"เก้า", "9"},
    {L"๐", "0"},   {L"๑", "1"},   {L"๒", "2"},   {L"๓", "3"},   {L"๔", "4"},
    {L"๕", "5"},   {L"๖", "6"},   {L"๗", "7"},   {L"๘", "8"},   {L"๙", "9"}};

namespace {

using Words = std::vector<std::string>;

// The value of each row of g_szNumberThaiTable.
const int g_szNumberTable[kThaiTableRows] = {0,  1,   1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                             20, 100, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

const int kTen = 11;
const int kTwenty = 12;
const int kHundred = 13;
const int kFirstThaiDigit = 14;
const int kThaiOne = 15;
const int kThaiTwo = 16;
const int kLastThaiDigit = 23;

// A run of Thai digits longer than this is no number (its value would not
// fit the parser's 32-bit values).
const size_t kMaxThaiDigits = 9;

// Row of `word` in g_szNumberThaiTable, -1 when absent.
int Row(const std::wstring& word) {
  for (int r = 0; r < kThaiTableRows; ++r)
    if (word == g_szNumberThaiTable[r]) return r;
  return -1;
}

int Row(const std::string& word) { return Row(Utf82Wcs(word)); }

bool InRows(int row, int first, int last) { return row >= first && row <= last; }

// The digit a spoken digit word stands for (หนึ่ง, เอ็ด, สอง to เก้า), -1
// for any other word.
int SpokenDigit(const std::string& word) {
  const int r = Row(word);
  return InRows(r, 1, 10) ? g_szNumberTable[r] : -1;
}

// Position of the first word equal to row `row`, npos when none.
size_t Find(const Words& words, int row) {
  for (size_t i = 0; i < words.size(); ++i)
    if (Row(words[i]) == row) return i;
  return std::string::npos;
}

Words After(const Words& words, size_t at) { return Words(words.begin() + at + 1, words.end()); }

}  // namespace

Words CPostProcNumParseThai::SplitWords(const std::string& text) {
  Words words;
  sp::split_full_str(text, words, "-", sp::kUtf8Width);
  return words;
}

bool CPostProcNumParseThai::IsValidLowHundredThai(const Words& words, int& value) {
  const size_t n = words.size();
  if (n == 0) {
    value = 0;
    return true;
  }
  const size_t twenty = Find(words, kTwenty);
  const size_t ten = Find(words, kTen);
  if (twenty != std::string::npos) {
    if (twenty != 0 || ten != std::string::npos) return false;
    if (n == 1) {
      value = 20;
      return true;
    }
    const int d = n == 2 ? SpokenDigit(words[1]) : -1;
    if (d < 0) return false;
    value = 20 + d;
    return true;
  }
  if (ten == std::string::npos) {
    const int r = Row(words[0]);
    if (n != 1 || !InRows(r, 0, 10)) return false;
    value = g_szNumberTable[r];
    return true;
  }
  if (ten == 0) {
    if (n == 1) {
      value = 10;
      return true;
    }
    const int d = n == 2 ? SpokenDigit(words[1]) : -1;
    if (d < 0) return false;
    value = 10 + d;
    return true;
  }
  if (ten == 1) {
    // สาม to เก้า before สิบ; twenty has a word of its own.
    const int r = Row(words[0]);
    if (!InRows(r, 4, 10)) return false;
    if (n == 2) {
      value = g_szNumberTable[r] * 10;
      return true;
    }
    const int d = n == 3 ? SpokenDigit(words[2]) : -1;
    if (d < 0) return false;
    value = g_szNumberTable[r] * 10 + d;
    return true;
  }
  return false;
}

bool CPostProcNumParseThai::IsValidLowThousandThai(const Words& words, int& value) {
  if (words.empty()) {
    value = 0;
    return true;
  }
  const size_t hundred = Find(words, kHundred);
  if (hundred == std::string::npos) return IsValidLowHundredThai(words, value);
  int rest = 0;
  if (hundred == 0) {
    if (!IsValidLowHundredThai(After(words, 0), rest)) return false;
    value = 100 + rest;
    return true;
  }
  if (hundred == 1) {
    const int r = Row(words[0]);
    if (!InRows(r, 1, 10) || !IsValidLowHundredThai(After(words, 1), rest)) return false;
    value = g_szNumberTable[r] * 100 + rest;
    return true;
  }
  return false;
}

bool CPostProcNumParseThai::IsValidLowHundredThai_t(const Words& words, int& value) {
  const size_t n = words.size();
  if (n == 0) {
    value = 0;
    return true;
  }
  const size_t ten = Find(words, kTen);
  if (ten != std::string::npos) {
    if (ten != 1 || n > 3) return false;
    const int tens = Row(words[0]);
    if (!InRows(tens, kThaiTwo, kLastThaiDigit)) return false;
    int units = 0;
    if (n == 3) {
      const int r = Row(words[2]);
      if (!InRows(r, kThaiOne, kLastThaiDigit)) return false;
      units = g_szNumberTable[r];
    }
    value = g_szNumberTable[tens] * 10 + units;
    return true;
  }
  if (n != 1) return false;
  const std::wstring wide = Utf82Wcs(words[0]);
  if (wide.empty() || wide.size() > kMaxThaiDigits) return false;
  int v = 0;
  for (wchar_t c : wide) {
    const int r = Row(std::wstring(1, c));
    if (!InRows(r, kFirstThaiDigit, kLastThaiDigit)) return false;
    v = v * 10 + g_szNumberTable[r];
  }
  value = v;
  return true;
}

bool CPostProcNumParseThai::IsValidLowThousandThai_t(const Words& words, int& value) {
  if (words.empty()) {
    value = 0;
    return true;
  }
  const size_t hundred = Find(words, kHundred);
  if (hundred == std::string::npos) return IsValidLowHundredThai_t(words, value);
  const int r = Row(words[0]);
  int rest = 0;
  if (hundred != 1 || !InRows(r, kThaiOne, kLastThaiDigit) ||
      !IsValidLowHundredThai_t(After(words, 1), rest))
    return false;
  value = g_szNumberTable[r] * 100 + rest;
  return true;
}

// The value `read` finds in the words of `text`, else the text. A span
// without words holds no number (the value grammar reads it as 0).
static void WriteValue(bool (*read)(const Words&, int&), const std::string& text,
                       std::string& out) {
  const Words words = CPostProcNumParseThai::SplitWords(text);
  int value = 0;
  out = !words.empty() && read(words, value) ? CPostProcNumParse::itostr(value) : text;
}

int CPostProcNumParseThai::NumStrThai(const std::string& text, std::string& out) {
  WriteValue(&IsValidLowThousandThai, text, out);
  return 0;
}

int CPostProcNumParseThai::NumStrThai_t(const std::string& text, std::string& out) {
  WriteValue(&IsValidLowThousandThai_t, text, out);
  return 0;
}

int CPostProcNumParseThai::NumSeqThai(const std::string& text, std::string& out) {
  out.clear();
  for (const std::string& word : SplitWords(text)) {
    const std::wstring wide = Utf82Wcs(word);
    for (const ThaiDigit& d : num_info_thai)
      if (wide.find(d.word) != std::wstring::npos) out += d.digit;
  }
  if (out.empty()) out = text;
  return 0;
}

int CPostProcNumParseThai::NumSymbolThai(const std::string& text, std::string& out) {
  out = Utf82Wcs(text) == L"จุด" ? "." : text;
  return 0;
}

int CPostProcNumParseThai::GetNumProcFunction(const std::string& label, const std::string& text,
                                              std::string& out) {
  static const LabelHandler kHandlers[] = {{"NumStrThai", &NumStrThai},
                                           {"NumStrThai_t", &NumStrThai_t},
                                           {"NumSeqThai", &NumSeqThai},
                                           {"NumSymbolThai", &NumSymbolThai}};
  CallByLabel(kHandlers, sizeof kHandlers / sizeof *kHandlers, label, text, out);
  return 0;
}

std::unique_ptr<CPostProcNumParse> NewNumParseThai() {
  return std::make_unique<CPostProcNumParseThai>();
}

int NeedDoNumProcessThai(const std::wstring& text) {
  return FindAnyEntry(text, g_szNumberThaiTable, kThaiTableRows);
}

}  // namespace VELM_OXA
