// The grammar decoder through the public interface only (w_oxa/w_oxa.h):
// grammars over the tone words, compiled from text or changed by a slot
// update, recognise generated utterances of their sentences.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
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

// The words of an htk text without the sentence marks.
std::vector<std::string> grammar_words(const std::string& htk) {
  std::istringstream lines(htk);
  std::vector<std::string> got;
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty() && line != "<s>" && line != "</s>") got.push_back(line);
  return got;
}

std::string pcm_of(const std::vector<std::string>& words) {
  return e2e::pcm_bytes(tone_words::utterance(words));
}

// A grammar sentence: the tone words in order, nothing else (the empty
// word "-" of the pauses between them is no word).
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

using e2e::Readable;
using e2e::ReadableWord;

// The slot words' texts of an htk hypothesis line: the word, then its
// alternatives ("%%" between them).
std::vector<std::string> alternatives(const std::string& line) {
  std::vector<std::string> out;
  for (size_t at = 0, end;; at = end + 2) {
    end = line.find("%%", at);
    out.push_back(line.substr(at, end == std::string::npos ? end : end - at));
    if (end == std::string::npos) return out;
  }
}

// A grammar whose words all lie in slots.
std::string command_grammar() {
  return GrammarTextWriter()
      .header()
      .net_block({{0, 1, "<cmd>"}, {1, 2, "<tone>"}})
      .slot("cmd", {"alpha", "bravo"})
      .slot("tone", {"charlie", "delta", "golf"})
      .text();
}

// The texts of a grammar result: on the slot lattice's path (the default)
// the words of the slots with their slot names; on the decoder's one-best
// path (slot lattice off) the whole sentence, slot names from the grammar's
// word network and none for a word outside the slots. htk one word a line,
// readable with its mode and slots, plain as post-processing writes it
// (its end-of-stream flush adds nothing).
TEST_F(ToneWords, GrammarResultTextsNameTheSlots) {
  e2e::write_file(dir_ + "/commands.txt", command_grammar());
  const struct {
    const char* grammar;
    bool slotPath;
    std::vector<std::string> spoken;
    std::vector<ReadableWord> words;
  } cases[] = {
      {"commands.txt",
       true,
       {"bravo", "charlie"},
       {{"bravo", "cmd", "", ""}, {"charlie", "tone", "", ""}}},
      {"grammar.txt", true, {"alpha", "charlie"}, {{"charlie", "tone", "", ""}}},
      {"grammar.txt",
       false,
       {"alpha", "charlie"},
       {{"alpha", "", "", ""}, {"charlie", "tone", "", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.grammar << (c.slotPath ? ", slot path" : ", one-best"));
    e2e::Setup setup;
    setup.decoder = "fsa";
    setup.grammars = {c.grammar};
    Engine engine(dir_, setup);
    engine.session_parameter("woxa_param_language_type", "1");
    engine.session_parameter("woxa_param_result_separator", " ");
    engine.session_parameter("wdec_param_fsa_slot_nbest", c.slotPath ? "1" : "0");
    auto texts = engine.recognise_all(pcm_of(c.spoken), "htk,readable,plain");
    std::string htk = "<s>\n";
    std::vector<std::string> words;
    for (const ReadableWord& w : c.words) {
      htk += w.w + "\n";
      words.push_back(w.w);
    }
    ASSERT_EQ(1u, texts["htk"].size());
    EXPECT_EQ(htk + "</s>\n", texts["htk"][0]);
    ASSERT_EQ(1u, texts["plain"].size());
    EXPECT_EQ(e2e::plain_text({words}), texts["plain"][0]);
    ASSERT_EQ(2u, texts["readable"].size());
    const std::vector<Readable> r = e2e::parse_readable(texts["readable"][0]);
    ASSERT_EQ(1u, r.size()) << texts["readable"][0];
    EXPECT_LT(0, r[0].sc);
    EXPECT_EQ("fsa", r[0].mode);
    EXPECT_EQ("false", r[0].ismandarin);  // not a Chinese session
    ASSERT_EQ(c.words.size(), r[0].ws.size()) << texts["readable"][0];
    for (size_t i = 0; i < c.words.size(); ++i) {
      EXPECT_EQ(c.words[i].w, r[0].ws[i].w);
      EXPECT_EQ(c.words[i].slot, r[0].ws[i].slot) << c.words[i].w;
      EXPECT_EQ("", r[0].ws[i].pinyin);
      EXPECT_EQ("", r[0].ws[i].boundary);
    }
    EXPECT_EQ("{\"sc\":\"0\",\"bg\":\"-1\",\"ed\":\"-1\",\"ws\":[{\"sc\":\"0\",\"w\":\".\"}]}",
              texts["readable"][1]);
  }
}

// Grammar N-best (fsa_nbest on, on the slot lattice) of "bravo <tone>"
// over the homophone network: the slot holds "alpha" and "alfa" (the same
// units), "india" (unit 1 then 4 where "alpha" has 1 then 2) and "golf".
// Spoken "alpha": two hypotheses, "alpha" and "alfa", of equal score, each
// naming the other as its alternative text. Spoken between "alpha" and
// "india" (its second unit sounds both tones, 60% and 40%): one hypothesis
// per slot word the lattice holds, best score first, the first the
// grammar's one-best (fsa_nbest off), "alpha" and "alfa" of equal score,
// every alternative a word of the slot. Every hypothesis is one word in
// slot "tone", with the same text in htk, readable and plain.
TEST_F(ToneWords, GrammarNbestListsSlotWordsInScoreOrderWithAlternatives) {
  const std::vector<std::string> slot = {"alpha", "alfa", "india", "golf"};
  e2e::write_file(dir_ + "/nbest.txt", GrammarTextWriter()
                                           .header()
                                           .net_block({{0, 1, "bravo"}, {1, 2, "<tone>"}})
                                           .slot("tone", slot)
                                           .text());
  auto spoken = [](double share) {
    using tone_words::unit_sound;
    return e2e::pcm_bytes(tone_words::utterance_of(
        {{unit_sound({{3, 1.0}}), unit_sound({{4, 1.0}})},
         {unit_sound({{1, 1.0}}), unit_sound({{2, share}, {4, 1.0 - share}})}}));
  };
  const std::string pure = spoken(1.0), between = spoken(0.6);
  std::map<std::string, std::vector<std::string>> nbest[2], onebest;
  for (bool many : {false, true}) {
    e2e::Setup setup;
    setup.network = "homophones.bin";
    setup.decoder = "fsa";
    setup.grammars = {"nbest.txt"};
    Engine engine(dir_, setup);
    engine.session_parameter("woxa_param_language_type", "1");
    engine.session_parameter("wdec_param_fsa_nbest", many ? "1" : "0");
    if (many) {
      nbest[0] = engine.recognise_all(pure, "htk,readable,plain");
      nbest[1] = engine.recognise_all(between, "htk,readable,plain");
    } else {
      onebest = engine.recognise_all(between, "readable");
    }
  }
  const std::map<std::string, std::string> homophone = {{"alpha", "alfa"}, {"alfa", "alpha"}};
  for (int u = 0; u < 2; ++u) {
    SCOPED_TRACE(u == 0 ? "alpha" : "between alpha and india");
    std::map<std::string, std::vector<std::string>>& t = nbest[u];
    ASSERT_EQ(1u, t["htk"].size());
    ASSERT_EQ(1u, t["plain"].size());
    ASSERT_EQ(2u, t["readable"].size());
    const std::vector<Readable> r = e2e::parse_readable(t["readable"][0]);
    const std::vector<std::vector<std::string>> htk = e2e::htk_hypotheses(t["htk"][0]);
    ASSERT_EQ(r.size(), htk.size()) << t["htk"][0];
    ASSERT_EQ(u == 0 ? 2u : 3u, r.size()) << t["readable"][0];
    std::set<std::string> heads;
    std::map<std::string, int> score;
    std::vector<std::vector<std::string>> plain;
    for (size_t h = 0; h < r.size(); ++h) {
      ASSERT_EQ(1u, r[h].ws.size());
      ASSERT_EQ(1u, htk[h].size());
      EXPECT_EQ("fsa", r[h].mode);
      EXPECT_EQ("tone", r[h].ws[0].slot);
      EXPECT_EQ(htk[h][0], r[h].ws[0].w);
      const std::vector<std::string> texts = alternatives(htk[h][0]);
      // The hypothesis's own word leads; the alternatives are slot words.
      EXPECT_TRUE(heads.insert(texts[0]).second) << texts[0] << " twice";
      for (const std::string& x : texts)
        EXPECT_NE(slot.end(), std::find(slot.begin(), slot.end(), x)) << x;
      if (homophone.count(texts[0]) != 0) {
        EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), homophone.at(texts[0])));
      }
      if (h > 0) {
        EXPECT_LE(r[h].sc, r[h - 1].sc);
      }
      score[texts[0]] = r[h].sc;
      plain.push_back({texts[0]});
    }
    EXPECT_EQ(score.at("alpha"), score.at("alfa"));
    EXPECT_EQ(e2e::plain_text(plain), t["plain"][0]);
    if (u == 0) {
      EXPECT_EQ((std::set<std::string>{"alpha", "alfa"}), heads);
    } else {
      EXPECT_EQ((std::set<std::string>{"alpha", "alfa", "india"}), heads);
      const std::vector<Readable> one = e2e::parse_readable(onebest["readable"].at(0));
      ASSERT_EQ(1u, one.size());
      EXPECT_EQ(r[0].sc, one[0].sc);
      EXPECT_EQ(r[0].ws[0].w, one[0].ws[0].w);
    }
  }
}

// The composite decoders through the result assembler. "wfst_fsa" decodes
// with the network and the grammar side by side and keeps the network's
// result when the grammar's acoustic score per frame is below
// wdec_param_fPatchPerFrameAcScore or its score times wdec_param_fsaScale
// is below the network's: a sentence of the grammar is the grammar's (mode
// "fsa", slot names), one outside it the network's (mode "wfst", no slots),
// and either scale sends the grammar sentence to the network. "multifsa"
// (and "wfst_multifsa" for grammar sentences) take the main or the dialect
// grammars by the acoustic model's dialect vote (hand_built_lstm_model.h:
// frames of unit 4 vote dialect; a sentence votes main when more than 95%
// of its frames do): a sentence without unit 4 is the main grammar's, one
// with it the dialect grammar's ("ismandarin" false). The sessions are
// Chinese (language type 0), whose readable text carries that vote.
TEST_F(ToneWords, CompositeDecodersReturnTheSideTheirRuleChooses) {
  e2e::write_file(dir_ + "/commands.txt", command_grammar());
  e2e::write_file(dir_ + "/dialect.txt", GrammarTextWriter()
                                             .header()
                                             .language("dialect")
                                             .net_block({{0, 1, "<cmd>"}, {1, 2, "<tone>"}})
                                             .slot("cmd", {"echo", "hotel"})
                                             .slot("tone", {"foxtrot", "india"})
                                             .text());
  const struct {
    const char* decoder;
    std::vector<std::string> spoken;
    std::pair<const char*, const char*> parameter;
    const char* mode;
    const char* mandarin;
    std::vector<const char*> slots;  // of the spoken words
  } cases[] = {
      {"wfst_fsa", {"bravo", "charlie"}, {}, "fsa", "true", {"cmd", "tone"}},
      {"wfst_fsa", {"alpha", "echo"}, {}, "wfst", "true", {"", ""}},
      {"wfst_fsa", {"bravo", "charlie"}, {"wdec_param_fsaScale", "0.5"}, "wfst", "true", {"", ""}},
      {"wfst_fsa",
       {"bravo", "charlie"},
       {"wdec_param_fPatchPerFrameAcScore", "1000000"},
       "wfst",
       "true",
       {"", ""}},
      {"multifsa", {"alpha", "golf"}, {}, "fsa", "true", {"cmd", "tone"}},
      {"multifsa", {"hotel", "india"}, {}, "fsa", "false", {"cmd", "tone"}},
      {"wfst_multifsa", {"alpha", "golf"}, {}, "fsa", "true", {"cmd", "tone"}},
      {"wfst_multifsa", {"hotel", "india"}, {}, "fsa", "false", {"cmd", "tone"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.decoder << " " << c.spoken[0] << " "
                                    << (c.parameter.first ? c.parameter.first : ""));
    e2e::Setup setup;
    setup.decoder = c.decoder;
    setup.grammars = {"commands.txt"};
    const bool dialect = std::string(c.decoder).find("multifsa") != std::string::npos;
    if (dialect) {
      setup.acoustic = "acoustic_dialect.bin";
      setup.network = "network_dialect.bin";
      setup.grammars.push_back("dialect.txt");
    }
    Engine engine(dir_, setup);
    if (c.parameter.first != nullptr)
      engine.session_parameter(c.parameter.first, c.parameter.second);
    if (dialect) {
      engine.session_parameter("wdec_param_nDialects", "2");
      engine.session_parameter("woxa_param_mandarinRate", "0.95");
    }
    const std::vector<std::string> texts = engine.recognise(pcm_of(c.spoken), "readable");
    ASSERT_EQ(2u, texts.size());
    const std::vector<Readable> r = e2e::parse_readable(texts[0]);
    ASSERT_EQ(1u, r.size()) << texts[0];
    EXPECT_EQ(c.mode, r[0].mode);
    EXPECT_EQ(c.mandarin, r[0].ismandarin);
    ASSERT_EQ(c.spoken.size(), r[0].ws.size()) << texts[0];
    for (size_t i = 0; i < c.spoken.size(); ++i) {
      EXPECT_EQ(c.spoken[i], r[0].ws[i].w);
      EXPECT_EQ(c.slots[i], r[0].ws[i].slot);
    }
  }
}

}  // namespace
