// The Japanese number parser through its label dispatch: the value grammar,
// the digit reading and every handler against tables of spoken forms, and
// round trips from numbers written in Japanese numerals by plain reference
// writers in this file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "numbers/post_proc_num_parsers.h"
#include "postproc/c_post_proc_num_engine.h"
#include "w_postproc/scripted_num_parser.h"

namespace {

// The text goes to the parser as written, without the dashes of the English spans. A phrase that
// must be refused simply has its own text repeated as the expected output.
struct Case {
  const char* label;
  const char* text;
  const char* out;
};

// Each call gets a new parser and an empty output, so no row can lean on an earlier one. An
// unknown label therefore shows up as "", while a refused phrase shows up as its own text.
std::string Parse(const std::string& label, const std::string& text) {
  std::unique_ptr<VELM_OXA::CPostProcNumParse> parser = VELM_OXA::NewNumParseJapanese();
  std::string out;
  EXPECT_EQ(parser->GetNumProcFunction(label, text, out), 0);
  return out;
}

// Uses a check that carries on, so one run lists all failing rows. Parse returns a std::string,
// which makes this a comparison of text and not of pointers.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Parse(c.label, c.text), c.out) << c.label << " " << c.text;
}

TEST(NumParseJapanese, ValueGrammarAndDigitReading) {
  // A unit without a digit counts once, so 千五 is 1000 + 5, and 三万五 is 30000 + 5, not 35000. Large
  // units multiply: 一万億 is 10^4 * 10^8. When the value grammar refuses, NumStrJap falls back to
  // reading digits and turns 二三 into 23, but BigNumJap has no such fallback and leaves it as it
  // is.
  RunCases({
      {"NumStrJap", "九千九百九十九", "9999"},
      {"NumStrJap", "千五", "1005"},
      {"NumStrJap", "百十", "110"},
      {"NumStrJap", "2千", "2000"},
      {"NumStrJap", "十", "10"},
      {"NumStrJap", "零", "0"},
      {"NumStrJap", "〇", "0"},
      {"NumStrJap", "二十", "20"},
      {"NumStrJap", "十一", "11"},
      {"NumStrJap", "一万", "10000"},
      {"NumStrJap", "三万五", "30005"},
      {"NumStrJap", "一億", "100000000"},
      {"NumStrJap", "一万億", "1000000000000"},
      {"NumStrJap", "九千九百九十九億九千九百九十九万九千九百九十九", "999999999999"},
      {"BigNumJap", "九千九百九十九万九千九百九十九億九千九百九十九万九千九百九十九",
       "9999999999999999"},
      {"NumStrJap", "二千二十", "2020"},
      // Refused by the grammar; the digit reading takes what is left.
      {"NumStrJap", "十十", "十十"},
      {"NumStrJap", "零千", "0"},
      {"NumStrJap", "十百", "十百"},
      {"NumStrJap", "五十千", "5"},
      {"NumStrJap", "千千", "千千"},
      {"NumStrJap", "二三", "23"},
      {"NumStrJap", "万", "万"},
      {"NumStrJap", "億", "億"},
      {"BigNumJap", "二三", "二三"},
      {"BigNumJap", "千千", "千千"},
      {"NumStrJap", "ゼロ", "0"},
      {"NumStrJap", "5", "5"},
      {"NumSeqJap", "何", "何"},
      {"NumSeqJap", "〇九〇", "090"},
      {"NumSeqJap", "ゼロ三", "03"},
      {"NumSeqJap", "丸ロ一", "01"},
      {"NumSeqJap", "", ""},
      {"NoSuchLabel", "三", ""},
      {"numstrjap", "三", ""},
  });
}

TEST(NumParseJapanese, LargeDecimalsPersonalNumbersSymbols) {
  // NumberOverWanJap needs 万 with a number after it, so 三万点五 and 三点二 stay text; zeros after the
  // point are kept. PersonalInformationJap replaces digits inside other text but stops after the
  // first run, hence the untouched 一二 behind の. A symbol has to be the whole text, so 三プラス stays,
  // and the label decides its meaning: の is ^ for one and - for the other.
  RunCases({
      {"NumberOverWanJap", "三万五千点二", "35000.2"},
      {"NumberOverWanJap", "三万五点二", "30005.2"},
      {"NumberOverWanJap", "十万十点〇五", "100010.05"},
      {"NumberOverWanJap", "三万点五", "三万点五"},
      {"NumberOverWanJap", "三万五千", "35000"},
      {"NumberOverWanJap", "三万五千点", "35000."},
      {"NumberOverWanJap", "〇万五千点二", "05000.2"},
      {"NumberOverWanJap", "三点二", "三点二"},
      {"NumberOverWanJap", "何", "何"},
      {"PersonalInformationJap", "ゼロ九〇", "090"},
      {"PersonalInformationJap", "ゼ三四", "34"},
      {"PersonalInformationJap", "電話〇九〇の一二", "電話090の一二"},
      {"PersonalInformationJap", "十", "十"},
      {"PersonalInformationJap", "一百二", "1百二"},
      {"PersonalInformationJap", "番号", "番号"},
      {"PersonalInformationJap", "ロ", "ロ"},
      {"PersonalInformationJap", "電話ゼ", "電話ゼ"},
      {"MathSymbolJap", "プラス", "+"},
      {"MathSymbolJap", "平方メートル", "m^2"},
      {"MathSymbolJap", "三プラス", "三プラス"},
      {"MathSymbolJap", "ミリグラム", "mg"},
      {"MathSymbolJap", "メートル", "m"},
      {"MathSymbolJap", "メーター", "m"},
      {"MathSymbolJap", "ヘクタール", "hm^2"},
      {"MathSymbolJap", "は", "="},
      {"MathSymbolJap", "の", "^"},
      {"MathSymbolJap", "割る", "\xC3\xB7"},
      {"MathSymbolJap", "不等号", "\xE2\x89\xA0"},
      {"MathSymbolJap", "プラスマイナス", "\xC2\xB1"},
      {"MathSymbolJap", "テラバイト", "TB"},
      {"SpecialWordJap", "キロ", "kg"},
      {"SpecialWordJap", "対", ":"},
      {"SpecialWordJap", "の", "-"},
      {"SpecialWordJap", "プラス", "プラス"},
  });
}

TEST(NumParseJapanese, DatesAndTimes) {
  // A year may be read digit by digit or as a value: 二〇二〇 and 二千二十 both give 2020. The clock form
  // has seconds even when none are spoken, and 半 is 30 minutes. Seconds need minutes before them,
  // so 三時五秒 stays text. Words after 分 or 秒 are kept, as in 3:05:00まで, but 三時ごろ and 午後三時 come back
  // whole.
  RunCases({
      {"DateJap", "二〇二〇年五月三日", "2020年5月3日"},
      {"DateJap", "十二月二十五日", "12月25日"},
      {"DateJap", "三日", "三日"},
      {"DateJap", "五月三", "5月3"},
      {"DateJap", "五月", "5月"},
      {"DateJap", "一月一日", "1月1日"},
      {"DateJap", "12月", "12月"},
      {"DateJap", "2020年", "2020年"},
      {"DateJap", "二千二十年", "2020年"},
      {"DateJap", "令和二年", "令和2年"},
      {"DateJap", "令和二年ごろ", "令和2年ごろ"},
      {"DateJap", "何月三日", "何月3日"},
      {"DateJap", "五月三日に", "5月3日に"},
      {"DateJap", "五月二〇二〇年", "五月二〇二〇年"},
      {"TimeJap", "三時", "3:00:00"},
      {"TimeJap", "十二時半", "12:30:00"},
      {"TimeJap", "三時五", "3:05:00"},
      {"TimeJap", "三時二十", "3:20:00"},
      {"TimeJap", "三時五分", "3:05:00"},
      {"TimeJap", "三時十五分", "3:15:00"},
      {"TimeJap", "三時十五", "3:15:00"},
      {"TimeJap", "三時〇五", "3:05:00"},
      {"TimeJap", "三時〇五分", "3:05:00"},
      {"TimeJap", "九時三十分十秒", "9:30:10"},
      {"TimeJap", "九時三十分十秒から", "9:30:10から"},
      {"TimeJap", "三時五分まで", "3:05:00まで"},
      {"TimeJap", "三時五秒", "三時五秒"},
      {"TimeJap", "三時何分", "三時何分"},
      {"TimeJap", "午後三時", "午後三時"},
      {"TimeJap", "三時半ごろ", "三時半ごろ"},
      {"TimeJap", "三時ごろ", "三時ごろ"},
      {"TimeJap", "十五分", "十五分"},
      {"TimeJap", "三時分", "三時分"},
  });
}

TEST(NumParseJapanese, FractionsRangesPercentages) {
  // The denominator is spoken first, so 三分の一 turns round to 1/3. A denominator of 百 or 千 becomes a
  // percent or per mille sign after the number, and a range with から shares a single sign: 3~5%. If
  // one end of the range cannot be read, the whole phrase stays as it was.
  RunCases({
      {"FractionJap", "百分の五", "5%"},
      {"FractionJap", "五十パーセント", "50%"},
      {"FractionJap", "三点五パーセント", "3.5%"},
      {"FractionJap", "百分の三から五", "3~5%"},
      {"FractionJap", "二十パー", "20%"},
      {"FractionJap", "千分の五", "5\xE2\x80\xB0"},
      {"FractionJap", "三分の一", "1/3"},
      {"FractionJap", "十分の三点五", "3.5/10"},
      {"FractionJap", "百分の三十から五十", "30~50%"},
      {"FractionJap", "百分の一点五から二点五", "1.5~2.5%"},
      {"FractionJap", "百分の一点二点三", "1.23%"},
      {"FractionJap", "百分の三からよん", "百分の三からよん"},
      {"FractionJap", "百分の三から", "百分の三から"},
      {"FractionJap", "五分", "五分"},
      {"FractionJap", "5パーセント", "5パーセント"},
      {"FractionJap", "3分の1", "3分の1"},
      {"FractionJap", "百分の5", "百分の5"},
      {"FractionJap", "百分の", "百分の"},
      {"FractionJap", "パー", "パー"},
      {"FractionJap", "分の", "分の"},
      {"FractionJap", "五", "五"},
      {"FractionJap", "百分の点五", "百分の点五"},
  });
}

// Plain reference writers: a value in Japanese numerals, with the free
// choices (一 before a unit, kanji or ASCII digits) taken at random.
class Writer {
 public:
  // The generator made here also feeds Below, so the seed governs the numbers a test draws as well
  // as the way they are spelled.
  explicit Writer(unsigned seed) : rng_(seed) {}

  std::string Digit(int d, bool ascii) {
    static const char* const kKanji[10] = {"〇", "一", "二", "三", "四",
                                           "五", "六", "七", "八", "九"};
    // The coin is tossed only when ASCII is allowed, so with ascii false the result holds spoken
    // forms alone.
    if (ascii && Coin()) return std::string(1, static_cast<char>('0' + d));
    if (d == 0) {
      // Zero has four spoken forms, and all of them must read back as the digit 0.
      static const char* const kZero[4] = {"〇", "零", "ゼロ", "丸"};
      return kZero[rng_() % 4];
    }
    return kKanji[d];
  }
  // 1 <= g <= 9999.
  std::string Group(int g) {
    static const char* const kUnits[3] = {"千", "百", "十"};
    // Splits the group into its decimal places: 2020 becomes 2, 0, 2, 0 and is written 二千二十 when
    // the coins choose kanji.
    const int places[4] = {g / 1000, g / 100 % 10, g / 10 % 10, g % 10};
    std::string s;
    for (int k = 0; k < 3; ++k) {
      // An empty place is left out along with its unit; no zero is spoken inside a number.
      if (places[k] == 0) continue;
      // A one before a unit may be dropped, so 1100 can be 千百, 一千百, 千一百 or 一千一百. Any larger digit
      // has to be written, or the value would change.
      if (places[k] > 1 || Coin()) s += places[k] == 1 ? std::string("一") : UnitDigit(places[k]);
      s += kUnits[k];
    }
    // The ones place has no unit to stand for it, so here a one is written out as well.
    if (places[3] != 0) s += UnitDigit(places[3]);
    return s;
  }
  // 0 < v < 10^8.
  std::string Wan(long v) {
    std::string s;
    // For 10000 the group is 1 and gives 一 or 1, so 万 gets a numeral in front of it. That matters
    // because the parser refuses a bare 万.
    if (v >= 10000) s += Group(static_cast<int>(v / 10000)) + "万";
    if (v % 10000 != 0) s += Group(static_cast<int>(v % 10000));
    return s;
  }
  // 0 <= v < 10^16.
  std::string Value(long v) {
    if (v == 0) return Coin() ? "零" : "〇";
    std::string s;
    // The part above 億 is itself written with 万, so 10^12 becomes 10000 times 億, 一万億 or 1万億.
    if (v >= 100000000) s += Wan(v / 100000000) + "億";
    if (v % 100000000 != 0) s += Wan(v % 100000000);
    return s;
  }
  bool Coin() { return rng_() % 2 == 0; }
  // Gives 0 to n - 1. n has to be above zero, since a remainder by zero is undefined.
  long Below(long n) { return static_cast<long>(rng_() % static_cast<unsigned long>(n)); }

 private:
  // A nonzero digit in front of a unit: kanji or ASCII, never a zero form.
  std::string UnitDigit(int d) {
    // Slot 0 is a filler that keeps the index equal to the digit; Group calls this only for places
    // that are not zero.
    static const char* const kKanji[10] = {"",   "一", "二", "三", "四",
                                           "五", "六", "七", "八", "九"};
    return Coin() ? std::string(1, static_cast<char>('0' + d)) : kKanji[d];
  }
  std::mt19937_64 rng_;
};

TEST(NumParseJapanese, NumbersRoundTrip) {
  Writer w(36);
  for (int i = 0; i < 3000; ++i) {
    // Values spread over all magnitudes.
    long limit = 10;
    // Picks a length of 1 to 16 digits and raises the limit to that power of ten, 10 up to 10^16.
    // One draw below 10^16 would give long numbers nearly every time and leave the short forms
    // untested.
    for (long digits = 1 + w.Below(16); digits > 1; --digits) limit *= 10;
    const long v = w.Below(limit);
    const std::string spoken = w.Value(v);
    // The size is in bytes: a kanji takes three in UTF-8, so a size of one can only be an ASCII
    // digit.
    if (spoken.size() == 1) continue;  // a lone ASCII digit is not a numeral word
    // The two labels take turns, since both must read the same value grammar.
    ASSERT_EQ(Parse(i % 2 ? "NumStrJap" : "BigNumJap", spoken), std::to_string(v)) << spoken;
  }
}

TEST(NumParseJapanese, DigitSequencesRoundTrip) {
  Writer w(360);
  for (int i = 0; i < 1000; ++i) {
    std::string digits, spoken, kanji;
    // Builds 2 to 11 digits. Each one is spelled twice with separate draws, so the two phrases may
    // use different forms of zero while sharing one expected string.
    for (long k = 2 + w.Below(10); k > 0; --k) {
      const int d = static_cast<int>(w.Below(10));
      digits += static_cast<char>('0' + d);
      spoken += w.Digit(d, true);
      kanji += w.Digit(d, false);
    }
    // A phrase drawn entirely in ASCII has no spoken form in it and is passed over.
    if (spoken != digits) {
      ASSERT_EQ(Parse("NumSeqJap", spoken), digits) << spoken;
    }
    // ASCII digits end a personal number's run: kanji forms only.
    ASSERT_EQ(Parse("PersonalInformationJap", "電話" + kanji + "です"), "電話" + digits + "です")
        << kanji;
  }
}

TEST(NumParseJapanese, DatesTimesFractionsRoundTrip) {
  Writer w(3600);
  auto kanjiValue = [&](long v) {
    // Kanji only: ASCII digit strings are not read as numbers.
    std::string s;
    // Draws the spelling again until no ASCII digit is left. The byte search cannot hit the middle
    // of a kanji, because the bytes of a multi-byte UTF-8 character all lie outside the ASCII
    // range.
    do s = w.Value(v);
    while (s.find_first_of("0123456789") != std::string::npos);
    return s;
  };
  for (int i = 0; i < 500; ++i) {
    // The day is drawn without regard to the month, so 二月三十一日 can come up and is expected to be
    // written out like any other date.
    const long month = 1 + w.Below(12), day = 1 + w.Below(31);
    ASSERT_EQ(Parse("DateJap", kanjiValue(month) + "月" + kanjiValue(day) + "日"),
              std::to_string(month) + "月" + std::to_string(day) + "日");
    // Four-digit years only, spelled here with units and not digit by digit.
    const long year = 1000 + w.Below(9000);
    ASSERT_EQ(Parse("DateJap", kanjiValue(year) + "年"), std::to_string(year) + "年");

    // The hour may be 0, spoken as 零 or 〇, while minutes and seconds start at 1.
    const long hour = w.Below(24), minute = 1 + w.Below(59), second = 1 + w.Below(59);
    char clock[32];
    // Only minutes and seconds are padded: 3, 5 and 7 give 3:05:07.
    std::snprintf(clock, sizeof clock, "%ld:%02ld:%02ld", hour, minute, second);
    ASSERT_EQ(Parse("TimeJap", kanjiValue(hour) + "時" + kanjiValue(minute) + "分" +
                                   kanjiValue(second) + "秒"),
              clock);

    // Denominators below 100: 百分の and 千分の are percentages.
    const long num = 1 + w.Below(999), den = 2 + w.Below(98);
    // The expected fraction is not reduced: 四分の二 has to give 2/4, not 1/2.
    ASSERT_EQ(Parse("FractionJap", kanjiValue(den) + "分の" + kanjiValue(num)),
              std::to_string(num) + "/" + std::to_string(den));
    ASSERT_EQ(Parse("FractionJap", "百分の" + kanjiValue(num)), std::to_string(num) + "%");
  }
}

// Whole sentences through the engine with the fixture grammar and the
// built-in Japanese parser: three-byte characters, and an ASCII letter or
// digit in front of a number.
TEST(NumParseJapanese, SentencesThroughTheEngine) {
  using VELM_OXA::CPostProcNumEngine;
  std::string error;
  const std::vector<uint8_t> bytes =
      num_test::GrammarBytes(num_test::Fixture("japanese.txt"), &error);
  ASSERT_FALSE(bytes.empty()) << error;
  int fd = -1;
  // The grammar is held by the class and not by an engine object, so whatever an earlier test
  // loaded is released before this one loads its own.
  CPostProcNumEngine::ReleaseResource();
  // The path comes from a temporary string that lives until the end of this statement, and the
  // descriptor behind it is closed only after the load has returned.
  ASSERT_EQ(CPostProcNumEngine::LoadResource(num_test::MemoryFile(&fd, bytes).c_str(), 0), 0);
  if (fd >= 0) close(fd);
  // This set belongs to the class too, so it has to be filled before the sentences run. Each of
  // the six labels turns up in at least one expected result below.
  CPostProcNumEngine::s_setProcNumSemantic = {"NumStrJap", "NumSeqJap",   "DateJap",
                                              "TimeJap",   "FractionJap", "PersonalInformationJap"};
  // The label in brackets shows which handler produced the text. Numbers are found next to other
  // characters, as in 電話一二三, while 3時, already in ASCII, and the sentence without a number must
  // come through unchanged.
  const struct {
    const char* sentence;
    const char* shown;
  } kCases[] = {
      {"会議 は 三時半 から", "会議 は 3:30:00[TimeJap] から"},
      {"二〇二〇年五月三日 に 百分の五 です", "2020年5月3日[DateJap] に 5%[FractionJap] です"},
      {"Aは 三百二十 円 電話一二三", "Aは 320[NumStrJap] 円 電話123[PersonalInformationJap]"},
      {"3時 番号 〇九〇", "3時 番号 090[NumSeqJap]"},
      {"今日 は 晴れ", "今日 は 晴れ"},
  };
  CPostProcNumEngine engine;
  for (const auto& c : kCases) {
    cn::CnNet net = num_test::MakeNet(c.sentence, PP_LANG_JAPANESE);
    // The carry values start afresh for each sentence, although the engine object is shared by all
    // of them.
    bool carry = false;
    std::string carryText;
    ASSERT_EQ(engine.Process(net, ConfigInfo(), PP_LANG_JAPANESE, 1, carry, carryText, true, true),
              0);
    // Process reports only success or failure; its result is read back from the net it was given.
    EXPECT_EQ(num_test::Show(net, PP_LANG_JAPANESE), c.shown) << c.sentence;
  }
  CPostProcNumEngine::ReleaseResource();
}

}  // namespace
