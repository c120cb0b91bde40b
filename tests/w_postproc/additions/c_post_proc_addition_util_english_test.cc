#include "additions/c_post_proc_addition_util_english.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "w_postproc/fake_pp_engines.h"

namespace {

using fake_pp::CellSpec;
using fake_pp::Dump;
using fake_pp::MakeCellNet;
using VELM_OXA::CPostProcAdditionUtilEnglish;

struct State {
  bool carryFlag = false;
  std::string carryText;
};

// One run of the addition's engine step.
int Apply(cn::CnNet& net, bool isFirst, InterfaceType itf, State& st,
          LanguageType language = PP_LANG_ENGLISH) {
  CPostProcAdditionUtilEnglish english;
  ConfigInfo cfg;
  cfg.interfacetype = itf;
  cfg.languagetype = language;
  return english.Process(net, cfg, language, itf, st.carryFlag, st.carryText, false, isFirst);
}

const std::vector<CellSpec> kSentence = {{"<s>"}, {"hello"}, {",", 2}, {"world"}, {".", 2},
                                         {"how"}, {"are"},   {"you"},  {"</s>"}};

TEST(EnglishAdditionTest, SentenceStartPunctuationAndBlanks) {
  struct Row {
    bool isFirst;
    InterfaceType itf;
    std::string expect;
  };
  const Row rows[] = {
      {true, 1, "<s>|Hello|,| world|.| How| are| you|</s>"},
      {false, 1, "<s>| hello|,| world|.| How| are| you|</s>"},
      {true, 0, "<s>|Hello|,| world|.| How| are| you|</s>"},
      {true, 7, "<s>|Hello|,| world|.| How| are| you|</s>"},
  };
  for (const Row& r : rows) {
    cn::CnNet net = MakeCellNet(kSentence);
    State st;
    EXPECT_EQ(Apply(net, r.isFirst, r.itf, st), 0);
    EXPECT_EQ(Dump(net), r.expect) << r.isFirst << " " << r.itf;
    std::string printed;
    for (size_t i = 1; i + 1 < net.size(); ++i) printed += net[i][0].szWord;
    if (r.isFirst) {
      EXPECT_EQ(printed, "Hello, world. How are you");
    }
  }
}

// Blanks between the two words A and B of "<s>", A, B, "</s>" (not the
// first sentence, interface type 1): what B becomes.
TEST(EnglishAdditionTest, BlanksBetweenWords) {
  const std::string degree = "\xE2\x84\x83", degreeGbk = "\xA1\xE6";
  struct Row {
    CellSpec a, b;
    std::string expect;
    LanguageType language;
  };
  const Row rows[] = {
      {{"5"}, {"apples"}, " apples", PP_LANG_ENGLISH},  // a number, then a word
      {{"5"}, {"%"}, "%", PP_LANG_ENGLISH},
      {{"5"}, {degree}, degree, PP_LANG_ENGLISH},
      {{"5"}, {"34"}, "34", PP_LANG_ENGLISH},
      {{"hello"}, {"12"}, " 12", PP_LANG_ENGLISH},
      {{"five"}, {"%"}, "%", PP_LANG_ENGLISH},
      {{"hello"}, {","}, " ,", PP_LANG_ENGLISH},  // a comma without attribute 2
      {{"hello"}, {"."}, ".", PP_LANG_ENGLISH},
      {{"hello"}, {"/"}, "/", PP_LANG_ENGLISH},
      {{"five"}, {degree}, degree, PP_LANG_ENGLISH},              // the degree sign in UTF-8
      {{"five"}, {degreeGbk}, degreeGbk, PP_LANG_CHINESE},        // and in GBK
      {{"five"}, {degreeGbk}, " " + degreeGbk, PP_LANG_ENGLISH},  // GBK bytes in UTF-8 text
      {{"12", 8}, {"5"}, " 5", PP_LANG_ENGLISH},                  // after a number sequence
      {{".", 8}, {"x"}, "x", PP_LANG_ENGLISH},                    // nothing after "." or "/"
      {{"/", 8}, {"x"}, "x", PP_LANG_ENGLISH},
      {{".", 2}, {"next"}, " Next", PP_LANG_ENGLISH},  // after punctuation
      {{",", 2}, {"next"}, " next", PP_LANG_ENGLISH},
      {{".", 2}, {"!", 2}, "!", PP_LANG_ENGLISH},
      {{"5", 2}, {"x"}, " X", PP_LANG_ENGLISH},
      {{"."}, {"x"}, "x", PP_LANG_ENGLISH},  // neither a word nor punctuation
      {{"hello"}, {"", 0}, " ", PP_LANG_ENGLISH},
      {{""}, {"x"}, "x", PP_LANG_ENGLISH},
  };
  for (const Row& r : rows) {
    cn::CnNet net = MakeCellNet({{"<s>"}, r.a, r.b, {"</s>"}});
    State st;
    EXPECT_EQ(Apply(net, false, 1, st, r.language), 0);
    EXPECT_EQ(net[2][0].szWord, r.expect) << r.a.word << "/" << r.b.word;
    EXPECT_EQ(net[3][0].szWord, "</s>");
  }
}

TEST(EnglishAdditionTest, IFormsInEveryCell) {
  cn::CnNet net = MakeCellNet({{"<s>"}, {"i'm"}, {" i'd"}, {"im"}, {"i've."}, {"I"}, {"</s>"}});
  net[3].push_back(net[1][0]);
  net[3][1].szWord = "i";
  net[4].push_back(net[1][0]);
  net[4][1].szWord = " i'll";
  net[0][0].szWord = " i've";
  CPostProcAdditionUtilEnglish english;
  EXPECT_EQ(english.EnglishModeChangeIUpper(net), 0);
  EXPECT_EQ(Dump(net), " I've|I'm| I'd|im%I|i've.% I'll|I|</s>");
}

// Three sentences of one utterance: the first (begins the utterance), a
// second ending in `end`, and a third whose first word is capitalised only
// under interface type 0 after a "." of attribute 2.
TEST(EnglishAdditionTest, CapitalsCarriedAcrossSentences) {
  struct Row {
    CellSpec end;
    InterfaceType itf;
    std::string third;
  };
  const Row rows[] = {
      {{".", 2}, 0, " Then"}, {{",", 2}, 0, " then"}, {{"word"}, 0, " then"},
      {{".", 0}, 0, " then"}, {{".", 2}, 1, " then"},
  };
  for (const Row& r : rows) {
    State st;
    cn::CnNet first = MakeCellNet({{"<s>"}, {"first"}, {".", 2}, {"</s>"}});
    cn::CnNet second = MakeCellNet({{"<s>"}, {"second"}, r.end, {"</s>"}});
    cn::CnNet third = MakeCellNet({{"<s>"}, {"then"}, {"</s>"}});
    Apply(first, true, r.itf, st);
    EXPECT_EQ(st.carryText, "");  // the first sentence writes no carried text
    Apply(second, false, r.itf, st);
    EXPECT_EQ(second[1][0].szWord, " second");
    Apply(third, false, r.itf, st);
    EXPECT_EQ(third[1][0].szWord, r.third) << r.end.word << " " << r.itf;
  }
}

// An utterance that begins with an empty network under interface type 0:
// the next sentence's first word is capitalised, once.
TEST(EnglishAdditionTest, EmptyFirstNetworkCarriesTheCapital) {
  State st;
  cn::CnNet empty;
  Apply(empty, true, 0, st);
  EXPECT_TRUE(st.carryFlag);
  cn::CnNet blank = MakeCellNet({{"<s>"}, {""}, {"</s>"}});
  Apply(blank, false, 0, st);  // an empty first word keeps the flag
  EXPECT_TRUE(st.carryFlag);
  cn::CnNet next = MakeCellNet({{"<s>"}, {"so"}, {"it", 2}, {"</s>"}});
  Apply(next, false, 0, st);
  EXPECT_EQ(next[1][0].szWord, " So");
  EXPECT_FALSE(st.carryFlag);
  EXPECT_EQ(st.carryText, "it");  // the last word had attribute 2
  // Interface type 1 never sets the flag.
  State other;
  Apply(empty, true, 1, other);
  EXPECT_FALSE(other.carryFlag);
}

TEST(EnglishAdditionTest, ShortNetworksAndSlotsWithoutCells) {
  for (bool isFirst : {true, false}) {
    cn::CnNet net = MakeCellNet({{"<s>"}, {"</s>"}});
    State st;
    Apply(net, isFirst, 0, st);
    EXPECT_EQ(Dump(net), "<s>|</s>");
  }
  cn::CnNet holes = MakeCellNet({{"<s>"}, {"a"}, {"b"}, {"c"}, {"</s>"}});
  holes[1].clear();
  holes[3].clear();
  State st;
  Apply(holes, true, 0, st);
  EXPECT_EQ(Dump(holes), "<s>||b||</s>");
}

}  // namespace
