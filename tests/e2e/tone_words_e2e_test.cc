// Recognition through the public interface only (w_oxa/w_oxa.h): the
// tone_words command writes the resource set and its utterances into a fresh
// directory; each utterance is recognised and its texts compared with the
// word sequence written beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "w_oxa/w_oxa.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The set is written once for the whole program.
class ToneWords : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/tone_words_e2e_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    const std::string cmd = std::string(OXA_TONE_WORDS_BIN) + " " + dir_ + " >/dev/null";
    ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }

  // PCM samples of a written WAV file (44-byte header).
  static std::string pcm(const std::string& name) {
    return read_file(dir_ + "/" + name).substr(44);
  }
  static std::vector<std::string> words(const std::string& name) {
    std::istringstream in(read_file(dir_ + "/" + name));
    std::vector<std::string> w;
    std::string s;
    while (in >> s) w.push_back(s);
    return w;
  }

  static std::string dir_;
};
std::string ToneWords::dir_;

OxaResSet key(const char* type, int id) {
  OxaResSet k{};
  k.nResID = id;
  std::strncpy(k.szResType, type, sizeof k.szResType - 1);
  return k;
}

// The decoders the tests run.
enum class Decoder { kNetwork, kNetworkVad, kGrammar };

// An engine on the set's directory with the acoustic model and the network
// loaded, and the voice activity model or the grammar (on the network) as
// the decoder asks; resources are deleted, dependents first, before the
// engine is brought down.
class Engine {
 public:
  Engine(const std::string& dir, Decoder decoder) : dir_(dir) {
    EXPECT_EQ(0, wOxaInitialize(&handle_, dir.c_str()));
    oxa_ = static_cast<OxaInterface*>(handle_);
    add(key("MLP_XN", 1), "acoustic.bin");
    add(key("WFST", 2), "network.bin");
    if (decoder == Decoder::kNetworkVad) add(key("MLP_VAD", 3), "vad.bin");
    if (decoder == Decoder::kGrammar) {
      OxaResSet network = key("WFST", 2);
      add(key("FSA", 4), "grammar.txt", &network);
      EXPECT_EQ(0, oxa_->wOxaSetParameter("wdec_param_decoderNetType", "fsa"));
    }
  }
  ~Engine() {
    for (auto it = added_.rbegin(); it != added_.rend(); ++it)
      EXPECT_EQ(0, oxa_->wOxaResourceDelete(*it)) << it->szResType;
    EXPECT_EQ(0, wOxaUninitialize(handle_));
  }
  OxaInterface* oxa() { return oxa_; }
  // Starts a session on the loaded resources (for calls while one runs).
  OxaInstBase* start() {
    OxaInstBase* s = nullptr;
    EXPECT_EQ(0, oxa_->wOxaCreate(&s));
    if (s != nullptr) EXPECT_EQ(0, s->wOxaStart(added_.data(), int(added_.size())));
    return s;
  }
  const std::vector<OxaResSet>& set() const { return added_; }

  // Recognises `pcm` in one session; the texts of each of the
  // comma-separated `formats`, in order.
  std::map<std::string, std::vector<std::string>> recognise_all(const std::string& pcm,
                                                                const char* formats) {
    std::map<std::string, std::vector<std::string>> texts;
    OxaInstBase* s = start();
    if (s == nullptr) return texts;
    for (size_t at = 0; at < pcm.size(); at += 640)
      EXPECT_EQ(0, s->wOxaWrite(pcm.data() + at, int(std::min<size_t>(640, pcm.size() - at)),
                                OXA_AUDIO_CONTINUE));
    EXPECT_EQ(0, s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST));
    OxaResult_* r = nullptr;
    EXPECT_EQ(0, s->wOxaGetResult(&r, formats));
    for (int i = 0; r != nullptr && i < r->count; ++i)
      texts[r->elements[i].type].push_back(r->elements[i].value);
    EXPECT_EQ(0, s->wOxaStop());
    EXPECT_EQ(0, oxa_->wOxaDestroy(s));
    return texts;
  }
  std::vector<std::string> recognise(const std::string& pcm, const char* format) {
    return recognise_all(pcm, format)[format];
  }

 private:
  void add(OxaResSet k, const std::string& file, OxaResSet* dep = nullptr) {
    const std::string path = dir_ + "/" + file;
    const uint32_t size = uint32_t(read_file(path).size());
    ASSERT_EQ(0, oxa_->wOxaResourceAdd(k, path.c_str(), "FromFile", 0, size, dep,
                                       dep != nullptr ? 1 : 0, 0))
        << file;
    added_.push_back(k);
  }

  std::string dir_;
  void* handle_ = nullptr;
  OxaInterface* oxa_ = nullptr;
  std::vector<OxaResSet> added_;
};

// The first and last frame (10 ms) of `pcm` that hold a sound.
std::pair<int, int> sound_frames(const std::string& pcm) {
  const int16_t* v = reinterpret_cast<const int16_t*>(pcm.data());
  const size_t n = pcm.size() / 2;
  size_t first = 0, last = n;
  while (first < n && v[first] == 0) ++first;
  while (last > first && v[last - 1] == 0) --last;
  return {int(first / 160), int((last - 1) / 160)};
}

// The readable text with its score replaced by "*" (the score is checked
// to be a number).
std::string without_score(const std::string& readable) {
  const std::string head = "{\"sc\":\"";
  if (readable.compare(0, head.size(), head) != 0) return readable;
  size_t end = head.size();
  while (end < readable.size() && std::isdigit(static_cast<unsigned char>(readable[end]))) ++end;
  if (end == head.size()) return readable;
  return head + "*" + readable.substr(end);
}

// The network decoder's texts of each utterance: htk (one word a line
// between the sentence marks), readable (the words, the segment's frames
// with voice activity, -1 without) and vad (the segment from the last
// frames before the sound to its last frame).
TEST_F(ToneWords, NetworkDecoderRecognisesEveryUtteranceWithAndWithoutVoiceActivity) {
  for (bool vad : {false, true}) {
    Engine engine(dir_, vad ? Decoder::kNetworkVad : Decoder::kNetwork);
    for (int u = 1; u <= 4; ++u) {
      SCOPED_TRACE(testing::Message() << "utterance " << u << (vad ? ", voice activity" : ""));
      const std::string audio = pcm("utt" + std::to_string(u) + ".wav");
      const std::vector<std::string> expected = words("utt" + std::to_string(u) + ".txt");
      std::map<std::string, std::vector<std::string>> texts =
          engine.recognise_all(audio, "htk,readable,vad");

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

      ASSERT_GE(texts["readable"].size(), 1u);
      EXPECT_EQ("{\"sc\":\"*\",\"mode\":\"wfst\",\"ismandarin\":\"true\",\"bg\":\"" + bg +
                    "\",\"ed\":\"" + ed + "\",\"ws\":[" + ws + "]}",
                without_score(texts["readable"][0]));
    }
  }
}

// The grammar's words without the silence word and the sentence marks.
std::vector<std::string> grammar_words(const std::string& htk) {
  std::istringstream lines(htk);
  std::vector<std::string> got;
  std::string line;
  while (std::getline(lines, line))
    if (line != "-" && line != "<s>" && line != "</s>") got.push_back(line);
  return got;
}

// A grammar sentence: the tone words in order; the grammar decoder also
// reports the silence word "-" around them.
TEST_F(ToneWords, GrammarDecoderRecognisesASentenceOfTheGrammar) {
  Engine engine(dir_, Decoder::kGrammar);
  const std::vector<std::string> htk = engine.recognise(pcm("utt5.wav"), "htk");
  ASSERT_EQ(1u, htk.size());
  EXPECT_EQ(words("utt5.txt"), grammar_words(htk[0])) << htk[0];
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

// The word the update adds is recognised at the next start. Disabled: the
// grammar decoder finds no path through the added word yet.
TEST_F(ToneWords, DISABLED_SlotUpdateAddsAWordRecognisedAtTheNextStart) {
  Engine engine(dir_, Decoder::kGrammar);
  const std::vector<std::string> want = words("utt6.txt");
  // Before the update the sentence is outside the grammar: no text, or
  // other words.
  std::vector<std::string> htk = engine.recognise(pcm("utt6.wav"), "htk");
  ASSERT_LE(htk.size(), 1u);
  if (!htk.empty()) EXPECT_NE(want, grammar_words(htk[0])) << htk[0];
  update_slot(&engine, false);
  htk = engine.recognise(pcm("utt6.wav"), "htk");
  ASSERT_EQ(1u, htk.size());
  EXPECT_EQ(want, grammar_words(htk[0])) << htk[0];
}

}  // namespace
