// The English number parser (language 1).
#include "post_proc_num_proc_util_english.h"

#include <cstring>
#include <utility>

#include "post_proc_num_parsers.h"
#include "util/string_util.h"

namespace VELM_OXA {

namespace {

// Positions 0-31: a word's row is its position.
const char g_szEngTable[32][20] = {
    "zero",    "one",       "two",      "three",    "four",    "five",     "six",      "seven",
    "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen", "fourteen", "fifteen",
    "sixteen", "seventeen", "eighteen", "nineteen", "twenty",  "thirty",   "forty",    "fifty",
    "sixty",   "seventy",   "eighty",   "ninety",   "hundred", "thousand", "million",  "billion"};

// The digit of the words at positions 0-27: the value for zero to nine, the
// units digit for ten to nineteen, the tens digit for twenty to ninety.
const char g_szEngNumberTable[28][20] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                         "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                         "2", "3", "4", "5", "6", "7", "8", "9"};

// Rows 0-18 stand for 1 to 19 (row + 1); rows 19-26 step by tens from 20 to 90. isOrdinalNum,
// DateEng and FractionEng compute values from these rows, so the order must not change.
const char g_szOrdNumberTable[27][20] = {
    "first",     "second",    "third",       "fourth",     "fifth",      "sixth",      "seventh",
    "eighth",    "ninth",     "tenth",       "eleventh",   "twelfth",    "thirteenth", "fourteenth",
    "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth", "twentieth",  "thirtieth",
    "fortieth",  "fiftieth",  "sixtieth",    "seventieth", "eightieth",  "ninetieth"};

// DateEng copies the matching entry into its output, so a month comes out in lower case, as in
// "may 5".
const char engMonthTable[12][20] = {"january",   "february", "march",    "april",
                                    "may",       "june",     "july",     "august",
                                    "september", "october",  "november", "december"};

// The degree-Celsius sign in GBK: the English addition looks for exactly
// these two bytes after the number engine.
const char kCelsius[] = "\xA1\xE6";

// {written form, spoken word}, searched from the top.
const std::pair<const char*, const char*> num_info_eng[18] = {{"1", "one"},
                                                              {"2", "two"},
                                                              {"3", "three"},
                                                              {"4", "four"},
                                                              {"5", "five"},
                                                              {"6", "six"},
                                                              {"7", "seven"},
                                                              {"8", "eight"},
                                                              {"9", "nine"},
                                                              {"0", "zero"},
                                                              {"0", "o"},
                                                              {kCelsius, "degreescelsius"},
                                                              {kCelsius, "degreescentigrade"},
                                                              {"%", "percent"},
                                                              {".", "point"},
                                                              {"-", "minus"},
                                                              {"/", "over"},
                                                              {".", "dot"}};

// {written decade, spoken decade}.
const std::pair<const char*, const char*> centuryNum_info_eng[8] = {
    {"20s", "twenties"}, {"30s", "thirties"},  {"40s", "forties"},  {"50s", "fifties"},
    {"60s", "sixties"},  {"70s", "seventies"}, {"80s", "eighties"}, {"90s", "nineties"}};

using Words = std::vector<std::string>;

// Position of the first multiplier word in g_szEngTable. It also equals the row count of
// g_szEngNumberTable, so a position checked to be 0 or more and below it is a valid index there.
const int kHundred = 28;

// Words arrive joined by hyphens, and IsValidDecimal rebuilds the same shape before it calls
// NumSeqEng.
Words SplitWords(const std::string& text) {
  Words words;
  sp::split_full_str(text, words, "-", 2);
  return words;
}

// Position of `w` in g_szEngTable, or -1.
int EngPos(const std::string& w) {
  for (int i = 0; i < 32; ++i) {
    if (w == g_szEngTable[i]) return i;
  }
  return -1;
}

// Row of `w` in g_szOrdNumberTable, or -1.
int OrdRow(const std::string& w) {
  for (int i = 0; i < 27; ++i) {
    if (w == g_szOrdNumberTable[i]) return i;
  }
  return -1;
}

// Both ends are inclusive. An unknown or empty word has position -1 and so falls outside any range
// that starts at 0 or more.
bool InRange(const std::string& w, int from, int to) {
  const int pos = EngPos(w);
  return pos >= from && pos <= to;
}

// "o", "oh", "0" or "zero": the word before single-digit minutes.
bool IsZeroWord(const std::string& w) { return w == "o" || w == "oh" || w == "0" || w == "zero"; }

// Gives -1 when the word is absent or `from` lies past the end.
int FindFirst(const Words& words, const char* w, size_t from = 0) {
  for (size_t i = from; i < words.size(); ++i) {
    if (words[i] == w) return static_cast<int>(i);
  }
  return -1;
}

int FindLast(const Words& words, const char* w) {
  // The index is unsigned, so the loop stops at 0 and reads i - 1; an empty list never enters it.
  for (size_t i = words.size(); i > 0; --i) {
    if (words[i - 1] == w) return static_cast<int>(i - 1);
  }
  return -1;
}

// Half-open range [from, to), with `to` cut to the list's length and an empty list for an empty
// range. The result is a copy, so the parsers can edit it without touching `words`.
Words Slice(const Words& words, size_t from, size_t to) {
  if (from >= to || from >= words.size()) return Words();
  if (to > words.size()) to = words.size();
  return Words(words.begin() + from, words.begin() + to);
}

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// a * scale + b, false when it leaves the signed 64-bit range.
bool ScaleAdd(int64_t a, int64_t scale, int64_t b, int64_t& out) {
  // A failed multiplication leaves `out` untouched, but a failed addition still stores the wrapped
  // sum there, so callers must test the result before using `out`.
  int64_t product = 0;
  if (__builtin_mul_overflow(a, scale, &product)) return false;
  return !__builtin_add_overflow(product, b, &out);
}

}  // namespace

std::unique_ptr<CPostProcNumParse> NewNumParseEnglish() {
  return std::unique_ptr<CPostProcNumParse>(new CPostProcNumParseEnglish());
}

// Picks the handler by label. The result is 0 whatever the handler returned; an unknown label
// leaves `out` as the caller passed it.
int CPostProcNumParseEnglish::GetNumProcFunction(const std::string& label, const std::string& text,
                                                 std::string& out) {
  if (label == "NumStrEng") {
    NumStrEng(text, out);
  } else if (label == "NumOrdEng") {
    NumOrdEng(text, out);
  } else if (label == "NumSeqEng") {
    NumSeqEng(text, out);
  } else if (label == "DateEng") {
    DateEng(text, out);
  } else if (label == "TimeEng") {
    TimeEng(text, out);
  } else if (label == "FractionEng") {
    FractionEng(text, out);
  } else if (label == "NumRuleEng") {
    NumRuleEng(text, out);
  } else if (label == "LicensePlateEng") {
    LicensePlateEng(text, out);
  } else if (label == "NumFamEng") {
    NumFamEng(text, out);
  }
  return 0;
}

// Reads one group without "thousand", from 0 to 1999, since the multiplier of "hundred" may go up
// to nineteen. The caller's list can change: a leading "and" is removed and "a" before "hundred"
// may become "one". Callers that still need the original words pass a copy.
bool CPostProcNumParseEnglish::IsValidLowerThousand(Words& words, int& value) {
  value = 0;
  if (words.empty() || words.size() > 5) return false;
  // Four digit places: thousands, hundreds, tens, units. Each branch fills in only the places it
  // knows, and atoi reads the result in base ten, so "0045" gives 45.
  char buf[5] = "0000";
  if (words[0] == "and") words.erase(words.begin());
  if (words.empty()) return false;
  if (words.size() == 1) {
    // A lone "zero" has to be accepted here, because the single-word branch further down rejects
    // position 0.
    if (words[0] == "zero") return true;
    if (words[0] == "a") return false;
  }
  const int m = static_cast<int>(words.size());
  const int h = FindFirst(words, "hundred");
  const int scanEnd = h < 0 ? m : h;
  for (int i = 0; i < scanEnd; ++i) {
    if (words[i] == "thousand" || words[i] == "million" || words[i] == "billion") return false;
  }
  // [a hundred and five] becomes [one hundred and five]. This applies only when words follow
  // "hundred"; in a bare [a hundred] the "a" stays and fails the lookup below.
  if (h >= 1 && h != m - 1 && words[h - 1] == "a") words[h - 1] = "one";
  int ts = 0;
  if (h >= 0) {
    // [X hundred ...] with X from one to nineteen; a group that starts
    // with "hundred" has no multiplier and is no number.
    if (h != 1) return false;
    const int x = EngPos(words[0]);
    if (x < 1 || x > 19) return false;
    // [fifteen hundred] is position 15: '1' goes to the thousands place and its units digit '5' to
    // the hundreds, giving "1500". [three hundred] gives "0300".
    buf[0] = x <= 9 ? '0' : '1';
    buf[1] = g_szEngNumberTable[x][0];
    if (m == 2) {
      value = atoi(buf);
      return true;
    }
    ts = 2;
  } else if (m > 2) {
    return false;
  }
  // Skips the "and" of [two hundred and five]. If nothing follows it, the group is rejected.
  if (words[ts] == "and") ++ts;
  if (ts >= m) return false;
  // Tens and units take digits only: a multiplier word there rejects.
  const int t = EngPos(words[ts]);
  if (t < 0 || t >= kHundred) return false;
  // Two words are left, and each supplies one digit: [forty five] writes '4' and '5', giving
  // "0045".
  if (m == 2 || ts == m - 2) {
    const int u = EngPos(words[m - 1]);
    if (u < 0 || u >= kHundred) return false;
    buf[2] = g_szEngNumberTable[t][0];
    buf[3] = g_szEngNumberTable[u][0];
  } else if (ts == m - 1) {
    // A zero after the hundreds, as in [one hundred zero], is no number; a lone "zero" was already
    // accepted above.
    if (t == 0) return false;
    // One word is left. After [one hundred], "thirty" sets only the tens place (130), "twelve"
    // sets '1' and '2' (112), and "five" sets only the units place (105).
    if (t >= 20) {
      buf[2] = g_szEngNumberTable[t][0];
    } else if (t >= 10) {
      buf[2] = '1';
      buf[3] = g_szEngNumberTable[t][0];
    } else {
      buf[3] = g_szEngNumberTable[t][0];
    }
  } else {
    // Words left after the units word.
    return false;
  }
  value = atoi(buf);
  return true;
}

// Splits at the first "thousand" and reads each side with IsValidLowerThousand, which rejects a
// second "thousand" on the right. [twelve thousand and five] gives 12 * 1000 + 5 = 12005. Each
// side is at most 1999, so the sum fits an int.
bool CPostProcNumParseEnglish::IsValidThousand(Words& words, int& value) {
  value = 0;
  const int k = FindFirst(words, "thousand");
  if (k < 0) return IsValidLowerThousand(words, value);
  Words left = Slice(words, 0, k);
  const size_t last = words.size() - 1;
  // With nothing after "thousand" there is no right side to read; returning here also keeps
  // words[rs] below inside the list.
  if (static_cast<size_t>(k) == last) {
    int v = 0;
    if (!IsValidLowerThousand(left, v)) return false;
    value = v * 1000;
    return true;
  }
  size_t rs = k + 1;
  if (words[rs] == "and") ++rs;
  Words right = Slice(words, rs, words.size());
  // [a thousand five] reads as 1005. Both the copy and the caller's list are changed, because
  // `left` no longer shares words with the list.
  if (left.size() == 1 && left[0] == "a") {
    left[0] = "one";
    words[0] = "one";
  }
  int l = 0, r = 0;
  if (left.empty() || right.empty()) return false;
  if (!IsValidLowerThousand(left, l) || !IsValidLowerThousand(right, r)) return false;
  value = l * 1000 + r;
  return true;
}

// Same split at "million", with IsValidThousand on each side: [two million five thousand] gives
// 2005000. An "and" after "million" needs no step here, since IsValidLowerThousand drops it at the
// head of its group.
bool CPostProcNumParseEnglish::IsValidMillion(Words& words, int64_t& value) {
  value = 0;
  const int k = FindFirst(words, "million");
  int v = 0;
  if (k < 0) {
    if (!IsValidThousand(words, v)) return false;
    value = v;
    return true;
  }
  Words left = Slice(words, 0, k);
  if (static_cast<size_t>(k) == words.size() - 1) {
    if (!IsValidThousand(left, v)) return false;
    // The cast comes before the multiplication because the product can exceed 32 bits, as 3000 *
    // 1000000 does.
    value = static_cast<int64_t>(v) * 1000000;
    return true;
  }
  Words right = Slice(words, k + 1, words.size());
  int r = 0;
  if (!IsValidThousand(left, v) || !IsValidThousand(right, r)) return false;
  value = static_cast<int64_t>(v) * 1000000 + r;
  return true;
}

// Reads from the largest multiplier down: an optional trillion part, then an optional billion
// part, then the rest through IsValidMillion, all summed in `total`. `s` marks where the unread
// words start. `value` stays 0 unless the whole list is read.
bool CPostProcNumParseEnglish::IsValidBillion(Words& words, int64_t& value) {
  value = 0;
  size_t s = 0;
  int64_t total = 0;
  // "trillion" is not in g_szEngTable, so this search is the only place that accepts it; left in
  // any other group, it fails the lookup.
  const int tr = FindFirst(words, "trillion");
  if (tr >= 0) {
    Words left = Slice(words, 0, tr);
    int v = 0;
    if (!IsValidThousand(left, v)) return false;
    if (!ScaleAdd(v, 1000000000000LL, 0, total)) return false;
    s = tr + 1;
    if (s == words.size()) {
      value = total;
      return true;
    }
  }
  // Searching from `s` skips the trillion part. A "billion" placed before "trillion" ends up in
  // that part's left side, where it is rejected.
  const int b = FindFirst(words, "billion", s);
  if (b >= 0) {
    Words left = Slice(words, s, b);
    if (static_cast<size_t>(b) == words.size() - 1) {
      int v = 0;
      if (!IsValidThousand(left, v)) return false;
      if (!ScaleAdd(v, 1000000000LL, total, total)) return false;
    } else {
      Words right = Slice(words, b + 1, words.size());
      int64_t l = 0, r = 0;
      if (!IsValidMillion(left, l) || !IsValidMillion(right, r)) return false;
      int64_t part = 0;
      // Here the count of billions comes from IsValidMillion and can itself run past a million
      // million, so the product may leave the 64-bit range.
      if (!ScaleAdd(l, 1000000000LL, r, part)) return false;
      if (__builtin_add_overflow(total, part, &total)) return false;
    }
  } else {
    Words rest = Slice(words, s, words.size());
    int64_t v = 0;
    if (!IsValidMillion(rest, v)) return false;
    if (__builtin_add_overflow(total, v, &total)) return false;
  }
  value = total;
  return true;
}

// Gives the ordinal in digits with its suffix, or an empty string when the words are no ordinal.
// [twenty third] has base 20 and row 2, giving "23rd"; a single word keeps base 0.
std::string CPostProcNumParseEnglish::isOrdinalNum(Words& words) {
  // [twenty first] or [first]; longer lists are no ordinal this reads.
  if (words.empty() || words.size() > 2) return "";
  int base = 0;
  if (words.size() == 2) {
    // Works on a copy, so the caller's list stays as it was.
    Words first(1, words[0]);
    if (!IsValidLowerThousand(first, base)) return "";
  }
  const int r = OrdRow(words.back());
  if (r < 0) return "";
  // Only a tens word goes before "first" to "ninth": [five first] is no 6th.
  if (words.size() == 2 && (base < 20 || base > 90 || base % 10 != 0 || r > 8)) return "";
  if (r == 0) return std::to_string(base + 1) + "st";
  if (r == 1) return std::to_string(base + 2) + "nd";
  if (r == 2) return std::to_string(base + 3) + "rd";
  // Rows 3 to 18 are "fourth" to "nineteenth", so "eleventh" to "thirteenth" take "th" here and
  // not the endings of first, second and third.
  if (r <= 18) return std::to_string(base + r + 1) + "th";
  // Tens rows: "thirtieth" is row 20, giving (20 - 19) * 10 + 20 = 30.
  return std::to_string(base + (r - 19) * 10 + 20) + "th";
}

// Writes a cardinal number in digits, or returns the text unchanged when IsValidBillion rejects
// it.
int CPostProcNumParseEnglish::NumStrEng(const std::string& text, std::string& out) {
  // `out` is cleared before `text` is read, so the two must be different strings; the same holds
  // for the other handlers that start this way.
  out.clear();
  Words words = SplitWords(text);
  int64_t value = 0;
  if (!IsValidBillion(words, value)) {
    out = text;
    return 0;
  }
  const std::string digits = std::to_string(value);
  if (value <= 999999) {
    out = digits;
    return 0;
  }
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three. For 1234567 that
    // is at i = 1 (six left) and i = 4 (three left), giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return 0;
}

int CPostProcNumParseEnglish::NumOrdEng(const std::string& text, std::string& out) {
  out.clear();
  Words words = SplitWords(text);
  out = isOrdinalNum(words);
  if (out.empty()) out = text;
  return 0;
}

// Translates word by word and appends as it goes, so digits keep their order and leading zeros:
// [double o seven] gives "007". A word it cannot place discards the partial result and returns the
// text unchanged.
int CPostProcNumParseEnglish::NumSeqEng(const std::string& text, std::string& out) {
  out.clear();
  // This one input is kept as it stands; the loop would turn it into "00".
  if (text == "-o-o-") {
    out = text;
    return 0;
  }
  Words words = SplitWords(text);
  // Set by "double" or "triple" for the next word. Those branches use `continue` to skip the reset
  // at the end of the loop body.
  int repeat = 1;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // Empty at the last word, so the look-ahead tests below need no bounds check.
    const std::string next = i + 1 < words.size() ? words[i + 1] : std::string();
    if (w == "degrees" && (next == "celsius" || next == "centigrade")) {
      out += kCelsius;
      ++i;
    } else if (w == "divided" && next == "by") {
      out += " / ";
      ++i;
    } else if (w == "double") {
      repeat = 2;
      continue;
    } else if (w == "triple") {
      repeat = 3;
      continue;
    } else if (w == "hundred") {
      // "hundred" writes its two zeros unless the following words are to fill those places. In
      // [one hundred and five], "hundred" writes nothing, "and" writes "0" and "five" writes "5",
      // giving "105"; [five hundred] gives "500".
      if (!(InRange(next, 11, 19) || InRange(next, 20, 27) || next == "and")) out += "00";
    } else if (w == "thousand") {
      out += "000";
    } else if (w == "and") {
      if (InRange(next, 1, 9)) out += "0";
    } else {
      const char* written = nullptr;
      for (const auto& row : num_info_eng) {
        if (w == row.second) {
          written = row.first;
          break;
        }
      }
      if (written != nullptr) {
        for (int r = 0; r < repeat; ++r) out += written;
      } else {
        // A second word missing from the table may start a number group: in [seven forty seven]
        // the first word has written "7", the rest reads as 47, and the result is "747".
        if (i == 1 && words.size() > 1 && !out.empty()) {
          Words rest = Slice(words, 1, words.size());
          int v = 0;
          if (IsValidThousand(rest, v)) {
            out += std::to_string(v);
            return 0;
          }
        }
        out.clear();
        break;
      }
    }
    repeat = 1;
  }
  if (out.empty()) out = text;
  return 0;
}

int CPostProcNumParseEnglish::LicensePlateEng(const std::string& text, std::string& out) {
  out = text;
  return 0;
}

// Writes the band, then the number piece by piece: [fm nine eight point five] gives "fm 98.5".
int CPostProcNumParseEnglish::NumFamEng(const std::string& text, std::string& out) {
  out.clear();
  const Words words = SplitWords(text);
  // Without a leading "fm" or "am" the result is -1 and `out` stays empty, where the other
  // handlers fall back to the text.
  if (words.empty() || (words[0] != "fm" && words[0] != "am")) return -1;
  out = words[0] + " ";
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "point") {
      out += ".";
      continue;
    }
    // Only zero to twenty have positions equal to their values.
    const int pos = EngPos(words[i]);
    if (pos < 0 || pos > 20) {
      out = text;
      return 0;
    }
    out += itostr(pos);
  }
  return 0;
}

// Tries the forms in a fixed order: month with a day, a lone decade, century plus decade, then a
// year in two halves. Once a month is found the later forms are not tried. Whatever leaves `out`
// empty returns the text.
int CPostProcNumParseEnglish::DateEng(const std::string& text, std::string& out) {
  out.clear();
  const Words words = SplitWords(text);
  const size_t n = words.size();
  int month = -1;
  Words day;
  for (int m = 0; m < 12 && n > 0 && month < 0; ++m) {
    if (words[0] == engMonthTable[m]) {
      month = m;
      day = Slice(words, 1, n);
    } else if (words[n - 1] == engMonthTable[m]) {
      month = m;
      // Drops the month and the word before it, so [twenty first of may] leaves [twenty first].
      // That middle word is not checked.
      day = n >= 2 ? Slice(words, 0, n - 2) : Words();
    }
  }
  if (month >= 0) {
    int d = 0;
    if (day.size() == 1) {
      // "first" to "twentieth" and "thirtieth"; larger tens are no day.
      const int r = OrdRow(day[0]);
      if (r >= 0 && r <= 19) d = r + 1;
      if (r == 20) d = 30;
    } else if (day.size() == 2 && OrdRow(day[0]) < 0) {
      // [twenty first] to [thirty first]: tens and "first" to "ninth".
      const int tens = day[0] == "twenty" ? 20 : day[0] == "thirty" ? 30 : 0;
      const int r = OrdRow(day[1]);
      // The cap admits [thirty first] as 31 and refuses [thirty second].
      if (tens > 0 && r >= 0 && r <= 8 && tens + r + 1 <= 31) d = tens + r + 1;
    }
    if (d > 0) out = std::string(engMonthTable[month]) + " " + std::to_string(d);
  } else if (n == 1 && words[0].find("ties") != std::string::npos) {
    for (const auto& row : centuryNum_info_eng) {
      if (words[0] == row.second) {
        out = row.first;
        break;
      }
    }
  } else if (n == 2 && words[1].find("ties") != std::string::npos) {
    Words a(1, words[0]);
    int va = 0;
    if (IsValidLowerThousand(a, va)) {
      for (const auto& row : centuryNum_info_eng) {
        if (words[1] == row.second) {
          // The century is joined as text: [nineteen eighties] gives "19" + "80s" = "1980s".
          out = std::to_string(va) + row.first;
          break;
        }
      }
    }
  } else if (n >= 2) {
    Words a, b;
    // -1 means the second half is still to be read from `b`; 0 or more means it is already known.
    int vb = -1;
    // A units word in second place belongs to the first half: [twenty one twelve] splits into 21
    // and 12, giving 2112. Otherwise the first word stands alone, as in [nineteen ninety nine].
    if (InRange(words[1], 1, 8)) {
      a = Slice(words, 0, 2);
      b = Slice(words, 2, n);
    } else {
      a = Slice(words, 0, 1);
      if (words[1] == "o" && n == 3) {
        // [nineteen o five]: one digit after "o"; an unreadable third word
        // leaves vb at -2, which no group replaces.
        vb = InRange(words[2], 1, 9) ? EngPos(words[2]) : -2;
      } else {
        b = Slice(words, 1, n);
      }
    }
    int va = 0;
    if (vb != -2 && IsValidLowerThousand(a, va) && (vb >= 0 || IsValidLowerThousand(b, vb))) {
      out = std::to_string(va * 100 + vb);
    }
  }
  if (out.empty()) out = text;
  return 0;
}

namespace {

// Hours and minutes as "H:MM"; false when a group is unreadable or the
// minutes lie past 59.
bool WriteClock(CPostProcNumParseEnglish& p, Words hour, Words minutes, std::string& out) {
  // Both lists are taken by value, since IsValidLowerThousand may edit them. An empty minutes list
  // fails here, so no time is written.
  int h = 0, m = 0;
  if (!p.IsValidLowerThousand(hour, h) || !p.IsValidLowerThousand(minutes, m)) return false;
  if (m > 59) return false;
  out = std::to_string(h) + ":" + TwoDigits(m);
  return true;
}

// The hour group, then the minutes from `from` on, with or without a zero
// word before them: [five oh five], [seven forty five].
bool WriteClockAfter(CPostProcNumParseEnglish& p, const Words& hour, const Words& words,
                     size_t from, std::string& out) {
  // "oh", "o" and "0" are not in g_szEngTable and would make the minutes unreadable, so the zero
  // word is stepped over first.
  if (from < words.size() && IsZeroWord(words[from])) ++from;
  return WriteClock(p, hour, Slice(words, from, words.size()), out);
}

}  // namespace

// First rewrites quarter, quarters, minutes and half into plain number words, then picks a form:
// minutes "past" or "to" an hour, an hour starting with "twenty", a lone hour, or an hour followed
// by minutes. Anything left unwritten returns the text.
int CPostProcNumParseEnglish::TimeEng(const std::string& text, std::string& out) {
  out.clear();
  Words words = SplitWords(text);
  // A bare [half] is no clock time.
  if (words.size() == 1 && words[0] == "half") {
    out = text;
    return 0;
  }
  if (words.size() > 1 && words[0] == "half" && words[1] != "past") {
    // Moves "half" behind the hour: [half seven] becomes [seven half], then [seven thirty], and is
    // written "7:30".
    words.erase(words.begin());
    words.push_back("half");
  }
  // The form is chosen by the spoken word count; a rewrite that removed a
  // word can leave too few words for it ([ten minutes], [a quarter]).
  const size_t spoken = words.size();
  // All positions are looked up before any edit and go stale once a word is erased, so only one
  // rewrite may run.
  const int quarter = FindLast(words, "quarter");
  const int quarters = FindLast(words, "quarters");
  const int minutesWord = FindLast(words, "minutes");
  const int half = FindLast(words, "half");
  if (quarter >= 0) {
    if (quarter == 0 || words[quarter - 1] != "a") {
      out = text;
      return 0;
    }
    // [a quarter past three] becomes [fifteen past three]; the "a" must go, or the minutes group
    // would be unreadable.
    words[quarter] = "fifteen";
    words.erase(words.begin() + quarter - 1);
  } else if (quarters >= 0) {
    if (quarters > 0 && words[quarters - 1] == "two") {
      words[quarters - 1] = "thirty";
      words.erase(words.begin() + quarters);
    } else if (quarters > 0 && words[quarters - 1] == "three") {
      // Two words replace two, so no erase is needed: [three quarters past four] becomes [forty
      // five past four].
      words[quarters - 1] = "forty";
      words[quarters] = "five";
    }
  } else if (minutesWord >= 0) {
    words.erase(words.begin() + minutesWord);
  } else if (half >= 0) {
    words[half] = "thirty";
  }
  const size_t n = words.size();
  int pivot = FindLast(words, "past");
  const bool past = pivot >= 0;
  if (!past) pivot = FindLast(words, "to");
  if (pivot >= 0) {
    // Minutes stand before the pivot and the hour after it: [ten past five] gives "5:10".
    Words m = Slice(words, 0, pivot);
    Words h = Slice(words, pivot + 1, n);
    int hv = 0, mv = 0;
    if (IsValidLowerThousand(m, mv) && IsValidLowerThousand(h, hv)) {
      if (past && mv <= 59) {
        out = std::to_string(hv) + ":" + TwoDigits(mv);
      } else if (!past && mv >= 1 && mv <= 60) {
        // No hour 0 on a clock read backwards: [ten to one] is 12:50.
        int before = hv - 1;
        if (before <= 0) before += 12;
        // With "to", the minutes count back from the named hour: [ten to six] gives 5 and 60 - 10,
        // so "5:50".
        out = std::to_string(before) + ":" + TwoDigits(60 - mv);
      }
    }
  } else if (n == 0 || (spoken >= 2 && n < 2)) {
    // Too few words left for the form.
  } else if (words[0] == "twenty") {
    if (n == 1) {
      // [twenty] alone is no time.
    } else if (n == 2 && InRange(words[1], 1, 9)) {
      int v = 0;
      // [twenty five] is written as the bare value "25", with no colon.
      if (IsValidLowerThousand(words, v)) out = std::to_string(v);
    } else if (InRange(words[1], 1, 4)) {
      // "one" to "four" after "twenty" belong to the hour: [twenty one thirty] gives "21:30".
      WriteClockAfter(*this, Slice(words, 0, 2), words, 2, out);
    } else {
      // Otherwise the hour is twenty and the rest is minutes: [twenty oh five] gives "20:05".
      WriteClockAfter(*this, Slice(words, 0, 1), words, 1, out);
    }
  } else if (spoken == 1) {
    int x = 0;
    if (IsValidLowerThousand(words, x)) out = std::to_string(x) + ":00";
  } else if (spoken == 2 || spoken == 3) {
    WriteClockAfter(*this, Slice(words, 0, 1), words, 1, out);
  }
  if (out.empty()) out = text;
  return 0;
}

// Handles two-word fractions and a whole number followed by "and" with a half or quarters. Other
// shapes return the text unchanged.
int CPostProcNumParseEnglish::FractionEng(const std::string& text, std::string& out) {
  out.clear();
  const Words words = SplitWords(text);
  const size_t n = words.size();
  const bool half = FindLast(words, "half") >= 0;
  const bool quarter = FindLast(words, "quarter") >= 0 || FindLast(words, "quarters") >= 0;
  // The last "and" separates the fraction, so an earlier one stays in the whole number: [two
  // hundred and five and a half] gives "205 1/2".
  const int lastAnd = FindLast(words, "and");
  if (n == 2 && !half && !quarter) {
    Words num(1, words[0]);
    int v = 0;
    std::string denom = words[1];
    // Removes the plural: [two thirds] looks up "third", row 2, and gives "2/3".
    if (!denom.empty() && denom.back() == 's') denom.pop_back();
    const int r = OrdRow(denom);
    if (IsValidLowerThousand(num, v) && r >= 0 && r <= 17) {
      out = std::to_string(v) + "/" + std::to_string(r + 1);
    }
  } else if (n == 2) {
    if (words[0] == "one" && half && !quarter) out = "1/2";
    if (words[0] == "one" && quarter) out = "1/4";
    if (words[0] == "three" && quarter) out = "3/4";
  } else if (n > 2 && lastAnd >= 0 && half != quarter) {
    Words whole = Slice(words, 0, lastAnd);
    int w = 0;
    if (IsValidLowerThousand(whole, w)) {
      const std::string after =
          static_cast<size_t>(lastAnd) + 1 < n ? words[lastAnd + 1] : std::string();
      if (half) {
        out = std::to_string(w) + " 1/2";
      } else if (after == "one" || after == "a") {
        out = std::to_string(w) + " 1/4";
      } else if (after == "three") {
        out = std::to_string(w) + " 3/4";
      }
    }
  }
  if (out.empty()) out = text;
  return 0;
}

// Gives "whole.fraction" in digits. When there is no "point" or a side cannot be read, it gives
// the words back, each with a space before it, so the result never signals failure by being empty.
std::string CPostProcNumParseEnglish::IsValidDecimal(Words& words) {
  const int p = FindFirst(words, "point");
  if (p >= 0) {
    Words left = Slice(words, 0, p);
    Words right = Slice(words, p + 1, words.size());
    int a = 0;
    if (IsValidThousand(left, a)) {
      // A right part that is one group reads as its value; one that starts
      // with zero (or o) or is no group reads digit by digit.
      int b = 0;
      // IsValidThousand may edit its list, and `right` is still needed for the digit reading
      // below.
      Words group = right;
      // Reading by value would lose leading zeros: [three point o five] must give "3.05", while
      // [three point twenty five] can safely use the value 25.
      if (!right.empty() && right[0] != "zero" && right[0] != "o" && IsValidThousand(group, b)) {
        return std::to_string(a) + "." + std::to_string(b);
      }
      std::string seqText;
      for (const std::string& w : right) seqText += "-" + w;
      std::string digits;
      NumSeqEng(seqText, digits);
      // NumSeqEng hands its input back when it cannot read it, so equal strings mean failure.
      if (digits != seqText) return std::to_string(a) + "." + digits;
    }
  }
  std::string fallback;
  for (const std::string& w : words) fallback += " " + w;
  return fallback;
}

// Finds the first currency word, reads the amount before it and any cents or fen after it. [five
// dollars and ten cents] gives "$5.10" and [five yuan] gives "5 yuan".
int CPostProcNumParseEnglish::NumRuleEng(const std::string& text, std::string& out) {
  out.clear();
  Words words = SplitWords(text);
  int cur = -1;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "dollars" || words[i] == "dollar" || words[i] == "yuan") {
      cur = static_cast<int>(i);
      break;
    }
  }
  // No currency, a lone word, or a currency word with no amount before it.
  if (cur <= 0 || words.size() < 2) {
    out = text;
    return 0;
  }
  const bool yuan = words[cur] == "yuan";
  if (!yuan) {
    // One spelling for both forms lets the test on the last word below check only "dollar".
    words[cur] = "dollar";
    if (cur >= 2 && words[cur - 2] == "u" && words[cur - 1] == "s") {
      words.erase(words.begin() + cur - 2, words.begin() + cur);
      // Two words before the currency word were erased, so its index moves with it: in [five u s
      // dollars] it goes from 3 to 1.
      cur -= 2;
      if (cur == 0) {
        out = text;
        return 0;
      }
    }
  }
  std::string magnitude;
  int amountEnd = cur;
  const std::string& before = words[cur - 1];
  // The magnitude stays a word and is not multiplied out: [five million dollars] gives "$5
  // million".
  if (before == "million" || before == "billion" || before == "trillion") {
    magnitude = " " + before;
    amountEnd = cur - 1;
  }
  Words amount = Slice(words, 0, amountEnd);
  if (amount.empty()) {
    out = text;
    return 0;
  }
  const std::string unit = yuan ? " yuan" : "";
  const std::string sign = yuan ? "" : "$";
  int v = 0;
  // The parse may edit its list, and IsValidDecimal still needs the amount as spoken.
  Words group = amount;
  // A decimal amount lands here because "point" is no number word: [three point five million
  // dollars] gives "$3.5 million".
  if (!IsValidThousand(group, v)) {
    out = "$" + IsValidDecimal(amount) + magnitude;
    return 0;
  }
  const std::string& last = words.back();
  if (last == "dollar" || last == "yuan") {
    out = sign + std::to_string(v) + magnitude + unit;
    return 0;
  }
  // Cents (or fen): the words after the currency word, two digits.
  Words cents = Slice(words, cur + 1, words.size());
  if (!cents.empty() && cents[0] == "and") cents.erase(cents.begin());
  if (!cents.empty() && (cents.back() == "cents" || cents.back() == "fen")) cents.pop_back();
  int q = 0;
  // An empty or unreadable remainder, or one above 99, writes nothing, and the whole text is
  // returned.
  if (IsValidLowerThousand(cents, q) && q <= 99) {
    out = sign + std::to_string(v) + "." + TwoDigits(q) + magnitude + unit;
  }
  if (out.empty()) out = text;
  return 0;
}

}  // namespace VELM_OXA
