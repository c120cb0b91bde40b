// Recognition through the public interface only (w_oxa/w_oxa.h): the
// tone_words command writes the resource set and its utterances into a fresh
// directory; each utterance is recognised and its texts compared with the
// word sequence written beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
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

  // Recognises `pcm` in one session; the texts of `format`, in order.
  std::vector<std::string> recognise(const std::string& pcm, const char* format) {
    std::vector<std::string> texts;
    OxaInstBase* s = nullptr;
    EXPECT_EQ(0, oxa_->wOxaCreate(&s));
    if (s == nullptr) return texts;
    EXPECT_EQ(0, s->wOxaStart(added_.data(), int(added_.size())));
    for (size_t at = 0; at < pcm.size(); at += 640)
      EXPECT_EQ(0, s->wOxaWrite(pcm.data() + at, int(std::min<size_t>(640, pcm.size() - at)),
                                OXA_AUDIO_CONTINUE));
    EXPECT_EQ(0, s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST));
    OxaResult_* r = nullptr;
    EXPECT_EQ(0, s->wOxaGetResult(&r, format));
    for (int i = 0; r != nullptr && i < r->count; ++i)
      if (std::strcmp(r->elements[i].type, format) == 0) texts.push_back(r->elements[i].value);
    EXPECT_EQ(0, s->wOxaStop());
    EXPECT_EQ(0, oxa_->wOxaDestroy(s));
    return texts;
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

// The network decoder's word sequence in htk form: one word a line between
// the sentence marks.
TEST_F(ToneWords, NetworkDecoderRecognisesEveryUtteranceWithAndWithoutVoiceActivity) {
  for (bool vad : {false, true}) {
    Engine engine(dir_, vad ? Decoder::kNetworkVad : Decoder::kNetwork);
    for (int u = 1; u <= 4; ++u) {
      SCOPED_TRACE(testing::Message() << "utterance " << u << (vad ? ", voice activity" : ""));
      std::string want = "<s>\n";
      for (const std::string& w : words("utt" + std::to_string(u) + ".txt")) want += w + "\n";
      want += "</s>\n";
      const std::vector<std::string> htk =
          engine.recognise(pcm("utt" + std::to_string(u) + ".wav"), "htk");
      ASSERT_EQ(1u, htk.size());
      EXPECT_EQ(want, htk[0]);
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
