// The grammar decoder through the public interface only (w_oxa/w_oxa.h):
// grammars over the tone words, compiled from text or changed by a slot
// update, recognise generated utterances of their sentences.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fsa_writer/grammar_text_writer.h"
#include "tone_words_e2e.h"

namespace {

using e2e::Decoder;
using e2e::Engine;
using e2e::key;
using e2e::ToneWords;

// The grammar's words without the silence word and the sentence marks.
std::vector<std::string> grammar_words(const std::string& htk) {
  std::istringstream lines(htk);
  std::vector<std::string> got;
  std::string line;
  while (std::getline(lines, line))
    if (line != "-" && line != "<s>" && line != "</s>") got.push_back(line);
  return got;
}

// Samples of `words` as the bytes a session is written.
std::string pcm_of(const std::vector<std::string>& words) {
  const std::vector<int16_t> pcm = tone_words::utterance(words);
  return std::string(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
}

// A grammar sentence: the tone words in order; the grammar decoder also
// reports the silence word "-" around them.
TEST_F(ToneWords, GrammarDecoderRecognisesASentenceOfTheGrammar) {
  Engine engine(dir_, Decoder::kGrammar);
  const std::vector<std::string> htk = engine.recognise(pcm("utt5.wav"), "htk");
  ASSERT_EQ(1u, htk.size());
  EXPECT_EQ(words("utt5.txt"), grammar_words(htk[0])) << htk[0];
}

// Small grammars, each with sentences spoken in it: words before a slot,
// slot words that share phones with each other or with the word before
// them, a word after the slot.
TEST_F(ToneWords, GrammarDecoderRecognisesTheSentencesOfSmallGrammars) {
  struct Case {
    std::vector<GrammarNetLine> lines;
    std::vector<std::string> slot;
    std::vector<std::vector<std::string>> sentences;
  };
  const std::vector<GrammarNetLine> before = {{0, 1, "alpha"}, {0, 1, "bravo"}, {1, 2, "<tone>"}};
  std::vector<GrammarNetLine> after = before;
  after.push_back({2, 3, "hotel"});
  const std::vector<Case> cases = {
      {before, {"charlie"}, {{"alpha", "charlie"}, {"bravo", "charlie"}}},
      {before, {"india"}, {{"alpha", "india"}, {"bravo", "india"}}},
      {before, {"golf"}, {{"alpha", "golf"}, {"bravo", "golf"}}},
      {before, {"echo"}, {{"alpha", "echo"}}},
      {before, {"delta"}, {{"alpha", "delta"}}},
      {before, {"charlie", "india"}, {{"alpha", "charlie"}, {"alpha", "india"}}},
      {before, {"india", "golf"}, {{"alpha", "india"}, {"bravo", "golf"}}},
      {before, {"charlie", "delta"}, {{"alpha", "charlie"}, {"bravo", "delta"}}},
      {before, {"charlie", "juliett"}, {{"alpha", "charlie"}, {"bravo", "juliett"}}},
      {before,
       {"charlie", "delta", "golf", "juliett"},
       {{"alpha", "charlie"}, {"bravo", "juliett"}, {"alpha", "golf"}}},
      {after,
       {"charlie", "delta", "golf"},
       {{"alpha", "charlie", "hotel"}, {"bravo", "golf", "hotel"}}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string text = GrammarTextWriter()
                                 .header()
                                 .net_block(cases[i].lines)
                                 .slot(tone_words::kSlotName, cases[i].slot)
                                 .text();
    const std::string file = "grammar_case" + std::to_string(i) + ".txt";
    {
      std::ofstream out(dir_ + "/" + file, std::ios::binary);
      out << text;
    }
    Engine engine(dir_, Decoder::kGrammar, file);
    for (const std::vector<std::string>& sentence : cases[i].sentences) {
      const std::vector<std::string> htk = engine.recognise(pcm_of(sentence), "htk");
      EXPECT_EQ(1u, htk.size()) << text;
      if (htk.size() == 1) EXPECT_EQ(sentence, grammar_words(htk[0])) << text << htk[0];
    }
  }
}

// A slot update is refused while a session uses the grammar and accepted
// between a stop and the next start.
void update_slot(Engine* engine, bool expect_refused_while_running) {
  OxaResSet grammar = key("FSA", 4);
  ASSERT_EQ(0, engine->oxa()->wOxaResourceSetParameter(grammar, "slot_name", "tone"));
  const std::string update = "charlie|delta|golf|juliett;";
  if (expect_refused_while_running) {
    OxaInstBase* running = engine->start();
    ASSERT_NE(nullptr, running);
    EXPECT_EQ(15011, engine->oxa()->wOxaResourceUpdate(grammar, update.data(), 0,
                                                       uint32_t(update.size()), "FromMemory"));
    EXPECT_EQ(0, running->wOxaStop());
    EXPECT_EQ(0, engine->oxa()->wOxaDestroy(running));
  }
  ASSERT_EQ(0, engine->oxa()->wOxaResourceUpdate(grammar, update.data(), 0, uint32_t(update.size()),
                                                 "FromMemory"));
}

TEST_F(ToneWords, SlotUpdateIsRefusedWhileASessionUsesTheGrammar) {
  Engine engine(dir_, Decoder::kGrammar);
  update_slot(&engine, true);
  // The grammar's sentences are still recognised after the update.
  const std::vector<std::string> htk = engine.recognise(pcm("utt5.wav"), "htk");
  ASSERT_EQ(1u, htk.size());
  EXPECT_EQ(words("utt5.txt"), grammar_words(htk[0])) << htk[0];
}

// The word the update adds is recognised at the next start: in the set's
// grammar, which ends at the slot, and in one where a word follows the slot.
TEST_F(ToneWords, SlotUpdateAddsAWordRecognisedAtTheNextStart) {
  {
    std::ofstream out(dir_ + "/grammar_after_slot.txt", std::ios::binary);
    out << GrammarTextWriter()
               .header()
               .net_block({{0, 1, "alpha"}, {0, 1, "bravo"}, {1, 2, "<tone>"}, {2, 3, "hotel"}})
               .slot(tone_words::kSlotName, tone_words::slot_words())
               .text();
  }
  struct Case {
    const char* grammar;
    std::vector<std::string> sentence;
  };
  const Case cases[] = {{"grammar.txt", words("utt6.txt")},
                        {"grammar_after_slot.txt", {"bravo", "juliett", "hotel"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grammar);
    Engine engine(dir_, Decoder::kGrammar, c.grammar);
    const std::string audio = pcm_of(c.sentence);
    // Before the update the sentence is outside the grammar: no text, or
    // other words.
    std::vector<std::string> htk = engine.recognise(audio, "htk");
    ASSERT_LE(htk.size(), 1u);
    if (!htk.empty()) EXPECT_NE(c.sentence, grammar_words(htk[0])) << htk[0];
    update_slot(&engine, false);
    htk = engine.recognise(audio, "htk");
    ASSERT_EQ(1u, htk.size());
    EXPECT_EQ(c.sentence, grammar_words(htk[0])) << htk[0];
  }
}

}  // namespace
