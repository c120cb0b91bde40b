// Four sessions of one engine recognise the tone-word utterances at once,
// each on its own thread; every session gets exactly its utterances' words.
#include <gtest/gtest.h>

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
        for (int i = 0; i < 4; ++i) {
          const std::vector<std::string> htk = engine.recognise(audio[size_t((t + i) % 4)], "htk");
          got[size_t(t)].push_back(htk.size() == 1 ? htk[0]
                                                   : "(" + std::to_string(htk.size()) + " texts)");
        }
      });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 4; ++t)
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(want[size_t((t + i) % 4)], got[size_t(t)][size_t(i)])
            << "thread " << t << ", round " << i;
  }
}

}  // namespace
