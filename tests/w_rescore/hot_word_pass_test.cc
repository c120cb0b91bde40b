// The pinyin hot-word step inside the rescoring pass: a writer-made word
// table with syllables, a converted model, the decoder's hot-word tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hot_phrases.h"
#include "lattice_text.h"
#include "pass_fixture.h"

namespace {

using rescore_test::entry;

// The model knows the hot phrase's word well and the sound-alike words
// badly; the marker is a word of the model.
const char* const kArpa =
    "\\data\\\n"
    "ngram 1=7\n"
    "ngram 2=1\n"
    "ngram 3=1\n"
    "\n"
    "\\1-grams:\n"
    "-1.0\tta\n"
    "-1.0\tshuo\n"
    "-0.5\tlan\n"
    "-20\tnan\n"
    "-20\tnan3\n"
    "-0.5\t#HOTWORD#\n"
    "-1.0\t<unk>\n"
    "\n"
    "\\2-grams:\n"
    "-1.0\tta shuo\n"
    "\n"
    "\\3-grams:\n"
    "-1.0\tta shuo ta\n"
    "\n"
    "\\end\\\n";

const std::vector<std::string> kTexts = {"<eps>", "ta", "nan", "nan3", "lan", "shuo", "#HOTWORD#"};
const std::vector<std::string> kSyllables = {"", "ta1", "nan2", "nan3", "lan2", "shuo1", ""};

std::string words_of(const wRecResult& r) {
  std::string s;
  for (int i = 0; i < r.nWordNum; ++i) s += (i ? " " : "") + std::string(r.pWords[i].szWord);
  return s;
}

// "ta X shuo", X a sound-alike of the hot word "lan" that the model scores
// about 77 below it: X = nan (l/n, price 60) gives way to the hot word; X =
// nan3 (l/n and tone, price 100) stays. Either way every word is there.
TEST(HotWordPass, SoundAlikeAgainstHotWord) {
  CFG_RESCORE::get_inst() = CFG_RESCORE();
  SyllableWords words;
  ASSERT_TRUE(words.load(kTexts.size(), kSyllables, kTexts));
  HotPhrases hot;
  ASSERT_EQ(0, hot.add({{1.0f, {4}}}));
  rescore_test::ConvertedLm lm("hot_pass", kArpa, &kTexts);
  ASSERT_TRUE(lm.ok);
  void* inst = nullptr;
  ASSERT_EQ(0, wRescoreCreateInst(&inst));
  const RescoreResSet set[] = {entry(const_cast<VELM_OXA::LMResParser*>(lm.lm()), "LM"),
                               entry(&words.syms, "WORDSYMS"), entry(&hot.hot, "RES_HOTWORD")};
  ASSERT_EQ(0, wRescoreStart(inst, set, 3));
  ASSERT_EQ(0, wRescoreSetParameter(inst, "wrescore_param_nbest", "3"));
  struct Case {
    int word;
    std::vector<std::string> expected;  // best first
  } cases[] = {{2, {"ta lan shuo", "ta nan shuo"}}, {3, {"ta nan3 shuo", "ta lan shuo"}}};
  for (const Case& c : cases) {
    LatticeVelm<int> lat;
    rescore_test::lattice_from_text(
        "0 1 1 -5 0 -5\n1 2 " + std::to_string(c.word) + " -5 0 -5\n2 3 5 -5 0 -5\n3 -3 0 0 0 0\n",
        &lat);
    ASSERT_EQ(0, wRescoreBuild(inst, &lat));
    wRecResult* out = nullptr;
    int count = 0;
    ASSERT_EQ(0, wRescoreGetResult(inst, &out, &count));
    std::vector<std::string> got;
    for (int i = 0; i < count; ++i) got.push_back(words_of(out[i]));
    EXPECT_EQ(c.expected, got) << c.word;
    ASSERT_EQ(0, wRescoreReset(inst));
  }
  EXPECT_EQ(0, wRescoreStop(inst));
  EXPECT_EQ(0, wRescoreDestroyInst(inst));
  CFG_RESCORE::get_inst() = CFG_RESCORE();
}

}  // namespace
