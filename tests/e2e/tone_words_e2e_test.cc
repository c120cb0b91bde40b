// Recognition through the public interface only (w_oxa/w_oxa.h): the
// tone-word writer puts the resource set and its utterances into a fresh
// directory; each utterance is recognised and its texts compared with the
// word sequence written beside it.
#include "tone_words_e2e.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using e2e::Decoder;
using e2e::Engine;
using e2e::key;
using e2e::ToneWords;

// The first and last frame (10 ms) of `pcm` that hold a sound.
std::pair<int, int> sound_frames(const std::string& pcm) {
  const int16_t* v = reinterpret_cast<const int16_t*>(pcm.data());
  const size_t n = pcm.size() / 2;
  size_t first = 0, last = n;
  while (first < n && v[first] == 0) ++first;
  while (last > first && v[last - 1] == 0) --last;
  return {int(first / 160), int((last - 1) / 160)};
}

// The network decoder's texts of each utterance: htk (one word a line
// between the sentence marks), readable (the score, the words, the
// segment's frames with voice activity, -1 without), vad (the segment from
// the last frames before the sound to its last frame) and plain.
TEST_F(ToneWords, NetworkDecoderRecognisesEveryUtteranceWithAndWithoutVoiceActivity) {
  // Readable scores of utterances 1-4, without and with voice activity (the
  // acoustic model is fixed point: the same on every platform).
  const char* const scores[2][4] = {{"401", "521", "528", "533"}, {"410", "520", "528", "531"}};
  for (bool vad : {false, true}) {
    Engine engine(dir_, vad ? Decoder::kNetworkVad : Decoder::kNetwork);
    // Words of a language written with blanks, separated by " " in plain.
    engine.session_parameter("woxa_param_language_type", "1");
    engine.session_parameter("woxa_param_result_separator", " ");
    for (int u = 1; u <= 4; ++u) {
      SCOPED_TRACE(testing::Message() << "utterance " << u << (vad ? ", voice activity" : ""));
      const std::string audio = pcm("utt" + std::to_string(u) + ".wav");
      const std::vector<std::string> expected = words("utt" + std::to_string(u) + ".txt");
      std::map<std::string, std::vector<std::string>> texts =
          engine.recognise_all(audio, "htk,readable,vad,plain");

      std::string htk = "<s>\n", ws, plain;
      for (const std::string& w : expected) {
        htk += w + "\n";
        plain += std::string(plain.empty() ? "" : ",") + "{\"sc\":\"0.000\",\"w\":\"" + w +
                 "\",\"label\":\"\",\"pinyin\":\"\",\"boundary\":\"0-0\"}";
        ws += std::string(ws.empty() ? "" : ",") + "{\"sc\":\"0\",\"w\":\"" + w +
              "\",\"slot\":\"\",\"pinyin\":\"\",\"boundary\":\"\"}";
      }
      htk += "</s>\n";
      ASSERT_EQ(1u, texts["htk"].size());
      EXPECT_EQ(htk, texts["htk"][0]);

      ASSERT_EQ(1u, texts["vad"].size());
      std::string bg = "-1", ed = "-1";
      if (vad) {
        const std::pair<int, int> sound = sound_frames(audio);
        const std::string prefix = "{\"sc\":\"0\",\"ws\":[{\"bg\":\"";
        ASSERT_EQ(0u, texts["vad"][0].compare(0, prefix.size(), prefix)) << texts["vad"][0];
        bg = texts["vad"][0].substr(prefix.size(),
                                    texts["vad"][0].find('"', prefix.size()) - prefix.size());
        // The segment opens a few frames before the sound.
        EXPECT_LE(std::atoi(bg.c_str()), sound.first);
        EXPECT_GE(std::atoi(bg.c_str()), sound.first - 10);
        ed = std::to_string(sound.second);
        EXPECT_EQ(prefix + bg + "\",\"ed\":\"" + ed + "\",\"status\":\"SpeechNormal\"}]}",
                  texts["vad"][0]);
      } else {
        EXPECT_EQ(
            "{\"sc\":\"0\",\"ws\":[{\"bg\":\"-1\",\"ed\":\"-1\",\"status\":"
            "\"NoVadOrVadError\"}]}",
            texts["vad"][0]);
      }

      // Plain: post-processing's text of the sentence; its flush at the end
      // of the stream holds nothing and adds nothing.
      ASSERT_EQ(1u, texts["plain"].size());
      EXPECT_EQ("{\"sc\":\"0\",\"ws\":[" + plain + "]}", texts["plain"][0]);

      // Readable: the sentence, then the end mark of the stream.
      ASSERT_EQ(2u, texts["readable"].size());
      EXPECT_EQ(std::string("{\"sc\":\"") + scores[vad][u - 1] +
                    "\",\"mode\":\"wfst\",\"ismandarin\":\"false\",\"bg\":\"" + bg + "\",\"ed\":\"" +
                    ed + "\",\"ws\":[" + ws + "]}",
                texts["readable"][0]);
      EXPECT_EQ("{\"sc\":\"0\",\"bg\":\"-1\",\"ed\":\"-1\",\"ws\":[{\"sc\":\"0\",\"w\":\".\"}]}",
                texts["readable"][1]);
    }
  }
}

// Silence only: the voice activity module's response timeout (100 frames)
// ends the utterance; the writes after it, the result and the stop return,
// and no words are reported.
TEST_F(ToneWords, StopAfterAResponseTimeoutReturns) {
  Engine engine(dir_, Decoder::kNetworkVad);
  OxaInstBase* s = nullptr;
  ASSERT_EQ(0, engine.oxa()->wOxaCreate(&s));
  ASSERT_EQ(0, s->wOxaSetParameter("wvad_param_vad_responsetimeout", "100"));
  ASSERT_EQ(0, s->wOxaStart(engine.set().data(), int(engine.set().size())));
  const std::string silence(3 * 32000, '\0');  // 3 s
  for (size_t at = 0; at < silence.size(); at += 640)
    ASSERT_EQ(0, s->wOxaWrite(silence.data() + at, 640, OXA_AUDIO_CONTINUE)) << at;
  OxaResult_* r = nullptr;
  ASSERT_EQ(0, s->wOxaGetResult(&r, "vad,readable,htk"));
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(2, r->status);
  for (int i = 0; i < r->count; ++i) {
    EXPECT_STREQ("vad", r->elements[i].type) << r->elements[i].value;
    const std::string segment = "{\"sc\":\"0\",\"ws\":[{\"bg\":\"-1\",";
    EXPECT_EQ(segment, std::string(r->elements[i].value).substr(0, segment.size()));
  }
  EXPECT_EQ(0, s->wOxaStop());
  EXPECT_EQ(0, engine.oxa()->wOxaDestroy(s));
}

}  // namespace
