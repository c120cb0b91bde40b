#include "additions/c_post_proc_addition_util_russian.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "w_postproc/fake_pp_engines.h"

namespace {

using fake_pp::Dump;
using fake_pp::MakeCellNet;
using VELM_OXA::CPostProcAdditionUtilRussian;

// Engine step, then the hook after all engines, as a session runs them.
std::string Apply(cn::CnNet net, bool isFirst) {
  CPostProcAdditionUtilRussian russian;
  ConfigInfo cfg;
  bool carry = false;
  std::string text;
  EXPECT_EQ(russian.Process(net, cfg, PP_LANG_RUSSIAN, 1, carry, text, false, isFirst), 0);
  EXPECT_EQ(russian.Post_All_Proc(net, cfg, carry, text, false, isFirst), 0);
  return Dump(net);
}

TEST(RussianAdditionTest, BlanksFromTheSecondWordOn) {
  EXPECT_EQ(Apply(MakeCellNet({{"<s>"}, {"привет"}, {",", 2}, {"мир"}, {"</s>"}}), false),
            "<s>|привет|,| мир|</s>");
  EXPECT_EQ(Apply(MakeCellNet({{"<s>"}, {"привет"}, {",", 2}, {"мир"}, {"</s>"}}), true),
            "<s>|Привет|,| мир|</s>");
  // No test for empty words or existing blanks; the end slot never gets one.
  EXPECT_EQ(Apply(MakeCellNet({{"<s>"}, {"a"}, {""}, {" b"}, {"c", 3}, {"</s>"}}), false),
            "<s>|a| |  b| c|</s>");
  // Spanish words keep their case.
  EXPECT_EQ(Apply(MakeCellNet({{"<s>"}, {"hola"}, {"mundo"}, {"</s>"}}), true),
            "<s>|hola| mundo|</s>");
  for (const std::vector<fake_pp::CellSpec>& cells :
       std::vector<std::vector<fake_pp::CellSpec>>{{}, {{"<s>"}}, {{"<s>"}, {"</s>"}}}) {
    cn::CnNet net = MakeCellNet(cells);
    const std::string before = Dump(net);
    EXPECT_EQ(Apply(net, true), before);
  }
  cn::CnNet hole = MakeCellNet({{"<s>"}, {"x"}, {"y"}, {"</s>"}});
  hole[1].clear();
  EXPECT_EQ(Apply(hole, true), "<s>|| y|</s>");
}

// Every letter of the table against its capital from an independent list,
// on both byte signs; other leading bytes stay.
TEST(RussianAdditionTest, FirstLetterCapitals) {
  const std::string lower = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя";
  const std::string upper = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
  ASSERT_EQ(lower.size(), 66u);
  CPostProcAdditionUtilRussian russian;
  for (size_t i = 0; i < lower.size(); i += 2) {
    std::string w = lower.substr(i, 2) + "x";
    EXPECT_EQ(russian.dealRussionFirstLetter(w), 0);
    EXPECT_EQ(w, upper.substr(i, 2) + "x") << i / 2;
  }
  for (std::string w : {"Ёж", "\xD1", "", "élan", "hola", "\xD0\xAF", "\xD1\x90", "\xD1\x92"}) {
    const std::string before = w;
    russian.dealRussionFirstLetter(w);
    EXPECT_EQ(w, before);
  }
  for (int i = 1; i < CPostProcAdditionUtilRussian::kLetters; ++i)
    EXPECT_LT(CPostProcAdditionUtilRussian::RssianAlph[i - 1].lower,
              CPostProcAdditionUtilRussian::RssianAlph[i].lower);
}

}  // namespace
