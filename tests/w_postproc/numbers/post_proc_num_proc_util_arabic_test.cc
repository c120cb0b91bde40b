// The Arabic number parser: each handler over a table of spans, the value
// grammar against a plain Arabic speller written here, the number filter rule
// and sentences through the number engine.
#include "numbers/post_proc_num_proc_util_arabic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "numbers/post_proc_num_filter_lists.h"
#include "numbers/post_proc_num_parsers.h"
#include "postproc/c_post_proc_num_engine.h"
#include "util/text_encoding.h"
#include "w_oxa/test_util.h"
#include "w_postproc/scripted_num_parser.h"

namespace {

using VELM_OXA::CPostProcNumParseArabic;

// One span and its expected rewrite. The words of a span are joined by "-", and a refused span is
// expected back exactly as it went in, hyphens included.
struct Case {
  const char* text;  // the span as the engine hands it
  const char* out;   // nullptr: the span comes back unchanged
};

// Runs every case through `label` with a parser made by the maker.
void Check(const char* label, const std::vector<Case>& cases) {
  std::unique_ptr<VELM_OXA::CPostProcNumParse> parser = VELM_OXA::NewNumParseArabic();
  ASSERT_NE(parser, nullptr);
  for (const Case& c : cases) {
    // The output starts with a value that no case expects, so a handler that returns without
    // writing fails even where the span should come back unchanged. The return value is 0 for
    // accepted and refused spans alike, so only the text tells them apart.
    std::string out = "stale";
    EXPECT_EQ(parser->GetNumProcFunction(label, c.text, out), 0);
    EXPECT_EQ(out, c.out != nullptr ? c.out : c.text) << label << ": " << c.text;
  }
}

TEST(ArabicNumParser, Cardinals) {
  // Groups are added up: ثلاثة-آلاف-وخمسمائة is 3 x 1000 + 500 = 3500. Commas appear only from a
  // million on, so 100000 stays plain while مليون-وخمسة becomes 1,000,005.
  Check("NumStrArabic", {{"صفر", "0"},
                         {"خمسة", "5"},
                         {"عشرون", "20"},
                         {"مائة", "100"},
                         {"ثلاثمائة", "300"},
                         {"أحد-عشر", "11"},
                         {"ثلاثة-عشر", "13"},
                         {"ثلاث-عشرة", "13"},
                         {"خمسة-وعشرون", "25"},
                         {"مائة-وخمسة", "105"},
                         {"مائة-وعشرة", "110"},
                         {"مائة-وأحد-عشر", "111"},
                         {"مائة-وثلاثة-عشر", "113"},
                         // Units and tens after the hundred, in either order.
                         {"مائة-وخمسة-وعشرون", "125"},
                         {"مائة-وعشرون-وخمسة", "125"},
                         {"ألف", "1000"},
                         {"ألفان", "2000"},
                         {"ألف-وخمسمائة", "1500"},
                         {"ثلاثة-آلاف", "3000"},
                         {"ثلاثة-آلاف-وخمسمائة", "3500"},
                         {"مائة-ألف", "100000"},
                         {"مليون", "1,000,000"},
                         {"مليونان", "2,000,000"},
                         {"مليون-وخمسة", "1,000,005"},
                         {"ثلاثة-ملايين-وخمسمائة-ألف", "3,500,000"},
                         {"مائة-مليون", "100,000,000"},
                         // Not numbers: tens before units, four words without a scale word,
                         // two units or two tens after a hundred, an empty first word, more
                         // than 999,999,999, a scale word with an empty word after it.
                         {"عشرون-وخمسة", nullptr},
                         {"مائة-وخمسة-وعشرون-وستة", nullptr},
                         {"مائة-وخمسة-وستة", nullptr},
                         {"مائة-وعشرون-وثلاثون", nullptr},
                         {"-خمسة", nullptr},
                         {"ثلاثة-آلاف-مليون", nullptr},
                         {"ألف-", nullptr},
                         {"مليون--", nullptr},
                         {"كتاب", nullptr},
                         {"", nullptr}});
}

TEST(ArabicNumParser, FractionAndSymbolWords) {
  // A leading و changes the form of a half: نصف alone is 1/2, but ونصف is .5 without an integer
  // digit. Plain cardinals such as خمسة are refused under this label, and so are two fraction
  // words in a row.
  Check("NumSeqArabic", {{"نصف", "1/2"},
                         {"ونصف", ".5"},
                         {"ثلثان", "2/3"},
                         {"عشر", "0.1"},
                         {"في-المائة", "%"},
                         {"درجة-مئوية", "℃"},
                         {"درجة-مئوية-واحدة", "1℃"},
                         {"مقسومًا-على", "÷"},
                         {"زائد", "+"},
                         {"ناقص", "-"},
                         {"خمسة", nullptr},
                         {"نصف-ثلث", nullptr}});
}

TEST(ArabicNumParser, DecimalsAndPercentages) {
  // The number before the per cent or per thousand word is divided by writing it with two or three
  // decimals: 5 gives 0.05, 50 gives 0.50 with its last zero kept, 150 gives 1.50, and 7 per
  // thousand gives 0.007. A leading و drops the digit before the point, so وخمسون-بالمائة is .50.
  Check("PointArabic", {{"ثلاثة-أعشار", "0.3"},
                        {"وثلاثة-أعشار", ".3"},
                        {"خمسة-بالمائة", "0.05"},
                        {"خمسة-في-المائة", "0.05"},
                        {"وخمسة-بالمائة", ".05"},
                        {"خمسون-بالمائة", "0.50"},
                        {"مائة-وخمسون-بالمائة", "1.50"},
                        {"وخمسون-بالمائة", ".50"},
                        {"سبعة-بالألف", "0.007"},
                        {"وسبعة-في-الألف", ".007"},
                        // 100 per cent and more after the conjunction would
                        // lose its integer digit.
                        {"ومائة-وخمسون-بالمائة", nullptr},
                        {"خمسة-دولارات", nullptr},
                        {"أعشار", nullptr},
                        {"في-المائة", nullptr},
                        {"المائة", nullptr},
                        {"-بالمائة", nullptr},
                        {"", nullptr}});
}

TEST(ArabicNumParser, FractionParts) {
  // The numerator handler strips the leading و and then reads the rest. When the rest is no number
  // it is still returned without the و, as وكذا shows; a lone و has nothing left and is copied.
  Check("FractionArabic_fenzi",
        {{"وثلاثة", "3"}, {"وخمسة-وعشرون", "25"}, {"وكذا", "كذا"}, {"و", nullptr}, {"", nullptr}});
  // The denominator carries its own slash, so the two parts can be put side by side: 3 and /100
  // make 3/100. Denominators from a million on get the same commas as cardinals.
  Check("FractionArabic_fenmu", {{"بالمائة", "/100"},
                                 {"في-المائة", "/100"},
                                 {"بالألف", "/1000"},
                                 {"بالمليون", "/1,000,000"},
                                 {"على-خمسة", "/-خمسة"},
                                 {"في", nullptr},
                                 {"في-ا", nullptr},
                                 {"من", nullptr},
                                 {"", nullptr}});
}

TEST(ArabicNumParser, Ordinals) {
  // The article ال stays in front of the digits and only the number words are replaced. Units come
  // before tens, so الحادي-والعشرون is 1 + 20 = 21, and a hundred in front adds up the same way to
  // 121.
  Check("NumOrdArabic", {{"العشرون", "ال20"},
                         {"الحادي-عشر", "ال11"},
                         {"الحادي-والعشرون", "ال21"},
                         {"الخامس-والثلاثون", "ال35"},
                         {"المائة", "ال100"},
                         {"المائة-والعاشر", "ال110"},
                         {"المائة-والحادي-عشر", "ال111"},
                         {"المائة-والحادي-والعشرون", "ال121"},
                         // A lone first to tenth and a wrong order stay as spoken.
                         {"الخامس", nullptr},
                         {"العشرون-والخامس", nullptr},
                         {"المائة-", "ال100"},
                         {"-", nullptr},
                         {"", nullptr}});
}

TEST(ArabicNumParser, Dates) {
  // A day needs no من after it, as الأول and العاشر show, but a lone من has no day word to read
  // and is copied.
  Check("DateArabic", {{"الخامس-من", "5"},
                       {"الأول", "1"},
                       {"العشرين-من", "20"},
                       {"العاشر", "10"},
                       // Only the word before من is read.
                       {"الحادي-والعشرين-من", nullptr},
                       {"من", nullptr},
                       {"كتاب-من", nullptr},
                       {"", nullptr}});
}

TEST(ArabicNumParser, ClockTimes) {
  // Minutes after و are added and minutes after إلا are taken from the hour: six less 25 minutes
  // is 5:35, and one less ten is 0:50. مساء adds 12 to the hour, so 5:15 becomes 17:15 and 11:30
  // becomes 23:30, while 12 would give 24 and is refused. Minutes are written with two digits, as
  // in 5:05.
  Check("TimeArabic", {{"الساعة-الخامسة-والنصف", "5:30"},
                       {"الساعة-الخامسة-والربع", "5:15"},
                       {"الساعة-الخامسة-وعشر-دقائق", "5:10"},
                       {"الساعة-الخامسة-وخمس-دقائق", "5:05"},
                       {"الساعة-الخامسة-وخمس-وعشرون-دقيقة", "5:25"},
                       {"الساعة-الخامسة-وعشرون", "5:20"},
                       {"الساعة-الخامسة-والربع-مساء", "17:15"},
                       {"الساعة-الخامسة-وعشر-دقائق-مساء", "17:10"},
                       {"الساعة-السادسة-إلا-عشر-دقائق", "5:50"},
                       {"الساعة-السادسة-إلا-خمسة-وعشرين-دقيقة", "5:35"},
                       {"الساعة-الأولى-إلا-عشر-دقائق", "0:50"},
                       {"الساعة-السادسة-إلا-خمسة-دقائق", "5:55"},
                       {"الساعة-الخامسة-ودقيقة", "5:01"},
                       {"الساعة-الحادية-عشرة-والنصف", "11:30"},
                       {"الساعة-الثانية-عشرة-إلا-عشر-دقائق", "11:50"},
                       {"الساعة-العاشرة-والنصف", "10:30"},
                       {"الساعة-الحادية-عشرة-والنصف-مساء", "23:30"},
                       // Minutes past 59 and evening hours past 23 are no
                       // clock time.
                       {"الساعة-الخامسة-وسبعون", nullptr},
                       {"الساعة-الخامسة-وسبعون-دقيقة-مساء", nullptr},
                       {"الساعة-الثانية-عشرة-والنصف-مساء", nullptr},
                       // No minute words before the last word; no hour; a
                       // marker too early; too few words.
                       {"الساعة-السادسة-إلا-ربعا", nullptr},
                       {"الساعة-الخامسة", nullptr},
                       {"إلا-عشر-دقائق", nullptr},
                       {"الساعة-إلا-عشر-دقائق", nullptr},
                       {"الساعة-السادسة-إلا-ستون-دقيقة", nullptr},
                       {"دقائق", nullptr},
                       {"دقائق-مساء", nullptr},
                       {"مساء", nullptr},
                       {"ودقيقة", nullptr},
                       {"-", nullptr},
                       {"", nullptr}});
  // Labels are matched whole: one that merely starts with TimeArabic reaches no handler, leaves
  // the output as it was and still returns 0.
  std::string out = "kept";
  CPostProcNumParseArabic parser;
  EXPECT_EQ(parser.GetNumProcFunction("TimeArabicX", "الساعة-الخامسة-والنصف", out), 0);
  EXPECT_EQ(out, "kept");
}

// The usual spoken form of 0-999,999,999: units before tens, every word after
// the first of a group and every group after a scale word joined by "و".
std::vector<std::string> Below1000(int n) {
  // Index 0 is a placeholder in all three tables and is not read: units are looked up only when
  // the last digit is not zero, tens only from 10 up and hundreds only from 100 up.
  static const char* const kUnits[] = {"",     "واحد", "اثنان", "ثلاثة",  "أربعة",
                                       "خمسة", "ستة",  "سبعة",  "ثمانية", "تسعة"};
  // The entry for ten serves a remainder of exactly 10; 11 to 19 are built from عشر below.
  static const char* const kTens[] = {"",      "عشرة", "عشرون", "ثلاثون", "أربعون",
                                      "خمسون", "ستون", "سبعون", "ثمانون", "تسعون"};
  static const char* const kHundreds[] = {"",        "مائة",   "مائتان",  "ثلاثمائة", "أربعمائة",
                                          "خمسمائة", "ستمائة", "سبعمائة", "ثمانمائة", "تسعمائة"};
  std::vector<std::string> words;
  // n must stay below 1000, since the hundreds table ends at 900.
  if (n >= 100) words.push_back(kHundreds[n / 100]);
  const int r = n % 100;
  std::vector<std::string> low;
  // The order of the branches matters: 11 and 12 have forms of their own, and round tens are
  // caught before the general case above 20, which would otherwise put an empty unit word in front
  // of 30. For 25 the result is خمسة followed by وعشرون.
  if (r == 11)
    low = {"أحد", "عشر"};
  else if (r == 12)
    low = {"اثنا", "عشر"};
  else if (r > 12 && r < 20)
    low = {kUnits[r % 10], "عشر"};
  else if (r >= 10 && r % 10 == 0)
    low = {kTens[r / 10]};
  else if (r > 20)
    low = {kUnits[r % 10], std::string("و") + kTens[r / 10]};
  else if (r > 0)
    low = {kUnits[r]};
  // The conjunction is added only when a hundred word comes first, and only to the first word
  // after it. 125 becomes مائة, وخمسة, وعشرون, while 25 alone starts without و.
  if (!low.empty() && !words.empty()) low[0] = "و" + low[0];
  words.insert(words.end(), low.begin(), low.end());
  // Only n = 0 gets here with no words. Every return therefore holds at least one word, which
  // Spell relies on when it changes the first one.
  if (words.empty()) words.push_back("صفر");
  return words;
}

// `count` of a scale (thousand or million words: one, two, plural, singular).
std::vector<std::string> Scaled(int count, const char* one, const char* two, const char* plural) {
  // One and two are expressed by the scale word itself, so no count word goes in front. count must
  // be at least 1; Spell skips empty groups.
  if (count == 1) return {one};
  if (count == 2) return {two};
  std::vector<std::string> words = Below1000(count);
  // The plural goes with 3 to 10 and the singular with 11 and above: 3 gives ثلاثة آلاف, 11 gives
  // أحد عشر ألف.
  words.push_back(count <= 10 ? plural : one);
  return words;
}

// Splits v into millions, thousands and the rest, three digits each, so v must lie in 0 to
// 999,999,999. For 3,500,000 the groups are 3, 500 and 0, which gives ثلاثة ملايين وخمسمائة ألف.
std::vector<std::string> Spell(int64_t v) {
  std::vector<std::string> words;
  auto add = [&](std::vector<std::string> part) {
    // part is a copy, so the conjunction can be put on its first word without touching the
    // caller's list. The first group of the number stays without it.
    if (!words.empty()) part[0] = "و" + part[0];
    words.insert(words.end(), part.begin(), part.end());
  };
  const int millions = static_cast<int>(v / 1000000);
  const int thousands = static_cast<int>(v / 1000 % 1000);
  const int rest = static_cast<int>(v % 1000);
  if (millions > 0) add(Scaled(millions, "مليون", "مليونان", "ملايين"));
  if (thousands > 0) add(Scaled(thousands, "ألف", "ألفان", "آلاف"));
  // A rest of zero is left out unless nothing was written before it, which happens only for v = 0;
  // then the single word for zero is the whole text.
  if (rest > 0 || words.empty()) add(Below1000(rest));
  return words;
}

// Writes the value as the parser does, with commas only from 1,000,000. A comma goes before each
// digit that has a multiple of three digits from it to the end: 1234567 has seven, so they fall
// before the 2 and the 5. 3500 is returned plain.
std::string Grouped(int64_t v) {
  std::string digits = std::to_string(v), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return v < 1000000 ? digits : out;
}

TEST(ArabicNumParser, SpelledValuesReadBack) {
  std::vector<int64_t> values;
  for (int64_t v = 0; v < 1000; ++v) values.push_back(v);
  // The constant seed gives the same 3000 draws on every run. Half are below a million and half
  // below a billion, since draws from the larger range alone would seldom have no millions group.
  std::mt19937_64 rng(40);
  for (int i = 0; i < 1500; ++i) {
    values.push_back(static_cast<int64_t>(rng() % 1000000));
    values.push_back(static_cast<int64_t>(rng() % 1000000000));
  }
  for (int64_t v : values) {
    std::string text;
    for (const std::string& w : Spell(v)) text += (text.empty() ? "" : "-") + w;
    std::string out;
    // Calls the handler directly instead of going through the label dispatch, which Check covers.
    CPostProcNumParseArabic::NumStrArabic(text, out);
    // Stops at the first mismatch. A refused span also shows up here, because its words would be
    // copied in place of the digits.
    ASSERT_EQ(out, Grouped(v)) << text;
  }
}

TEST(ArabicNumParser, FilterFindsEveryTable) {
  using VELM_OXA::NeedDoNumProcessArabic;
  // An ordinal word alone, a filter-list word alone, a cardinal word.
  EXPECT_EQ(NeedDoNumProcessArabic(L"-في-اليوم-السادس-"), 1);
  // The filter answers 1 as soon as one word of the text is in one of its tables and 0 for
  // ordinary or empty text. The text has hyphens between the words and at both ends.
  EXPECT_EQ(NeedDoNumProcessArabic(L"-ثمن-الكتاب-"), 1);
  EXPECT_EQ(NeedDoNumProcessArabic(L"-عشرون-كتابا-"), 1);
  EXPECT_EQ(NeedDoNumProcessArabic(L"-مرحبا-يا-صديقي-"), 0);
  EXPECT_EQ(NeedDoNumProcessArabic(L""), 0);
  // Each ordinal must be found on its own. It is put between hyphens to give it the same shape as
  // a word inside the sentences above.
  for (const wchar_t* w : VELM_OXA::g_szArabicOrdTable)
    EXPECT_EQ(NeedDoNumProcessArabic(std::wstring(L"-") + w + L"-"), 1) << Wcs2Utf8(w);
  for (size_t i = 0; i < VELM_OXA::kArabicNumFilterListSize; ++i)
    EXPECT_EQ(
        NeedDoNumProcessArabic(std::wstring(L"-") + VELM_OXA::g_szArabicNumFilterList[i] + L"-"),
        1);
}

// Whole sentences through the number engine with the Arabic fixture grammar
// and the built-in parser.
TEST(ArabicNumParser, SentencesThroughTheEngine) {
  using VELM_OXA::CPostProcNumEngine;
  oxa_test::TempDir dir;
  std::string error;
  const std::vector<uint8_t> bytes =
      num_test::GrammarBytes(num_test::Fixture("arabic.txt"), &error);
  ASSERT_FALSE(bytes.empty()) << error;
  ASSERT_TRUE(num_test::WriteFile(dir.file("ar.bin"), bytes));
  // The grammar and the label set are shared by all engine objects in the process, so whatever an
  // earlier test loaded is dropped before this grammar goes in.
  CPostProcNumEngine::ReleaseResource();
  ASSERT_EQ(CPostProcNumEngine::LoadResource(dir.file("ar.bin").c_str(), 0), 0);
  // Only these three labels are rewritten in the sentences below.
  CPostProcNumEngine::s_setProcNumSemantic = {"NumStrArabic", "TimeArabic", "NumOrdArabic"};
  // The sentences have spaces between words, unlike the hyphen-joined spans of the handler tables.
  // A rewritten span becomes one item with its label behind it, and the words around it stay.
  const struct {
    const char* sentence;
    const char* want;
  } rows[] = {
      {"اشتريت ثلاثة آلاف وخمسمائة كتاب", "اشتريت 3500[NumStrArabic] كتاب"},
      {"نلتقي الساعة الخامسة والنصف غدا", "نلتقي 5:30[TimeArabic] غدا"},
      {"في العشرون", "في ال20[NumOrdArabic]"},
      // The parser copies "عشرون وخمسة": the words stay as recognised.
      {"عشرون وخمسة كتاب", "عشرون وخمسة كتاب"},
      {"مرحبا صديقي", "مرحبا صديقي"},
  };
  CPostProcNumEngine engine;
  for (const auto& r : rows) {
    // Each row gets its own net and carry values, so the rows do not depend on their order.
    cn::CnNet net = num_test::MakeNet(r.sentence, PP_LANG_ARABIC);
    bool carry = false;
    std::string carryText;
    EXPECT_EQ(engine.Process(net, ConfigInfo(), PP_LANG_ARABIC, 1, carry, carryText, true, true),
              0);
    EXPECT_EQ(num_test::Show(net, PP_LANG_ARABIC), r.want) << r.sentence;
  }
  // Leaves no grammar or labels behind for tests that run later in the same process.
  CPostProcNumEngine::ReleaseResource();
  CPostProcNumEngine::s_setProcNumSemantic.clear();
}

}  // namespace
