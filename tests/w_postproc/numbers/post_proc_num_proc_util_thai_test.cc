// The Thai number parser: each handler over a table of spans, the value
// grammar against a plain Thai speller written here, the number filter rule
// and sentences through the number engine.
#include "numbers/post_proc_num_proc_util_thai.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "numbers/post_proc_num_parsers.h"
#include "postproc/c_post_proc_num_engine.h"
#include "util/text_encoding.h"
#include "w_oxa/test_util.h"
#include "w_postproc/scripted_num_parser.h"

namespace {

using VELM_OXA::CPostProcNumParseThai;

struct Case {
  const char* text;  // the span as the engine hands it
  const char* out;   // nullptr: the span comes back unchanged
};

// Runs every case through `label` with a parser made by the maker.
void Check(const char* label, const std::vector<Case>& cases) {
  std::unique_ptr<VELM_OXA::CPostProcNumParse> parser = VELM_OXA::NewNumParseThai();
  ASSERT_NE(parser, nullptr);
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(parser->GetNumProcFunction(label, c.text, out), 0);
    EXPECT_EQ(out, c.out != nullptr ? c.out : c.text) << label << ": " << c.text;
  }
}

TEST(ThaiNumParser, NumberWords) {
  Check("NumStrThai", {{"-ศูนย์-", "0"},
                       {"-เอ็ด-", "1"},
                       {"-สิบ-", "10"},
                       {"-สิบ-เอ็ด-", "11"},
                       {"-ยี่สิบ-", "20"},
                       {"-ยี่สิบ-เอ็ด-", "21"},
                       {"-สาม-สิบ-", "30"},
                       {"-สาม-สิบ-เอ็ด-", "31"},
                       {"-ร้อย-", "100"},
                       {"-หนึ่ง-ร้อย-ห้า-", "105"},
                       {"-ห้า-ร้อย-ยี่สิบ-ห้า-", "525"},
                       {"สิบ", "10"},
                       // Twenty has a word of its own; a tens word before สิบ,
                       // a second สิบ, two words before ร้อย: no number.
                       {"-สอง-สิบ-", nullptr},
                       {"-สิบ-สิบ-", nullptr},
                       {"-สอง-สาม-ร้อย-", nullptr},
                       {"-สิบ-ยี่สิบ-", nullptr},
                       {"-ยี่สิบ-สิบ-", nullptr},
                       {"-สิบ-ศูนย์-", nullptr},
                       {"-สาม-สิบ-ร้อย-", nullptr},
                       {"-หนึ่ง-สอง-", nullptr},
                       {"-ร้อย-ร้อย-", nullptr},
                       {"-๕-", nullptr},
                       {"-", nullptr},
                       {"", nullptr}});
}

TEST(ThaiNumParser, ThaiDigits) {
  Check("NumStrThai_t", {{"-๒-สิบ-๕-", "25"},
                         {"-๒-สิบ-", "20"},
                         {"-๓-ร้อย-", "300"},
                         {"-๓-ร้อย-๔-สิบ-๒-", "342"},
                         {"-๑๒๓-", "123"},
                         {"-๐๐๗-", "7"},
                         {"-๙๙๙๙๙๙๙๙๙-", "999999999"},
                         // Ten digits: beyond what the parser reads.
                         {"-๑๒๓๔๕๖๗๘๙๐-", nullptr},
                         {"-สิบ-๕-", nullptr},
                         {"-๑-สิบ-", nullptr},
                         {"-๒-สิบ-๐-", nullptr},
                         {"-๐-ร้อย-", nullptr},
                         {"-๑๒a-", nullptr},
                         {"-๑-๒-", nullptr},
                         {"-สอง-", nullptr}});
}

TEST(ThaiNumParser, DigitSequencesAndPoint) {
  Check("NumSeqThai", {{"-หนึ่ง-สอง-ศูนย์-", "120"},
                       {"-๑-๒-", "12"},
                       // Digit words found inside a word, in table order.
                       {"-สองสาม-", "23"},
                       {"-ไม่มี-", nullptr}});
  Check("NumSymbolThai", {{"จุด", "."}, {"-จุด-", nullptr}, {"จุดจุด", nullptr}});
  std::string out = "kept";
  CPostProcNumParseThai parser;
  EXPECT_EQ(parser.GetNumProcFunction("NumStrThaiX", "-สิบ-", out), 0);
  EXPECT_EQ(out, "kept");
}

// 0-99 and 0-999 spelled by the usual rules: ยี่สิบ for 20-29, สิบ alone
// for 10-19, เอ็ด for a final one after a tens word.
std::string SpellBelow100(int n, bool digits) {
  static const char* const kWords[] = {"ศูนย์", "หนึ่ง", "สอง", "สาม", "สี่",
                                       "ห้า",  "หก",  "เจ็ด", "แปด", "เก้า"};
  static const char* const kDigits[] = {"๐", "๑", "๒", "๓", "๔", "๕", "๖", "๗", "๘", "๙"};
  const char* const* d = digits ? kDigits : kWords;
  if (n < 10) return d[n];
  std::string s;
  if (n < 20 && !digits)
    s = "สิบ";
  else if (n < 30 && !digits)
    s = "ยี่สิบ";
  else
    s = std::string(d[n / 10]) + "-สิบ";
  if (n % 10 == 1 && !digits) return s + "-เอ็ด";
  return n % 10 == 0 ? s : s + "-" + d[n % 10];
}

TEST(ThaiNumParser, EveryValueSpelledReadsBack) {
  for (int v = 0; v <= 999; ++v) {
    std::string words =
        v < 100 ? SpellBelow100(v, false)
                : std::string(v / 100 == 1 ? "ร้อย" : SpellBelow100(v / 100, false)) + "-ร้อย";
    if (v >= 100 && v / 100 == 1) words = "ร้อย";
    if (v >= 100 && v % 100 != 0) words += "-" + SpellBelow100(v % 100, false);
    std::string out;
    CPostProcNumParseThai::NumStrThai("-" + words + "-", out);
    ASSERT_EQ(out, std::to_string(v)) << words;
    // Thai digits with the scale words, where the grammar has them.
    if (v % 100 < 20 && v % 100 >= 10) continue;
    if (v >= 100 && v % 100 != 0 && v % 100 < 10) continue;
    std::string digits = v < 100 ? SpellBelow100(v, true) : SpellBelow100(v / 100, true) + "-ร้อย";
    if (v >= 100 && v % 100 != 0) digits += "-" + SpellBelow100(v % 100, true);
    CPostProcNumParseThai::NumStrThai_t("-" + digits + "-", out);
    ASSERT_EQ(out, std::to_string(v)) << digits;
  }
}

TEST(ThaiNumParser, FilterPassesOnAnyTableEntry) {
  for (const wchar_t* entry : VELM_OXA::g_szNumberThaiTable)
    EXPECT_EQ(VELM_OXA::NeedDoNumProcessThai(std::wstring(L"-ราคา") + entry + L"-บาท-"), 1)
        << Wcs2Utf8(entry);
  EXPECT_EQ(VELM_OXA::NeedDoNumProcessThai(L"-๗-"), 1);
  EXPECT_EQ(VELM_OXA::NeedDoNumProcessThai(L"-สวัสดี-ครับ-"), 0);
  EXPECT_EQ(VELM_OXA::NeedDoNumProcessThai(L""), 0);
}

// Whole sentences through the number engine with the Thai fixture grammar and
// the built-in parser.
TEST(ThaiNumParser, SentencesThroughTheEngine) {
  using VELM_OXA::CPostProcNumEngine;
  oxa_test::TempDir dir;
  std::string error;
  const std::vector<uint8_t> bytes = num_test::GrammarBytes(num_test::Fixture("thai.txt"), &error);
  ASSERT_FALSE(bytes.empty()) << error;
  ASSERT_TRUE(num_test::WriteFile(dir.file("th.bin"), bytes));
  CPostProcNumEngine::ReleaseResource();
  ASSERT_EQ(CPostProcNumEngine::LoadResource(dir.file("th.bin").c_str(), 0), 0);
  CPostProcNumEngine::s_setProcNumSemantic = {"NumStrThai", "NumStrThai_t", "NumSymbolThai"};
  const struct {
    const char* sentence;
    const char* want;
  } rows[] = {
      {"ราคา หนึ่ง ร้อย ห้า บาท", "ราคา 105[NumStrThai] บาท"},
      {"บ้าน เลขที่ ๓ ร้อย", "บ้าน เลขที่ 300[NumStrThai_t]"},
      // A number word at the end of a recognised word: Thai spans need not
      // start at a word.
      {"ครั้ง ที่สิบ", "ครั้ง ที่10[NumStrThai]"},
      {"สวัสดี ครับ", "สวัสดี ครับ"},
      {"ซื้อ หนังสือ หนึ่ง ร้อย ห้า เล่ม ที่ บ้าน เลขที่ ๓ ร้อย ใกล้ ตลาด",
       "ซื้อ หนังสือ 105[NumStrThai] เล่ม ที่ บ้าน เลขที่ 300[NumStrThai_t] ใกล้ ตลาด"},
  };
  CPostProcNumEngine engine;
  for (const auto& r : rows) {
    cn::CnNet net = num_test::MakeNet(r.sentence, PP_LANG_THAI);
    bool carry = false;
    std::string carryText;
    EXPECT_EQ(engine.Process(net, ConfigInfo(), PP_LANG_THAI, 1, carry, carryText, true, true), 0);
    EXPECT_EQ(num_test::Show(net, PP_LANG_THAI), r.want) << r.sentence;
  }
  CPostProcNumEngine::ReleaseResource();
  CPostProcNumEngine::s_setProcNumSemantic.clear();
}

}  // namespace
