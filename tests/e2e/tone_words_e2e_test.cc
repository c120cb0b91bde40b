// Recognition through the public interface only (w_oxa/w_oxa.h): the
// tone-word writer puts the resource set and its utterances into a fresh
// directory; each utterance is recognised and its texts compared with the
// word sequence written beside it.
#include "tone_words_e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fsa_writer/grammar_text_writer.h"
#include "res_writer/lm_trie_writer.h"
#include "w_rescore/arpa_oracle.h"
#include "wfst_writer/wfst_writer.h"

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

      std::string htk = "<s>\n", ws;
      for (const std::string& w : expected) {
        htk += w + "\n";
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
      EXPECT_EQ(e2e::plain_text({expected}), texts["plain"][0]);

      // Readable: the sentence, then the end mark of the stream.
      ASSERT_EQ(2u, texts["readable"].size());
      // The confidence against the decoder's phone loop, 0 to 1000.
      const auto parsed = e2e::parse_readable(texts["readable"][0]);
      ASSERT_EQ(1u, parsed.size()) << texts["readable"][0];
      EXPECT_GE(parsed[0].cf, 0);
      EXPECT_LE(parsed[0].cf, 1000);
      EXPECT_EQ(std::string("{\"sc\":\"") + scores[vad][u - 1] +
                    "\",\"mode\":\"wfst\",\"ismandarin\":\"false\",\"bg\":\"" + bg +
                    "\",\"ed\":\"" + ed + "\",\"ws\":[" + ws + "],\"cf\":\"" +
                    std::to_string(parsed[0].cf) + "\"}",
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

// Rescoring with an n-gram model. The homophone network holds "alfa" beside
// "alpha" (the same units), so the acoustics cannot choose between them and
// the model must. The ARPA model written here makes "alfa" likely after
// "<s> bravo" and "alpha" after "<s> charlie"; res_writer's "lm --arpa"
// conversion turns it into the "LM" resource. For each utterance the
// rescored one-best must be the homophone sentence with the best sentence
// score computed from the ARPA text itself (back-off oracle), and with two
// hypotheses asked for, the two homophone sentences in that score's order;
// without the model the decoder's one-best stands. The network side of a
// "wfst_fsa" decoder (an utterance outside its grammar) is rescored too.
TEST_F(ToneWords, RescoringFollowsTheNgramScoresOfAnArpaModel) {
  std::string arpa = "\\data\\\nngram 1=14\nngram 2=6\nngram 3=2\n\n\\1-grams:\n";
  for (const char* w : {"<s>", "</s>", "alpha", "bravo", "charlie", "delta", "echo", "foxtrot",
                        "golf", "hotel", "india", "juliett", "alfa", "juliet"})
    arpa += std::string("-1.2\t") + w + "\t-0.5\n";
  arpa +=
      "\n\\2-grams:\n"
      "-0.7\t<s> bravo\t-0.2\n-0.7\t<s> charlie\t-0.2\n"
      "-0.4\tbravo alfa\n-1.5\tbravo alpha\n-0.4\tcharlie alpha\n-1.5\tcharlie alfa\n"
      "\n\\3-grams:\n-0.3\t<s> bravo alfa\n-0.3\t<s> charlie alpha\n\n\\end\\\n";
  std::vector<wfst_writer::Word> table;
  std::string err, lm;
  ASSERT_TRUE(wfst_writer::WfstWriter::WordsFromText(
      tone_words::word_list(tone_words::homophone_vocabulary()), {}, &table, &err));
  std::vector<std::string> words;
  for (const wfst_writer::Word& w : table) words.push_back(w.text);
  ASSERT_TRUE(res_writer::arpa_text_to_lm(arpa, &words, &lm, nullptr, &err)) << err;
  e2e::write_file(dir_ + "/homophones.lm", lm);
  e2e::write_file(dir_ + "/commands.txt", GrammarTextWriter()
                                              .header()
                                              .net_block({{0, 1, "<cmd>"}, {1, 2, "<tone>"}})
                                              .slot("cmd", {"alpha", "bravo"})
                                              .slot("tone", {"charlie", "delta"})
                                              .text());

  const rescore_test::ArpaOracle oracle(arpa);
  auto sentence_score = [&oracle](std::vector<std::string> s) {
    std::vector<std::string> h = {"<s>"};
    s.push_back("</s>");
    float sum = 0.0f;
    for (const std::string& w : s) {
      h.push_back(w);
      sum += oracle.log10p(h);
    }
    return sum;
  };
  const std::map<std::string, std::string> homophone = {{"alpha", "alfa"}, {"alfa", "alpha"}};

  const std::vector<std::vector<std::string>> utterances = {{"bravo", "alpha"},
                                                            {"charlie", "alpha"}};
  for (const char* decoder : {"wfst", "wfst_fsa"}) {
    SCOPED_TRACE(decoder);
    // htk and readable texts of each utterance: without the model, with it,
    // with it and two hypotheses (one engine at a time: they share the
    // process's engine).
    std::vector<std::map<std::string, std::vector<std::string>>> texts[3];
    for (int run = 0; run < 3; ++run) {
      e2e::Setup setup;
      setup.decoder = decoder;
      setup.network = "homophones.bin";
      if (setup.decoder == "wfst_fsa") setup.grammars = {"commands.txt"};
      if (run > 0) setup.lm = "homophones.lm";
      Engine engine(dir_, setup);
      engine.session_parameter("woxa_param_language_type", "1");
      if (run == 2) engine.session_parameter("wrescore_param_nbest", "2");
      for (const auto& spoken : utterances)
        texts[run].push_back(
            engine.recognise_all(e2e::pcm_bytes(tone_words::utterance(spoken)), "htk,readable"));
    }
    bool changed = false;
    for (size_t u = 0; u < utterances.size(); ++u) {
      const std::vector<std::string>& spoken = utterances[u];
      SCOPED_TRACE(spoken[0]);
      // The sentences the homophones allow, best ARPA score first.
      std::vector<std::vector<std::string>> candidates = {spoken, spoken};
      candidates[1][1] = homophone.at(spoken[1]);
      std::sort(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) {
        return sentence_score(a) > sentence_score(b);
      });
      ASSERT_GT(sentence_score(candidates[0]), sentence_score(candidates[1]));
      for (int run = 0; run < 3; ++run) ASSERT_EQ(1u, texts[run][u]["htk"].size()) << run;

      const auto decoded = e2e::htk_hypotheses(texts[0][u]["htk"][0]);
      ASSERT_EQ(1u, decoded.size());
      EXPECT_TRUE(decoded[0] == candidates[0] || decoded[0] == candidates[1]);
      changed = changed || decoded[0] != candidates[0];

      EXPECT_EQ(std::vector<std::vector<std::string>>{candidates[0]},
                e2e::htk_hypotheses(texts[1][u]["htk"][0]));
      const auto readable = e2e::parse_readable(texts[1][u]["readable"].at(0));
      ASSERT_EQ(1u, readable.size()) << texts[1][u]["readable"][0];
      EXPECT_EQ("wfst", readable[0].mode);

      EXPECT_EQ(candidates, e2e::htk_hypotheses(texts[2][u]["htk"][0]));
    }
    // The model changed what the decoder alone found.
    EXPECT_TRUE(changed);
  }
}

// The pinyin step with the real alignment module (forced alignment always
// on): every word of a known utterance gets the spelling of its units'
// syllables (tone_words::syllables) and a word end within one stretch of
// the alignment's evidence (4 frames of 10 ms per evidence frame, times the
// frame step) plus one score frame (4 frames) of the end the tone-word writer
// placed; with the stream cut by voice activity too. Without forced alignment
// the spelling comes from the lexicon alone and there are no word ends.
TEST_F(ToneWords, PinyinAndWordEndsOfTheAlignmentModule) {
  const std::vector<std::string> spoken = {"alpha", "bravo", "charlie", "delta", "echo", "golf"};
  std::map<std::string, std::string> spelling;
  for (const auto& s : tone_words::syllables()) spelling[s.first] = s.second;
  std::vector<std::string> pinyin;
  std::vector<int> ends;  // 10 ms frames from the start of the audio
  int at = tone_words::kEdgeSamples;
  for (const std::string& w : spoken) {
    for (const tone_words::ToneWord& t : tone_words::vocabulary()) {
      if (w != t.text) continue;
      std::string p;
      for (int u : t.units) p += spelling.at(tone_words::kUnitNames[u]);
      pinyin.push_back(p);
      at += int(t.units.size()) * tone_words::kToneSamples;
      ends.push_back(at / 160);
      at += tone_words::kGapSamples;
    }
  }
  ASSERT_EQ(spoken.size(), ends.size());
  const std::string audio = e2e::pcm_bytes(tone_words::utterance(spoken));
  const struct {
    bool vad, align;
    int step;
  } cases[] = {
      {false, true, 0}, {false, true, 3}, {true, true, 0}, {true, true, 1}, {false, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "vad " << c.vad << ", alignment " << c.align << ", step " << c.step);
    e2e::Setup setup;
    if (c.vad) setup.vad = "vad.bin";
    Engine engine(dir_, setup);
    engine.session_parameter("woxa_param_language_type", "1");
    engine.session_parameter("woxa_param_bPinYinOn", "1");
    engine.session_parameter("woxa_param_bFAOn", c.align ? "1" : "0");
    engine.session_parameter("woxa_param_StepFrame", std::to_string(c.step));
    const std::vector<std::string> texts = engine.recognise(audio, "readable");
    ASSERT_EQ(2u, texts.size());
    const auto readable = e2e::parse_readable(texts[0]);
    ASSERT_EQ(1u, readable.size()) << texts[0];
    ASSERT_EQ(spoken.size(), readable[0].ws.size()) << texts[0];
    const int tolerance = 4 * (c.step + 1) + 4;
    for (size_t i = 0; i < spoken.size(); ++i) {
      EXPECT_EQ(spoken[i], readable[0].ws[i].w);
      EXPECT_EQ(pinyin[i], readable[0].ws[i].pinyin) << spoken[i];
      if (!c.align) {
        EXPECT_EQ("", readable[0].ws[i].boundary);
        continue;
      }
      const int end = std::atoi(readable[0].ws[i].boundary.c_str());
      EXPECT_NEAR(ends[i], end, tolerance) << spoken[i] << " " << texts[0];
    }
  }
}

}  // namespace
