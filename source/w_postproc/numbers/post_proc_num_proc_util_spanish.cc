// The Spanish number parser (language 8): cardinals up to 999,999,999,999,
// ordinals, single symbol and unit words, decimals, fractions, divisions and
// clock times. Span texts are UTF-8 words joined by "-"; a text a handler
// cannot read is written out unchanged.
#include "post_proc_num_proc_util_spanish.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "post_proc_num_parsers.h"
#include "util/string_util.h"
#include "util/text_encoding.h"

namespace VELM_OXA {

// The number words; row r of g_szSpanishNumberTable holds the digit the value
// grammar uses for row r of g_szSpanishTable (the row ranges below matter).
const wchar_t* const g_szSpanishTable[kSpanishTableRows] = {
    L"cero", L"un", L"uno", L"una", L"unos", L"unas", L"dos", L"tres", L"cuatro", L"cinco", L"seis",
    L"séis", L"siete", L"ocho", L"nueve",
    // 15-25
    L"diez", L"once", L"doce", L"trece", L"catorce", L"quince", L"dieciseis", L"dieciséis",
    L"diecisiete", L"dieciocho", L"diecinueve",
    // 26-38
    L"veinte", L"veintiuno", L"veintidós", L"veintidos", L"veintitrés", L"veintitres",
    L"veinticuatro", L"veinticinco", L"veintiséis", L"veintiseis", L"veintisiete", L"veintiocho",
    L"veintinueve",
    // 39-45
    L"treinta", L"cuarenta", L"cincuenta", L"sesenta", L"setenta", L"ochenta", L"noventa",
    // 46-55
    L"cien", L"ciento", L"doscientos", L"trescientos", L"cuatrocientos", L"quinientos",
    L"seiscientos", L"setecientos", L"ochocientos", L"novecientos",
    // 56
    L"mil"};

// The digit means something different in each row range, because the value grammar adds or
// multiplies by range: "veinte" holds "0" since its range adds 20, while "treinta" holds "3" since
// its range multiplies by 10. A new spelling must go in at the same row of both tables, and the
// range bounds tested in the grammar functions must move with it.
const char g_szSpanishNumberTable[kSpanishTableRows][20] = {
    "0", "1", "1", "1", "1", "1", "2", "3", "4", "5", "6", "6", "7", "8", "9",  // 0-14
    "0", "1", "2", "3", "4", "5", "6", "6", "7", "8", "9",                      // 15-25
    "0", "1", "2", "2", "3", "3", "4", "5", "6", "6", "7", "8", "9",            // 26-38
    "3", "4", "5", "6", "7", "8", "9",                                          // 39-45
    "1", "1", "2", "3", "4", "5", "6", "7", "8", "9",                           // 46-55
    "1"};                                                                       // 56

// Masculine singular forms only; IsOrdinalSpanishNum turns a final "a" into "o" before the lookup,
// and FractionSpanish strips a plural "s". The order carries the value, so a word may not be
// inserted or moved.
const wchar_t* const g_szOrdSpanishNumberTable[kSpanishOrdRows] = {
    L"primero", L"segundo", L"tercero", L"cuarto", L"quinto",
    L"sexto",   L"séptimo", L"octavo",  L"noveno", L"décimo"};

// {written, spoken}, searched by the spoken side in row order ("por" of the
// unit rows comes before the multiplication sign).
const SpanishSymbol num_info_spanish[kSpanishSymbolRows] = {{L"0", L"cero"},
                                                            {L"1", L"uno"},
                                                            {L"1", L"una"},
                                                            {L"1", L"un"},
                                                            {L"1", L"unos"},
                                                            {L"1", L"unas"},
                                                            {L"2", L"dos"},
                                                            {L"3", L"tres"},
                                                            {L"4", L"cuatro"},
                                                            {L"5", L"cinco"},
                                                            {L"6", L"seis"},
                                                            {L"6", L"séis"},
                                                            {L"7", L"siete"},
                                                            {L"8", L"ocho"},
                                                            {L"9", L"nueve"},
                                                            {L",", L"coma"},
                                                            {L"+", L"más"},
                                                            {L"-", L"menos"},
                                                            // 18-47: units, singular
                                                            {L"g", L"gramo"},
                                                            {L"cg", L"centigramo"},
                                                            {L"mmg", L"miligramo"},
                                                            {L"kg", L"kilogramo"},
                                                            {L"lb", L"libra"},
                                                            {L"oz", L"onza"},
                                                            {L"m", L"metro"},
                                                            {L"km", L"kilómetro"},
                                                            {L"cm", L"centímetro"},
                                                            {L"mm", L"milímetro"},
                                                            {L"μm", L"micrómetro"},
                                                            {L"nm", L"nanómetro"},
                                                            {L"yd", L"yarda"},
                                                            {L"l", L"litro"},
                                                            {L"ml", L"mililitro"},
                                                            {L"gal", L"galón"},
                                                            {L"bu", L"fanega"},
                                                            {L"A", L"amperio"},
                                                            {L"mA", L"miliamperio"},
                                                            {L"μA", L"microamperio"},
                                                            {L"V", L"voltio"},
                                                            {L"mV", L"milivoltio"},
                                                            {L"μV", L"microvoltio"},
                                                            {L"Ω", L"ohmio"},
                                                            {L"mΩ", L"miliohmio"},
                                                            {L"μΩ", L"microohmio"},
                                                            {L"W", L"vatio"},
                                                            {L"KW", L"kilovatio"},
                                                            {L"kcal", L"kilocaloría"},
                                                            {L"cal", L"caloría"},
                                                            // 48-77: units, plural
                                                            {L"g", L"gramos"},
                                                            {L"cg", L"centigramos"},
                                                            {L"mmg", L"miligramos"},
                                                            {L"kg", L"kilogramos"},
                                                            {L"lb", L"libras"},
                                                            {L"oz", L"onzas"},
                                                            {L"m", L"metros"},
                                                            {L"km", L"kilómetros"},
                                                            {L"cm", L"centímetros"},
                                                            {L"mm", L"milímetros"},
                                                            {L"μm", L"micrómetros"},
                                                            {L"nm", L"nanómetros"},
                                                            {L"yd", L"yardas"},
                                                            {L"l", L"litros"},
                                                            {L"ml", L"mililitros"},
                                                            {L"gal", L"galones"},
                                                            {L"bu", L"fanegas"},
                                                            {L"A", L"amperios"},
                                                            {L"mA", L"miliamperios"},
                                                            {L"μA", L"microamperios"},
                                                            {L"V", L"voltios"},
                                                            {L"mV", L"milivoltios"},
                                                            {L"μV", L"microvoltios"},
                                                            {L"Ω", L"ohmios"},
                                                            {L"mΩ", L"miliohmios"},
                                                            {L"μΩ", L"microohmios"},
                                                            {L"W", L"vatios"},
                                                            {L"KW", L"kilovatios"},
                                                            {L"kcal", L"kilocalorías"},
                                                            {L"cal", L"calorías"},
                                                            // 78-
                                                            {L"/", L"por"},
                                                            {L"h", L"hora"},
                                                            {L"min", L"minuto"},
                                                            {L"s", L"segundo"},
                                                            {L"%", L"porciento"},
                                                            {L"mi", L"milla"},
                                                            {L"ha", L"hectárea"},
                                                            {L"t", L"tonelada"},
                                                            {L"mi", L"millas"},
                                                            {L"ha", L"hectáreas"},
                                                            {L"t", L"toneladas"},
                                                            {L"%", L"por-ciento"},
                                                            {L"%", L"por-cien"},
                                                            {L"÷", L"dividido-por"},
                                                            {L"÷", L"entre"},
                                                            {L"÷", L"dividido-entre"},
                                                            {L"×", L"por"},
                                                            {L"×", L"multiplicado-por"},
                                                            {L"p. m.", L"de-la-tarde"},
                                                            {L"p. m.", L"p-m"},
                                                            {L"p. m.", L"pm"},
                                                            {L"a. m.", L"de-la-mañana"},
                                                            {L"a. m.", L"a-m"},
                                                            {L"a. m.", L"am"},
                                                            {L"m²", L"metro-cuadrado"},
                                                            {L"m²", L"metros-cuadrados"},
                                                            {L"km²", L"kilómetro-cuadrado"},
                                                            {L"km²", L"kilómetros-cuadrados"},
                                                            {L"cm²", L"centímetro-cuadrado"},
                                                            {L"cm²", L"centímetros-cuadrados"},
                                                            {L"m³", L"metro-cúbico"},
                                                            {L"m³", L"metros-cúbicos"},
                                                            {L"cm³", L"centímetro-cúbico"},
                                                            {L"cm³", L"centímetros-cúbicos"}};

namespace {

using Words = std::vector<std::string>;

// Row of `word` in g_szSpanishTable, -1 when absent.
int SpanishRow(const std::string& word) {
  // The tables are wide strings while spans are UTF-8, so the word is converted once here and
  // compared whole; accents and case must match a row exactly, which is why some numbers have two
  // spellings.
  const std::wstring wide = Utf82Wcs(word);
  for (int r = 0; r < kSpanishTableRows; ++r)
    if (wide == g_szSpanishTable[r]) return r;
  return -1;
}

// Reads the first character of the cell, so each cell must start with one decimal digit. `row`
// must be a real row: callers test its range first, as the -1 of a failed lookup would index
// before the table.
int RowDigit(int row) { return g_szSpanishNumberTable[row][0] - '0'; }

// Row of `word` in g_szOrdSpanishNumberTable, -1 when absent.
int OrdRow(const std::string& word) {
  const std::wstring wide = Utf82Wcs(word);
  for (int r = 0; r < kSpanishOrdRows; ++r)
    if (wide == g_szOrdSpanishNumberTable[r]) return r;
  return -1;
}

// The words in [from, to), with `to` cut to the end of the list. An empty or reversed range gives
// no words, and the value grammar refuses an empty list, so callers can slice after a final
// separator without checking that anything follows it.
Words Slice(const Words& words, size_t from, size_t to) {
  if (from >= to || from >= words.size()) return {};
  return Words(words.begin() + from, words.begin() + std::min(to, words.size()));
}

// Position of the first (or last) word equal to one of `keys`; npos if none.
size_t FindWord(const Words& words, std::initializer_list<const char*> keys, bool last) {
  size_t found = std::string::npos;
  for (size_t i = 0; i < words.size(); ++i) {
    for (const char* k : keys) {
      if (words[i] == k) {
        if (!last) return i;
        found = i;
        // Leaves the key loop only; the scan goes on so that a later match can replace `found`.
        break;
      }
    }
  }
  return found;
}

// A group value as decimal digits.
std::string Dec(long long value) { return CPostProcNumParse::itostr(static_cast<long>(value)); }

// The 24-hour form of an afternoon hour: the hours 1 to 11 gain 12.
long long Afternoon(long long hour, bool afternoon) {
  // Hour 12 stays 12 and hours from 13 up are left alone, so a span that already speaks in 24-hour
  // form is not shifted again: 3 gives 15, 12 gives 12, 15 gives 15.
  return afternoon && hour >= 1 && hour <= 11 ? hour + 12 : hour;
}

// Pads minutes below ten, so 5 becomes "05" while 15 stays "15".
std::string TwoDigits(long long minutes) {
  return (minutes >= 0 && minutes <= 9 ? "0" : "") + Dec(minutes);
}

// Minutes before an hour ("menos", "para") that make a time: 1 to 59 before
// an hour of at least 1 (the earlier hour is then never negative).
bool MinutesBefore(long long hour, long long minutes) {
  // Minute 0 is refused because the caller writes 60 minus the minutes, which would come out as
  // ":60"; values from 60 up would give zero or less.
  return hour >= 1 && minutes >= 1 && minutes <= 59;
}

}  // namespace

// The words of a time, every "las" left out.
static Words WordsWithoutLas(const std::string& text) {
  // Dropping the article wherever it stands puts the hour at index 0, which the position tests of
  // NumTimeSpanish depend on: "las-tres-y-cuarto" becomes "tres", "y", "cuarto", with "y" at index
  // 1.
  Words words;
  for (std::string& w : CPostProcNumParseSpanish::SplitWords(text))
    if (w != "las") words.push_back(std::move(w));
  return words;
}

Words CPostProcNumParseSpanish::SplitWords(const std::string& text) {
  Words words;
  sp::split_full_str(text, words, "-", sp::kUtf8Width);
  return words;
}

// Decides by word count: one word is looked up directly, three words must be tens, "y" and units,
// and any other count is refused. "treinta cinco" without its "y" is therefore no number.
bool CPostProcNumParseSpanish::IsValidSpanishLowerHundred(const Words& words, int& value) {
  if (words.size() == 1) {
    // Zero needs its own exit, since a value of 0 further down means that no row range matched.
    if (words[0] == "cero") {
      value = 0;
      return true;
    }
    const int r = SpanishRow(words[0]);
    int v = 0;
    // The row range selects the formula for the digit: "quince" is row 20 with digit 5, giving 10
    // + 5; "veintidós" is row 28 with digit 2, giving 20 + 2; "cuarenta" is row 40 with digit 4,
    // giving 10 * 4.
    if (r >= 1 && r <= 14)
      v = RowDigit(r);
    else if (r >= 15 && r <= 25)
      v = 10 + RowDigit(r);
    else if (r >= 26 && r <= 38)
      v = 20 + RowDigit(r);
    else if (r >= 39 && r <= 45)
      v = 10 * RowDigit(r);
    // Reached with 0 by unknown words (row -1), by the hundreds words and by "mil", which belong
    // to the higher levels.
    if (v == 0) return false;
    value = v;
    return true;
  }
  if (words.size() == 3) {
    // A tens word, "y", a units word 1-9: "treinta y cinco", "veinte y cinco".
    const int tens = SpanishRow(words[0]);
    const int units = SpanishRow(words[2]);
    // Row 26 is "veinte"; the fused forms "veintiuno" to "veintinueve" in rows 27 to 38 already
    // contain their units and cannot take a "y".
    const bool tensWord = tens == 26 || (tens >= 39 && tens <= 45);
    // The lower bound of 1 shuts out both an unknown word (-1) and "cero" (row 0); the upper bound
    // shuts out "diez" and everything after it.
    if (!tensWord || words[1] != "y" || units < 1 || units > 14) return false;
    // "veinte" has digit 0 in the table, so its 20 is written out here; the other tens use their
    // digit, as in "treinta y cinco": 10 * 3 + 5 = 35.
    value = (tens == 26 ? 20 : 10 * RowDigit(tens)) + RowDigit(units);
    return true;
  }
  return false;
}

bool CPostProcNumParseSpanish::IsValidSpanishLowerThousand(const Words& words, int& value) {
  // Four words is the longest form at this level: a hundreds word plus tens, "y" and units, as in
  // "trescientos cuarenta y cinco".
  if (words.empty() || words.size() > 4) return false;
  const int r = SpanishRow(words[0]);
  if (r < 0) return false;
  // Rows 46 to 55 are the hundreds words, with "cien" and "ciento" both standing for 100. What
  // follows must be a complete 0-99 number: "trescientos cuarenta y cinco" gives 300 + 45 = 345.
  if (r >= 46 && r <= 55) {
    const int hundreds = 100 * RowDigit(r);
    if (words.size() == 1) {
      value = hundreds;
      return true;
    }
    int rest = 0;
    if (!IsValidSpanishLowerHundred(Slice(words, 1, words.size()), rest)) return false;
    value = hundreds + rest;
    return true;
  }
  // Without a hundreds word the whole list has to be a 0-99 number.
  return IsValidSpanishLowerHundred(words, value);
}

bool CPostProcNumParseSpanish::IsValidSpanishThousand(const Words& words, int& value) {
  if (words.size() == 1 && words[0] == "mil") {
    value = 1000;
    return true;
  }
  // Splits at the first "mil". A second one ends up in the tail, where the 0-999 level refuses it,
  // so "mil" counts once per group.
  const size_t at = FindWord(words, {"mil"}, false);
  if (at == std::string::npos) return IsValidSpanishLowerThousand(words, value);
  // The default of 1 is what a leading "mil" stands for: "mil doscientos" gives 1 * 1000 + 200 =
  // 1200, while "dos mil trescientos" replaces it with 2 and gives 2300.
  int head = 1;
  if (at > 0 && !IsValidSpanishLowerThousand(Slice(words, 0, at), head)) return false;
  int tail = 0;
  if (at + 1 < words.size() &&
      !IsValidSpanishLowerThousand(Slice(words, at + 1, words.size()), tail))
    return false;
  value = head * 1000 + tail;
  return true;
}

bool CPostProcNumParseSpanish::IsValidSpanishMillion(const Words& words, int64_t& value) {
  // The million word splits the list into two groups, each read by the thousand level: "tres
  // millones doscientos mil" gives 3 * 1000000 + 200000 = 3200000. A further million word in the
  // tail makes the number invalid, as the lower levels do not know it.
  const size_t at = FindWord(words, {"millones", "millón"}, false);
  int head = 0;
  // No million word: the number is a plain 0-999,999 group. It is read into an int first because
  // the lower levels work on int.
  if (at == std::string::npos) {
    if (!IsValidSpanishThousand(words, head)) return false;
    value = head;
    return true;
  }
  // No implicit one: a group that begins with a million word is no number.
  if (at == 0 || !IsValidSpanishThousand(Slice(words, 0, at), head)) return false;
  int tail = 0;
  if (at + 1 < words.size() && !IsValidSpanishThousand(Slice(words, at + 1, words.size()), tail))
    return false;
  // The head is widened before the multiplication, because a head as large as 999,999 gives a
  // product far beyond 32 bits.
  value = static_cast<int64_t>(head) * 1000000 + tail;
  return true;
}

std::string CPostProcNumParseSpanish::IsOrdinalSpanishNum(Words& words) {
  // back() may not be called on an empty list or string, so both are ruled out before the last
  // letter is touched.
  if (words.empty() || words.back().empty()) return "";
  std::string& last = words.back();
  // Feminine to masculine, to match the table: "séptima" becomes "séptimo". Both letters are
  // single bytes in UTF-8, so changing the last byte leaves the accented letters intact.
  if (last.back() == 'a') last.back() = 'o';
  const int r = OrdRow(last);
  if (r < 0) return "";
  // The row is zero-based, so "tercera" becomes "tercero", row 2, and is written as "3.º".
  return Dec(r + 1) + "." + Wcs2Utf8(L"º");
}

int CPostProcNumParseSpanish::NumStrSpanish(const std::string& text, std::string& out) {
  // `out` is emptied before `text` is read, so the two must be different strings; with one string
  // for both, the input would be gone. The same holds for the other handlers.
  out.clear();
  int64_t value = 0;
  // "dos-mil-trescientos" is written as plain digits, "2300"; from one million up, as for
  // "dos-millones", GroupedStr does the writing.
  if (IsValidSpanishMillion(SplitWords(text), value))
    out = value <= 999999 ? Dec(value) : GroupedStr(static_cast<long>(value));
  else
    out = text;
  return 0;
}

int CPostProcNumParseSpanish::NumSeqSpanish(const std::string& text, std::string& out) {
  out.clear();
  // The whole span is compared, without splitting it, because some spoken entries contain the
  // separator themselves, such as "metro-cuadrado" or "dividido-por".
  const std::wstring wide = Utf82Wcs(text);
  // The first matching row wins, so a spoken form listed twice takes its earlier sign. The loop
  // covers the declared row count: deleting a row without lowering kSpanishSymbolRows would leave
  // a null `spoken` at the end to be compared.
  for (const SpanishSymbol& row : num_info_spanish) {
    if (wide == row.spoken) {
      out = Wcs2Utf8(row.written);
      return 0;
    }
  }
  out = text;
  return 0;
}

int CPostProcNumParseSpanish::NumOrdSpanish(const std::string& text, std::string& out) {
  out.clear();
  // A local copy of the words, since IsOrdinalSpanishNum edits the last one; the fallback below
  // still has the untouched `text`.
  Words words = SplitWords(text);
  out = IsOrdinalSpanishNum(words);
  if (out.empty()) out = text;
  return 0;
}

int CPostProcNumParseSpanish::DecimalSpanish(const std::string& text, std::string& out) {
  out.clear();
  const Words words = SplitWords(text);
  // The last separator is taken, so that a "y" inside the whole part is passed over: in
  // "treinta-y-cinco-coma-dos" the split falls at "coma" and the whole part is 35.
  const size_t sep = FindWord(words, {"punto", "con", "coma", "y"}, true);
  int whole = 0;
  // The missing separator is tested first, before `sep` is used as a slice bound. Three words are
  // the least that hold a whole part, a separator and a fraction; a separator in first place
  // leaves an empty whole part, which the grammar refuses.
  if (sep == std::string::npos || words.size() < 3 ||
      !IsValidSpanishThousand(Slice(words, 0, sep), whole)) {
    out = text;
    return 0;
  }
  // The written separator is a point whichever word was spoken.
  std::string result = Dec(whole) + ".";
  // Half is accepted only as the single word after the separator: "dos-y-medio" gives "2.5".
  if (sep + 2 == words.size() && words[sep + 1] == "medio") {
    out = result + "5";
    return 0;
  }
  // Digits in spoken order: leading "cero"s, one group, trailing "cero"s.
  size_t i = sep + 1;
  // Leading zeros are copied as text because a numeric value would lose them:
  // "dos-coma-cero-cinco" must become "2.05", not "2.5".
  for (; i < words.size() && words[i] == "cero"; ++i) result += "0";
  const size_t groupStart = i;
  while (i < words.size() && words[i] != "cero") ++i;
  int fraction = 0;
  // The words between the zeros must form one number, as in "tres-coma-catorce" for "3.14". If
  // nothing but "cero" follows the separator the group is empty and the span is written back
  // unchanged.
  if (groupStart == i || !IsValidSpanishThousand(Slice(words, groupStart, i), fraction)) {
    out = text;
    return 0;
  }
  result += Dec(fraction);
  // The group ended at a "cero", so what is left may be zeros only: "uno-coma-dos-cero" gives
  // "1.20", but "uno-coma-dos-cero-tres" is given up.
  for (; i < words.size(); ++i) {
    if (words[i] != "cero") {
      out = text;
      return 0;
    }
    result += "0";
  }
  out = result;
  return 0;
}

int CPostProcNumParseSpanish::FractionDenominator(const std::string& word) {
  if (word == "medio") return 2;
  if (word == "tercio") return 3;
  const int r = OrdRow(word);
  // Ordinal row r names the denominator r + 1, so "cuarto", row 3, gives 4. Starting at row 1
  // turns away "primero" as well as the -1 of an unknown word; 0 can then signal failure, as it is
  // no denominator.
  return r >= 1 && r <= 9 ? r + 1 : 0;
}

int CPostProcNumParseSpanish::FractionSpanish(const std::string& text, std::string& out) {
  out.clear();
  Words words = SplitWords(text);
  if (words.empty()) {
    out = text;
    return 0;
  }
  // The last "partido por" that leaves a word after it.
  auto barAt = [](const Words& w) {
    // Matches the two words as a pair and keeps the index of "partido", so the denominator starts
    // two words further on.
    size_t found = std::string::npos;
    for (size_t i = 0; i + 1 < w.size(); ++i)
      if (w[i] == "partido" && w[i + 1] == "por") found = i;
    return found;
  };
  std::string result;
  // The last "y" separates a whole number from the fraction after it: "dos-y-un-tercio" is read as
  // 2 and then "un tercio", giving "2 1/3".
  const size_t y = FindWord(words, {"y"}, true);
  // True while no "y" is left in the words still to be read. With a "y" but fewer than three words
  // it stays false, so neither word-fraction branch runs and the text is written back.
  bool plain = y == std::string::npos;
  if (y != std::string::npos && words.size() >= 3) {
    int whole = 0;
    if (!IsValidSpanishThousand(Slice(words, 0, y), whole)) {
      out = text;
      return 0;
    }
    result = Dec(whole) + " ";
    // From here on `words` holds the fraction alone, so the size tests and the position of
    // "partido por" must be worked out after this step.
    words = Slice(words, y + 1, words.size());
    plain = FindWord(words, {"y"}, false) == std::string::npos;
  }
  const size_t bar = barAt(words);
  bool done = false;
  // A lone fraction word has an implied numerator of one: "medio" gives "1/2", and "tres-y-medio"
  // gives "3 1/2".
  if (plain && words.size() == 1) {
    const int d = FractionDenominator(words[0]);
    if (d != 0) {
      result += "1/" + Dec(d);
      done = true;
    }
  } else if (plain && words.size() == 2) {
    if (!(words[0] == "partido" && words[1] == "por")) {
      int m = 0;
      std::string w2 = words[1];
      // Denominators are listed in the singular, so the plural "s" is cut first: "dos-tercios"
      // looks up "tercio" and gives "2/3".
      if (!w2.empty() && w2.back() == 's') w2.pop_back();
      const int d = FractionDenominator(w2);
      if (IsValidSpanishThousand(Slice(words, 0, 1), m) && d != 0) {
        result += Dec(m) + "/" + Dec(d);
        done = true;
      }
    }
  } else if (words.size() > 2 && bar != std::string::npos) {
    int m = 0;
    int d = 0;
    // "tres-partido-por-cuatro" has its bar at index 1, so the numerator is word 0 and the
    // denominator starts at index 3, giving "3/4". An empty side is refused by the grammar.
    if (IsValidSpanishThousand(Slice(words, 0, bar), m) &&
        IsValidSpanishThousand(Slice(words, bar + 2, words.size()), d)) {
      result += Dec(m) + "/" + Dec(d);
      done = true;
    }
  }
  // `result` may already hold the whole part when the fraction fails; `done` keeps such a
  // half-built string from being written.
  out = done ? result : text;
  return 0;
}

int CPostProcNumParseSpanish::NumCalSpanish(const std::string& text, std::string& out) {
  out.clear();
  const Words words = SplitWords(text);
  // Where the dividend begins depends on the first word: after the last "de" when the span opens
  // with "la", or after the last "dividir" when it opens with that verb. Other openings leave the
  // marker unset and the text unchanged.
  size_t marker = std::string::npos;
  if (!words.empty() && words[0] == "la")
    marker = FindWord(words, {"de"}, true);
  else if (!words.empty() && words[0] == "dividir")
    marker = FindWord(words, {"dividir"}, true);
  const size_t sign = FindWord(words, {"entre", "por"}, true);
  int a = 0;
  int b = 0;
  // Both positions are checked before use because npos + 1 wraps to 0, which would start a slice
  // at the first word. A sign that comes before the marker gives an empty slice and is refused.
  if (marker == std::string::npos || sign == std::string::npos ||
      !IsValidSpanishThousand(Slice(words, marker + 1, sign), a) ||
      !IsValidSpanishThousand(Slice(words, sign + 1, words.size()), b)) {
    out = text;
    return 0;
  }
  // The division is written, not calculated: "dividir-diez-entre-dos" gives "10 ÷ 2".
  out = Dec(a) + " " + Wcs2Utf8(L"÷") + " " + Dec(b);
  return 0;
}

int CPostProcNumParseSpanish::NumTimeSpanish(const std::string& text, std::string& out) {
  out.clear();
  // Closing phrases are stripped from the end first, then the hour and minutes are found by
  // position in what remains, so the searches below must come after all trimming.
  Words words = WordsWithoutLas(text);
  bool afternoon = false;
  if (!words.empty() && words.back() == "tarde") {
    // The three words of "de la tarde" are removed together; with fewer the unsigned subtraction
    // below would wrap to a huge size.
    if (words.size() < 3) {
      out = text;
      return 0;
    }
    words.resize(words.size() - 3);
    afternoon = true;
  }
  // Comes after the "tarde" step because "en punto" stands before it:
  // "las-tres-en-punto-de-la-tarde" shrinks to "tres" and gives "15:00".
  if (!words.empty() && words.back() == "punto") {
    words.pop_back();
    if (!words.empty() && words.back() == "en") words.pop_back();
  }
  if (words.empty()) {
    out = text;
    return 0;
  }
  const size_t cuarto = FindWord(words, {"cuarto"}, true);
  const size_t menos = FindWord(words, {"menos"}, true);
  const size_t media = FindWord(words, {"media"}, true);
  // The first "y" is wanted here, unlike the other searches, since it divides hour from minutes; a
  // later one belongs to the minutes, as in "tres-y-treinta-y-cinco".
  const size_t y = FindWord(words, {"y"}, false);
  const size_t para = FindWord(words, {"para"}, true);
  // Quarter and half are swapped for number words in place, so the value grammar can read them and
  // the positions found above stay valid.
  if (cuarto != std::string::npos)
    words[cuarto] = "quince";
  else if (media != std::string::npos)
    words[media] = "treinta";

  int h = 0;
  int m = 0;
  const size_t n = words.size();
  if (menos != std::string::npos || para != std::string::npos) {
    // "las tres menos cuarto": hour, then minutes; "cinco para las tres":
    // minutes, then hour.
    const size_t at = menos != std::string::npos ? menos : para;
    const Words before = Slice(words, 0, at);
    const Words after = Slice(words, at + 1, n);
    const bool ok = menos != std::string::npos
                        ? IsValidSpanishThousand(before, h) && IsValidSpanishThousand(after, m)
                        : IsValidSpanishThousand(before, m) && IsValidSpanishThousand(after, h);
    // The afternoon shift is applied before the hour is lowered: "una-menos-cuarto-de-la-tarde"
    // takes 1 to 13 and then gives "12:45". Shifting afterwards would start from hour 0, which
    // gains nothing.
    const long long hour = Afternoon(h, afternoon);
    if (!ok || !MinutesBefore(hour, m)) {
      out = text;
      return 0;
    }
    // The time lies in the hour before: "tres menos cuarto" gives 3 - 1 and 60 - 15, so "2:45";
    // "cinco para las tres" gives "2:55".
    out = Dec(hour - 1) + ":" + Dec(60 - m);
    return 0;
  }
  bool ok = false;
  // A "y" at index 1 means a one-word hour with all the rest as minutes: "tres-y-treinta-y-cinco"
  // gives "3:35". A "y" further on falls to the last branch, where it is part of the minutes.
  if (y == 1) {
    ok = IsValidSpanishThousand(Slice(words, 0, 1), h) &&
         IsValidSpanishThousand(Slice(words, 2, n), m);
  } else if (n == 1) {
    ok = IsValidSpanishThousand(words, h);
    if (ok) {
      out = Dec(Afternoon(h, afternoon)) + ":00";
      return 0;
    }
  } else {
    // Hour and minutes with no "y" between them. Spoken zeros are dropped because the grammar
    // would refuse "cero cinco"; TwoDigits puts the zero back, so "tres-cero-cinco" gives "3:05".
    // If only zeros follow, no minutes remain and the text is kept.
    Words minutes;
    for (size_t i = 1; i < n; ++i)
      if (words[i] != "cero") minutes.push_back(words[i]);
    ok = IsValidSpanishThousand(Slice(words, 0, 1), h) && !minutes.empty() &&
         IsValidSpanishThousand(minutes, m);
  }
  if (!ok) {
    out = text;
    return 0;
  }
  out = Dec(Afternoon(h, afternoon)) + ":" + TwoDigits(m);
  return 0;
}

int CPostProcNumParseSpanish::NumTimeEntreSpanish(const std::string& text, std::string& out) {
  out.clear();
  Words words = WordsWithoutLas(text);
  // The last "y" separates the two hours: "entre-las-tres-y-las-cinco" loses both articles and
  // gives 3 and 5, written as "las 3:00 y las 5:00".
  const size_t y = FindWord(words, {"y"}, true);
  int a = 0;
  int b = 0;
  // The first hour is the single word just before "y", so leading words such as "entre" do not
  // reach the grammar. A "y" in first place is ruled out beforehand, as y - 1 would wrap.
  if (y == std::string::npos || y == 0 || !IsValidSpanishThousand(Slice(words, y - 1, y), a) ||
      !IsValidSpanishThousand(Slice(words, y + 1, words.size()), b)) {
    out = text;
    return 0;
  }
  out = "las " + Dec(a) + ":00 y las " + Dec(b) + ":00";
  return 0;
}

int CPostProcNumParseSpanish::GetNumProcFunction(const std::string& label, const std::string& text,
                                                 std::string& out) {
  // Built once, on the first call, and constant afterwards. A new handler needs a row here and the
  // same static signature as the others; the label is matched as text.
  static const LabelHandler kHandlers[] = {{"NumStrSpanish", &NumStrSpanish},
                                           {"NumSeqSpanish", &NumSeqSpanish},
                                           {"NumTimeSpanish", &NumTimeSpanish},
                                           {"FractionSpanish", &FractionSpanish},
                                           {"DecimalSpanish", &DecimalSpanish},
                                           {"NumOrdSpanish", &NumOrdSpanish},
                                           {"NumTimeEntreSpanish", &NumTimeEntreSpanish},
                                           {"NumCalSpanish", &NumCalSpanish}};
  // The row count is passed along because the array decays to a pointer in the call; taking it
  // from sizeof keeps it right when rows are added.
  CallByLabel(kHandlers, sizeof kHandlers / sizeof *kHandlers, label, text, out);
  return 0;
}

// Each call creates a separate parser and hands its ownership to the caller through the base type.
std::unique_ptr<CPostProcNumParse> NewNumParseSpanish() {
  return std::make_unique<CPostProcNumParseSpanish>();
}

}  // namespace VELM_OXA
