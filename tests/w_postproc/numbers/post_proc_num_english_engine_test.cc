// English sentences through the number engine with the English parser the
// engine makes itself and the English fixture grammar: cardinals, ordinals,
// dates, clock times and money in a sentence, the label switches, and the
// exclusion list.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <set>
#include <string>

#include "postproc/c_post_proc_num_engine.h"
#include "w_postproc/scripted_num_parser.h"

namespace {

using VELM_OXA::CPostProcNumEngine;

// The grammar, the exclusion list and the set of enabled labels belong to the engine class, not to
// an object, so they outlive a test. SetUp and TearDown both clear them; engine_ and the two
// descriptors are new for each test.
class EnglishNumberSentences : public ::testing::Test {
 protected:
  void SetUp() override {
    VELM_OXA::SetNumParseFactory(nullptr);
    CPostProcNumEngine::ReleaseResource();
    CPostProcNumEngine::DelNotReplace();
    std::string error;
    const std::string description = num_test::Fixture("english_numbers.txt");
    ASSERT_FALSE(description.empty());
    const std::vector<uint8_t> bytes = num_test::GrammarBytes(description, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    // The loader takes a path; the descriptor behind it goes to grammarFd_ and stays open until
    // TearDown. A fatal failure in SetUp keeps the test body from running.
    ASSERT_EQ(CPostProcNumEngine::LoadResource(num_test::MemoryFile(&grammarFd_, bytes).c_str(), 0),
              0);
    CPostProcNumEngine::s_setProcNumSemantic = {"NumStrEng", "NumOrdEng", "DateEng", "TimeEng",
                                                "NumRuleEng"};
  }
  void TearDown() override {
    CPostProcNumEngine::ReleaseResource();
    CPostProcNumEngine::DelNotReplace();
    CPostProcNumEngine::s_setProcNumSemantic.clear();
    // -1 marks a descriptor that was never opened: listFd_ in tests without an exclusion list,
    // grammarFd_ when SetUp stops early.
    if (grammarFd_ >= 0) close(grammarFd_);
    if (listFd_ >= 0) close(listFd_);
  }
  // Returns the sentence after one engine pass, with each replaced span followed by its label in
  // brackets. The net and the carry values are new on each call, so nothing passes from one
  // sentence to the next through them.
  std::string Run(const std::string& sentence) {
    cn::CnNet net = num_test::MakeNet(sentence, PP_LANG_ENGLISH);
    bool carry = false;
    std::string carryText;
    EXPECT_EQ(engine_.Process(net, ConfigInfo(), PP_LANG_ENGLISH, 1, carry, carryText, true, true),
              0);
    return num_test::Show(net, PP_LANG_ENGLISH);
  }

  int grammarFd_ = -1;
  int listFd_ = -1;
  CPostProcNumEngine engine_;
};

TEST_F(EnglishNumberSentences, NumbersInSentences) {
  struct Row {
    const char* sentence;
    const char* want;
  };
  // The label decides the written form: 25 dollars and 50 cents join as $25.50, and a quarter past
  // five is hour 5 with 15 minutes, 5:15.
  const Row rows[] = {
      {"two hundred dogs", "200[NumStrEng] dogs"},
      {"i saw three million two hundred thousand stars", "i saw 3,200,000[NumStrEng] stars"},
      {"he came twenty first", "he came 21st[NumOrdEng]"},
      {"see you on march fifth", "see you on march 5[DateEng]"},
      {"born may twenty first", "born may 21[DateEng]"},
      {"meet at a quarter past five please", "meet at 5:15[TimeEng] please"},
      {"it costs twenty five dollars and fifty cents", "it costs $25.50[NumRuleEng]"},
      // Spans the parser cannot read keep their words.
      {"march fortieth", "march fortieth"},
      {"a quarter past blah", "a quarter past blah"},
      {"no numbers here", "no numbers here"},
  };
  for (const Row& r : rows) EXPECT_EQ(Run(r.sentence), r.want) << r.sentence;
}

TEST_F(EnglishNumberSentences, OnlySwitchedOnLabelsAreRead) {
  // Replaces the five labels from SetUp while the same grammar stays loaded, so the date keeps its
  // words because of the label set alone.
  CPostProcNumEngine::s_setProcNumSemantic = {"NumStrEng"};
  EXPECT_EQ(Run("see you on march fifth"), "see you on march fifth");
  EXPECT_EQ(Run("two hundred dogs"), "200[NumStrEng] dogs");
}

TEST_F(EnglishNumberSentences, ExcludedNameKeepsItsNumberWords) {
  const std::string list = "seven eleven\n";
  ASSERT_EQ(CPostProcNumEngine::LoadExcludeResource(num_test::MemoryFile(&listFd_, list).c_str(),
                                                    PP_LANG_ENGLISH),
            0);
  EXPECT_EQ(Run("meet at seven eleven"), "meet at seven eleven");
  // A sentence without the listed name is still rewritten, so the list does not switch numbers off
  // as a whole.
  EXPECT_EQ(Run("two hundred dogs"), "200[NumStrEng] dogs");
}

}  // namespace
