// The Arabic number parser (language 10) and its number filter rule:
// cardinals up to 999,999,999, fraction and symbol words, decimals,
// percentages, per mille, fractions, ordinals, the day of a date and clock
// times. Span texts are UTF-8 words joined by "-"; words are compared whole,
// as written (no folding of hamza, alif or diacritics). A text a handler
// cannot read is written out unchanged.
#include "post_proc_num_proc_util_arabic.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "post_proc_num_filter_lists.h"
#include "post_proc_num_parsers.h"
#include "util/string_util.h"
#include "util/text_encoding.h"

namespace VELM_OXA {

// Row order decides a word's class: the value grammar reads rows by range.
const wchar_t* const g_szArabicTable[kArabicTableRows] = {
    // 0-49: one to nine
    L"واحد", L"واحدة", L"واحدا", L"الواحد", L"الواحدة", L"اثنان", L"اثنتان", L"اثنين", L"اثنتين",
    L"الاثنان", L"الاثنتان", L"الاثنين", L"الاثنتين", L"اثني", L"ثلاث", L"ثلاثة", L"ثلاثا",
    L"الثلاث", L"الثلاثة", L"أربع", L"أربعة", L"أربعا", L"الأربع", L"الأربعة", L"خمس", L"خمسة",
    L"خمسا", L"الخمس", L"الخمسة", L"ست", L"ستة", L"ستا", L"الست", L"الستة", L"سبع", L"سبعة",
    L"سبعا", L"السبع", L"السبعة", L"ثمان", L"ثمانية", L"ثمانيا", L"ثماني", L"الثماني", L"الثمانية",
    L"تسع", L"تسعة", L"تسعا", L"التسع", L"التسعة",
    // 50-52: ten
    L"عشر", L"عشرة", L"عشرا",
    // 53-68: twenty to ninety
    L"عشرون", L"عشرين", L"ثلاثون", L"ثلاثين", L"أربعون", L"أربعين", L"خمسون", L"خمسين", L"ستون",
    L"ستين", L"سبعون", L"سبعين", L"ثمانون", L"ثمانين", L"تسعون", L"تسعين",
    // 69-94: one hundred to nine hundred
    L"مائة", L"مئة", L"مائتان", L"مئتان", L"مائتي", L"مئتي", L"مائتا", L"مئتا", L"مائتين", L"مئتين",
    L"ثلاثمائة", L"ثلاثمئة", L"أربعمائة", L"أربعمئة", L"خمسمائة", L"خمسمئة", L"ستمائة", L"ستمئة",
    L"سبعمائة", L"سبعمئة", L"ثمانمئة", L"ثمانمائة", L"ثمانيمائة", L"ثمانيمئة", L"تسعمائة",
    L"تسعمئة",
    // 95-100: eleven and twelve
    L"أحد عشر", L"إحدى عشرة", L"اثنا عشر", L"اثنتا عشرة", L"اثني عشر", L"اثنتي عشرة"};

// Runs parallel to g_szArabicTable and holds one digit per row, not the full value; the row range
// tells whether it counts ones, tens or hundreds. "خمسون" is row 59 with "5", and its range 53-68
// makes that 50. A new word has to enter both tables at the same row, and the ranges tested in the
// grammar have to move with it.
const char g_szArabicNumberTable[kArabicTableRows][20] = {
    "1", "1", "1", "1", "1", "2", "2", "2", "2", "2", "2", "2", "2", "2", "3", "3", "3",
    "3", "3", "4", "4", "4", "4", "4", "5", "5", "5", "5", "5", "6", "6", "6", "6", "6",
    "7", "7", "7", "7", "7", "8", "8", "8", "8", "8", "8", "9", "9", "9", "9", "9", "1",
    "1", "1", "2", "2", "3", "3", "4", "4", "5", "5", "6", "6", "7", "7", "8", "8", "9",
    "9", "1", "1", "2", "2", "2", "2", "2", "2", "2", "2", "3", "3", "4", "4", "5", "5",
    "6", "6", "7", "7", "8", "8", "8", "8", "9", "9", "1", "1", "2", "2", "2", "2"};

// The two-word entries are written with a blank, so the grammar joins two neighbouring words with
// a blank before it looks them up. OrdinalValue and ResolveOrdinal test the row ranges given here
// by number, and inserting a row shifts all that follow.
const wchar_t* const g_szArabicOrdTable[kArabicOrdRows] = {
    // 0-35: eleventh to nineteenth
    L"الحادية عشرة", L"الحادي عشر", L"حادية عشرة", L"حادي عشر", L"الثانية عشرة", L"الثاني عشر",
    L"ثانية عشرة", L"ثاني عشر", L"الثالثة عشرة", L"الثالث عشر", L"ثالثة عشرة", L"ثالث عشر",
    L"الرابعة عشرة", L"الرابع عشر", L"رابعة عشرة", L"رابع عشر", L"الخامسة عشرة", L"الخامس عشر",
    L"خامسة عشرة", L"خامس عشر", L"السادسة عشرة", L"السادس عشر", L"سادسة عشرة", L"سادس عشر",
    L"السابعة عشرة", L"السابع عشر", L"سابعة عشرة", L"سابع عشر", L"الثامنة عشرة", L"الثامن عشر",
    L"ثامنة عشرة", L"ثامن عشر", L"التاسعة عشرة", L"التاسع عشر", L"تاسعة عشرة", L"تاسع عشر",
    // 36-51: twentieth to ninetieth
    L"العشرون", L"العشرين", L"الثلاثون", L"الثلاثين", L"الأربعون", L"الأربعين", L"الخمسون",
    L"الخمسين", L"الستون", L"الستين", L"السبعون", L"السبعين", L"الثمانون", L"الثمانين", L"التسعون",
    L"التسعين",
    // 52-61: hundredth to nine-hundredth
    L"المائة", L"المائتان", L"المائتين", L"الثلاثمائة", L"الأربعمائة", L"الخمسمائة", L"الستمائة",
    L"السبعمائة", L"الثمانيمائة", L"التسعمائة",
    // 62-102: first to ninth
    L"أول", L"أولى", L"الأول", L"الأولى", L"الواحدة", L"الحادي", L"الواحد", L"والواحدة", L"الحادية",
    L"ثاني", L"ثانية", L"الثاني", L"الثانية", L"ثالث", L"ثالثة", L"الثالث", L"الثالثة", L"رابع",
    L"رابعة", L"الرابع", L"الرابعة", L"خامس", L"خامسة", L"الخامس", L"الخامسة", L"سادس", L"سادسة",
    L"السادس", L"السادسة", L"سابع", L"سابعة", L"السابع", L"السابعة", L"ثامن", L"ثامنة", L"الثامن",
    L"الثامنة", L"تاسع", L"تاسعة", L"التاسع", L"التاسعة",
    // 103-106: tenth
    L"عاشر", L"عاشرة", L"العاشر", L"العاشرة"};

// Unlike the cardinal table this one holds whole values, so 20 and 300 are read as they stand and
// compound ordinals are plain sums.
const char g_szArabicOrdNumberTable[kArabicOrdRows][20] = {
    "11",  "11",  "11",  "11",  "12",  "12",  "12", "12", "13", "13", "13",  "13",  "14",  "14",
    "14",  "14",  "15",  "15",  "15",  "15",  "16", "16", "16", "16", "17",  "17",  "17",  "17",
    "18",  "18",  "18",  "18",  "19",  "19",  "19", "19", "20", "20", "30",  "30",  "40",  "40",
    "50",  "50",  "60",  "60",  "70",  "70",  "80", "80", "90", "90", "100", "200", "200", "300",
    "400", "500", "600", "700", "800", "900", "1",  "1",  "1",  "1",  "1",   "1",   "1",   "1",
    "1",   "2",   "2",   "2",   "2",   "3",   "3",  "3",  "3",  "4",  "4",   "4",   "4",   "5",
    "5",   "5",   "5",   "6",   "6",   "6",   "6",  "7",  "7",  "7",  "7",   "8",   "8",   "8",
    "8",   "9",   "9",   "9",   "9",   "10",  "10", "10", "10"};

// NumSeqArabic compares the whole span with each row, so entries of several words carry the "-" of
// the engine's text. A half after the conjunction is written ".5" and one without it "1/2", while
// rows such as "/3" give a denominator alone.
const ArabicWritten num_info_arabic[kArabicInfoRows] = {
    {L"أثلاث", "/3"},   {L"أرباع", "/4"},   {L"أخماس", "/5"},   {L"أسداس", "/6"},
    {L"أسباع", "/7"},   {L"أثمان", "/8"},   {L"أتساع", "/9"},   {L"على", "/"},
    {L"نصف", "1/2"},    {L"نصفا", "1/2"},   {L"النصف", "1/2"},  {L"ثلث", "1/3"},
    {L"الثلث", "1/3"},  {L"ربع", "1/4"},    {L"الربع", "1/4"},  {L"خمس", "1/5"},
    {L"الخمس", "1/5"},  {L"سدس", "1/6"},    {L"السدس", "1/6"},  {L"سبع", "1/7"},
    {L"السبع", "1/7"},  {L"ثمن", "1/8"},    {L"الثمن", "1/8"},  {L"تسع", "1/9"},
    {L"التسع", "1/9"},  {L"ونصف", ".5"},    {L"ونصفا", ".5"},   {L"والنصف", ".5"},
    {L"وثلث", "1/3"},   {L"والثلث", "1/3"}, {L"وربع", "1/4"},   {L"والربع", "1/4"},
    {L"وخمس", "1/5"},   {L"والخمس", "1/5"}, {L"وسدس", "1/6"},   {L"والسدس", "1/6"},
    {L"وسبع", "1/7"},   {L"والسبع", "1/7"}, {L"وثمن", "1/8"},   {L"والثمن", "1/8"},
    {L"وتسع", "1/9"},   {L"والتسع", "1/9"}, {L"ثلثان", "2/3"},  {L"ثلثا", "2/3"},
    {L"ثلثي", "2/3"},   {L"ربعان", "2/4"},  {L"ربعا", "2/4"},   {L"ربعي", "2/4"},
    {L"خمسان", "2/5"},  {L"خمسا", "2/5"},   {L"خمسي", "2/5"},   {L"سدسان", "2/6"},
    {L"سدسا", "2/6"},   {L"سدسي", "2/6"},   {L"سبعان", "2/7"},  {L"سبعا", "2/7"},
    {L"سبعي", "2/7"},   {L"ثمنان", "2/8"},  {L"ثمنا", "2/8"},   {L"ثمني", "2/8"},
    {L"تسعان", "2/9"},  {L"تسعا", "2/9"},   {L"تسعي", "2/9"},   {L"من", "/"},
    {L"وثلثان", "2/3"}, {L"وثلثا", "2/3"},  {L"وثلثي", "2/3"},  {L"وربعان", "2/4"},
    {L"وربعا", "2/4"},  {L"وربعي", "2/4"},  {L"وخمسان", "2/5"}, {L"وخمسا", "2/5"},
    {L"وخمسي", "2/5"},  {L"وسدسان", "2/6"}, {L"وسدسا", "2/6"},  {L"وسدسي", "2/6"},
    {L"وسبعان", "2/7"}, {L"وسبعا", "2/7"},  {L"وسبعي", "2/7"},  {L"وثمنان", "2/8"},
    {L"وثمنا", "2/8"},  {L"وثمني", "2/8"},  {L"وتسعان", "2/9"}, {L"وتسعا", "2/9"},
    {L"وتسعي", "2/9"},  {L"فاصلة", "."},    {L"عشر", "0.1"},    {L"العشر", "0.1"},
    {L"عشران", "0.2"},  {L"عشرا", "0.2"},   {L"عشري", "0.2"},   {L"وعشر", ".1"},
    {L"وعشران", ".2"},  {L"بالمائة", "%"},  {L"في-المائة", "%"}};

// These rows are reached only when no row of num_info_arabic equals the span. Because whole spans
// are compared, the short degree phrase does not catch the longer one that ends in "one".
const ArabicWritten symbol_info_arabic[kArabicSymbolRows] = {{L"درجة-مئوية-واحدة", "1℃"},
                                                             {L"درجتان-مئويتان", "2℃"},
                                                             {L"درجات-مئوية", "℃"},
                                                             {L"درجة-مئوية", "℃"},
                                                             {L"زائد", "+"},
                                                             {L"ناقص", "-"},
                                                             {L"ضرب", "x"},
                                                             {L"مقسومة-على", "÷"},
                                                             {L"مقسومًا-على", "÷"}};

namespace {

using Words = CPostProcNumParseArabic::Words;

// Upper end of the value grammar, tested where a count is multiplied by a million. Values up to it
// also fit a 32-bit long, which Dec and GroupedStr rely on.
const int64_t kMaxValue = 999999999;

// First row of `table` equal to `word`, -1 when none.
int Row(const wchar_t* const* table, int rows, const std::wstring& word) {
  for (int r = 0; r < rows; ++r)
    if (word == table[r]) return r;
  return -1;
}

int CardRow(const std::wstring& word) { return Row(g_szArabicTable, kArabicTableRows, word); }
int OrdRow(const std::wstring& word) { return Row(g_szArabicOrdTable, kArabicOrdRows, word); }

// Needs a row that was found: -1 would read in front of the table. Callers test the range first.
int Digit(int cardRow) { return g_szArabicNumberTable[cardRow][0] - '0'; }
int64_t OrdValue(int ordRow) { return std::stoll(g_szArabicOrdNumberTable[ordRow]); }

// Both ends belong to the range. The ranges in use start at 0 or higher, so the -1 of a failed
// lookup lies outside them and needs no test of its own.
bool In(int row, int first, int last) { return row >= first && row <= last; }

bool IsOneOf(const std::wstring& word, std::initializer_list<const wchar_t*> keys) {
  for (const wchar_t* k : keys)
    if (word == k) return true;
  return false;
}

// `word` without its first character (the joined conjunction "و" in
// well-formed text); false for an empty word.
bool DropFirst(const std::wstring& word, std::wstring& rest) {
  if (word.empty()) return false;
  // DropFirstOfFirst passes the same string as input and output, which works because substr builds
  // its result before the assignment. A word of one character leaves an empty rest and still
  // counts as success.
  rest = word.substr(1);
  return true;
}

// Removes the first character of words[0]; false when there is none.
bool DropFirstOfFirst(Words& words) { return !words.empty() && DropFirst(words[0], words[0]); }

Words Range(const Words& words, size_t from, size_t to) {
  // Bounds past the end give a shorter or empty list, so callers may ask for the words after the
  // last one without checking.
  if (from >= to || from >= words.size()) return {};
  return Words(words.begin() + from, words.begin() + std::min(to, words.size()));
}

std::wstring Join(const Words& words, size_t from, size_t to) {
  std::wstring joined;
  for (size_t i = from; i < to && i < words.size(); ++i) {
    if (i > from) joined += L'-';
    joined += words[i];
  }
  return joined;
}

// Ordinal row of W without its first character, -1 when none.
int OrdRowAfterFirst(const std::wstring& word) {
  std::wstring rest;
  return DropFirst(word, rest) ? OrdRow(rest) : -1;
}

int CardRowAfterFirst(const std::wstring& word) {
  std::wstring rest;
  return DropFirst(word, rest) ? CardRow(rest) : -1;
}

// The widest value that reaches this cast is kMaxValue, so nothing is cut off where long has 32
// bits.
std::string Dec(int64_t value) { return CPostProcNumParse::itostr(static_cast<long>(value)); }

std::string TwoDigits(int64_t value) { return (value < 10 ? "0" : "") + Dec(value); }

// An ordinal word or phrase as a date or a clock reads it: first to tenth as
// one word, else what the ordinal grammar gives; 0 when it is no ordinal.
int64_t ResolveOrdinal(const Words& phrase) {
  if (phrase.size() == 1) {
    const int r = OrdRow(phrase[0]);
    // OrdinalValue returns 0 for these single words because NumOrdArabic leaves them as spoken,
    // yet a date or a clock needs their number. "الخامسة" gives 5 here.
    if (In(r, 62, 106)) return OrdValue(r);
  }
  return CPostProcNumParseArabic::OrdinalValue(phrase);
}

// "%.Nf" of value / divisor in single precision.
std::string Fraction(int64_t value, float divisor, int places) {
  char buf[32];
  // 25 with divisor 100 and two places gives "0.25"; 5 with divisor 1000 and three places gives
  // "0.005".
  std::snprintf(buf, sizeof buf, "%.*f", places,
                static_cast<double>(static_cast<float>(value) / divisor));
  return buf;
}

}  // namespace

Words CPostProcNumParseArabic::SplitWords(const std::string& text) {
  Words words;
  sp::split_str(Utf82Wcs(text).c_str(), words, L"-", true, false, false, true);
  return words;
}

// Reads one to three words as 0 to 999 by filling a hundreds, a tens and a ones digit. Any other
// word count is refused, the empty list included. The value is written only on success, so callers
// can preset a default.
bool CPostProcNumParseArabic::IsValidArabicLowThousand(Words& words, int64_t& value) {
  const size_t n = words.size();
  int h = 0, t = 0, u = 0;
  if (n == 1) {
    // Zero has no row in the table and is accepted only as the single word, never as part of a
    // larger number.
    if (words[0] == L"صفر") {
      value = 0;
      return true;
    }
    const int r = CardRow(words[0]);
    if (In(r, 0, 49))
      u = Digit(r);
    else if (In(r, 50, 68))
      t = Digit(r);
    else if (In(r, 69, 94))
      h = Digit(r);
    else
      return false;
  } else if (n == 2) {
    const int r0 = CardRow(words[0]);
    const int joined = CardRow(words[0] + L" " + words[1]);
    // The joined form is tried first because the opening words of eleven, "أحد" and "إحدى", have
    // no row of their own and would be refused below.
    if (In(joined, 95, 100)) {
      t = 1;
      u = Digit(joined);
    } else if (IsOneOf(words[1], {L"عشر", L"عشرة"})) {
      if (r0 < 0) return false;
      t = 1;
      u = Digit(r0);
    } else if (In(r0, 69, 94)) {
      // A word after a hundred carries the conjunction as its first character, which has to go
      // before the lookup: a hundred "and fifty" gives h = 1 and t = 5, so 150.
      h = Digit(r0);
      const int r1 = CardRowAfterFirst(words[1]);
      if (In(r1, 0, 49))
        u = Digit(r1);
      else if (In(r1, 50, 68))
        t = Digit(r1);
      else
        return false;
    } else if (In(r0, 0, 49)) {
      u = Digit(r0);
      const int r1 = CardRowAfterFirst(words[1]);
      // Ones come before tens in speech, so "خمسة-وعشرون" gives u = 5 and t = 2, which is 25. Ten
      // is left out of this range because the teens join it without a conjunction.
      if (!In(r1, 53, 68)) return false;
      t = Digit(r1);
    } else {
      return false;
    }
  } else if (n == 3) {
    const int r0 = CardRow(words[0]);
    if (!In(r0, 69, 94)) return false;
    h = Digit(r0);
    std::wstring w1;
    if (!DropFirst(words[1], w1)) return false;
    // Only the middle word loses its first character, as the second half of a teen carries no
    // conjunction. Three hundred "and five ten" becomes h = 3, t = 1 and u = 5, so 315.
    const int joined = CardRow(w1 + L" " + words[2]);
    if (In(joined, 95, 100)) {
      t = 1;
      u = Digit(joined);
    } else if (IsOneOf(words[2], {L"عشر", L"عشرة"})) {
      const int r1 = CardRow(w1);
      if (r1 < 0) return false;
      t = 1;
      u = Digit(r1);
    } else {
      // A units word and a tens word, said in either order.
      const int r1 = CardRow(w1);
      const int r2 = CardRowAfterFirst(words[2]);
      if (In(r1, 0, 49) && In(r2, 53, 68)) {
        u = Digit(r1);
        t = Digit(r2);
      } else if (In(r1, 53, 68) && In(r2, 0, 49)) {
        t = Digit(r1);
        u = Digit(r2);
      } else {
        return false;
      }
    }
  } else {
    return false;
  }
  value = h * 100 + t * 10 + u;
  return true;
}

// Splits at the first thousand word and lets IsValidArabicLowThousand read each side. Nothing in
// front of that word means one thousand. "خمسة-آلاف-ومائة" gives c = 5 and r = 100, so 5100.
bool CPostProcNumParseArabic::IsValidArabicThousand(Words& words, int64_t& value) {
  if (words.empty()) return false;
  const size_t n = words.size();
  size_t i = 0;
  while (i < n && !IsOneOf(words[i], {L"ألف", L"ألفا", L"آلاف"})) ++i;
  int64_t c = 1, r = 0;
  if (i < n) {
    if (i > 0) {
      Words head = Range(words, 0, i);
      if (!IsValidArabicLowThousand(head, c)) return false;
    }
    if (i + 1 < n) {
      Words rest = Range(words, i + 1, n);
      // The conjunction is removed from the first word of the remainder only; those further on are
      // stripped by the grammar below.
      if (!DropFirstOfFirst(rest) || !IsValidArabicLowThousand(rest, r)) return false;
    }
    value = c * 1000 + r;
    return true;
  }
  // The dual forms already mean two thousand and take no count, so they are accepted only as the
  // first word. Elsewhere they have no row and the reading fails.
  if (!IsOneOf(words[0], {L"ألفان", L"ألفين", L"ألفي"}))
    return IsValidArabicLowThousand(words, value);
  if (n > 1) {
    Words rest = Range(words, 1, n);
    if (!DropFirstOfFirst(rest) || !IsValidArabicLowThousand(rest, r)) return false;
  }
  value = 2000 + r;
  return true;
}

// Works like the thousand level one step up, with IsValidArabicThousand reading the count and the
// remainder. Three million "and two hundred thousand" gives c = 3 and r = 200000, so 3200000.
bool CPostProcNumParseArabic::IsValidArabicMillion(Words& words, int64_t& value) {
  if (words.empty()) return false;
  const size_t n = words.size();
  auto isMillion = [](const std::wstring& w) {
    return IsOneOf(w, {L"مليون", L"مليونا", L"ملايين"});
  };
  auto isTwoMillion = [](const std::wstring& w) {
    return IsOneOf(w, {L"مليونان", L"مليونين", L"مليوني"});
  };
  size_t million = n, twoMillion = n;
  // Running backwards leaves the first position of each kind in the two variables, with n standing
  // for none.
  for (size_t k = n; k-- > 0;) {
    if (isMillion(words[k])) million = k;
    if (isTwoMillion(words[k])) twoMillion = k;
  }
  int64_t c = 1, r = 0;
  if (twoMillion < n) {
    // A dual million that is not the first word, or that stands beside another million word, fits
    // no form. The thousand grammar has no row for such words and so refuses the text.
    if (million < n || twoMillion != 0) return IsValidArabicThousand(words, value);
    if (n > 1) {
      Words rest = Range(words, 1, n);
      if (!DropFirstOfFirst(rest) || !IsValidArabicThousand(rest, r)) return false;
    }
    value = 2000000 + r;
    return true;
  }
  if (million == n) return IsValidArabicThousand(words, value);
  if (million > 0) {
    Words head = Range(words, 0, million);
    if (!IsValidArabicThousand(head, c)) return false;
  }
  if (million + 1 < n) {
    Words rest = Range(words, million + 1, n);
    if (!DropFirstOfFirst(rest) || !IsValidArabicThousand(rest, r)) return false;
  }
  // A count before the million word can go past the grammar's range.
  if (c * 1000000 + r > kMaxValue) return false;
  // The count may reach 999,999, so the product can approach 10^12. It is formed in 64 bits and
  // checked before it is stored.
  value = c * 1000000 + r;
  return true;
}

// Adds up an ordinal of one to three words and returns 0 when there is none. A single word counts
// only from twentieth up. With more words a readable first word decides: if what follows cannot be
// read, its value is left out of the sum and the call does not fail.
int64_t CPostProcNumParseArabic::OrdinalValue(const Words& words) {
  const size_t n = words.size();
  if (n == 1) {
    const int r = OrdRow(words[0]);
    return In(r, 36, 61) ? OrdValue(r) : 0;
  }
  if (n == 2) {
    const int joined = OrdRow(words[0] + L" " + words[1]);
    // Eleventh to nineteenth must be looked up as a pair before the words are taken singly, since
    // their first word may also be a ones row: "الثاني عشر" is 12, while "الثاني" alone is 2.
    if (In(joined, 0, 35)) return OrdValue(joined);
    const int r0 = OrdRow(words[0]);
    const int r1 = OrdRowAfterFirst(words[1]);
    // The ones stand first and the tens follow with the conjunction, so "الخامس-والعشرون" is 5 +
    // 20 = 25.
    if (In(r0, 62, 102)) return OrdValue(r0) + (In(r1, 36, 51) ? OrdValue(r1) : 0);
    if (In(r0, 52, 61))
      return OrdValue(r0) + (In(r1, 36, 51) || In(r1, 62, 106) ? OrdValue(r1) : 0);
    return 0;
  }
  if (n == 3) {
    const int r0 = OrdRow(words[0]);
    if (!In(r0, 52, 61)) return 0;
    const int64_t h = OrdValue(r0);
    std::wstring w1;
    if (!DropFirst(words[1], w1)) return h;
    const int joined = OrdRow(w1 + L" " + words[2]);
    if (In(joined, 0, 35)) return h + OrdValue(joined);
    const int r1 = OrdRow(w1);
    if (!In(r1, 62, 102)) return h;
    const int r2 = OrdRowAfterFirst(words[2]);
    // A hundredth followed by "and the fifth and the twentieth" gives 100 + 5 + 20 = 125.
    return h + OrdValue(r1) + (In(r2, 36, 51) ? OrdValue(r2) : 0);
  }
  return 0;
}

// Values below a million are written without separators, so 999999 stays "999999" and one million
// becomes "1,000,000". Zero is written as "0", which leaves an empty result as the sign of an
// unreadable text.
int CPostProcNumParseArabic::NumStrArabic(const std::string& text, std::string& out) {
  out.clear();
  Words words = SplitWords(text);
  int64_t value = 0;
  if (IsValidArabicMillion(words, value))
    out = value < 1000000 ? Dec(value) : GroupedStr(static_cast<long>(value));
  if (out.empty()) out = text;
  return 0;
}

int CPostProcNumParseArabic::NumSeqArabic(const std::string& text, std::string& out) {
  out.clear();
  // The span is not split here, as the table entries hold the joined text. A "-" at its start or
  // end would therefore prevent a match.
  const std::wstring wide = Utf82Wcs(text);
  for (const ArabicWritten& row : num_info_arabic) {
    if (wide == row.spoken) {
      out = row.written;
      return 0;
    }
  }
  for (const ArabicWritten& row : symbol_info_arabic) {
    if (wide == row.spoken) {
      out = row.written;
      return 0;
    }
  }
  out = text;
  return 0;
}

// Counts the marker words at the end, then reads what stands before them as a number below a
// thousand. Five tenths gives "0.5", and 25 per cent gives "0.25". With the conjunction in front
// the leading 0 is left off, so the same readings give ".5" and ".25".
int CPostProcNumParseArabic::PointArabic(const std::string& text, std::string& out) {
  out.clear();
  Words words = SplitWords(text);
  const size_t n = words.size();
  size_t markers = 0;
  float divisor = 0;
  int places = 0;
  // The length test protects the index n - 2. The article forms count as markers only after this
  // preposition and then take two words.
  const bool two = n >= 2 && words[n - 2] == L"في";
  if (n >= 1 && words[n - 1] == L"أعشار") {
    // The divisor stays 0 for tenths, and that later selects writing the digits straight after the
    // point in place of dividing.
    markers = 1;
  } else if (n >= 1 && (words[n - 1] == L"بالمائة" || (two && words[n - 1] == L"المائة"))) {
    markers = words[n - 1] == L"بالمائة" ? 1 : 2;
    divisor = 100;
    places = 2;
  } else if (n >= 1 && (words[n - 1] == L"بالألف" || (two && words[n - 1] == L"الألف"))) {
    markers = words[n - 1] == L"بالألف" ? 1 : 2;
    divisor = 1000;
    places = 3;
  }
  // The number said before the marker words, on its own or joined by the
  // conjunction to an integer said before it.
  if (markers > 0 && markers < n) {
    Words number = Range(words, 0, n - markers);
    Words joined = number;
    int64_t v = 0;
    if (IsValidArabicLowThousand(number, v)) {
      // The number is first tried as it stands, and the first character goes only when that fails.
      // The other order would damage a number spoken without the conjunction.
      out = divisor == 0 ? "0." + Dec(v) : Fraction(v, divisor, places);
    } else if (DropFirstOfFirst(joined) && IsValidArabicLowThousand(joined, v)) {
      if (divisor == 0)
        out = "." + Dec(v);
      else if (v < divisor)  // 100 per cent and more would lose the integer digit
        out = Fraction(v, divisor, places).substr(1);
    }
  }
  if (out.empty()) out = text;
  return 0;
}

int CPostProcNumParseArabic::FractionArabic_fenzi(const std::string& text, std::string& out) {
  out.clear();
  std::wstring rest;
  // The first character is taken for the conjunction and the rest is read as a cardinal, so
  // "وثلاثة" becomes "3". A span of one character leaves nothing to read and is copied.
  if (DropFirst(Utf82Wcs(text), rest) && !rest.empty()) NumStrArabic(Wcs2Utf8(rest), out);
  if (out.empty()) out = text;
  return 0;
}

// Strips the preposition and the article, then reads the rest as a cardinal behind a slash.
// "في-المائة" and "بالمائة" both become "/100", the first by losing a word and two letters, the
// second by losing three letters.
int CPostProcNumParseArabic::FractionArabic_fenmu(const std::string& text, std::string& out) {
  out.clear();
  Words words = SplitWords(text);
  if (!words.empty()) {
    // "في" and the article, or the preposition and the article joined to the
    // first word ("بالمائة").
    bool ok = false;
    size_t from = 0;
    if (words[0] == L"في") {
      ok = words.size() >= 2 && words[1].size() >= 2;
      if (ok) words[1].erase(0, 2);
      from = 1;
    } else {
      ok = words[0].size() >= 3;
      if (ok) words[0].erase(0, 3);
    }
    if (ok) {
      NumStrArabic(Wcs2Utf8(Join(words, from, words.size())), out);
      // The slash has to be added after the call, because NumStrArabic clears its output first.
      out.insert(0, "/");
    }
  }
  if (out.empty()) out = text;
  return 0;
}

int CPostProcNumParseArabic::NumOrdArabic(const std::string& text, std::string& out) {
  out.clear();
  // For "الخامس-والعشرون" the sum is 25, and the written form is the article followed by 25.
  const int64_t v = OrdinalValue(SplitWords(text));
  // A lone first to tenth, or no ordinal: the words stay as spoken.
  out = v == 0 ? text : "ال" + Dec(v);
  return 0;
}

// Reads only the last word as the day, after removing one closing "من", so "الخامس-من" gives "5".
// When the day is readable, the words before it do not appear in the result.
int CPostProcNumParseArabic::DateArabic(const std::string& text, std::string& out) {
  out.clear();
  const Words words = SplitWords(text);
  size_t n = words.size();
  if (n >= 2 && words[n - 1] == L"من") --n;
  const int64_t day = n >= 1 && words[n - 1] != L"من" ? ResolveOrdinal({words[n - 1]}) : 0;
  out = day == 0 ? text : Dec(day);
  return 0;
}

// Works from the end of the span to the front: the closing words choose the form and give the
// minutes, e marks where the hour phrase ends, and that phrase must be an ordinal.
// "الساعة-الخامسة-والنصف" sets minutes = 30 and e = 1, so word 1 is read as 5 and the result is
// "5:30".
int CPostProcNumParseArabic::TimeArabic(const std::string& text, std::string& out) {
  out.clear();
  Words words = SplitWords(text);
  // The count is signed because positions such as n - 2 and last - 2 can fall below 0, which the
  // later tests rely on to reject short spans.
  const int64_t n = static_cast<int64_t>(words.size());
  enum { kBefore, kOneMinute, kEvening, kPlain } form = kPlain;
  int64_t e = -1;        // last word of the hour phrase
  int64_t minutes = -1;  // -1: unreadable, the text is copied
  // W(k) without its first character, read alone; 0 when it is no number.
  auto alone = [&](int64_t k) {
    Words w = {words[k]};
    int64_t m = 0;
    // An unreadable word counts as minute 0 and not as a failure, so a readable hour before it is
    // still written with ":00".
    return DropFirstOfFirst(w) && IsValidArabicLowThousand(w, m) ? m : 0;
  };
  // The minute count that ends at W(last): two words, else one.
  auto count = [&](int64_t last) {
    int64_t m = 0;
    if (last >= 1) {
      Words two = Range(words, static_cast<size_t>(last - 1), static_cast<size_t>(last + 1));
      // Two words are tried first because fifteen or twenty-five ends in a word that gives a wrong
      // count on its own. The hour phrase then ends two words earlier, and one word earlier for a
      // single-word count.
      if (DropFirstOfFirst(two) && IsValidArabicLowThousand(two, m)) {
        minutes = m;
        e = last - 2;
        return;
      }
    }
    minutes = alone(last);
    e = last - 1;
  };
  // The minutes that end at W(last): a fraction of an hour, a count and the
  // minutes noun, or a bare count.
  auto minutePart = [&](int64_t last) {
    if (last < 0) return;
    const std::wstring& w = words[last];
    if (IsOneOf(w, {L"والنصف", L"والثلث", L"والربع"})) {
      // The fractions are parts of an hour: a half is 30 minutes, a third 20 and the remaining
      // case, a quarter, 15.
      minutes = w == L"والنصف" ? 30 : w == L"والثلث" ? 20 : 15;
      e = last - 1;
    } else if (IsOneOf(w, {L"دقائق", L"دقيقة"})) {
      if (last >= 1) count(last - 1);
    } else {
      count(last);
    }
  };
  int64_t before = -1;
  for (int64_t k = 0; k < n && before < 0; ++k)
    if (words[k] == L"إلا") before = k;
  if (before >= 0) {
    form = kBefore;
    // The last word is left out as the noun after the count. If only one word follows the
    // exception word, the range is empty and the span is copied.
    Words minuteWords = Range(words, before + 1, n - 1);
    int64_t m = 0;
    // Zero is refused because 60 - 0 would write ":60"; from 1 to 59 the difference stays a valid
    // minute.
    if (!minuteWords.empty() && IsValidArabicLowThousand(minuteWords, m) && m >= 1 && m <= 59) {
      minutes = m;
      e = before - 1;
    }
  } else if (n >= 1 && words[n - 1] == L"ودقيقة") {
    // A single minute is said with the noun alone, which holds no number word, so count would read
    // it as 0.
    form = kOneMinute;
    minutes = 1;
    e = n - 2;
  } else if (n >= 1 && words[n - 1] == L"مساء") {
    form = kEvening;
    // The evening word is skipped, and the words before it are read just as in a plain time.
    minutePart(n - 2);
  } else {
    minutePart(n - 1);
  }
  // The hour phrase W1..We, or the introducing word W0 alone; it must be an
  // ordinal. "إلا" as the first or second word leaves no hour phrase.
  // A clock minute lies in 0..59 and an evening hour stays below 24; any other
  // reading is no time and the span stays as spoken.
  if (minutes >= 0 && minutes < 60 && e >= 0 && !(form == kBefore && e < 1)) {
    // From e = 1 on, word 0 introduces the time and is skipped; with e = 0 it is itself the hour.
    const int64_t hour = ResolveOrdinal(e == 0 ? Range(words, 0, 1) : Range(words, 1, e + 1));
    if (hour > 0) {
      switch (form) {
        case kBefore:
          // The exception form counts back from the named hour: the fifth except five minutes
          // gives hour 5 and minutes 5, so "4:55".
          out = Dec(hour - 1) + ":" + TwoDigits(60 - minutes);
          break;
        case kOneMinute:
        case kPlain:
          out = Dec(hour) + ":" + TwoDigits(minutes);
          break;
        case kEvening:
          // Hours 1 to 11 become 13 to 23, so the fifth and a quarter in the evening is "17:15".
          // From 12 on the sum reaches 24, the result stays empty and the text is copied below.
          if (hour + 12 < 24) out = Dec(hour + 12) + ":" + TwoDigits(minutes);
          break;
      }
    }
  }
  if (out.empty()) out = text;
  return 0;
}

int CPostProcNumParseArabic::GetNumProcFunction(const std::string& label, const std::string& text,
                                                std::string& out) {
  // The strings are what incoming labels are compared with, so renaming a handler must leave its
  // string as it is. The handlers share no state through the parser, which lets one static table
  // serve every instance.
  static const LabelHandler kHandlers[] = {{"NumStrArabic", &NumStrArabic},
                                           {"NumOrdArabic", &NumOrdArabic},
                                           {"NumSeqArabic", &NumSeqArabic},
                                           {"FractionArabic_fenzi", &FractionArabic_fenzi},
                                           {"FractionArabic_fenmu", &FractionArabic_fenmu},
                                           {"PointArabic", &PointArabic},
                                           {"DateArabic", &DateArabic},
                                           {"TimeArabic", &TimeArabic}};
  CallByLabel(kHandlers, sizeof kHandlers / sizeof *kHandlers, label, text, out);
  return 0;
}

std::unique_ptr<CPostProcNumParse> NewNumParseArabic() {
  return std::make_unique<CPostProcNumParseArabic>();
}

// The words are matched anywhere, even inside longer ones, so a hit means only that the pass is
// worth running. Table entries with a blank cannot occur in "-"-joined text, but eleven to
// nineteen are still noticed through their second word, which has a row of its own.
int NeedDoNumProcessArabic(const std::wstring& text) {
  return FindAnyEntry(text, g_szArabicTable, kArabicTableRows) ||
                 FindAnyEntry(text, g_szArabicOrdTable, kArabicOrdRows) ||
                 FindAnyEntry(text, g_szArabicNumFilterList, kArabicNumFilterListSize)
             ? 1
             : 0;
}

}  // namespace VELM_OXA
