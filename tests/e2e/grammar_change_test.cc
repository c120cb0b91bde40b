// A grammar changed while sessions listen on other threads, through the
// public interface only (w_oxa/w_oxa.h): slot updates between utterances,
// whole grammars put in the place of the one in use (the update cycle of
// docs/engine.md, tools/oxa_example/update_cycle.h), and every start
// meanwhile gets the grammar it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fsa_writer/grammar_text_writer.h"
#include "oxa_example/update_cycle.h"
#include "tone_words_e2e.h"

namespace {

using e2e::Decoder;
using e2e::Engine;
using e2e::key;
using e2e::ToneWords;

std::string pcm_of(const std::vector<std::string>& words) {
  return e2e::pcm_bytes(tone_words::utterance(words));
}

// Sessions on three threads, each recognising `audio` `rounds` times with
// the engine's set (the whole sentence, as Engine::start() has it), while
// `change` runs again and again on this thread until they are done. Each
// start must succeed and each utterance give `want`; returns how many
// changes ran.
int listen_while(Engine& engine, const std::string& audio, const std::string& want,
                 const std::function<void()>& change) {
  const int rounds = e2e::emulated() ? 4 : 12;
  std::atomic<int> listening{3};
  std::vector<std::vector<int>> codes(3);
  std::vector<std::vector<std::string>> got(3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      OxaInstBase* s = nullptr;
      EXPECT_EQ(0, engine.oxa()->wOxaCreate(&s));
      for (int i = 0; s != nullptr && i < rounds; ++i) {
        EXPECT_EQ(0, s->wOxaSetParameter("wdec_param_fsa_slot_nbest", "0"));
        std::string htk;
        codes[size_t(t)].push_back(
            listen_once(s, engine.set().data(), int(engine.set().size()), audio, &htk));
        got[size_t(t)].push_back(htk);
      }
      EXPECT_EQ(0, engine.oxa()->wOxaDestroy(s));
      --listening;
    });
  int changes = 0;
  for (; listening > 0; ++changes) change();
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(std::vector<int>(size_t(rounds), 0), codes[size_t(t)]) << "thread " << t;
    for (const std::string& text : got[size_t(t)]) EXPECT_EQ(want, text) << "thread " << t;
  }
  return changes;
}

// Sessions on three threads recognise a sentence of the grammar while a
// fourth thread updates the grammar's slot between their utterances. An
// update is refused (15011) while a session holds the grammar; a start
// that meets an update waits for it. No start fails and none starts
// without the grammar (a start during an update once failed with 10017,
// "Resource and decoder type not match").
TEST_F(ToneWords, StartsDuringSlotUpdatesWaitAndKeepTheirGrammar) {
  Engine engine(dir_, Decoder::kGrammar);
  const std::string audio = pcm("utt5.wav");
  // What a session alone gets.
  const std::vector<std::string> alone = engine.recognise(audio, "htk");
  ASSERT_EQ(1u, alone.size());
  const std::string want = alone[0];
  ASSERT_NE(std::string::npos, want.find(words("utt5.txt").back())) << want;
  OxaResSet grammar = key("FSA", 4);
  int accepted = 0, refused = 0;
  // Each update adds words the slot holds already: the sentence stays.
  const std::string update = "charlie|delta;";
  listen_while(engine, audio, want, [&] {
    EXPECT_EQ(0, engine.oxa()->wOxaResourceSetParameter(grammar, "slot_name", "tone"));
    const int rc = engine.oxa()->wOxaResourceUpdate(grammar, update.data(), 0,
                                                    uint32_t(update.size()), "FromMemory");
    if (rc == 0) {
      ++accepted;
    } else {
      EXPECT_EQ(15011, rc);
      ++refused;
    }
  });
  EXPECT_GT(accepted + refused, 0);
}

// A grammar over the tone words whose slot holds `slot_words`.
std::string grammar_with(const std::vector<std::string>& slot_words) {
  return GrammarTextWriter()
      .header()
      .net_block({{0, 1, "alpha"}, {0, 1, "bravo"}, {1, 2, "<tone>"}})
      .slot(tone_words::kSlotName, slot_words)
      .text();
}

std::string htk_of(const std::vector<std::string>& words) {
  std::string t = "<s>\n";
  for (const std::string& w : words) t += w + "\n";
  return t + "</s>\n";
}

// The update cycle of docs/engine.md: sessions on three threads listen
// while the list changes under them, names removed and added; every start
// succeeds, every utterance is recognised on one whole list, and once the
// sessions are gone the old grammars are freed (the network they depend on
// can be deleted).
TEST_F(ToneWords, WholeGrammarReplacedWhileSessionsListen) {
  const std::string first = grammar_with({"charlie", "delta", "golf"});
  // "delta" removed, "juliett" added.
  const std::string second = grammar_with({"charlie", "golf", "juliett"});
  {
    std::ofstream out(dir_ + "/grammar_replace.txt", std::ios::binary);
    out << first;
  }
  Engine engine(dir_, Decoder::kGrammar, "grammar_replace.txt");
  OxaResSet grammar = key("FSA", 4);
  const std::string spoken = pcm_of({"alpha", "charlie"});
  bool toSecond = true;
  const int changes = listen_while(engine, spoken, htk_of({"alpha", "charlie"}), [&] {
    // An addition alone tries the slot update first; a removal replaces.
    const std::string added = toSecond ? "" : "delta;";
    EXPECT_EQ(0, change_contacts(engine.oxa(), grammar, tone_words::kSlotName,
                                 toSecond ? second : first, added));
    toSecond = !toSecond;
  });
  EXPECT_GT(changes, 0);

  // A removed name is no longer recognised, an added one is; a name added
  // again by a slot update is.
  auto recognised = [&](const std::vector<std::string>& words) {
    const std::vector<std::string> htk = engine.recognise(pcm_of(words), "htk");
    return htk.size() == 1 && htk[0] == htk_of(words);
  };
  ASSERT_EQ(0, change_contacts(engine.oxa(), grammar, tone_words::kSlotName, second, ""));
  EXPECT_FALSE(recognised({"alpha", "delta"}));
  EXPECT_TRUE(recognised({"bravo", "juliett"}));
  ASSERT_EQ(0, change_contacts(engine.oxa(), grammar, tone_words::kSlotName,
                               grammar_with({"charlie", "delta", "golf", "juliett"}), "delta;"));
  EXPECT_TRUE(recognised({"alpha", "delta"}));
  EXPECT_TRUE(recognised({"bravo", "juliett"}));

  // A text that does not compile leaves the grammar in use.
  const std::string broken = "not a grammar";
  EXPECT_NE(0, engine.oxa()->wOxaResourceUpdate(grammar, broken.data(), 0, uint32_t(broken.size()),
                                                "ReplaceFromMemory"));
  EXPECT_TRUE(recognised({"alpha", "delta"}));
  // From a file, as from memory.
  const std::string path = dir_ + "/grammar_replace_second.txt";
  e2e::write_file(path, second);
  ASSERT_EQ(0, engine.oxa()->wOxaResourceUpdate(grammar, path.c_str(), 0, uint32_t(second.size()),
                                                "ReplaceFromFile"));
  EXPECT_FALSE(recognised({"alpha", "delta"}));
  // ~Engine deletes the grammar, then the network: 15011 there would mean
  // a replaced grammar was never freed.
}

}  // namespace
