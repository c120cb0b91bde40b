// A grammar changed while sessions listen on other threads, through the
// public interface only (w_oxa/w_oxa.h): slot updates between utterances,
// and every start meanwhile gets the grammar it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fsa_writer/grammar_text_writer.h"
#include "tone_words_e2e.h"

namespace {

using e2e::Decoder;
using e2e::Engine;
using e2e::key;
using e2e::ToneWords;

std::string pcm_of(const std::vector<std::string>& words) {
  return e2e::pcm_bytes(tone_words::utterance(words));
}

// One utterance in a started session: its htk text, or "(N texts)".
std::string recognise_started(OxaInstBase* s, const std::string& pcm) {
  for (size_t at = 0; at < pcm.size(); at += 640)
    EXPECT_EQ(0, s->wOxaWrite(pcm.data() + at, int(std::min<size_t>(640, pcm.size() - at)),
                              OXA_AUDIO_CONTINUE));
  EXPECT_EQ(0, s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST));
  OxaResult_* r = nullptr;
  EXPECT_EQ(0, s->wOxaGetResult(&r, "htk"));
  if (r != nullptr && r->count == 1) return r->elements[0].value;
  return "(" + std::to_string(r != nullptr ? r->count : 0) + " texts)";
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
  OxaInstBase* alone = engine.start();
  ASSERT_NE(nullptr, alone);
  const std::string want = recognise_started(alone, audio);
  EXPECT_EQ(0, alone->wOxaStop());
  EXPECT_EQ(0, engine.oxa()->wOxaDestroy(alone));
  ASSERT_NE(std::string::npos, want.find(words("utt5.txt").back())) << want;
  const int rounds = e2e::emulated() ? 4 : 12;
  std::atomic<int> listening{3};
  std::vector<std::vector<int>> starts(3);
  std::vector<std::vector<std::string>> got(3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      OxaInstBase* s = nullptr;
      ASSERT_EQ(0, engine.oxa()->wOxaCreate(&s));
      for (int i = 0; i < rounds; ++i) {
        // The whole sentence, as Engine::start() has it.
        EXPECT_EQ(0, s->wOxaSetParameter("wdec_param_fsa_slot_nbest", "0"));
        const int rc = s->wOxaStart(engine.set().data(), int(engine.set().size()));
        starts[size_t(t)].push_back(rc);
        if (rc != 0) continue;
        got[size_t(t)].push_back(recognise_started(s, audio));
        EXPECT_EQ(0, s->wOxaStop());
      }
      EXPECT_EQ(0, engine.oxa()->wOxaDestroy(s));
      --listening;
    });
  OxaResSet grammar = key("FSA", 4);
  int accepted = 0, refused = 0;
  // Each update adds words the slot holds already: the sentence stays.
  const std::string update = "charlie|delta;";
  while (listening > 0) {
    ASSERT_EQ(0, engine.oxa()->wOxaResourceSetParameter(grammar, "slot_name", "tone"));
    const int rc = engine.oxa()->wOxaResourceUpdate(grammar, update.data(), 0,
                                                    uint32_t(update.size()), "FromMemory");
    if (rc == 0) {
      ++accepted;
    } else {
      EXPECT_EQ(15011, rc);
      ++refused;
    }
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(std::vector<int>(size_t(rounds), 0), starts[size_t(t)]) << "thread " << t;
    for (const std::string& text : got[size_t(t)]) EXPECT_EQ(want, text) << "thread " << t;
  }
  EXPECT_GT(accepted + refused, 0);
}

}  // namespace
