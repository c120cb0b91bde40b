// Russian sentences through the number engine with the Russian parser the
// engine makes itself, the test word list and the Russian fixture grammar.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "postproc/c_post_proc_num_engine.h"
#include "postproc/russian_table.h"
#include "w_postproc/russian_num_words.h"
#include "w_postproc/scripted_num_parser.h"

namespace {

using VELM_OXA::CPostProcNumEngine;

// Each test starts from empty engine state and builds it again: the fixture turns the Russian
// grammar description into bytes, loads them, switches on five labels and adds the word list. Run
// then sends one sentence through the engine and returns the net as text, with a replaced span
// shown as its value and the label in brackets. Grammar, labels and word list are static and
// outlive the test object, so TearDown clears them.
class RussianNumberSentences : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no factory set the engine makes its own parser; a scripted one left by another test
    // would answer in its place.
    VELM_OXA::SetNumParseFactory(nullptr);
    CPostProcNumEngine::ReleaseResource();
    VELM_OXA::DelRusWordList();
    std::string error;
    const std::string description = num_test::Fixture("russian_numbers.txt");
    ASSERT_FALSE(description.empty());
    const std::vector<uint8_t> bytes = num_test::GrammarBytes(description, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    ASSERT_EQ(CPostProcNumEngine::LoadResource(num_test::MemoryFile(&grammarFd_, bytes).c_str(), 0),
              0);
    CPostProcNumEngine::s_setProcNumSemantic = {"NumStrRus", "NumOrdRus", "PercentRus", "TimeRus",
                                                "PointRus"};
    VELM_OXA::AddRusWordList(rus_test::kRussianWordList);
  }
  void TearDown() override {
    CPostProcNumEngine::ReleaseResource();
    CPostProcNumEngine::s_setProcNumSemantic.clear();
    VELM_OXA::DelRusWordList();
    // TearDown also runs when an ASSERT stops SetUp early, and then the descriptor may still be
    // -1.
    if (grammarFd_ >= 0) close(grammarFd_);
  }
  std::string Run(const std::string& sentence) {
    cn::CnNet net = num_test::MakeNet(sentence, PP_LANG_RUSSIAN);
    bool carry = false;
    std::string carryText;
    EXPECT_EQ(engine_.Process(net, ConfigInfo(), PP_LANG_RUSSIAN, 1, carry, carryText, true, true),
              0);
    return num_test::Show(net, PP_LANG_RUSSIAN);
  }

  int grammarFd_ = -1;
  CPostProcNumEngine engine_;
};

TEST_F(RussianNumberSentences, NumbersInSentences) {
  struct Row {
    const char* sentence;
    const char* want;
  };
  const Row rows[] = {
      {"у нас двадцать пять кошек", "у нас 25[NumStrRus] кошек"},
      {"в городе два миллиона сто тысяч жителей", "в городе 2,100,000[NumStrRus] жителей"},
      {"встреча двадцать пятого мая", "встреча 25-го[NumOrdRus] мая"},
      {"рост пятнадцать процентов за год", "рост 15%[PercentRus] за год"},
      {"приходи в пять часов семь минут", "приходи в 5:07[TimeRus]"},
      {"курс две целых пять десятых", "курс 2,5[PointRus]"},
      // A span the parser cannot read keeps its words.
      {"пять двадцать", "пять двадцать"},
      {"я вижу кота", "я вижу кота"},
  };
  for (const Row& r : rows) EXPECT_EQ(Run(r.sentence), r.want) << r.sentence;
}

// Grammar and labels stay loaded here, so the unchanged sentence depends on the word list alone.
TEST_F(RussianNumberSentences, NothingWithoutTheWordList) {
  VELM_OXA::DelRusWordList();
  EXPECT_EQ(Run("у нас двадцать пять кошек"), "у нас двадцать пять кошек");
}

}  // namespace
