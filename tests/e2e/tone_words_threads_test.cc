// Four sessions of one engine recognise the tone-word utterances at once,
// each on its own thread; every session gets exactly its utterances' words.
// Each thread creates and destroys its session itself, with no lock of the
// caller's: the engine takes creation and destruction from any thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tone_words_e2e.h"

namespace {

using e2e::Decoder;
using e2e::Engine;
using e2e::ToneWords;

TEST_F(ToneWords, FourConcurrentSessionsEachRecogniseTheirUtterances) {
  for (Decoder decoder : {Decoder::kNetwork, Decoder::kNetworkVad}) {
    Engine engine(dir_, decoder);
    std::vector<std::string> audio, want;
    for (int u = 1; u <= 4; ++u) {
      audio.push_back(pcm("utt" + std::to_string(u) + ".wav"));
      std::string htk = "<s>\n";
      for (const std::string& w : words("utt" + std::to_string(u) + ".txt")) htk += w + "\n";
      want.push_back(htk + "</s>\n");
    }
    // Thread t recognises the utterances starting at t, so at every moment
    // the sessions decode different audio.
    std::vector<std::vector<std::string>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        OxaInstBase* s = nullptr;
        ASSERT_EQ(0, engine.oxa()->wOxaCreate(&s));
        for (int i = 0; i < 4; ++i) {
          const std::string& pcm = audio[size_t((t + i) % 4)];
          ASSERT_EQ(0, s->wOxaStart(engine.set().data(), int(engine.set().size())));
          for (size_t at = 0; at < pcm.size(); at += 640)
            ASSERT_EQ(0, s->wOxaWrite(pcm.data() + at, int(std::min<size_t>(640, pcm.size() - at)),
                                      OXA_AUDIO_CONTINUE));
          ASSERT_EQ(0, s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST));
          OxaResult_* r = nullptr;
          ASSERT_EQ(0, s->wOxaGetResult(&r, "htk"));
          got[size_t(t)].push_back(r != nullptr && r->count == 1
                                       ? std::string(r->elements[0].value)
                                       : "(" + std::to_string(r ? r->count : 0) + " texts)");
          ASSERT_EQ(0, s->wOxaStop());
        }
        EXPECT_EQ(0, engine.oxa()->wOxaDestroy(s));
      });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 4; ++t) {
      ASSERT_EQ(4u, got[size_t(t)].size()) << "thread " << t;
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(want[size_t((t + i) % 4)], got[size_t(t)][size_t(i)])
            << "thread " << t << ", round " << i;
    }
  }
}

}  // namespace
