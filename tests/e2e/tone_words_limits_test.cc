// The engine at its limits, through the public interface with the tone-word
// set: writes that split the audio at any byte, an utterance without voice
// activity detection longer than the engine takes as one, numbers read under
// a decimal-comma locale, and the refusal of every kind of bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dec/w_dec_api.h"
#include "decimal_comma_locale.h"
#include "fa/w_fa_api.h"
#include "tone_words_e2e.h"

namespace {

using e2e::Decoder;
using e2e::emulated;
using e2e::Engine;
using e2e::key;
using e2e::ToneWords;

// The set's directory with its resources and an oxa.cfg that logs warnings
// and errors only (the tests write hundreds of thousands of blocks) and
// reads `extra` lines into [oxa]; made once per name.
std::string quiet_dir(const std::string& set, const std::string& name,
                      const std::string& extra = "") {
  const std::string dir = set + "/" + name;
  if (std::filesystem::exists(dir + "/oxa.cfg")) return dir;
  std::filesystem::create_directories(dir);
  for (const char* f : {"acoustic.bin", "network.bin", "vad.bin", "grammar.txt", "Kestrum.cfg"})
    std::filesystem::copy_file(set + "/" + f, dir + "/" + f);
  std::string cfg = e2e::read_file(set + "/oxa.cfg");
  const size_t log = cfg.find("wlog_param_log_level = 0");
  if (log != std::string::npos) cfg.replace(log, 24, "wlog_param_log_level = 1");
  cfg.replace(cfg.find("[oxa]\n"), 6, "[oxa]\n" + extra);
  std::FILE* f = std::fopen((dir + "/oxa.cfg").c_str(), "wb");
  std::fwrite(cfg.data(), 1, cfg.size(), f);
  std::fclose(f);
  return dir;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Runs `body`; once it has run for 10 s, whatever waits to open or read the
// FIFO at `fifo` is let go again and again (a writer comes and goes) until
// `body` ends. False when it had to.
bool ends_without_waiting(const std::string& fifo, const std::function<void()>& body) {
  std::atomic<bool> done{false}, late{false};
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (std::chrono::steady_clock::now() < deadline) continue;
      late = true;
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  });
  body();
  done = true;
  watchdog.join();
  return !late;
}

// An utterance with its silences cut to 50 ms.
std::string short_utterance(const std::string& pcm) {
  const int16_t* v = reinterpret_cast<const int16_t*>(pcm.data());
  const size_t n = pcm.size() / 2;
  size_t first = 0, last = n;
  while (first < n && v[first] == 0) ++first;
  while (last > first && v[last - 1] == 0) --last;
  first = first > 800 ? first - 800 : 0;
  last = std::min(n, last + 800);
  return pcm.substr(2 * first, 2 * (last - first));
}

// The htk text of `audio` written in blocks of `block` bytes through the
// started session `s`, which is stopped after.
std::string htk_of(OxaInstBase* s, const std::vector<OxaResSet>& set, const std::string& audio,
                   size_t block) {
  if (s->wOxaStart(set.data(), int(set.size())) != 0) return "(start refused)";
  for (size_t at = 0; at < audio.size(); at += block)
    if (s->wOxaWrite(audio.data() + at, int(std::min(block, audio.size() - at)),
                     OXA_AUDIO_CONTINUE) != 0)
      return "(write refused)";
  OxaResult_* r = nullptr;
  std::string text = "(no result)";
  if (s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST) == 0 && s->wOxaGetResult(&r, "htk") == 0 &&
      r != nullptr && r->count == 1)
    text = r->elements[0].value;
  if (s->wOxaStop() != 0) return "(stop refused)";
  return text;
}

// A write may end anywhere in a sample: one utterance written in blocks of
// every size from 1 to 1283 bytes gives the words of 640-byte blocks, without
// and with voice activity detection (there for a few sizes around the
// pieces the engine cuts). Under an emulator the sizes are 1 to 32 and every
// seventh after that.
TEST_F(ToneWords, BlocksOfEverySizeGiveTheSameWords) {
  const std::string audio = short_utterance(pcm("utt1.wav"));
  const std::string dir = quiet_dir(dir_, "quiet");
  std::string want = "<s>\n";
  for (const std::string& w : words("utt1.txt")) want += w + "\n";
  want += "</s>\n";
  for (Decoder decoder : {Decoder::kNetwork, Decoder::kNetworkVad}) {
    const bool vad = decoder == Decoder::kNetworkVad;
    Engine engine(dir, decoder);
    OxaInstBase* s = nullptr;
    ASSERT_EQ(0, engine.oxa()->wOxaCreate(&s));
    std::vector<size_t> sizes;
    if (vad) {
      sizes = {1, 3, 319, 321, 639, 641, 1283};
    } else {
      for (size_t n = 1; n <= 1283; n += (emulated() && n >= 32) ? 7 : 1) sizes.push_back(n);
    }
    for (size_t n : sizes)
      ASSERT_EQ(want, htk_of(s, engine.set(), audio, n))
          << n << " bytes a block" << (vad ? ", voice activity" : "");
    EXPECT_EQ(0, engine.oxa()->wOxaDestroy(s));
  }
}

// Without voice activity detection an utterance ends after 60 s of audio
// (1,920,000 bytes): the final results of what was heard are stored there,
// the session state becomes 1, and the audio after it is decoded as the
// next utterance. The end is logged once; nothing is logged per frame.
TEST_F(ToneWords, LongUtteranceWithoutVoiceActivityEndsAtTheMaximumLength) {
  const std::string dir = quiet_dir(dir_, "quiet");
  // Units of exactly 4 s (an utterance padded with silence), so the ends at
  // 60 s and 120 s fall between them.
  std::vector<std::string> units, unitWords;
  for (int u = 1; u <= 4; ++u) {
    std::string a = short_utterance(pcm("utt" + std::to_string(u) + ".wav"));
    ASSERT_LE(a.size(), 100000u);
    a.resize(128000, '\0');
    units.push_back(a);
    std::string w;
    for (const std::string& x : words("utt" + std::to_string(u) + ".txt")) w += x + "\n";
    unitWords.push_back(w);
  }
  const std::string logBefore = e2e::read_file(dir + "/oxa.log");
  Engine engine(dir, Decoder::kNetwork);
  OxaInstBase* s = engine.start();
  ASSERT_NE(nullptr, s);
  std::vector<std::string> texts;
  std::vector<int> states;
  std::vector<std::string> want(1);
  auto fetch = [&] {
    OxaResult_* r = nullptr;
    ASSERT_EQ(0, s->wOxaGetResult(&r, "htk"));
    for (int i = 0; r != nullptr && i < r->count; ++i) {
      texts.push_back(r->elements[i].value);
      states.push_back(r->status);
    }
  };
  const int kUnits = 33;  // 132 s
  for (int k = 0; k < kUnits; ++k) {
    const std::string& a = units[size_t(k % 4)];
    for (size_t at = 0; at < a.size(); at += 640)
      ASSERT_EQ(0, s->wOxaWrite(a.data() + at, 640, OXA_AUDIO_CONTINUE)) << k;
    want.back() += unitWords[size_t(k % 4)];
    if ((k + 1) % 15 == 0) want.emplace_back();
    fetch();
  }
  ASSERT_EQ(0, s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST));
  fetch();
  ASSERT_EQ(0, s->wOxaStop());
  ASSERT_EQ(0, engine.oxa()->wOxaDestroy(s));
  ASSERT_EQ(3u, texts.size());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ("<s>\n" + want[i] + "</s>\n", texts[i]) << "utterance " << i;
    EXPECT_EQ(i < 2 ? 1 : 2, states[i]) << "utterance " << i;
  }
  const std::string log = e2e::read_file(dir + "/oxa.log").substr(logBefore.size());
  EXPECT_EQ(2u, count(log, "without voice activity detection: ended there")) << log.substr(0, 2000);
  EXPECT_EQ(0u, count(log, "[ERROR]")) << log.substr(0, 2000);
}

// Numbers read from text (the configuration file, parameter values) are read
// in the C locale while the application has set a decimal-comma one, and
// written back in it; a comma is no decimal point to the engine.
TEST_F(ToneWords, NumbersAreReadInTheCLocaleWhateverTheGlobalLocale) {
  DecimalCommaLocale comma;
  if (!comma.ok()) GTEST_SKIP() << comma.why();
  const std::string dir =
      quiet_dir(dir_, "comma", "woxa_param_mandarinRate = 0.25\nwoxa_param_post_P_bias = 1.5e-1\n");
  {
    std::FILE* f = std::fopen((dir + "/oxa.cfg").c_str(), "ab");
    std::fputs("[mlp]\nwmlp_param_acmodel_scale = 0.75\n", f);
    std::fclose(f);
  }
  Engine engine(dir, Decoder::kNetwork);
  OxaInstBase* s = nullptr;
  ASSERT_EQ(0, engine.oxa()->wOxaCreate(&s));
  char v[64];
  auto get = [&](const char* name) {
    v[0] = '\0';
    EXPECT_EQ(0, s->wOxaGetParameter(name, v, sizeof v)) << name;
    return std::string(v);
  };
  // From the file.
  EXPECT_EQ("0.25", get("woxa_param_mandarinRate"));
  EXPECT_EQ("0.150000006", get("woxa_param_post_P_bias"));
  EXPECT_EQ("0.75", get("wmlp_param_acmodel_scale"));
  // Parameter values of the session's own record, the decoder and the
  // network, which take whole numbers only, and of the voice activity
  // instance, which reads the number a text begins with.
  const char* const names[] = {"woxa_param_mandarinRate", "wdec_param_fsaScale",
                               "wmlp_param_acmodel_scale"};
  for (const char* name : names) {
    EXPECT_EQ(0, s->wOxaSetParameter(name, "0.5")) << name;
    EXPECT_EQ("0.5", get(name));
    EXPECT_NE(0, s->wOxaSetParameter(name, "0,75")) << name;
    EXPECT_EQ("0.5", get(name)) << name;
  }
  EXPECT_EQ(0, s->wOxaSetParameter("wvad_param_vad_threshold", "0.625"));
  EXPECT_EQ("0.625", get("wvad_param_vad_threshold"));
  // The manager's: the resource manager's float and the log level.
  EXPECT_EQ(0, engine.oxa()->wOxaSetParameter("wres_punish_coefficient", "2.5"));
  ASSERT_EQ(0, engine.oxa()->wOxaGetParameter("wres_punish_coefficient", v, sizeof v));
  EXPECT_STREQ("2.5", v);
  EXPECT_EQ(10013, engine.oxa()->wOxaSetParameter("wlog_param_log_level", "1.000"));
  EXPECT_EQ(0, engine.oxa()->wOxaDestroy(s));
  // Codes in the log are written in the C locale.
  const std::string log = e2e::read_file(dir + "/oxa.log");
  EXPECT_NE(std::string::npos, log.find("Error: ret = 10013")) << log.substr(0, 2000);
  EXPECT_EQ(std::string::npos, log.find("ret = 10.013"));
}

// A key of oxa.cfg as start-up takes it (as a session reads it; the
// features' settings, which a session does not give, as their record logs
// them): as it is, or, when a session would refuse it, as the nearer end of
// its range with a WARNING naming it. Each start-up starts from the built-in
// settings: the next one, on the file without the key, takes its default.
TEST_F(ToneWords, ConfigurationKeysAreCheckedAndLastOneStartUp) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Row {
    const char* section;  // "" for the first one, [oxa], behind a byte-order mark
    const char* key;
    const char* value;
    const char* taken;
    const char* warning;   // "" for none
    const char* fallback;  // the built-in value
  } rows[] = {
      {"oxa", "woxa_param_warp_factors", "1.06", "1.06", "", ""},
      {"dec", "wdec_param_word_bonus", "5", "5", "", "0"},
      {"fea", "wfea_param_warp_factor", "1.1", "1.1", "", "1"},
      {"fea", "wfea_param_warp_factor", "5", "1.2",
       "CFG_OXA_FEA::init | wfea_param_warp_factor = 5 is outside 0.8 to 1.2: taken as 1.2", "1"},
      {"fea", "wfea_param_warp_factor", "0.01", "0.8",
       "wfea_param_warp_factor = 0.00999999978 is outside 0.8 to 1.2: taken as 0.8", "1"},
      {"fea", "wfea_param_warp_factor", "1e30", "1.2",
       "wfea_param_warp_factor = 1.00000002e+30 is outside 0.8 to 1.2: taken as 1.2", "1"},
      {"fea", "wfea_param_warp_factor", "1e-40", "0.8", "is outside 0.8 to 1.2: taken as 0.8", "1"},
      {"oxa", "woxa_param_sampleRate", "44100", "16000",
       "CFG_OXA::init | woxa_param_sampleRate = 44100 is not 16000, the one rate the engine "
       "decodes: taken as 16000",
       "16000"},
      {"", "woxa_param_warp_margin", "7", "7", "", "0"},
  };
  const std::string base = e2e::read_file(dir_ + "/oxa.cfg");
  ASSERT_EQ(0u, base.find("[oxa]\n"));
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "[" << r.section << "] " << r.key << " = " << r.value);
    const std::string dir = quiet_dir(dir_, "keys" + std::to_string(n++));
    const bool fea = std::strcmp(r.section, "fea") == 0;
    // One start-up on `cfg`: the key's value, and the lines the life added
    // to oxa.log.
    auto life = [&](const std::string& cfg, std::string* log) {
      e2e::write_file(dir + "/oxa.cfg", cfg);
      const size_t before = e2e::read_file(dir + "/oxa.log").size();
      void* h = nullptr;
      EXPECT_EQ(0, wOxaInitialize(&h, dir.c_str()));
      if (h == nullptr) return std::string("(no engine)");
      OxaInterface* oxa = static_cast<OxaInterface*>(h);
      OxaInstBase* s = nullptr;
      char v[64] = "(not read)";
      if (!fea && oxa->wOxaCreate(&s) == 0) {
        EXPECT_EQ(0, s->wOxaGetParameter(r.key, v, sizeof v));
        EXPECT_EQ(0, oxa->wOxaDestroy(s));
      }
      EXPECT_EQ(0, wOxaUninitialize(h));
      *log = e2e::read_file(dir + "/oxa.log").substr(before);
      if (!fea) return std::string(v);
      const size_t dump = log->find("wFeaInitialize param: ");
      const size_t at = log->find(std::string(",") + r.key + ":", dump);
      if (dump == std::string::npos || at == std::string::npos) return std::string("(not logged)");
      const size_t from = at + std::strlen(r.key) + 2;
      return log->substr(from, log->find(',', from) - from);
    };
    std::string log;
    const std::string line = std::string(r.key) + " = " + r.value + "\n";
    const std::string with = *r.section == '\0' ? bom + "[oxa]\n" + line + base.substr(6)
                                                : base + "[" + r.section + "]\n" + line;
    EXPECT_EQ(r.taken, life(with, &log));
    if (*r.warning != '\0') {
      EXPECT_EQ(1u, count(log, r.warning)) << log.substr(0, 3000);
    } else {
      EXPECT_EQ(0u, count(log, "[WARNING]")) << log.substr(0, 3000);
    }
    EXPECT_EQ(r.fallback, life(base, &log));
  }
}

// Every kind of bad input gets the code of its refusal and changes nothing
// that a later call could see.
TEST_F(ToneWords, BadInputIsRefusedAndChangesNothing) {
  const std::string dir = quiet_dir(dir_, "quiet");
  Engine engine(dir, Decoder::kNetwork);
  OxaInterface* oxa = engine.oxa();
  const std::vector<OxaResSet>& set = engine.set();
  OxaInstBase* s = nullptr;
  ASSERT_EQ(0, oxa->wOxaCreate(&s));
  char v[64];
  auto get = [&](const char* name) {
    v[0] = '\0';
    s->wOxaGetParameter(name, v, sizeof v);
    return std::string(v);
  };
  const std::string audio = short_utterance(pcm("utt1.wav"));
  const std::string grammar = e2e::read_file(dir + "/grammar.txt");
  const std::string junk = dir + "/junk.bin";
  {
    std::FILE* f = std::fopen(junk.c_str(), "wb");
    std::fputs("no model here", f);
    std::fclose(f);
  }
  struct Row {
    const char* what;
    std::function<int()> call;
    int code;
    std::function<void()> unchanged;
  };
  // The lines a row's call added to oxa.log.
  size_t logAt = 0;
  auto logged = [&] { return e2e::read_file(dir + "/oxa.log").substr(logAt); };
  const std::vector<Row> rows = {
      {"audio before the start", [&] { return s->wOxaWrite("\0\0", 2, OXA_AUDIO_CONTINUE); }, 10004,
       [&] {
         const std::string log = logged();
         EXPECT_EQ(1u, count(log, "wOxaWrite | the session is not started. OxaErr_NotStart=10004"))
             << log;
         EXPECT_EQ(0u, count(log, "handle is NULL")) << log;
       }},
      {"sample rate 44100", [&] { return s->wOxaSetParameter("woxa_param_sampleRate", "44100"); },
       10014, [&] { EXPECT_EQ("16000", get("woxa_param_sampleRate")); }},
      {"sample rate 16000", [&] { return s->wOxaSetParameter("woxa_param_sampleRate", "16000"); },
       0, [&] { EXPECT_EQ("16000", get("woxa_param_sampleRate")); }},
      {"sample rate 0", [&] { return s->wOxaSetParameter("woxa_param_sampleRate", "0"); }, 10014,
       [&] { EXPECT_EQ("16000", get("woxa_param_sampleRate")); }},
      {"language type 99", [&] { return s->wOxaSetParameter("woxa_param_language_type", "99"); },
       10014, [&] { EXPECT_EQ("0", get("woxa_param_language_type")); }},
      {"histogram threshold 0",
       [&] { return s->wOxaSetParameter("wdec_param_HistogramThreshold", "0"); }, 12014,
       [&] { EXPECT_EQ("3000", get("wdec_param_HistogramThreshold")); }},
      // A value that is no number of the setting's kind gets the module's
      // code of a parameter it cannot take (x013), one outside the range x014.
      {"sample rate abc", [&] { return s->wOxaSetParameter("woxa_param_sampleRate", "abc"); },
       10013, [&] { EXPECT_EQ("16000", get("woxa_param_sampleRate")); }},
      {"a switch true", [&] { return s->wOxaSetParameter("woxa_param_bPinYinOn", "true"); }, 10013,
       [&] { EXPECT_EQ("0", get("woxa_param_bPinYinOn")); }},
      {"mean type abc", [&] { return s->wOxaSetParameter("wfea_param_cmn_type", "abc"); }, 11013,
       [] {}},
      {"edge pad 0x10", [&] { return s->wOxaSetParameter("wfea_param_edge_pad", "0x10"); }, 11013,
       [] {}},
      {"acoustic scale x", [&] { return s->wOxaSetParameter("wmlp_param_acmodel_scale", "x"); },
       14013, [] {}},
      {"beam 25.5", [&] { return s->wOxaSetParameter("wdec_param_BeamThreshold", "25.5"); }, 12013,
       [&] { EXPECT_EQ("20", get("wdec_param_BeamThreshold")); }},
      {"word bonus 5,5", [&] { return s->wOxaSetParameter("wdec_param_word_bonus", "5,5"); }, 12013,
       [&] { EXPECT_EQ("0", get("wdec_param_word_bonus")); }},
      {"word bonus 60", [&] { return s->wOxaSetParameter("wdec_param_word_bonus", "60"); }, 12014,
       [&] { EXPECT_EQ("0", get("wdec_param_word_bonus")); }},
      {"rescoring weight abc", [&] { return s->wOxaSetParameter("wrescore_param_lmscale", "abc"); },
       16013, [] {}},
      {"numbers switch abc", [&] { return s->wOxaSetParameter("pproc_param_numproc", "abc"); },
       17013, [] {}},
      {"warp margin abc", [&] { return s->wOxaSetParameter("woxa_param_warp_margin", "abc"); },
       10014, [] {}},
      {"a resource named twice in a start",
       [&] {
         std::vector<OxaResSet> twice = set;
         twice.push_back(set[0]);
         return s->wOxaStart(twice.data(), int(twice.size()));
       },
       10014,
       [&] {
         // The start is undone before the decoder started: nothing stops it.
         EXPECT_EQ(0u, count(logged(), "wDecStop")) << logged();
         EXPECT_EQ(10004, s->wOxaWrite("\0\0", 2, OXA_AUDIO_CONTINUE));  // not started
       }},
      {"audio status 7",
       [&] {
         EXPECT_EQ(0, s->wOxaStart(set.data(), int(set.size())));
         return s->wOxaWrite("\0\0", 2, 7);
       },
       10014, [] {}},
      {"audio status -1", [&] { return s->wOxaWrite("\0\0", 2, -1); }, 10014, [] {}},
      {"a start while started", [&] { return s->wOxaStart(set.data(), int(set.size())); }, 10005,
       [&] {
         const std::string log = logged();
         EXPECT_EQ(1u, count(log, "wOxaStart | the session is started already.")) << log;
         EXPECT_EQ(0u, count(log, "handle is NULL")) << log;
       }},
      {"no format asked",
       [&] {
         for (size_t at = 0; at + 640 <= audio.size(); at += 640)
           EXPECT_EQ(0, s->wOxaWrite(audio.data() + at, 640, OXA_AUDIO_CONTINUE));
         EXPECT_EQ(0, s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST));
         OxaResult_* r = nullptr;
         return s->wOxaGetResult(&r, "");
       },
       10014,
       [&] {
         // The texts were not dropped.
         OxaResult_* r = nullptr;
         ASSERT_EQ(0, s->wOxaGetResult(&r, "htk"));
         EXPECT_EQ(1, r->count);
       }},
      {"audio after the last block",
       [&] { return s->wOxaWrite("\0\0\0\0", 4, OXA_AUDIO_CONTINUE); }, 10011,
       [&] { EXPECT_EQ(0, s->wOxaStop()); }},
      // A second stop is told by its code; the engine met no error.
      {"a second stop", [&] { return s->wOxaStop(); }, 10004,
       [&] {
         const std::string log = logged();
         EXPECT_EQ(1u, count(log, "[WARNING]")) << log;
         EXPECT_EQ(1u, count(log, "wOxaStop | the session is not started")) << log;
         EXPECT_EQ(0u, count(log, "[ERROR]")) << log;
       }},
      {"a negative resource id",
       [&] {
         OxaResSet k = key("MLP_XN", -5);
         return oxa->wOxaResourceAdd(k, (dir + "/acoustic.bin").c_str(), "FromFile", 0, 1000,
                                     nullptr, 0, 0);
       },
       10014,
       [&] {
         OxaResSet k = key("MLP_XN", -5);
         EXPECT_EQ(15009, oxa->wOxaResourceDelete(k));
       }},
      {"grammar text after its closing semicolon",
       [&] {
         const std::string text = grammar + "\n3\t4\talpha\n";
         OxaResSet k = key("FSA", 7);
         OxaResSet net = key("WFST", 2);
         return oxa->wOxaResourceAdd(k, text.data(), "FromMemory", 0, uint32_t(text.size()), &net,
                                     1, 0);
       },
       15108,
       [&] {
         OxaResSet k = key("FSA", 7);
         EXPECT_EQ(15009, oxa->wOxaResourceDelete(k));
       }},
      // A grammar is compiled against its network: without one the resource
      // it needs is missing (not the code of a bad or unreadable resource).
      {"a grammar without its network",
       [&] {
         OxaResSet k = key("FSA", 9);
         return oxa->wOxaResourceAdd(k, grammar.data(), "FromMemory", 0, uint32_t(grammar.size()),
                                     nullptr, 0, 0);
       },
       15009,
       [&] {
         EXPECT_EQ(1u, count(logged(), "a grammar needs one dependency, the WFST network"))
             << logged();
         OxaResSet k = key("FSA", 9);
         EXPECT_EQ(15009, oxa->wOxaResourceDelete(k));
       }},
      {"a grammar on the acoustic model",
       [&] {
         OxaResSet k = key("FSA", 9);
         OxaResSet model = key("MLP_XN", 1);
         return oxa->wOxaResourceAdd(k, grammar.data(), "FromMemory", 0, uint32_t(grammar.size()),
                                     &model, 1, 0);
       },
       15009, [] {}},
      {"a punctuation model that does not load",
       [&] {
         OxaResSet k = key("PPROC_PUNC", 8);
         return oxa->wOxaResourceAdd(k, junk.c_str(), "FromFile", 0, 13, nullptr, 0, 0);
       },
       17009, [] {}},
      {"a NULL session to destroy", [&] { return oxa->wOxaDestroy(nullptr); }, 10011, [] {}},
      {"a NULL decoder factory", [] { return wOxaDecUninitialize(nullptr); }, 12012, [] {}},
      {"a NULL alignment instance to reset", [] { return wFAReset(nullptr); }, 19012, [] {}},
      {"a NULL alignment instance to set", [] { return wFASetParameter(nullptr, "x", "1"); }, 19012,
       [] {}},
      {"a NULL alignment instance to read",
       [&] { return wFAGetParameter(nullptr, "x", v, sizeof v); }, 19012, [] {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    logAt = e2e::read_file(dir + "/oxa.log").size();
    EXPECT_EQ(r.code, r.call());
    r.unchanged();
  }
  EXPECT_EQ(0, oxa->wOxaDestroy(s));
}

// With the voice activity module itself: a model that does not load fails
// alone, a key already loaded is refused, any loaded model can be deleted
// once, and deleting the one sessions start on hands them the one added
// before it, with its settings.
TEST_F(ToneWords, VoiceActivityModelsFailAndGoOneByOne) {
  const std::string dir = quiet_dir(dir_, "vadmodels");
  const std::string model = e2e::read_file(dir + "/vad.bin");
  const std::string cut = dir + "/vad-cut.bin";
  std::FILE* f = std::fopen(cut.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fwrite(model.data(), 1, model.size() / 2, f);
  std::fclose(f);
  Engine engine(dir, Decoder::kNetworkVad);  // the model under MLP_VAD 3
  OxaInterface* oxa = engine.oxa();
  auto add = [&](int id, const std::string& path, size_t size) {
    OxaResSet k = key("MLP_VAD", id);
    return oxa->wOxaResourceAdd(k, path.c_str(), "FromFile", 0, uint32_t(size), nullptr, 0, 0);
  };
  auto del = [&](int id) {
    OxaResSet k = key("MLP_VAD", id);
    return oxa->wOxaResourceDelete(k);
  };
  // The segment's status in the vad text: SpeechNormal when voice activity
  // detection cut it.
  const std::string audio = pcm("utt1.wav");
  auto segment_status = [&] {
    const std::vector<std::string> vad = engine.recognise(audio, "vad");
    return vad.empty() ? std::string() : vad[0].substr(vad[0].find("\"status\""));
  };
  const std::string normal = "\"status\":\"SpeechNormal\"}]}";
  EXPECT_EQ(20002, add(3, dir + "/vad.bin", model.size()));
  // The module answers a model that did not load as one it does not hold.
  EXPECT_EQ(20001, add(4, cut, model.size() / 2));
  EXPECT_EQ(normal, segment_status());
  EXPECT_EQ(0, add(5, dir + "/vad.bin", model.size()));
  EXPECT_EQ(normal, segment_status());
  EXPECT_EQ(20001, del(4));
  // The model a running session reads stays.
  OxaInstBase* s = engine.start();
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(20012, del(5));
  EXPECT_EQ(0, s->wOxaStop());
  EXPECT_EQ(0, oxa->wOxaDestroy(s));
  EXPECT_EQ(0, del(5));
  EXPECT_EQ(20001, del(5));
  EXPECT_EQ(normal, segment_status());
  EXPECT_EQ(std::string::npos, e2e::read_file(dir + "/oxa.log").find("not applied again"));
}

// A voice activity model added while the voice activity module is off is
// refused (nothing would keep it).
TEST_F(ToneWords, VoiceActivityModelIsRefusedWhileTheModuleIsOff) {
  const std::string dir = quiet_dir(dir_, "novad", "woxa_param_bVadOn = 0\n");
  void* h = nullptr;
  ASSERT_EQ(0, wOxaInitialize(&h, dir.c_str()));
  OxaInterface* oxa = static_cast<OxaInterface*>(h);
  OxaResSet k = key("MLP_VAD", 3);
  EXPECT_EQ(10011, oxa->wOxaResourceAdd(k, (dir + "/vad.bin").c_str(), "FromFile", 0, 1000, nullptr,
                                        0, 0));
  EXPECT_EQ(15009, oxa->wOxaResourceDelete(k));
  EXPECT_EQ(0, wOxaUninitialize(h));
}

// A configuration file or a resource file that is a FIFO or a directory is
// taken for a missing one: the calls answer what they answer without the
// file, and nothing waits on it.
TEST_F(ToneWords, FilesThatAreNotRegularAreTakenForMissing) {
  struct Case {
    const char* file;  // in the work directory
    bool vad;
    bool fifo;  // else a directory
  } cases[] = {{"oxa.cfg", true, true},       {"oxa.cfg", true, false},
               {"Kestrum.cfg", true, true},   {"Kestrum.cfg", true, false},
               {"acoustic.bin", false, true}, {"acoustic.bin", false, false}};
  // The codes of start-up and of adding the acoustic model from the
  // directory, or -1 for a call not made.
  auto codes = [](const std::string& dir) {
    std::pair<int, int> r(-1, -1);
    void* h = nullptr;
    r.first = wOxaInitialize(&h, dir.c_str());
    if (r.first != 0) return r;
    OxaInterface* oxa = static_cast<OxaInterface*>(h);
    OxaResSet k = key("MLP_XN", 1);
    r.second = oxa->wOxaResourceAdd(k, (dir + "/acoustic.bin").c_str(), "FromFile", 0, 1000,
                                    nullptr, 0, 0);
    if (r.second == 0) oxa->wOxaResourceDelete(k);
    EXPECT_EQ(0, wOxaUninitialize(h));
    return r;
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.file << (c.vad ? " vad" : "") << (c.fifo ? " fifo" : " dir"));
    const std::string dir =
        quiet_dir(dir_, "irregular" + std::to_string(n++), c.vad ? "" : "woxa_param_bVadOn = 0\n");
    const std::string path = dir + "/" + c.file;
    ASSERT_TRUE(std::filesystem::remove(path));
    const std::pair<int, int> missing = codes(dir);
    if (std::string(c.file) == "oxa.cfg") {
      // Start-up says what it runs on.
      EXPECT_EQ(1u, count(e2e::read_file(dir + "/oxa.log"),
                          "/oxa.cfg is missing or not a regular file: the built-in settings are "
                          "taken. OxaErr_ResMissing=10008"));
    }
    ASSERT_EQ(0, c.fifo ? ::mkfifo(path.c_str(), 0600) : ::mkdir(path.c_str(), 0700));
    std::pair<int, int> got;
    EXPECT_TRUE(ends_without_waiting(path, [&] { got = codes(dir); }));
    EXPECT_EQ(missing, got);
  }
}

}  // namespace
