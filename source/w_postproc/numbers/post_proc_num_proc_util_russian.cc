// The Russian number parser (language 5) and its number filter rule.
#include "post_proc_num_proc_util_russian.h"

#include <cstdlib>
#include <memory>

#include "post_proc_num_parsers.h"
#include "postproc/russian_table.h"

namespace VELM_OXA {

namespace {

using Words = CPostProcNumParseRussian::Words;

// Class ids of the class table.
enum RusClass {
  kZero = 0,
  kTwo = 2,
  kThree = 3,
  kTeenFirst = 10,
  kTenFirst = 20,
  kHundredFirst = 28,
  kLastCardinal = 36,
  kThousand = 37,
  kMillion = 38,
  kBillion = 39,
  kTrillion = 40,
  kOrdFirst = 41,
  kOrd10 = 50,
  kOrd100 = 68,
  kOrd1000 = 77,
  kOrdLast = 88,
  kFourBehindPoint = 89,
  kPointFlag = 90,
  kPointLink = 91,
  kOneHalf = 92,
  kOneThird = 93,
  kOneFourth = 94,
  kMixedFraction = 95,
  kFractionSuffix = 96,
  kFractionLink = 97,
  kPercentFlag = 98,
  kTempFlag = 99,
  kHour = 100,
  kMinute = 101,
  kQuater = 102,
  kHalf = 103,
  kTimeOwe = 104,
  kCalcuType = 105,
  kAdd = 106,
  kSub = 107,
  kMul = 108,
  kDiv = 109,
  kDivSymbol = 110,
  kTempSymbol = 111,
  kOrdSuffix1 = 112,
  kOrdSuffix2 = 113,
  kPrefixPhone = 114,
};

// The digit each cardinal class writes into its place of a three-digit
// group: units 0-9, units of 10-19, tens of 20-90, hundreds of 100-900.
const char g_szRussianNumberTable[37][20] = {
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "1", "2", "3", "4", "5", "6", "7", "8",
    "9", "2", "3", "4", "5", "6", "7", "8", "9", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// True when class `id` of Rus_Map holds `word`; adds no entry.
bool InClass(int id, const std::string& word) {
  auto it = Rus_Map.find(id);
  return it != Rus_Map.end() && it->second.count(word) != 0;
}

// The first word of a class in byte order; "" for a class without words.
std::string FirstWord(int id) {
  auto it = Rus_Map.find(id);
  return it == Rus_Map.end() || it->second.empty() ? std::string() : *it->second.begin();
}

// The digit string of a class ("" for none or -1).
std::string ClassDigits(int id) {
  auto it = Rus_Num.find(id);
  return it == Rus_Num.end() ? std::string() : it->second;
}

long long ClassValue(int id) { return std::atoll(ClassDigits(id).c_str()); }

Words Slice(const Words& words, size_t begin, size_t end) {
  if (end > words.size()) end = words.size();
  if (begin >= end) return {};
  return Words(words.begin() + begin, words.begin() + end);
}

std::string Join(const Words& words, size_t begin, size_t end, const char* sep) {
  std::string s;
  for (size_t i = begin; i < end && i < words.size(); ++i) s += (i > begin ? sep : "") + words[i];
  return s;
}

std::string CutAtDash(const std::string& s) { return s.substr(0, s.find('-')); }

// "07" for 7, "15" for 15.
std::string TwoDigits(long long minutes) {
  return (minutes >= 0 && minutes < 10 ? "0" : "") + CPostProcNumParse::itostr(minutes);
}

// 1234567 -> "1,234,567".
std::string Grouped(long long value) {
  const std::string digits = CPostProcNumParse::itostr(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

void Fallback(const std::string& text, std::string& out) {
  if (out.empty()) out = text;
}

}  // namespace

std::vector<std::string> SplitRussianWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 && c <= 0xFE && i + 1 < text.size() && text[i + 1] != '\0') {
      word.append(text, i, 2);
      i += 2;
    } else if (c == '-') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      ++i;
    } else {
      word += text[i];
      ++i;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

int GetRussianNumberIndex(const std::string& word) {
  for (int id = kZero; id <= kLastCardinal; ++id) {
    if (InClass(id, word)) return id;
  }
  return -1;
}

int GetRussianOrdNumberIndex(const std::string& word) {
  for (int id = kOrdFirst; id <= kOrdLast; ++id) {
    if (InClass(id, word)) return id;
  }
  return -1;
}

std::unique_ptr<CPostProcNumParse> NewNumParseRussian() {
  return std::unique_ptr<CPostProcNumParse>(new CPostProcNumParseRussian());
}

int NeedDoNumProcessRussian(const std::wstring& text) {
  if (Rus_Map.empty()) return 0;
  return Rus_Wide.FoundIn(text) ? 1 : 0;
}

int CPostProcNumParseRussian::GetNumProcFunction(const std::string& label, const std::string& text,
                                                 std::string& out) {
  if (label == "NumStrRus") {
    NumStrRus(text, out);
  } else if (label == "NumSpecRus") {
    NumSpecRus(text, out);
  } else if (label == "NumOrdRus") {
    NumOrdRus(text, out);
  } else if (label == "FractionRus") {
    FractionRus(text, out);
  } else if (label == "PointRus") {
    PointRus(text, out);
  } else if (label == "PercentRus") {
    PercentRus(text, out);
  } else if (label == "TempRus") {
    TempRus(text, out);
  } else if (label == "CalcuRus") {
    CalcuRus(text, out);
  } else if (label == "DateRus") {
    DateRus(text, out);
  } else if (label == "TimeRus") {
    TimeRus(text, out);
  }
  return 0;
}

// ---------------------------------------------------------------- values

bool CPostProcNumParseRussian::IsValidLowerThousandRussian(const Words& words, int& value) {
  if (words.empty() || words.size() > 3) return false;
  for (const std::string& w : words) {
    for (int id = kThousand; id <= kTrillion; ++id) {
      if (InClass(id, w)) return false;
    }
  }
  char group[4] = "000";
  bool units = true, tens = true;
  for (size_t k = 0; k < words.size(); ++k) {
    const int i = GetRussianNumberIndex(words[k]);
    if (i >= 0 && i < kTeenFirst && units) {
      group[2] = g_szRussianNumberTable[i][0];
      units = tens = false;
    } else if (i >= kTeenFirst && i < kTenFirst) {
      if (!units || !tens) return false;
      group[1] = '1';
      group[2] = g_szRussianNumberTable[i][0];
      units = tens = false;
    } else if (i >= kTenFirst && i < kHundredFirst && tens) {
      group[1] = g_szRussianNumberTable[i][0];
      tens = false;
    } else if (i >= kHundredFirst && i <= kLastCardinal && k == 0) {
      group[0] = g_szRussianNumberTable[i][0];
    } else {
      return false;
    }
  }
  value = std::atoi(group);
  return true;
}

namespace {

// The scale classes from the thousand up, with their values.
long long ScaleValue(int scaleClass) {
  switch (scaleClass) {
    case kThousand:
      return 1000LL;
    case kMillion:
      return 1000000LL;
    case kBillion:
      return 1000000000LL;
    case kTrillion:
      return 1000000000000LL;
    default:
      return 0;
  }
}

// Position of the first word of class `id`, or words.size().
size_t FindClass(const Words& words, int id, size_t from = 0) {
  for (size_t i = from; i < words.size(); ++i) {
    if (InClass(id, words[i])) return i;
  }
  return words.size();
}

}  // namespace

bool CPostProcNumParseRussian::GetRussianValue(const Words& words, int scaleClass, size_t position,
                                               long long& value) {
  long long m = 1;
  if (position > 0) {
    int head = 0;
    if (!IsValidLowerThousandRussian(Slice(words, 0, position), head)) return false;
    m = head;
  }
  const long long scale = ScaleValue(scaleClass);
  if (scale == 0) return false;
  value = m * scale;
  if (position + 1 >= words.size()) return true;
  const Words tail = Slice(words, position + 1, words.size());
  long long rest = 0;
  bool ok = false;
  switch (scaleClass) {
    case kThousand: {
      int low = 0;
      ok = IsValidLowerThousandRussian(tail, low);
      rest = low;
      break;
    }
    case kMillion:
      ok = IsValidThousandRussian(tail, rest);
      break;
    case kBillion:
      ok = IsValidMillionRussian(tail, rest);
      break;
    default:
      ok = IsValidBillionRussian(tail, rest);
      break;
  }
  if (!ok) return false;
  value += rest;
  return true;
}

bool CPostProcNumParseRussian::IsValidThousandRussian(const Words& words, long long& value) {
  value = 0;
  const size_t p = FindClass(words, kThousand);
  if (p < words.size()) return GetRussianValue(words, kThousand, p, value);
  int low = 0;
  if (!IsValidLowerThousandRussian(words, low)) return false;
  value = low;
  return true;
}

bool CPostProcNumParseRussian::IsValidMillionRussian(const Words& words, long long& value) {
  value = 0;
  const size_t p = FindClass(words, kMillion);
  if (p < words.size()) return GetRussianValue(words, kMillion, p, value);
  return IsValidThousandRussian(words, value);
}

bool CPostProcNumParseRussian::IsValidBillionRussian(const Words& words, long long& value) {
  value = 0;
  const size_t p = FindClass(words, kBillion);
  if (p < words.size()) return GetRussianValue(words, kBillion, p, value);
  return IsValidMillionRussian(words, value);
}

bool CPostProcNumParseRussian::IsValidTrillionRussian(const Words& words, long long& value) {
  value = 0;
  const size_t p = FindClass(words, kTrillion);
  if (p < words.size()) return GetRussianValue(words, kTrillion, p, value);
  return IsValidBillionRussian(words, value);
}

std::string CPostProcNumParseRussian::IsOrdinalNumRus(const Words& words, bool& ok) {
  ok = false;
  const size_t n = words.size();
  if (n == 0) return "";
  const std::string& last = words[n - 1];
  if (last.size() < 2) return "";
  // The last word must be an ordinal of some class.
  const std::string ordDigits = ClassDigits(GetRussianOrdNumberIndex(last));
  if (ordDigits.empty()) return "";
  std::string digits = ordDigits;
  if (n >= 2) {
    const size_t t = FindClass(words, kThousand);
    // The values after the thousand word (all of them without one) never increase.
    if (t + 2 != n && t + 1 != n) {
      const size_t from = t < n ? t + 1 : 0;
      long long previous = -1;
      for (size_t i = from; i + 1 < n; ++i) {
        const long long v = ClassValue(GetRussianNumberIndex(words[i]));
        if (previous >= 0 && v > previous) return "";
        previous = v;
      }
      if (previous >= 0 && std::atoll(ordDigits.c_str()) > previous) return "";
    }
    long long head = 0;
    if (!IsValidThousandRussian(Slice(words, 0, n - 1), head)) return "";
    digits = itostr(head + std::atoll(ordDigits.c_str()));
  }
  std::string ending = last.substr(last.size() - 2);
  if (!InClass(kOrdSuffix1, ending) && last.size() >= 4 &&
      InClass(kOrdSuffix2, last.substr(last.size() - 4)))
    ending = last.substr(last.size() - 4);
  ok = true;
  return digits + "-" + ending;
}

// ---------------------------------------------------------------- cardinals

void CPostProcNumParseRussian::NumStrRus(const std::string& text, std::string& out) {
  out.clear();
  const Words words = SplitRussianWords(text);
  bool twoWordForm = false;
  if (words.size() == 2) {
    const int mode = InClass(kPrefixPhone, words[0]) ? 1
                     : InClass(kZero, words[0])      ? 2
                     : words[0] == words[1]          ? 3
                                                     : 0;
    if (mode != 0) {
      twoWordForm = true;
      int v = 0;
      if (IsValidLowerThousandRussian(Slice(words, 1, 2), v)) {
        const std::string s = itostr(v);
        out = mode == 1 ? "+" + s : mode == 2 ? "0" + s : s + s;
      }
    }
  }
  if (!twoWordForm) {
    long long v = 0;
    if (IsValidTrillionRussian(words, v)) out = v <= 999999 ? itostr(v) : Grouped(v);
  }
  Fallback(text, out);
}

void CPostProcNumParseRussian::NumSpecRus(const std::string& text, std::string& out) {
  out.clear();
  const Words words = SplitRussianWords(text);
  long long sum = 0;
  bool ok = true;
  for (const std::string& w : words) {
    long long v = 0;
    if (!IsValidTrillionRussian(Words{w}, v)) {
      ok = false;
      break;
    }
    if (v <= 999) {
      sum += v;
      continue;
    }
    const std::string pending = sum != 0 ? itostr(sum) + " " : "";
    out += (out.empty() ? "" : " ") + pending + w;
    sum = 0;
  }
  if (!ok) {
    out.clear();
  } else if (!out.empty() && sum != 0) {
    // Number words after the last scale word.
    out += " " + itostr(sum);
  }
  Fallback(text, out);
}

void CPostProcNumParseRussian::NumOrdRus(const std::string& text, std::string& out) {
  out.clear();
  bool ok = false;
  out = IsOrdinalNumRus(SplitRussianWords(text), ok);
  Fallback(text, out);
}

void CPostProcNumParseRussian::DateRus(const std::string& text, std::string& out) {
  out.clear();
  bool ok = false;
  const std::string r = IsOrdinalNumRus(SplitRussianWords(text), ok);
  if (ok) out = CutAtDash(r);
  Fallback(text, out);
}

// ---------------------------------------------------------------- fractions and times

void CPostProcNumParseRussian::FractionRus_part(const Words& words, std::string& out) {
  const size_t m = words.size();
  const bool suffix = m > 0 && InClass(kFractionSuffix, words[m - 1]);
  const size_t end = suffix ? m - 1 : m;  // the denominator ends before `end`
  std::string denominator;
  size_t k = 1;
  for (; k < end; ++k) {
    bool ok = false;
    denominator = IsOrdinalNumRus(Slice(words, k, end), ok);
    if (ok) break;
  }
  if (k >= end) return;
  int numerator = 0;
  if (!IsValidLowerThousandRussian(Slice(words, 0, k), numerator)) return;
  out = itostr(numerator) + "/" + CutAtDash(denominator);
}

void CPostProcNumParseRussian::FractionRus(const std::string& text, std::string& out) {
  out.clear();
  const Words words = SplitRussianWords(text);
  const size_t n = words.size();
  if (n == 1) {
    if (InClass(kOneHalf, words[0]))
      out = "1/2";
    else if (InClass(kOneThird, words[0]))
      out = "1/3";
    else if (InClass(kOneFourth, words[0]))
      out = "1/4";
    if (!out.empty()) return;
  } else if (n == 2) {
    if (InClass(kOneThird, words[1])) {
      out = InClass(kTwo, words[0]) ? "2/3" : "1/3";
      return;
    }
    if (InClass(kOneFourth, words[1])) {
      out = InClass(kThree, words[0]) ? "3/4" : "1/4";
      return;
    }
  }
  const size_t i = FindClass(words, kMixedFraction);
  if (i >= n) {
    FractionRus_part(words, out);
  } else {
    int whole = 0;
    if (i > 0 && IsValidLowerThousandRussian(Slice(words, 0, i), whole)) {
      const std::string w = itostr(whole);
      if (i + 1 < n && InClass(kFractionLink, words[i + 1])) {
        if (i + 2 < n) {
          if (InClass(kOneHalf, words[i + 2]))
            out = w + " 1/2";
          else if (InClass(kOneThird, words[i + 2]))
            out = w + " 1/3";
          else if (InClass(kOneFourth, words[i + 2]))
            out = w + " 1/4";
        }
      } else {
        const size_t from = i + 1 < n && InClass(kPointLink, words[i + 1]) ? i + 2 : i + 1;
        std::string p;
        FractionRus_part(Slice(words, from, n), p);
        if (!p.empty()) out = w + " " + p;
      }
    }
  }
  Fallback(text, out);
}

namespace {

// Position of the last word of class `id`, or -1.
long LastOf(const Words& words, int id) {
  long at = -1;
  for (size_t i = 0; i < words.size(); ++i) {
    if (InClass(id, words[i])) at = static_cast<long>(i);
  }
  return at;
}

}  // namespace

void CPostProcNumParseRussian::TimeRus(const std::string& text, std::string& out) {
  out.clear();
  const Words words = SplitRussianWords(text);
  const long n = static_cast<long>(words.size());
  const long H = LastOf(words, kHour), M = LastOf(words, kMinute), Q = LastOf(words, kQuater),
             F = LastOf(words, kHalf), L = LastOf(words, kFractionLink),
             O = LastOf(words, kTimeOwe);
  // Words a to b-1 as a number below one thousand.
  auto number = [&](long a, long b, long long& v) {
    int x = 0;
    if (a < 0 || b <= a || !IsValidLowerThousandRussian(Slice(words, a, b), x)) return false;
    v = x;
    return true;
  };
  // The hour before the one the ordinal of words a to b-1 names.
  auto ordinalHour = [&](long a, long b, long long& v) {
    bool ok = false;
    if (a < 0 || b <= a) return false;
    const std::string r = IsOrdinalNumRus(Slice(words, a, b), ok);
    if (!ok) return false;
    v = std::atoll(CutAtDash(r).c_str()) - 1;
    return true;
  };
  long long hours = 0, minutes = 0;
  bool ok = false;
  if (M > H && M > 0) {
    ok = H >= 1 && number(0, H, hours) && number(H + 1, M, minutes);
  } else if (M < 0 && H > 0) {
    ok = number(0, H, hours);
    minutes = 0;
  } else if (M > 0 && M < H) {
    ok = ordinalHour(M + 1, H, hours) && number(0, M, minutes);
  } else if (L > 0) {
    ok = H >= 1 ? number(0, H, hours) : number(0, L, hours);
    if (Q >= 1)
      minutes = 15;
    else if (F >= 1)
      minutes = 30;
    else
      ok = false;
  } else if (L < 0 && O < 0) {
    if (Q >= 1) {
      ok = ordinalHour(Q + 1, n, hours);
      minutes = 15;
    } else if (F >= 1) {
      ok = ordinalHour(F + 1, n, hours);
      minutes = 30;
    }
  } else if (O >= 0) {
    // Minutes to the hour: word 0 stands for the "without" word.
    if (Q >= 1) {
      ok = number(Q + 1, n, hours);
      minutes = 15;
    } else if (F >= 1) {
      ok = number(F + 1, n, hours);
      minutes = 30;
    } else if (n == 3) {
      ok = number(1, 2, minutes) && number(2, 3, hours);
    } else if (n == 4) {
      ok = number(1, 3, minutes) ? number(3, 4, hours)
                                 : number(1, 2, minutes) && number(2, 4, hours);
    } else if (n == 5) {
      ok = number(1, 3, minutes) && number(3, 5, hours);
    }
    hours -= 1;
    if (hours < 0) hours = 23;  // to the hour zero: the evening before
    minutes = 60 - minutes;
  }
  // A clock minute lies in 0..59; anything else ("without seventy", "seventy minutes") is
  // not a time and the span stays as spoken.
  if (ok && minutes >= 0 && minutes < 60) out = itostr(hours) + ":" + TwoDigits(minutes);
  Fallback(text, out);
}

// ---------------------------------------------------------------- decimals, percentages,
// calculations

void CPostProcNumParseRussian::PointRus(const std::string& text, std::string& out) {
  out.clear();
  Words words = SplitRussianWords(text);
  size_t n = words.size();
  int whole = 0, fraction = 0;
  if (n > 0 && (words[0] == "fm" || words[0] == "am")) {
    const size_t j = FindClass(words, kPointLink, 1);
    if (j < n && IsValidLowerThousandRussian(Slice(words, 1, j), whole) &&
        IsValidLowerThousandRussian(Slice(words, j + 1, n), fraction))
      out = words[0] + " " + itostr(whole) + "." + itostr(fraction);
    else
      out = text;
    return;
  }
  std::string scale;
  if (n > 0 && (InClass(kMillion, words[n - 1]) || InClass(kBillion, words[n - 1]) ||
                InClass(kTrillion, words[n - 1]))) {
    scale = words[n - 1];
    words.pop_back();
    --n;
  }
  if (n == 0) return Fallback(text, out);
  const size_t i = FindClass(words, kPointFlag);
  bool ok = false;
  if (i < n) {
    const size_t from = i + 1 < n && InClass(kPointLink, words[i + 1]) ? i + 2 : i + 1;
    ok = IsValidLowerThousandRussian(Slice(words, 0, i), whole) &&
         IsValidLowerThousandRussian(Slice(words, from, n - 1), fraction);
  } else {
    whole = 0;
    ok = IsValidLowerThousandRussian(Slice(words, 0, n - 1), fraction);
  }
  if (!ok) return Fallback(text, out);
  int d = 0, k = 0;
  const std::string& name = words[n - 1];
  if (InClass(kOrd10, name))
    d = 10, k = 1;
  else if (InClass(kOrd100, name))
    d = 100, k = 2;
  else if (InClass(kOrd1000, name))
    d = 1000, k = 3;
  else if (InClass(kFourBehindPoint, name))
    d = 10000, k = 4;
  // A fraction of d or more parts is no decimal of this place.
  if (d == 0 || fraction >= d) return Fallback(text, out);
  std::string digits = itostr(fraction);
  digits.insert(0, static_cast<size_t>(k) - digits.size(), '0');
  out = itostr(whole) + "," + digits;
  if (!scale.empty()) out += " " + scale;
}

namespace {

// PercentRus and TempRus: the number words before the flag word of class
// `flag`, then `symbol`.
void NumberAndSymbol(CPostProcNumParseRussian& parser, const std::string& text, int flag,
                     const std::string& symbol, std::string& out) {
  out.clear();
  const Words words = SplitRussianWords(text);
  const size_t n = words.size();
  if (n >= 2 && InClass(flag, words[n - 1])) {
    int v = 0;
    if (parser.IsValidLowerThousandRussian(Slice(words, 0, n - 1), v)) {
      out = CPostProcNumParse::itostr(v) + symbol;
    } else {
      std::string t;
      parser.PointRus(Join(words, 0, n - 1, "-"), t);
      out = t + symbol;
    }
  }
  Fallback(text, out);
}

}  // namespace

void CPostProcNumParseRussian::PercentRus(const std::string& text, std::string& out) {
  NumberAndSymbol(*this, text, kPercentFlag, "%", out);
}

void CPostProcNumParseRussian::TempRus(const std::string& text, std::string& out) {
  NumberAndSymbol(*this, text, kTempFlag, FirstWord(kTempSymbol), out);
}

void CPostProcNumParseRussian::CalcuRus(const std::string& text, std::string& out) {
  out.clear();
  const Words words = SplitRussianWords(text);
  const size_t n = words.size();
  if (n < 3) return Fallback(text, out);
  size_t c = 0;
  for (const std::string& w : words) c += InClass(kCalcuType, w) ? 1 : 0;
  size_t start = 0, ops = 0;
  bool closed = false;
  // Appends the words start to end-1 as a number; false when they are none.
  auto operand = [&](size_t end) {
    int v = 0;
    if (!IsValidLowerThousandRussian(Slice(words, start, end), v)) return false;
    out += itostr(v);
    return true;
  };
  for (size_t j = 1; j + 1 < n; ++j) {
    const std::string pair = words[j] + " " + words[j + 1];
    const char* symbol = nullptr;
    std::string div;
    size_t next = j + 1;
    if (InClass(kAdd, words[j])) {
      symbol = "+";
    } else if (InClass(kSub, words[j])) {
      symbol = "-";
    } else if (InClass(kMul, pair)) {
      symbol = "x";
      next = j + 2;
    } else if (InClass(kDiv, words[j])) {
      div = FirstWord(kDivSymbol);
      symbol = div.c_str();
      if (InClass(kDiv, pair)) next = j + 2;
    }
    if (symbol != nullptr) {
      if (!operand(j)) {
        out.clear();
        return Fallback(text, out);
      }
      out += symbol;
      start = next;
      ++ops;
    }
    if (ops == c) {
      if (!operand(n)) {
        out.clear();
        return Fallback(text, out);
      }
      closed = true;
      break;
    }
  }
  // An operator without the operand after it is no calculation.
  if (!closed) out.clear();
  Fallback(text, out);
}

}  // namespace VELM_OXA
