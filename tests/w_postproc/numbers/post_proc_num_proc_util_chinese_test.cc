// The Chinese number parser through its label dispatch: the value grammar,
// every handler against tables of spoken forms, a round trip from numbers
// written in Chinese numerals by a plain reference writer in this file, and
// whole sentences through the engine with the fixture grammar. Texts are
// written in UTF-8 here and converted to and from GBK by the core
// converters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "numbers/post_proc_num_parsers.h"
#include "postproc/c_post_proc_num_engine.h"
#include "util/text_encoding.h"
#include "w_postproc/scripted_num_parser.h"

namespace {

// One label, spoken text and expected output, all in UTF-8. A refused text is repeated in out,
// while an empty out for a non-empty text stands for a label that no handler takes.
struct Case {
  const char* label;
  const char* text;
  const char* out;
};

// Runs one text through a new parser, with GBK on the parser's side and UTF-8 on the test's. The
// output starts empty, so an unknown label, which leaves it alone, shows up as an empty result.
std::string Parse(const std::string& label, const std::string& utf8) {
  std::unique_ptr<VELM_OXA::CPostProcNumParse> parser = VELM_OXA::NewNumParseChinese();
  std::string out;
  EXPECT_EQ(parser->GetNumProcFunction(label, utf8gbk(utf8.c_str()), out), 0);
  return gbk2utf8(out.c_str());
}

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Parse(c.label, c.text), c.out) << c.label << " " << c.text;
}

// "BigNum" writes the value of whatever the value grammar accepts and copies
// the rest, so it shows accepts and refusals directly.
TEST(NumParseChinese, ValueGrammar) {
  // A last digit without a unit takes the next lower one: 二百五 is 200 + 50, 三千五 is 3500 and 一亿五 is
  // 150000000. With 零 in front it counts as ones, so 二百零五 is 205. Two bare digits after 千 are tens
  // and ones: 两千一八 is 2018. Inside a number ten needs its 一, so 一百一十五 is read and 一百十五 is refused.
  RunCases({
      {"BigNum", "十", "10"},
      {"BigNum", "零", "0"},
      {"BigNum", "两", "2"},
      {"BigNum", "十五", "15"},
      {"BigNum", "一十五", "15"},
      {"BigNum", "两百", "200"},
      {"BigNum", "二百五", "250"},
      {"BigNum", "二百零五", "205"},
      {"BigNum", "三千五", "3500"},
      {"BigNum", "两千一八", "2018"},
      {"BigNum", "两千零八", "2008"},
      {"BigNum", "一千零五十", "1050"},
      {"BigNum", "九千九百九十九", "9999"},
      {"BigNum", "一百一十五", "115"},
      {"BigNum", "一千零一十", "1010"},
      {"BigNum", "壹佰贰拾叁", "123"},
      {"BigNum", "叁仟零伍", "3005"},
      {"BigNum", "十万", "100000"},
      {"BigNum", "十五万三千", "153000"},
      {"BigNum", "一万零一千", "11000"},
      {"BigNum", "一万五", "15000"},
      {"BigNum", "三千万", "30000000"},
      {"BigNum", "一万零五百", "10500"},
      {"BigNum", "一亿零五百万", "105000000"},
      {"BigNum", "一亿五千万", "150000000"},
      {"BigNum", "一亿五", "150000000"},
      {"BigNum", "九千九百九十九万九千九百九十九亿九千九百九十九万九千九百九十九",
       "9999999999999999"},
      // Refused: copied.
      {"BigNum", "一百十五", "一百十五"},
      {"BigNum", "一千零十", "一千零十"},
      {"BigNum", "一千零五百", "一千零五百"},
      {"BigNum", "一千零", "一千零"},
      {"BigNum", "一百零", "一百零"},
      {"BigNum", "万", "万"},
      {"BigNum", "一二三四五六七八", "一二三四五六七八"},
      {"BigNum", "一万零一千五百", "一万零一千五百"},
      {"BigNum", "一万五百", "一万五百"},
      {"BigNum", "一亿零", "一亿零"},
      {"BigNum", "一亿十万", "一亿十万"},
      {"BigNum", "千五", "千五"},
      {"BigNum", "五千千", "五千千"},
      {"BigNum", "a十", "a十"},
      {"BigNum", "", ""},
  });
}

// A reference writer of Chinese numerals: the common or financial form of
// each digit (两 for 2 at random), 一十 except at the very start, one 零 for
// each gap, and the zero rules of the grammar for the tails after 万 and 亿.
class Writer {
 public:
  // The same seed repeats the same texts with the same standard library. Another library may draw
  // different ones, because uniform_int_distribution does not fix its algorithm.
  explicit Writer(unsigned seed) : rng_(seed) {}
  // Common forms only (no financial digits or units, no 两, which a date,
  // time or fraction takes as a measure word after a longer number).
  bool common = false;
  // Draws from 0 to n - 1, both included, so n must be at least 1.
  long long Below(long long n) { return std::uniform_int_distribution<long long>(0, n - 1)(rng_); }
  bool Coin() { return Below(2) == 0; }

  // Zero is handled here because the group writers below put out nothing for it. v must stay below
  // 10000000000000000, so that the part above 亿 fits the eight digits Wan can write.
  std::string Value(long long v) {
    if (v == 0) return "零";
    return Yi(v, true);
  }

 private:
  std::string Digit(int d) {
    static const char* const kCommon[10] = {"零", "一", "二", "三", "四",
                                            "五", "六", "七", "八", "九"};
    static const char* const kFinancial[10] = {"零", "壹", "贰", "叁", "肆",
                                               "伍", "陆", "柒", "捌", "玖"};
    // Outside common mode a 2 becomes 两 half of the time, and the other half is split between the
    // common and financial forms. In common mode no random number is drawn here.
    if (d == 2 && !common && Coin()) return "两";
    return common || Coin() ? kCommon[d] : kFinancial[d];
  }
  // Writes up to four digits from thousands to ones. first says that no higher group stands before
  // this one, which matters only for a leading ten.
  std::string Group(int v, bool first) {  // 1..9999
    static const char* const kUnits[2][3] = {{"千", "百", "十"}, {"仟", "佰", "拾"}};
    const int d[4] = {v / 1000, v / 100 % 10, v / 10 % 10, v % 10};
    std::string s;
    bool started = false, gap = false;
    for (int k = 0; k < 4; ++k) {
      if (d[k] == 0) {
        // Zeros before the first written digit do not count, and several in a row leave a single
        // mark. For 1005 both middle zeros set gap, and 零 is written once, before 五. Zeros at the
        // end set it too, but no digit follows to use it, so 1500 has no 零.
        gap = started;
        continue;
      }
      if (gap) s += "零";
      gap = false;
      // 一 may be left out only before a ten that opens the whole number: 15 comes out as 十五 or
      // 一十五, but 115 always as 一百一十五, since the parser refuses 一百十五.
      if (!(k == 2 && d[k] == 1 && !started && first && Coin())) s += Digit(d[k]);
      // The unit is drawn apart from its digit, so common and financial signs mix within one
      // number. The ones digit has no unit.
      if (k < 3) s += kUnits[common ? 0 : Below(2)][k];
      started = true;
    }
    return s;
  }
  std::string Wan(long long v, bool first) {  // 1..99999999
    const int head = static_cast<int>(v / 10000), tail = static_cast<int>(v % 10000);
    if (head == 0) return Group(tail, first);
    std::string s = Group(head, first) + "万";
    // A tail below 1000 needs 零 after 万: 10500 is 一万零五百, while 11500 is 一万一千五百. The tail is never
    // first, so its ten keeps 一.
    if (tail > 0) s += (tail < 1000 ? "零" : "") + Group(tail, false);
    return s;
  }
  std::string Yi(long long v, bool first) {
    const long long head = v / 100000000, tail = v % 100000000;
    if (head == 0) return Wan(tail, first);
    std::string s = Wan(head, first) + "亿";
    // The same rule one level up: a tail below ten million gets 零, so 105000000 is 一亿零五百万 and
    // 150000000 is 一亿五千万. A tail under 10000 goes straight through Wan to Group, which adds no
    // second 零.
    if (tail > 0) s += (tail < 10000000 ? "零" : "") + Wan(tail, false);
    return s;
  }
  std::mt19937_64 rng_;
};

TEST(NumParseChinese, ValuesRoundTrip) {
  Writer w(35);
  // The three limits take turns, 1000 draws each, for numbers within one group, numbers up to 万
  // and numbers up to 亿.
  const long long kLimits[] = {10000, 100000000, 10000000000000000LL};
  for (int i = 0; i < 3000; ++i) {
    const long long v = w.Below(kLimits[i % 3]);
    const std::string spoken = w.Value(v);
    ASSERT_EQ(Parse("BigNum", spoken), std::to_string(v)) << spoken;
    // The cardinal rewrite reads the same values, and a measure word after
    // a longer number stays.
    if (spoken.size() > 3) {
      // size() counts UTF-8 bytes and each of these characters takes three, so the condition means
      // two characters or more. A single digit before 两 is left as spoken, as in 三两, and would not
      // match.
      ASSERT_EQ(Parse("NumStr", spoken + "两"), std::to_string(v) + "两") << spoken;
    }
  }
}

TEST(NumParseChinese, DatesTimesFractionsRoundTrip) {
  static const char* const kSpoken[10] = {"零", "一", "二", "三", "四",
                                          "五", "六", "七", "八", "九"};
  Writer w(350);
  w.common = true;  // a clock piece is read as a cardinal when it holds 十
  for (int i = 0; i < 500; ++i) {
    // The day goes up to 31 in every month, so 二月三十一日 can come up; the parser is expected to
    // rewrite it without checking the calendar.
    const long long year = 1000 + w.Below(9000), month = 1 + w.Below(12), day = 1 + w.Below(31);
    const std::string y = std::to_string(year);
    std::string spokenYear;
    // The year is spoken digit by digit, unlike month and day, which are written as values: 2018
    // becomes 二零一八.
    for (char c : y) spokenYear += kSpoken[c - '0'];
    ASSERT_EQ(Parse("Date", spokenYear + "年" + w.Value(month) + "月" + w.Value(day) + "日"),
              y + "年" + std::to_string(month) + "月" + std::to_string(day) + "日");

    // The hour may be 0, but minutes and seconds start at 1, so a zero piece is not covered here.
    const long long hour = w.Below(24), minute = 1 + w.Below(59), second = 1 + w.Below(59);
    auto piece = [&](long long v) {
      // Below ten the piece is a bare digit with or without 零 in front; 零五分 and 五分 must both give
      // 05.
      return v >= 10 ? w.Value(v) : std::string(w.Coin() ? "零" : "") + kSpoken[v];
    };
    char clock[32];
    // The hour has no leading zero and the other two pieces have two digits: 3, 5 and 7 give
    // 3:05:07.
    std::snprintf(clock, sizeof clock, "%lld:%02lld:%02lld", hour, minute, second);
    ASSERT_EQ(Parse("Time", w.Value(hour) + "点" + piece(minute) + "分" + piece(second) + "秒"),
              clock);
    // Dropping the last three characters removes the seconds, 3:05:07 to 3:05. This form also uses
    // 时 in place of 点 after the hour.
    ASSERT_EQ(Parse("Time", w.Value(hour) + "时" + piece(minute) + "分"),
              std::string(clock, std::strlen(clock) - 3));

    // The denominator runs from 2 to 99 and so misses 100, which is written with a per cent sign
    // and checked below. Nothing is reduced: 4 over 8 stays 4/8, and the numerator may be the
    // larger one.
    const long long num = 1 + w.Below(999), den = 2 + w.Below(98);
    ASSERT_EQ(Parse("Fraction", w.Value(den) + "分之" + w.Value(num)),
              std::to_string(num) + "/" + std::to_string(den));
    ASSERT_EQ(Parse("Fraction", "百分之" + w.Value(num)), std::to_string(num) + "%");
  }
}

TEST(NumParseChinese, CardinalsDigitStringsDecimalsFractions) {
  // Similar texts end differently by label and length. NumStr copies 一二 but turns 一二三四五 into
  // 12345. PersonalInformation rewrites the first run of digits and leaves the rest, so 电话一三八转二
  // keeps its 二. In Fraction the denominator is spoken first and written last, 三分之二 as 2/3, and a
  // range shares one sign, 5~10%.
  RunCases({
      {"NumStr", "三百", "300"},
      {"NumStr", "一百二十两", "120两"},
      {"NumStr", "三两", "三两"},
      {"NumStr", "三四两", "三四两"},
      {"NumStr", "一二三四五", "12345"},
      {"NumStr", "一二", "一二"},
      {"NumStr", "三万五", "35000"},
      {"NumStr", "一", "1"},
      {"NumStr", "a", "a"},
      {"NumSeq", "二零二三", "2023"},
      {"NumSeq", "幺三八", "138"},
      {"NumSeq", "洞拐勾仨", "0793"},
      {"NumSeq", "一二两三", "一二两三"},
      {"NumSeq", "二十", "20"},
      {"NumSeq", "十五", "15"},
      {"NumSeq", "", ""},
      {"BigNum", "一亿零五百万", "105000000"},
      {"PersonalInformation", "电话一三八", "电话138"},
      {"PersonalInformation", "电话一三八转二", "电话138转二"},
      {"PersonalInformation", "电话幺三八", "电话138"},
      {"PersonalInformation", "号码是多少", "号码是多少"},
      {"PersonalInformation", "a一三", "a13"},
      {"NumberOverWan", "三万五千点六", "35000.6"},
      {"NumberOverWan", "三万零五十点二五", "30050.25"},
      {"NumberOverWan", "一万零一千点五", "11000.5"},
      {"NumberOverWan", "三万点五", "三万点五"},
      {"NumberOverWan", "三万五点六", "三万五点六"},
      {"NumberOverWan", "三点五万", "三点五万"},
      {"NumberOverWan", "三万五千", "35000"},
      {"Fraction", "百分之五十", "50%"},
      {"Fraction", "百分之三点五", "3.5%"},
      {"Fraction", "百分之五到十", "5~10%"},
      {"Fraction", "百分之五至十", "5~10%"},
      {"Fraction", "百分之五到", "百分之五到"},
      {"Fraction", "百分之", "百分之"},
      {"Fraction", "千分之三", "3‰"},
      {"Fraction", "三分之二", "2/3"},
      {"Fraction", "三分之一", "1/3"},
      {"Fraction", "三点五分之一", "1/3.5"},
      {"Fraction", "三分之", "三分之"},
      {"Fraction", "三分之点五", "三分之点五"},
      {"Fraction", "三分钟", "三分钟"},
      {"Fraction", "点五分之一", "点五分之一"},
  });
}

TEST(NumParseChinese, DatesAndTimes) {
  // A year may be digits or a value: 二零一八年 and 两千零八年 are both read, while loose counts such as 两三年
  // are copied. Pieces must come in order from large to small, and a second day stays in words. In
  // times 半 is 30 minutes, 过 is skipped, and seconds without minutes are refused.
  RunCases({
      {"Date", "二零一八年三月五日", "2018年3月5日"},
      {"Date", "两千零八年", "2008年"},
      {"Date", "九八年", "98年"},
      {"Date", "十二月三十一日", "12月31日"},
      {"Date", "三月五号", "3月5号"},
      {"Date", "三月", "3月"},
      {"Date", "三月五", "3月5"},
      {"Date", "一两年", "一两年"},
      {"Date", "两三年", "两三年"},
      {"Date", "五号", "五号"},
      {"Date", "月五日", "月五日"},
      {"Date", "年三月", "年三月"},
      {"Date", "三月五日上午", "3月5日上午"},
      {"Date", "二零一八年以前", "2018年以前"},
      {"Date", "三月五号八日", "3月5号八日"},
      {"Date", "三月五日八号", "3月5日八号"},
      {"Date", "五日三月", "五日三月"},
      {"Date", "三月二零一八年", "三月二零一八年"},
      {"Time", "三点零五分", "3:05"},
      {"Time", "三点五分", "3:05"},
      {"Time", "三点过五分", "3:05"},
      {"Time", "三点二十", "3:20"},
      {"Time", "八时十五分", "8:15"},
      {"Time", "十二点三十分十五秒", "12:30:15"},
      {"Time", "三点半", "3:30"},
      {"Time", "三点十五秒", "三点十五秒"},
      {"Time", "三点", "三点"},
      {"Time", "点五分", "点五分"},
      {"Time", "三十五分", "三十五分"},
      {"Time", "几点五分", "几点五分"},
      {"Time", "三点多", "三点多"},
      {"Time", "三点五秒十分", "三点五秒十分"},
      {"Time", "三点分", "三点分"},
  });
}

TEST(NumParseChinese, SymbolsPlatesWebAddresses) {
  // The label picks the table: 升 is L as a MathSymbol and l as a CourtMeasure. Delete leaves one
  // space, not an empty string. Plates get capital letters and a hyphen after the prefix, 京A-12345
  // or WJ01-23456, while web addresses go to lower case with 点 as a dot.
  RunCases({
      {"MathSymbol", "乘以", "×"},
      {"MathSymbol", "除以", "÷"},
      {"MathSymbol", "平方厘米", "cm^2"},
      {"MathSymbol", "根号", "\\sqrt "},
      {"MathSymbol", "正负", "正负"},
      {"MathSymbol", "升", "L"},
      {"MathSymbol", "苹果", "苹果"},
      {"CourtMeasure", "升", "l"},
      {"CourtMeasure", "千克", "千克"},
      {"SpecialWord", "摄氏度", "℃"},
      {"SpecialWord", "秒", " "},
      {"SpecialWord", "杠", "-"},
      {"Delete", "分钟", " "},
      {"Delete", "万", " "},
      {"Delete", "三", "三"},
      {"LicensePlate", "京a一二三四五", "京A-12345"},
      {"LicensePlate", "京A一二三四五", "京A-12345"},
      {"LicensePlate", "使零一四五七八", "使014-578"},
      {"LicensePlate", "wj零一二三四五六", "WJ01-23456"},
      {"LicensePlate", "京", "京"},
      {"LicensePlate", "使零", "使零"},
      {"LicensePlate", "a", "a"},
      {"LicensePlate", "京a", "京A-"},
      {"WebSite", "xyz点一二三", "xyz.123"},
      {"WebSite", "幺二三", "123"},
      {"WebSite", "WWW点ABC点com", "www.abc.com"},
      {"WebSite", "a1.b", "a1.b"},
      {"WebSite", "新浪点com", "新浪.com"},
  });
}

TEST(NumParseChinese, EveryLabelReachesItsHandler) {
  // Labels are matched exactly, including case: numstr and the empty label reach no handler, and
  // Parse then returns its empty starting text. The call still returns 0 for them.
  RunCases({
      {"NumStr", "三百", "300"},
      {"NumSeq", "幺三八", "138"},
      {"BigNum", "三百", "300"},
      {"PersonalInformation", "电话一三八", "电话138"},
      {"Date", "三月", "3月"},
      {"Time", "三点半", "3:30"},
      {"Fraction", "三分之一", "1/3"},
      {"LicensePlate", "京a一二三四五", "京A-12345"},
      {"NumberOverWan", "三万五千点六", "35000.6"},
      {"Delete", "分钟", " "},
      {"MathSymbol", "乘以", "×"},
      {"SpecialWord", "摄氏度", "℃"},
      {"WebSite", "xyz点一", "xyz.1"},
      {"CourtMeasure", "毫克", "mg"},
      {"NoSuchLabel", "三百", ""},
      {"numstr", "三百", ""},
      {"", "三百", ""},
  });
  // An unknown label leaves what the output held; a known one replaces it.
  std::unique_ptr<VELM_OXA::CPostProcNumParse> parser = VELM_OXA::NewNumParseChinese();
  std::string out = "kept";
  EXPECT_EQ(parser->GetNumProcFunction("Other", utf8gbk("三"), out), 0);
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(parser->GetNumProcFunction("NumStr", utf8gbk("三"), out), 0);
  EXPECT_EQ(out, "3");
}

// Whole sentences through the engine with the fixture grammar and the
// built-in Chinese parser.
TEST(NumParseChinese, SentencesThroughTheEngine) {
  using VELM_OXA::CPostProcNumEngine;
  std::string error;
  const std::vector<uint8_t> bytes =
      num_test::GrammarBytes(num_test::Fixture("chinese_numbers.txt"), &error);
  ASSERT_FALSE(bytes.empty()) << error;
  int fd = -1;
  CPostProcNumEngine::ReleaseResource();
  ASSERT_EQ(CPostProcNumEngine::LoadResource(num_test::MemoryFile(&fd, bytes).c_str(), 0), 0);
  // The descriptor is closed before any sentence runs, so loading must already have taken in all
  // the engine needs from the file.
  if (fd >= 0) close(fd);
  // The grammar and this set are shared by all engine objects and are cleared again at the end of
  // the test.
  CPostProcNumEngine::s_setProcNumSemantic = {"NumStr",     "NumSeq",      "Date",
                                              "Time",       "Fraction",    "PersonalInformation",
                                              "MathSymbol", "LicensePlate"};
  const struct {
    const char* sentence;
    const char* shown;
  } kCases[] = {
      {"我 有 三 百 个 苹 果", "我 有 300[NumStr] 个 苹 果"},
      {"电 话 一 三 八", "电话138[PersonalInformation]"},
      {"二 零 一 八 年 三 月 五 日 的 三 点 十 五 分 见", "2018年3月5日[Date] 的 3:15[Time] 见"},
      {"百 分 之 五 的 人 乘 以 二 十", "5%[Fraction] 的 人 ×[MathSymbol] 20[NumStr]"},
      {"车 牌 京 a 一 二 三 四 五", "车 牌 京A-12345[LicensePlate]"},
      {"今 天 晴", "今 天 晴"},
  };
  CPostProcNumEngine engine;
  for (const auto& c : kCases) {
    cn::CnNet net = num_test::MakeNet(c.sentence, PP_LANG_CHINESE);
    bool carry = false;
    std::string carryText;
    ASSERT_EQ(engine.Process(net, ConfigInfo(), PP_LANG_CHINESE, 1, carry, carryText, true, true),
              0);
    EXPECT_EQ(num_test::Show(net, PP_LANG_CHINESE), c.shown) << c.sentence;
    // Only the first row's expected text begins with 我, so the check at a fixed place in the net
    // applies to that sentence alone.
    if (std::string(c.shown).rfind("我", 0) == 0) {
      EXPECT_EQ(net[3][0].nAttribute, 3);
    }
  }
  CPostProcNumEngine::ReleaseResource();
  CPostProcNumEngine::s_setProcNumSemantic.clear();
}

}  // namespace
