// The tone-word set through the public interface (w_oxa/w_oxa.h): a test
// fixture that writes the set once per program with the tone-word writer,
// and an engine holding its resources that recognises utterances in
// sessions.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tone_words/tone_words.h"
#include "w_oxa/w_oxa.h"

namespace e2e {

// Whether the tests run under an emulator (OXA_EMULATED set): they then do
// less of what costs time.
inline bool emulated() {
  const char* v = std::getenv("OXA_EMULATED");
  return v != nullptr && *v != '\0';
}

inline std::string read_file(const std::string& path) {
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
    // Written in process: the cross build's tests run under qemu-user, which
    // cannot start another target program.
    std::string err;
    ASSERT_TRUE(tone_words::write_set(dir_, &err)) << err;
  }
  static void TearDownTestSuite() {
    // Removed in process: a shell forked once the engine has run threads can
    // hang under qemu-user.
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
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

  static inline std::string dir_;
};

inline OxaResSet key(const char* type, int id) {
  OxaResSet k{};
  k.nResID = id;
  std::strncpy(k.szResType, type, sizeof k.szResType - 1);
  return k;
}

// The decoders the tests run.
enum class Decoder { kNetwork, kNetworkVad, kGrammar };

// An engine on the set's directory with the acoustic model and the network
// loaded, and the voice activity model or the grammar (on the network) as
// the decoder asks (the grammar from the set's file `grammar` in the
// directory); resources are deleted, dependents first, before the engine is
// brought down.
class Engine {
 public:
  Engine(const std::string& dir, Decoder decoder, const std::string& grammar = "grammar.txt")
      : dir_(dir) {
    EXPECT_EQ(0, wOxaInitialize(&handle_, dir.c_str()));
    oxa_ = static_cast<OxaInterface*>(handle_);
    add(key("MLP_XN", 1), "acoustic.bin");
    add(key("WFST", 2), "network.bin");
    if (decoder == Decoder::kNetworkVad) add(key("MLP_VAD", 3), "vad.bin");
    if (decoder == Decoder::kGrammar) {
      OxaResSet network = key("WFST", 2);
      add(key("FSA", 4), grammar, &network);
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
    if (s == nullptr) return s;
    for (const auto& p : params_)
      EXPECT_EQ(0, s->wOxaSetParameter(p.first.c_str(), p.second.c_str())) << p.first;
    EXPECT_EQ(0, s->wOxaStart(added_.data(), int(added_.size())));
    return s;
  }
  // A parameter set on every session before its start.
  void session_parameter(const std::string& name, const std::string& value) {
    params_.emplace_back(name, value);
  }
  const std::vector<OxaResSet>& set() const { return added_; }

  // Recognises `pcm`, written in blocks of `block` bytes, in one session;
  // the texts of each of the comma-separated `formats`, in order.
  std::map<std::string, std::vector<std::string>> recognise_all(const std::string& pcm,
                                                                const char* formats,
                                                                size_t block = 640) {
    std::map<std::string, std::vector<std::string>> texts;
    OxaInstBase* s = start();
    if (s == nullptr) return texts;
    for (size_t at = 0; at < pcm.size(); at += block)
      EXPECT_EQ(0, s->wOxaWrite(pcm.data() + at, int(std::min<size_t>(block, pcm.size() - at)),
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
  std::vector<std::string> recognise(const std::string& pcm, const char* format,
                                     size_t block = 640) {
    return recognise_all(pcm, format, block)[format];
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
  std::vector<std::pair<std::string, std::string>> params_;
};

}  // namespace e2e
