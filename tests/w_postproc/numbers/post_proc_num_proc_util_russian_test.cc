// The Russian number parser with the test word list: the word-list reader,
// the cardinal grammar against tables and a plain speller written here, the
// ordinal reading, each handler, and the number filter rule.
#include "numbers/post_proc_num_proc_util_russian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "numbers/post_proc_num_parsers.h"
#include "postproc/russian_table.h"
#include "util/text_encoding.h"
#include "w_postproc/russian_num_words.h"
#include "w_postproc/scripted_num_parser.h"

namespace {

using VELM_OXA::CPostProcNumParseRussian;
using Words = std::vector<std::string>;

Words W(const std::string& spaced) { return num_test::SplitBlanks(spaced); }

// The span text the engine hands over: "-двадцать-пять-".
std::string Span(const std::string& spaced) { return num_test::DashSpan(spaced); }

class RussianTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELM_OXA::DelRusWordList();
    ASSERT_GT(VELM_OXA::AddRusWordList(rus_test::kRussianWordList), 100);
  }
  void TearDown() override { VELM_OXA::DelRusWordList(); }

  std::string Run(const std::string& label, const std::string& spaced) {
    std::string out;
    EXPECT_EQ(parser_.GetNumProcFunction(label, Span(spaced), out), 0);
    return out;
  }

  CPostProcNumParseRussian parser_;
};

// ---- The word list reader ----

TEST(RussianWordListReader, LinesAndClasses) {
  std::map<std::string, int> info;
  VELM_OXA::BuildInfoMap(info);
  using Map = std::map<int, std::set<std::string>>;
  struct Row {
    const char* text;
    Map want;
  };
  const Row rows[] = {
      // Lines that define nothing.
      {"# number_1=один\n", {}},
      {"number_1\tодин=два\n", {}},
      {"number_1 один\n", {}},
      {"number_1=\n", {}},
      {"number_1= | |\n", {}},
      {"=один\n", {}},
      {"number_1=один=два\n", {}},
      // Trimming of the line, the name, the bars and the words.
      {"  number_1 =  один | одна \r\n", {{1, {"один", "одна"}}}},
      // A quoted part keeps its bars and blanks and loses its quotes.
      {"mul_='умножить на'|\"a|b\"\n", {{108, {"умножить на", "a|b"}}}},
      // A later line replaces an earlier one of the same class.
      {"number_7=семь\nnumber_7=семи\n", {{7, {"семи"}}}},
      // An unknown class is skipped and never lands on class 0.
      {"number_0=ноль\nnumber_x=плохо\n", {{0, {"ноль"}}}},
      // A byte-order mark at the start of the text.
      {"\xEF\xBB\xBFnumber_5=пять\n", {{5, {"пять"}}}},
  };
  for (const Row& r : rows) {
    Map words;
    VELM_OXA::ReadRusWordList(r.text, info, words);
    EXPECT_EQ(words, r.want) << r.text;
  }
}

TEST(RussianWordListReader, AddAgainAndDelete) {
  VELM_OXA::DelRusWordList();
  VELM_OXA::AddRusWordList("number_5=пять\nnumber_1000=тысяча\n");
  VELM_OXA::AddRusWordList("number_5=пяти\n");
  EXPECT_EQ(VELM_OXA::Rus_Map.at(5), std::set<std::string>{"пяти"});
  EXPECT_EQ(VELM_OXA::Rus_Map.at(37), std::set<std::string>{"тысяча"});
  EXPECT_EQ(VELM_OXA::Rus_Info.size(), 115u);
  EXPECT_EQ(VELM_OXA::Rus_Num.size(), 89u);
  EXPECT_EQ(VELM_OXA::Rus_Wide.size(), 2u);
  VELM_OXA::DelRusWordList();
  EXPECT_TRUE(VELM_OXA::Rus_Map.empty());
  EXPECT_TRUE(VELM_OXA::Rus_Info.empty());
  EXPECT_TRUE(VELM_OXA::Rus_Num.empty());
  EXPECT_EQ(VELM_OXA::Rus_Wide.size(), 0u);
}

// Every class with a value says it in its name: "number_<n>" and
// "number_ord_<n>" have the value n, the three scales (baiwan, shiyi, wanyi)
// 10^6, 10^9 and 10^12 in both groups; no other class has one.
TEST(RussianTable, ValuesFollowTheClassNames) {
  std::map<std::string, int> info;
  std::map<int, std::string> num;
  VELM_OXA::BuildInfoMap(info);
  VELM_OXA::BuildNumMap(num);
  const std::map<std::string, std::string> scales = {
      {"baiwan", "1000000"}, {"shiyi", "1000000000"}, {"wanyi", "1000000000000"}};
  size_t named = 0;
  for (const auto& entry : info) {
    std::string rest;
    for (const char* prefix : {"number_ord_", "number_"}) {
      if (entry.first.rfind(prefix, 0) == 0) {
        rest = entry.first.substr(std::string(prefix).size());
        break;
      }
    }
    std::string want;
    if (!rest.empty() &&
        std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      want = rest;
    } else if (scales.count(rest) != 0) {
      want = scales.at(rest);
    }
    SCOPED_TRACE(entry.first);
    if (want.empty()) {
      EXPECT_EQ(num.count(entry.second), 0u);
      continue;
    }
    ++named;
    ASSERT_EQ(num.count(entry.second), 1u);
    EXPECT_EQ(num.at(entry.second), want);
  }
  EXPECT_EQ(named, num.size());
}

// ---- Word split and class lookups ----

TEST_F(RussianTest, SplitAndLookups) {
  EXPECT_EQ(VELM_OXA::SplitRussianWords("--два--тысячи-"), (Words{"два", "тысячи"}));
  EXPECT_EQ(VELM_OXA::SplitRussianWords("fm-a"), (Words{"fm", "a"}));
  // A lead byte keeps the "-" after it in its character.
  EXPECT_EQ(VELM_OXA::SplitRussianWords("\xD0-x"), (Words{"\xD0-x"}));
  EXPECT_EQ(VELM_OXA::SplitRussianWords(""), Words{});
  EXPECT_EQ(VELM_OXA::GetRussianNumberIndex("двадцати"), 20);
  EXPECT_EQ(VELM_OXA::GetRussianNumberIndex("тысяча"), -1);
  EXPECT_EQ(VELM_OXA::GetRussianOrdNumberIndex("пятого"), 45);
  EXPECT_EQ(VELM_OXA::GetRussianOrdNumberIndex("пять"), -1);
  // A word of both a cardinal and an ordinal class is each to its lookup.
  VELM_OXA::AddRusWordList("number_5=пять|слово\nnumber_ord_5=пятый|слово\n");
  EXPECT_EQ(VELM_OXA::GetRussianNumberIndex("слово"), 5);
  EXPECT_EQ(VELM_OXA::GetRussianOrdNumberIndex("слово"), 45);
  // Lookups add no class.
  const size_t classes = VELM_OXA::Rus_Map.size();
  VELM_OXA::GetRussianNumberIndex("нет");
  std::string out;
  parser_.NumStrRus(Span("нет слова"), out);
  EXPECT_EQ(VELM_OXA::Rus_Map.size(), classes);
}

// ---- Cardinal grammar ----

TEST_F(RussianTest, ValueGrammar) {
  struct Row {
    const char* words;  // classes in the comment
    bool ok;
    long long value;
  };
  const Row rows[] = {
      {"двадцать пять", true, 25},                      // 20, 5
      {"пять двадцать", false, 0},                      // 5, 20
      {"сто сорок три", true, 143},                     // 28, 22, 3
      {"сто тринадцать", true, 113},                    // 28, 13
      {"ноль", true, 0},                                // 0
      {"сто двадцать три четыре", false, 0},            // four words
      {"двадцать сто", false, 0},                       // hundred in second place
      {"пять три", false, 0},                           // two units
      {"двадцать тринадцать", false, 0},                // a teen after a ten
      {"два тысячи", true, 2000},                       // 2, 37
      {"тысяча", true, 1000},                           // 37
      {"две тысячи сто пять", true, 2105},              // 2, 37, 28, 5
      {"два миллиона три тысячи", true, 2003000},       // 2, 38, 3, 37
      {"три миллиарда", true, 3000000000LL},            // 3, 39
      {"пять триллионов семь", true, 5000000000007LL},  // 5, 40, 7
      {"тысяча миллион", false, 0},                     // 37, 38
      {"миллион тысяча", true, 1001000},                // 38, 37
      {"девятьсот девяносто девять триллионов девятьсот девяносто девять миллиардов "
       "девятьсот девяносто девять миллионов девятьсот девяносто девять тысяч "
       "девятьсот девяносто девять",
       true, 999999999999999LL},
      {"тысяча тысяча", false, 0},
      {"слово", false, 0},
  };
  for (const Row& r : rows) {
    long long v = -1;
    EXPECT_EQ(parser_.IsValidTrillionRussian(W(r.words), v), r.ok) << r.words;
    if (r.ok) {
      EXPECT_EQ(v, r.value) << r.words;
    }
  }
  int low = -7;
  EXPECT_FALSE(parser_.IsValidLowerThousandRussian(W("пять двадцать"), low));
  EXPECT_EQ(low, -7);  // untouched on failure
  EXPECT_FALSE(parser_.IsValidLowerThousandRussian(W("тысяча"), low));
  EXPECT_FALSE(parser_.IsValidLowerThousandRussian({}, low));
}

// A plain speller of the nominative forms, independent of the parser.
const char* const kUnits[] = {
    "",           "один",        "два",        "три",          "четыре",
    "пять",       "шесть",       "семь",       "восемь",       "девять",
    "десять",     "одиннадцать", "двенадцать", "тринадцать",   "четырнадцать",
    "пятнадцать", "шестнадцать", "семнадцать", "восемнадцать", "девятнадцать"};
const char* const kTensWords[] = {
    "",          "",           "двадцать",  "тридцать",    "сорок",
    "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят", "девяносто"};
const char* const kHundreds[] = {"",        "сто",      "двести",  "триста",    "четыреста",
                                 "пятьсот", "шестьсот", "семьсот", "восемьсот", "девятьсот"};
const char* const kScales[] = {"тысяч", "миллионов", "миллиардов", "триллионов"};

std::string SpellGroup(int v) {
  std::string s = kHundreds[v / 100];
  const int rest = v % 100;
  auto add = [&](const char* w) {
    if (*w) s += (s.empty() ? "" : " ") + std::string(w);
  };
  if (rest < 20) {
    add(kUnits[rest]);
  } else {
    add(kTensWords[rest / 10]);
    add(kUnits[rest % 10]);
  }
  return s;
}

std::string Spell(long long v) {
  if (v == 0) return "ноль";
  std::string s;
  long long scale = 1000000000000LL;
  for (int level = 3; level >= 0; --level, scale /= 1000) {
    const int group = static_cast<int>(v / scale % 1000);
    if (group == 0) continue;
    s += (s.empty() ? "" : " ") + SpellGroup(group) + " " + kScales[level];
  }
  const int low = static_cast<int>(v % 1000);
  if (low != 0) s += (s.empty() ? "" : " ") + SpellGroup(low);
  return s;
}

std::string Grouped(long long v) {
  std::string d = std::to_string(v), out;
  for (size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && (d.size() - i) % 3 == 0) out += ',';
    out += d[i];
  }
  return v <= 999999 ? d : out;
}

TEST_F(RussianTest, CardinalsAgainstSpeller) {
  std::mt19937_64 rng(39);
  for (int i = 0; i < 300; ++i) {
    static const long long kLimits[] = {1000, 1000000, 1000000000LL, 1000000000000LL,
                                        1000000000000000LL};
    const long long v = static_cast<long long>(rng() % kLimits[i % 5]);
    const std::string spoken = Spell(v);
    EXPECT_EQ(Run("NumStrRus", spoken), Grouped(v)) << spoken;
  }
}

// ---- Ordinals ----

TEST_F(RussianTest, Ordinals) {
  struct Row {
    const char* words;
    bool ok;
    const char* want;
  };
  const Row rows[] = {
      {"двадцать пятого", true, "25-го"},  // 20, o5, two-letter ending
      {"пятый", true, "5-й"},              // o5, one-letter ending
      {"пятая", true, "5-я"},
      {"две тысячи пятого", true, "2005-го"},           // 2, 37, o5
      {"две тысячи двадцать пятого", true, "2025-го"},  // 2, 37, 20, o5
      {"сто пятый", true, "105-й"},                     // 28, o5
      {"пять двадцатый", false, ""},                    // 5, o20: increasing
      {"двадцать двадцать пятый", false, ""},           // head no number
      {"пять", false, ""},                              // no ordinal word
      {"двадцать пять", false, ""},                     // no ordinal word
      {"сотого", true, "100-го"},
      {"тысяча девятьсот сорок пятого", true, "1945-го"},  // 37, 36, 22, o5
      // An ending of neither list: the last letter.
      {"седьмых", true, "7-х"},
  };
  for (const Row& r : rows) {
    bool ok = !r.ok;
    EXPECT_EQ(parser_.IsOrdinalNumRus(W(r.words), ok), r.want) << r.words;
    EXPECT_EQ(ok, r.ok) << r.words;
  }
}

// ---- Handlers ----

TEST_F(RussianTest, Handlers) {
  struct Row {
    const char* label;
    const char* words;
    const char* want;  // "=" : the span text unchanged
  };
  const Row rows[] = {
      // Cardinals and the two-word forms.
      {"NumStrRus", "плюс семь", "+7"},
      {"NumStrRus", "ноль пять", "05"},
      {"NumStrRus", "семьдесят семьдесят", "7070"},
      {"NumStrRus", "пять тысяч", "5000"},
      {"NumStrRus", "два миллиона сто тысяч", "2,100,000"},
      {"NumStrRus", "сто миллионов", "100,000,000"},
      {"NumStrRus", "миллион", "1,000,000"},
      {"NumStrRus",
       "сто двадцать три миллиона четыреста пятьдесят шесть тысяч семьсот "
       "восемьдесят девять",
       "123,456,789"},
      {"NumStrRus", "плюс тысяча", "="},    // prefix before no number below 1000
      {"NumStrRus", "тысяча тысяча", "="},  // repeated scale word
      {"NumStrRus", "ноль тысяча", "="},    // zero form, no general reading
      {"NumStrRus", "пять двадцать", "="},
      // Numbers in digits, scale words as spoken, the trailing sum.
      {"NumSpecRus", "двадцать пять тысяч", "25 тысяч"},
      {"NumSpecRus", "пять миллионов сто тысяч", "5 миллионов 100 тысяч"},
      {"NumSpecRus", "тысяча", "тысяча"},
      {"NumSpecRus", "ноль тысяч", "тысяч"},
      {"NumSpecRus", "пять тысяч двадцать три", "5 тысяч 23"},
      {"NumSpecRus", "двадцать пять", "="},
      {"NumSpecRus", "пять тысяч слово", "="},
      // Ordinals and dates.
      {"NumOrdRus", "двадцать пятого", "25-го"},
      {"NumOrdRus", "пять", "="},
      {"NumOrdRus", "пять двадцатый", "="},
      {"DateRus", "двадцать пятого", "25"},
      {"DateRus", "пятое", "5"},
      {"DateRus", "пять", "="},
      // Fractions.
      {"FractionRus", "половина", "1/2"},
      {"FractionRus", "треть", "1/3"},
      {"FractionRus", "четверть", "1/4"},
      {"FractionRus", "две трети", "2/3"},
      {"FractionRus", "пять трети", "1/3"},
      {"FractionRus", "три четверти", "3/4"},
      {"FractionRus", "семь четверти", "1/4"},
      {"FractionRus", "три пятых", "3/5"},
      {"FractionRus", "три пятых части", "3/5"},
      {"FractionRus", "три части", "="},
      {"FractionRus", "одна вторая", "1/2"},
      {"FractionRus", "пять целых три пятых", "5 3/5"},
      {"FractionRus", "пять целых и три пятых", "5 3/5"},
      {"FractionRus", "пять целых с половиной", "5 1/2"},
      {"FractionRus", "пять целых с пятью", "="},
      {"FractionRus", "целых три пятых", "="},
      {"FractionRus", "три пятых целых", "="},
      {"FractionRus", "три слово", "="},  // no ordinal: no "3/"
      // Times.
      {"TimeRus", "пять часов семь минут", "5:07"},
      {"TimeRus", "пять часов", "5:00"},
      {"TimeRus", "двадцать минут пятого часа", "4:20"},
      {"TimeRus", "пять с четвертью", "5:15"},
      {"TimeRus", "пять с половиной", "5:30"},
      {"TimeRus", "в четверть пятого", "4:15"},
      {"TimeRus", "в половине первого", "0:30"},
      {"TimeRus", "половина пятого", "="},  // half word at position 0
      {"TimeRus", "без четверти пять", "4:45"},
      {"TimeRus", "без половина пять", "4:30"},
      {"TimeRus", "без двадцати пять", "4:40"},
      {"TimeRus", "без пяти двадцать один", "20:55"},
      {"TimeRus", "без двадцати пяти шесть", "5:35"},
      {"TimeRus", "без двадцати пяти двадцать один", "20:35"},
      {"TimeRus", "без пяти ноль", "23:55"},    // the hour before zero
      {"TimeRus", "без семидесяти пять", "="},  // minutes outside 0..59 keep the span
      {"TimeRus", "без ноля пять", "="},
      {"TimeRus", "пять часов семьдесят минут", "="},
      {"TimeRus", "пять часов пятьдесят девять минут", "5:59"},
      {"TimeRus", "без пяти шесть семь восемь девять", "="},
      {"TimeRus", "без слово пять", "="},
      {"TimeRus", "в четверть слово", "="},
      // Decimals and radio bands.
      {"PointRus", "две целых пять десятых", "2,5"},
      {"PointRus", "пять сотых", "0,05"},
      {"PointRus", "пять тысячных", "0,005"},
      {"PointRus", "пять десятитысячных", "0,0005"},
      {"PointRus", "две целых и пять десятых миллиона", "2,5 миллиона"},
      {"PointRus", "двадцать пять десятых", "="},  // 25 tenths: no decimal place
      {"PointRus", "пять слово", "="},
      {"PointRus", "fm сто один и пять", "fm 101.5"},
      {"PointRus", "fm", "="},
      {"PointRus", "fm сто один", "="},
      // Percentages and temperatures.
      {"PercentRus", "пятнадцать процентов", "15%"},
      {"PercentRus", "две тысячи процентов", "две-тысячи%"},
      {"PercentRus", "процентов", "="},
      {"TempRus", "двадцать целых пять десятых градуса", "20,5°C"},
      {"TempRus", "двадцать градусов", "20°C"},
      {"TempRus", "градусов", "="},
      // Calculations.
      {"CalcuRus", "два плюс три минус один", "2+3-1"},
      {"CalcuRus", "шесть умножить на два", "6x2"},
      {"CalcuRus", "шесть разделить на два", "6÷2"},
      {"CalcuRus", "шесть разделить два", "6÷2"},
      {"CalcuRus", "два плюс минус один", "="},  // two operators in a row
      {"CalcuRus", "два плюс", "="},
      {"CalcuRus", "сто двадцать пять", "125"},  // no operator: one operand
      // Unknown label: nothing written.
      {"NumStrRusX", "пять", ""},
  };
  for (const Row& r : rows) {
    const std::string want = std::string(r.want) == "=" ? Span(r.words) : r.want;
    EXPECT_EQ(Run(r.label, r.words), want) << r.label << " " << r.words;
  }
}

TEST_F(RussianTest, CalculationOperandCases) {
  // Operator words that are not all "calcu_type" words: the last operand is
  // read to the end and is no number.
  VELM_OXA::AddRusWordList("calcu_type=плюс\n");
  EXPECT_EQ(Run("CalcuRus", "два плюс три минус один"), Span("два плюс три минус один"));
  // More "calcu_type" words than operators: the last operand never comes.
  VELM_OXA::AddRusWordList("calcu_type=плюс|минус|слово\n");
  EXPECT_EQ(Run("CalcuRus", "два плюс три слово пять"), Span("два плюс три слово пять"));
  // No temperature symbol in the list: the number alone.
  VELM_OXA::DelRusWordList();
  VELM_OXA::AddRusWordList(rus_test::kRussianWordList);
  VELM_OXA::Rus_Map.erase(111);
  EXPECT_EQ(Run("TempRus", "двадцать целых пять десятых градуса"), "20,5");
}

TEST_F(RussianTest, DecimalsAgainstIntegerOracle) {
  // f parts of d, f < d: the zero-padded digits of f.
  const char* const kPlaces[] = {"десятых", "сотых", "тысячных", "десятитысячных"};
  const int kD[] = {10, 100, 1000, 10000};
  for (int f = 0; f < 1000; f += 7) {
    for (int p = 0; p < 4; ++p) {
      const std::string spoken =
          "три целых " + (f == 0 ? "ноль" : SpellGroup(f)) + " " + kPlaces[p];
      std::string want = Span(spoken);
      if (f < kD[p]) {
        const std::string digits = std::to_string(f);
        want =
            "3," +
            std::string(static_cast<size_t>(p + 1) - std::min<size_t>(digits.size(), p + 1), '0') +
            digits;
      }
      EXPECT_EQ(Run("PointRus", spoken), want) << spoken;
    }
  }
}

// ---- The filter ----

TEST(RussianFilter, WordsOfTheList) {
  VELM_OXA::DelRusWordList();
  EXPECT_EQ(VELM_OXA::NeedDoNumProcessRussian(L"-пять-"), 0);
  VELM_OXA::AddRusWordList("number_5=пять\nnumber_1000=тысяча\n");
  EXPECT_EQ(VELM_OXA::NeedDoNumProcessRussian(Utf82Wcs("-я-вижу-пять-")), 1);
  EXPECT_EQ(VELM_OXA::NeedDoNumProcessRussian(Utf82Wcs("-тысяча-")), 1);
  EXPECT_EQ(VELM_OXA::NeedDoNumProcessRussian(Utf82Wcs("-пятью-")), 1);  // a substring
  EXPECT_EQ(VELM_OXA::NeedDoNumProcessRussian(Utf82Wcs("-я-вижу-кота-")), 0);
  EXPECT_EQ(VELM_OXA::Rus_Map.size(), 2u);
  // One-character words and words at the text's end.
  VELM_OXA::AddRusWordList("prefix_phone=+\nhour=ч\n");
  EXPECT_EQ(VELM_OXA::NeedDoNumProcessRussian(L"-a+b"), 1);
  EXPECT_EQ(VELM_OXA::NeedDoNumProcessRussian(Utf82Wcs("-ч")), 1);
  EXPECT_EQ(VELM_OXA::NeedDoNumProcessRussian(Utf82Wcs("-тыся")), 0);
  VELM_OXA::DelRusWordList();
  EXPECT_EQ(VELM_OXA::NeedDoNumProcessRussian(Utf82Wcs("-пять-")), 0);
}

// The indexed search gives the answers of a search for every word in turn.
TEST(RussianFilter, AgainstPlainSearch) {
  VELM_OXA::DelRusWordList();
  VELM_OXA::AddRusWordList(rus_test::kRussianWordList);
  std::vector<std::wstring> all;
  for (const auto& cls : VELM_OXA::Rus_Map)
    for (const std::string& w : cls.second) all.push_back(Utf82Wcs(w));
  const std::wstring letters = Utf82Wcs("абвгдеиклмнопрстцчшы -+");
  std::mt19937 rng(5);
  for (int i = 0; i < 400; ++i) {
    std::wstring text = L"-";
    const int len = static_cast<int>(rng() % 12);
    for (int k = 0; k < len; ++k) text += letters[rng() % letters.size()];
    if (i % 3 == 0) text += all[rng() % all.size()].substr(0, 1 + rng() % 3);
    int want = 0;
    for (const std::wstring& w : all) want |= text.find(w) != std::wstring::npos ? 1 : 0;
    EXPECT_EQ(VELM_OXA::NeedDoNumProcessRussian(text), want) << Wcs2Utf8(text);
  }
  VELM_OXA::DelRusWordList();
}

}  // namespace
