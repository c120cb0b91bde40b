/*
 * Checks how a word network becomes output text, first through the converter alone and then
 * through a session's output step. The converter turns one network into JSON or plain text and
 * depends on language, output type and whether engines ran. The session step adds state across
 * calls: JSON sentences are collected until the last one, while Korean text is delivered sentence
 * by sentence. One test switches the process to a decimal comma, and has to switch back before it
 * checks anything.
 */
#include "c_post_proc_cn_output.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "c_post_proc_session.h"
#include "fake_pp_engines.h"

namespace {

using fake_pp::MakeNet;
using VELM_OXA::CPostProcCnOutput;
using VELM_OXA::CPostProcSession;

// The two end markers of the network do not appear among the words.
const char kAB[] =
    "{\"sc\":\"0\",\"ws\":[{\"sc\":\"0.000\",\"w\":\"a\",\"label\":\"\",\"pinyin\":\"\","
    "\"boundary\":\"0-0\"},{\"sc\":\"0.000\",\"w\":\"b\",\"label\":\"\",\"pinyin\":\"\","
    "\"boundary\":\"0-0\"}]}";

TEST(CnOutput, JsonAndPlainForms) {
  CPostProcCnOutput out;
  cn::CnNet ab = MakeNet({"<s>", "a", "b", "</s>"});
  cn::CnNet scored = MakeNet({"<s>", "12", "x", "</s>"});
  // Scores are written with three decimals, so 0.4375 comes out as "0.438".
  scored[1][0].fScore = 0.4375f;
  scored[1][0].szLabel = "NumStr";
  // The boundary is start, "-" and end, so a negative start gives "-3-40".
  scored[1][0].nStartPos = -3;
  scored[1][0].nEndPos = 40;
  // A second cell in the same slot: it is written as a word of its own after the first, "x" and
  // then "y".
  scored[2].push_back(scored[2][0]);
  scored[2][1].szWord = "y";
  struct Case {
    const cn::CnNet* net;
    LanguageType language;
    int type;
    bool engines_ran;
    std::string want;
  };
  // Only the two English settings put a blank between words, and only when no engine ran; in JSON
  // the blank is part of the word, " b". The first word gets none. Plain text shows a label in
  // brackets behind its word.
  const Case cases[] = {
      {&ab, PP_LANG_CHINESE, 0, true, kAB},
      {&ab, PP_LANG_ENGLISH, 0, false,
       "{\"sc\":\"0\",\"ws\":[{\"sc\":\"0.000\",\"w\":\"a\",\"label\":\"\",\"pinyin\":\"\","
       "\"boundary\":\"0-0\"},{\"sc\":\"0.000\",\"w\":\" b\",\"label\":\"\",\"pinyin\":\"\","
       "\"boundary\":\"0-0\"}]}"},
      {&scored, PP_LANG_CHINESE, 0, true,
       "{\"sc\":\"0\",\"ws\":[{\"sc\":\"0.438\",\"w\":\"12\",\"label\":\"NumStr\",\"pinyin\":"
       "\"\",\"boundary\":\"-3-40\"},{\"sc\":\"0.000\",\"w\":\"x\",\"label\":\"\",\"pinyin\":"
       "\"\",\"boundary\":\"0-0\"},{\"sc\":\"0.000\",\"w\":\"y\",\"label\":\"\",\"pinyin\":\"\","
       "\"boundary\":\"0-0\"}]}"},
      {&ab, PP_LANG_ENGLISH, 1, false, "a b"},
      {&ab, PP_LANG_ENGLISH2, 1, false, "a b"},
      {&ab, PP_LANG_ENGLISH, 1, true, "ab"},
      {&ab, PP_LANG_RUSSIAN, 1, false, "ab"},
      {&scored, PP_LANG_ENGLISH, 1, false, "12[NumStr] x y"},
      {&scored, PP_LANG_CHINESE, 1, true, "12[NumStr]xy"},
  };
  for (const Case& c : cases) {
    // Old content must be replaced, not added to. An unknown output type, tried below, returns 0
    // and leaves it alone.
    std::string text = "old";
    EXPECT_EQ(out.TransCnToRslt(*c.net, "prefix", c.language, c.type, text, c.engines_ran), 0);
    EXPECT_EQ(text, c.want);
  }
  std::string text = "old";
  EXPECT_EQ(out.TransCnToRslt(ab, "", PP_LANG_CHINESE, 2, text, true), 0);
  EXPECT_EQ(text, "old");
  cn::CnNet ends = MakeNet({"<s>", "</s>"});
  out.CnToJson(ends, text, false);
  EXPECT_EQ(text, "{\"sc\":\"0\",\"ws\":[]}");
  out.CnToPlainTextSent(ends, text, false);
  EXPECT_EQ(text, "");
}

TEST(CnOutput, JsonWordsParseBackUnchanged) {
  CPostProcCnOutput out;
  // Holds what JSON must escape (quotes, a backslash, a tab, a control byte) next to a multi-byte
  // character. Reading it back with a parser tests the meaning and leaves the spelling of the
  // escapes open.
  const std::string word = "say \"hi\" C:\\dir\t\x01 \xE4\xB8\xAD";
  cn::CnNet net = MakeNet({"<s>", word, "</s>"});
  net[1][0].szLabel = "la\"bel";
  std::string text;
  out.CnToJson(net, text, false);
  std::istringstream in(text);
  boost::property_tree::ptree tree;
  ASSERT_NO_THROW(boost::property_tree::read_json(in, tree)) << text;
  const auto& w = tree.get_child("ws").front().second;
  EXPECT_EQ(w.get<std::string>("w"), word);
  EXPECT_EQ(w.get<std::string>("label"), "la\"bel");
}

// Puts a numeric locale with a decimal comma in use: an installed one, or
// one compiled into a temporary folder with localedef. False when neither works.
bool UseDecimalCommaLocale() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
    if (std::setlocale(LC_NUMERIC, name) != nullptr) return true;
  // A writable array, since mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/oxa_locale_XXXXXX";
  if (mkdtemp(dir) == nullptr) return false;
  const std::string src = std::string(dir) + "/comma.src";
  FILE* f = std::fopen(src.c_str(), "w");
  if (f == nullptr) return false;
  std::fputs("LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n",
             f);
  std::fclose(f);
  // The option -c makes localedef write its output despite warnings. Its exit status is not used:
  // whether setlocale can load the result decides.
  const std::string cmd =
      "localedef -c -i " + src + " -f ANSI_X3.4-1968 " + dir + "/comma >/dev/null 2>&1";
  if (std::system(cmd.c_str()) == -1) return false;
  setenv("LOCPATH", dir, 1);
  const bool ok = std::setlocale(LC_NUMERIC, "comma") != nullptr;  // loaded: files may go
  std::system((std::string("rm -rf ") + dir).c_str());
  return ok;
}

TEST(CnOutput, NumbersIgnoreTheProcessLocale) {
  if (!UseDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  cn::CnNet net;
  const bool unused = false;
  // The fifth field, 0.5, becomes fCm and the sixth, 0.25, the score. A reader that follows the
  // locale would stop at the point and get 0 for both.
  const int built = cn::BuildCnNet("a^1^2^0^0.5^0.25", PP_LANG_CHINESE, unused, net, true);
  std::string text;
  CPostProcCnOutput().CnToJson(net, text, false);
  // Goes back before the first ASSERT, because a failing one leaves the function and later tests
  // would run with the comma.
  std::setlocale(LC_NUMERIC, "C");
  ASSERT_STREQ(probe, "0,5");  // the locale is really in use
  ASSERT_EQ(built, 0);
  EXPECT_NE(text.find("\"sc\":\"0.250\""), std::string::npos) << text;
  EXPECT_FLOAT_EQ(net[1][0].fCm, 0.5f);
}

class OutputStepTest : public ::testing::Test {
 protected:
  // The Korean test changes the shared template, which would otherwise leak into later tests.
  void SetUp() override { saved_ = CPostProcSession::INST_DEFAULT_CONFIGINFO; }
  void TearDown() override { CPostProcSession::INST_DEFAULT_CONFIGINFO = saved_; }
  ConfigInfo saved_;
};

TEST_F(OutputStepTest, SentencesOfARequestAreWrittenOnce) {
  CPostProcSession s;
  ASSERT_EQ(s.Initialize(), 0);
  cn::CnNet first = MakeNet({"<s>", "a", "</s>"});
  cn::CnNet second = MakeNet({"<s>", "b", "</s>"});
  const char* out = nullptr;
  // Not the last sentence: the call succeeds with an empty text, and "a" appears only with the
  // next call, in one "ws" list with "b".
  ASSERT_EQ(s.CnToszOutputData(first, false, &out, true), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "");
  ASSERT_EQ(s.CnToszOutputData(second, true, &out, true), 0);
  EXPECT_STREQ(out, kAB);
  // The collection starts again after the last sentence.
  ASSERT_EQ(s.CnToszOutputData(second, true, &out, true), 0);
  EXPECT_EQ(std::string(out).find("\"w\":\"a\""), std::string::npos);

  // At this level an unknown output type gives an empty text, so the JSON of the call before is
  // not handed out again.
  ASSERT_EQ(s.SetParam("outputtype", "2"), 0);
  ASSERT_EQ(s.CnToszOutputData(first, true, &out, true), 0);
  EXPECT_STREQ(out, "");
}

TEST_F(OutputStepTest, KoreanJoinsWordsPerSentence) {
  CPostProcSession::INST_DEFAULT_CONFIGINFO.languagetype = PP_LANG_KOREAN;
  // Both output types must give the same text, as Korean has its own form with "~" between words.
  for (int type : {0, 1}) {
    CPostProcSession s;
    ASSERT_EQ(s.Initialize(), 0);
    ASSERT_EQ(s.SetParam("outputtype", std::to_string(type)), 0);
    const char* out = nullptr;
    cn::CnNet net = MakeNet({"<s>", "a", "b", "\xEC\x95\x88", "</s>"});
    ASSERT_EQ(s.CnToszOutputData(net, false, &out, true), 0);
    EXPECT_STREQ(out, "a~b~\xEC\x95\x88");
    // An empty word is left out together with its "~", so the result is "b" and not "~b". The
    // first sentence is not repeated either.
    net = MakeNet({"<s>", "", "b", "</s>"});
    ASSERT_EQ(s.CnToszOutputData(net, true, &out, false), 0);
    EXPECT_STREQ(out, "b");
  }
}

}  // namespace
