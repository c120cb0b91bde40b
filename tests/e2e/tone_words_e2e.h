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

// A copy of the set in a new directory /tmp/PREFIX_XXXXXX whose oxa.cfg logs
// warnings and errors only, where the set's logs everything; empty (and the
// test failed) when it cannot be made.
inline std::string quiet_copy(const std::string& set, const std::string& prefix) {
  std::string dir = "/tmp/" + prefix + "_XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << dir;
    return "";
  }
  std::filesystem::copy(set, dir, std::filesystem::copy_options::recursive);
  std::string cfg = read_file(dir + "/oxa.cfg");
  const std::string all = "wlog_param_log_level = 0";
  const size_t at = cfg.find(all);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no \"" << all << "\" in " << dir << "/oxa.cfg";
    return "";
  }
  cfg.replace(at, all.size(), "wlog_param_log_level = 1");
  std::ofstream(dir + "/oxa.cfg", std::ios::trunc) << cfg;
  return dir;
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

// Samples as the bytes a session is written.
inline std::string pcm_bytes(const std::vector<int16_t>& pcm) {
  return std::string(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  EXPECT_TRUE(out.good()) << path;
}

// The hypotheses of an htk text ("\n///\n" between them), each as its words
// without the sentence marks.
inline std::vector<std::vector<std::string>> htk_hypotheses(const std::string& htk) {
  std::vector<std::vector<std::string>> out(1);
  std::istringstream lines(htk);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "///") {
      out.emplace_back();
    } else if (!line.empty() && line != "<s>" && line != "</s>") {
      out.back().push_back(line);
    }
  }
  return out;
}

// The plain text of hypotheses (each as its words) as post-processing writes
// it, "\n///\n" between them (its flush at the end of the stream holds
// nothing and adds nothing).
inline std::string plain_text(const std::vector<std::vector<std::string>>& hypotheses) {
  auto word = [](const std::string& w) {
    return "{\"sc\":\"0.000\",\"w\":\"" + w +
           "\",\"label\":\"\",\"pinyin\":\"\",\"boundary\":\"0-0\"}";
  };
  std::string out;
  for (size_t h = 0; h < hypotheses.size(); ++h) {
    out += std::string(h > 0 ? "\n///\n" : "") + "{\"sc\":\"0\",\"ws\":[";
    for (size_t i = 0; i < hypotheses[h].size(); ++i)
      out += std::string(i > 0 ? "," : "") + word(hypotheses[h][i]);
    out += "]}";
  }
  return out;
}

// One hypothesis of a readable text, and its words.
struct ReadableWord {
  std::string w, slot, pinyin, boundary;
};
struct Readable {
  int sc = 0;
  int cf = -1;
  std::string mode, ismandarin;
  std::vector<ReadableWord> ws;
};

// Reads a text of fixed shape: literal parts and quoted fields.
class TextReader {
 public:
  explicit TextReader(const std::string& text) : s_(text) {}
  // Takes `lit` where the reader stands.
  bool take(const char* lit) {
    const size_t n = std::strlen(lit);
    if (!ok_ || s_.compare(at_, n, lit) != 0) return ok_ = false;
    at_ += n;
    return true;
  }
  // The text up to the next double quote, which is taken too.
  std::string field() {
    const size_t end = ok_ ? s_.find('"', at_) : std::string::npos;
    if (end == std::string::npos) {
      ok_ = false;
      return "";
    }
    std::string f = s_.substr(at_, end - at_);
    at_ = end + 1;
    return f;
  }
  // Takes `lit` when the reader stands at it; false, and nothing changed,
  // when not.
  bool next(const char* lit) {
    const size_t n = std::strlen(lit);
    if (!ok_ || s_.compare(at_, n, lit) != 0) return false;
    at_ += n;
    return true;
  }
  bool done() const { return ok_ && at_ == s_.size(); }
  bool ok() const { return ok_; }

 private:
  const std::string& s_;
  size_t at_ = 0;
  bool ok_ = true;
};

// The hypotheses of a readable text ("`" between them); empty when the text
// is not one.
inline std::vector<Readable> parse_readable(const std::string& text) {
  std::vector<Readable> out;
  TextReader in(text);
  do {
    Readable r;
    in.take("{\"sc\":\"");
    r.sc = std::atoi(in.field().c_str());
    in.take(",\"mode\":\"");
    r.mode = in.field();
    in.take(",\"ismandarin\":\"");
    r.ismandarin = in.field();
    in.take(",\"bg\":\"");
    in.field();
    in.take(",\"ed\":\"");
    in.field();
    in.take(",\"ws\":[");
    if (!in.next("]")) {
      do {
        ReadableWord w;
        in.take("{\"sc\":\"0\",\"w\":\"");
        w.w = in.field();
        in.take(",\"slot\":\"");
        w.slot = in.field();
        in.take(",\"pinyin\":\"");
        w.pinyin = in.field();
        in.take(",\"boundary\":\"");
        w.boundary = in.field();
        in.take("}");
        r.ws.push_back(w);
      } while (in.next(","));
      in.take("]");
    }
    in.take(",\"cf\":\"");
    r.cf = std::atoi(in.field().c_str());
    in.take("}");
    out.push_back(r);
  } while (in.next("`"));
  if (!in.done()) return {};
  return out;
}

inline OxaResSet key(const char* type, int id) {
  OxaResSet k{};
  k.nResID = id;
  std::strncpy(k.szResType, type, sizeof k.szResType - 1);
  return k;
}

// The decoders the tests run.
enum class Decoder { kNetwork, kNetworkVad, kGrammar };

// What an engine loads: files of the set's directory, and the decoder kind.
struct Setup {
  std::string acoustic = "acoustic.bin";  // "MLP_XN"
  std::string decoder = "wfst";           // wdec_param_decoderNetType
  std::string network = "network.bin";    // "WFST"
  std::vector<std::string> grammars;      // "FSA", each on the network
  std::string lm;                         // "LM", when not empty
  std::string vad;                        // "MLP_VAD", when not empty
};

inline Setup setup_of(Decoder decoder, const std::string& grammar) {
  Setup s;
  if (decoder == Decoder::kNetworkVad) s.vad = "vad.bin";
  if (decoder == Decoder::kGrammar) {
    s.decoder = "fsa";
    s.grammars = {grammar};
  }
  return s;
}

// An engine on the set's directory with the resources of a Setup loaded;
// resources are deleted, dependents first, before the engine is brought down.
class Engine {
 public:
  // The grammar decoder reports the whole sentence: the decoder's one-best
  // (the slot lattice's path keeps only the words of slots).
  Engine(const std::string& dir, Decoder decoder, const std::string& grammar = "grammar.txt")
      : Engine(dir, setup_of(decoder, grammar)) {
    if (decoder == Decoder::kGrammar) session_parameter("wdec_param_fsa_slot_nbest", "0");
  }
  Engine(const std::string& dir, const Setup& setup) : dir_(dir) {
    EXPECT_EQ(0, wOxaInitialize(&handle_, dir.c_str()));
    oxa_ = static_cast<OxaInterface*>(handle_);
    add(key("MLP_XN", 1), setup.acoustic);
    OxaResSet network = key("WFST", 2);
    add(network, setup.network);
    if (!setup.vad.empty()) add(key("MLP_VAD", 3), setup.vad);
    for (size_t i = 0; i < setup.grammars.size(); ++i)
      add(key("FSA", 4 + int(i)), setup.grammars[i], &network);
    if (!setup.lm.empty()) add(key("LM", 30), setup.lm);
    EXPECT_EQ(0, oxa_->wOxaSetParameter("wdec_param_decoderNetType", setup.decoder.c_str()));
  }
  ~Engine() {
    for (auto it = added_.rbegin(); it != added_.rend(); ++it)
      EXPECT_EQ(0, oxa_->wOxaResourceDelete(*it)) << it->szResType;
    EXPECT_EQ(0, wOxaUninitialize(handle_));
  }
  OxaInterface* oxa() { return oxa_; }
  // Starts a session on the loaded resources (for calls while one runs);
  // null when it cannot be started.
  OxaInstBase* start() {
    OxaInstBase* s = nullptr;
    EXPECT_EQ(0, oxa_->wOxaCreate(&s));
    if (s == nullptr) return s;
    for (const auto& p : params_)
      EXPECT_EQ(0, s->wOxaSetParameter(p.first.c_str(), p.second.c_str())) << p.first;
    const int started = s->wOxaStart(added_.data(), int(added_.size()));
    EXPECT_EQ(0, started);
    if (started != 0) {
      EXPECT_EQ(0, oxa_->wOxaDestroy(s));
      return nullptr;
    }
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
