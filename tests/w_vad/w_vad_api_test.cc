// The voice activity module through its wVad* entry points, as the engine
// session drives it: initialisation from a work directory (Kestrum.cfg and
// the logger configuration beside it), argument and state codes, the
// parameter table with its read-only specials and short buffers, the model's
// embedded settings and the use a started instance holds on its model, a
// session-style drive (320-byte writes, 1024-byte reads until status 0, the
// last-block flush, reads until 4) over tone bursts, over the response
// timeout and over espeak-ng speech, the quality check's results at a
// speech end, and 8 kHz audio through the real resampler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "vad/w_aqc.h"
#include "vad/w_vad.h"
#include "vad_cfg_aqc.h"
#include "vad_cfg_vad.h"
#include "vad_test_models.h"
#include "w_oxa/test_util.h"

namespace Kestrum {
namespace {

using Writer = mlp_writer::VadModelWriter;

// The module initialised on a work directory holding `cfg` as Kestrum.cfg
// (none when empty), the process-wide records back at their defaults.
class Module {
 public:
  explicit Module(const std::string& cfg = "", const std::string& cfu = "") {
    CFG_VAD::get_inst() = CFG_VAD();
    CFG_AQC::get_inst() = CFG_AQC();
    if (!cfg.empty()) dir.write("Kestrum.cfg", cfg);
    if (!cfu.empty()) dir.write("Kestrum.cfu", cfu);
    rc = wVadInitialize(dir.path().c_str());
  }
  ~Module() {
    if (rc == 0) wVadUninitialize();
  }
  oxa_test::TempDir dir;
  int rc;
};

int add(const Writer& w, int id) {
  const auto s = vad_test::encipher(w.section());
  const RES_SET k = vad_test::key(id);
  return wVadResourceAdd(&k, reinterpret_cast<const char*>(s.data()), 0, (int64_t)s.size());
}

// An instance of the initialised module on `model`, added as key 1, with
// `params` set, started; null (a failure recorded) when a step fails.
void* started(const Writer& model,
              const std::vector<std::pair<const char*, const char*>>& params = {}) {
  void* v = nullptr;
  const RES_SET k = vad_test::key(1);
  EXPECT_EQ(add(model, 1), 0);
  EXPECT_EQ(wVadCreateInst(&v), 0);
  if (v == nullptr) return nullptr;
  for (const auto& p : params) EXPECT_EQ(wVadSetParameter(v, p.first, p.second), 0) << p.first;
  const int rc = wVadStart(v, &k, 1);
  EXPECT_EQ(rc, 0);
  if (rc != 0) {
    wVadDestroyInst(v);
    return nullptr;
  }
  return v;
}

std::string get(void* v, const char* name, int len = 256, int* code = nullptr) {
  std::vector<char> buf((size_t)std::max(len, 1), '#');
  const int rc = wVadGetParameter(v, name, buf.data(), len);
  if (code) *code = rc;
  return std::string(buf.data(), strnlen(buf.data(), buf.size()));
}

// 16 kHz frames: loud ones a 3000-amplitude tone, the others silence.
std::vector<int16_t> tone_frames(int frames, const std::vector<std::pair<int, int>>& loud,
                                 int per = 160) {
  std::vector<int16_t> a((size_t)frames * per, 0);
  for (const auto& r : loud)
    for (size_t n = (size_t)r.first * per; n < (size_t)(r.second + 1) * per && n < a.size(); ++n)
      a[n] = (int16_t)std::lround(3000.0 * std::sin(2 * M_PI * 440.0 * (double)n / (per * 100)));
  return a;
}

struct Read {
  int status, seg, nomargin, bytes, aqc;
  std::string aqc0, aqc1;
};

struct Session {
  std::vector<Read> reads;  // every read with a status other than 0
  std::vector<char> audio;
  bool finished = false;
};

// Reads with a 1024-byte buffer until status 0 (or 4), the record preset as
// the session presets it.
void read_until_0(void* v, Session& s) {
  VadReadStatus st;
  std::memset(&st, 0, sizeof st);
  st.nSegFrame = -1;
  st.nStatus = -1;
  char buf[1024];
  for (int guard = 0; guard < 10000; ++guard) {
    int got = 0;
    ASSERT_EQ(wVadRead(v, buf, sizeof buf, &got, &st), 0);
    ASSERT_GE(got, 0);
    ASSERT_LE(got, 1024);
    s.audio.insert(s.audio.end(), buf, buf + got);
    if (st.nStatus == 0) return;
    ASSERT_GE(st.nStatus, 1);
    ASSERT_LE(st.nStatus, 4);
    Read r{st.nStatus, st.nSegFrame, st.nSegFrameNoMargin, got, st.bAqcResult, "", ""};
    if (st.bAqcResult) {
      if (st.aqcElems[0].szText)
        r.aqc0 = std::string(st.aqcElems[0].szType) + st.aqcElems[0].szText;
      if (st.aqcElems[1].szText)
        r.aqc1 = std::string(st.aqcElems[1].szType) + st.aqcElems[1].szText;
    }
    s.reads.push_back(r);
    if (st.nStatus == 4) {
      s.finished = true;
      return;
    }
  }
  FAIL() << "reads did not end";
}

// The engine session's use: 320-byte pieces each followed by reads until
// status 0; the last block flushes and reads until 4; writing stops at 4.
Session session_drive(void* v, const std::vector<int16_t>& a, int piece = 320) {
  Session s;
  const char* p = reinterpret_cast<const char*>(a.data());
  const size_t bytes = a.size() * 2;
  for (size_t off = 0; off < bytes && !s.finished; off += (size_t)piece) {
    const int n = (int)std::min((size_t)piece, bytes - off);
    EXPECT_EQ(wVadWrite(v, p + off, n), 0) << off;
    read_until_0(v, s);
  }
  if (!s.finished) {
    EXPECT_EQ(wVadFlush(v), 0);
    while (!s.finished && s.reads.size() < 100000) read_until_0(v, s);
  }
  return s;
}

std::vector<Read> boundaries(const Session& s) {
  std::vector<Read> out;
  for (const Read& r : s.reads)
    if (r.status != 2) out.push_back(r);
  return out;
}

TEST(WVad, CodesBeforeInitialisationAndTwice) {
  char buf[8];
  int got = 0;
  VadReadStatus st;
  EXPECT_EQ(wVadWrite(nullptr, nullptr, 320), 10006);  // checked before anything else
  EXPECT_EQ(wVadWrite(reinterpret_cast<void*>(1), "ab", 2), 10003);
  EXPECT_EQ(wVadUninitialize(), 10003);
  void* v = nullptr;
  EXPECT_EQ(wVadCreateInst(&v), 10003);
  const RES_SET k = vad_test::key(1);
  EXPECT_EQ(wVadResourceAdd(&k, "x", 0, 1), 10003);
  EXPECT_EQ(wVadResourceDelete(&k), 10003);
  EXPECT_EQ(wVadRead(nullptr, buf, 8, &got, &st), 10008);
  EXPECT_EQ(wVadDestroyInst(nullptr), 10008);
  EXPECT_EQ(wVadSetParameter(nullptr, "a", "b"), 10009);
  EXPECT_EQ(wVadGetParameter(nullptr, "a", buf, 8), 10009);
  EXPECT_EQ(wVadResetParameter(nullptr), 10009);
  Module m;
  ASSERT_EQ(m.rc, 0);
  EXPECT_EQ(wVadInitialize(m.dir.path().c_str()), 10002);
  EXPECT_EQ(wVadCreateInst(nullptr), 10009);
  EXPECT_EQ(wVadResourceAdd(nullptr, "x", 0, 1), 10006);
  EXPECT_EQ(wVadResourceAdd(&k, "x", -1, 1), 10007);
  EXPECT_EQ(wVadResourceAdd(&k, "x", 0, 0), 10007);
  const RES_SET from_file = vad_test::key(1, 0);
  EXPECT_EQ(wVadResourceAdd(&from_file, "/nonexistent-model", 0, 100), 20001);
  ASSERT_EQ(wVadCreateInst(&v), 0);
  EXPECT_EQ(wVadStart(nullptr, &k, 1), 10008);
  EXPECT_EQ(wVadStart(v, &k, 1), 20001);  // not loaded
  EXPECT_EQ(wVadWrite(v, "abcd", 4), 10005);
  EXPECT_EQ(wVadWrite(v, "abc", 3), 10007);
  EXPECT_EQ(wVadRead(v, buf, 8, &got, &st), 10005);
  EXPECT_EQ(wVadRead(v, nullptr, 8, &got, &st), 10006);
  EXPECT_EQ(wVadFlush(v), 10005);
  EXPECT_EQ(wVadStop(v), 10005);
  EXPECT_EQ(wVadDestroyInst(v), 0);
}

// A number Kestrum.cfg gives in a form the reader takes only in part is read
// as the reader reads it, with a WARNING in the module's log naming the key;
// a background margin outside 0 to 10 is taken as the nearer end.
TEST(WVad, MalformedNumbersInTheConfigurationAreLogged) {
  Module m(
      "[vad]\nwvad_param_vad_threshold = nan\nwvad_param_vad_forcevadsegment = 0,7\n"
      "wvad_param_nEndGap = 30\nwvad_param_background_margin = 12\n"
      "[aqc]\nwaqc_param_snr_threshold = abc\n",
      "[logger]\noutput = 1\nlevel = -1\nfile = k.log\n");
  ASSERT_EQ(m.rc, 0);
  EXPECT_EQ(CFG_VAD::snapshot().vad_forcevadsegment, 0);
  EXPECT_EQ(CFG_VAD::snapshot().background_margin, 10.0f);
  std::ifstream in(m.dir.file("k.log"));
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* line :
       {"init | wvad_param_vad_threshold = nan is not a finite decimal number: read as nan",
        "init | wvad_param_vad_forcevadsegment = 0,7 is not a whole number of 32 bits: read as 0",
        "init | waqc_param_snr_threshold = abc is not a finite decimal number: read as 0",
        "init | wvad_param_background_margin = 12 outside 0..10 in ", ": taken as 10"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("wvad_param_nEndGap ="), std::string::npos) << log;
}

// Kestrum.cfg is read from the directory the engine passes, from a file
// path as that file, and as ./Kestrum.cfg without a path; the logger's
// configuration and its relative log name are taken beside it.
TEST(WVad, ConfigurationFromTheWorkDirectory) {
  const std::string cfg =
      "[vad]\nwvad_param_nEndGap = 25\nWVAD_PARAM_VAD_THRESHOLD = 0.5\n"
      "wvad_param_model_type = \"dnn\"\nwvad_param_unknown = 3\nwvad_param_bAqcOn = 1\n"
      "[aqc]\nwaqc_param_snr_threshold = 3.5\n";
  const std::string cfu = "[logger]\noutput = 1\nlevel = -1\nfile = logs/k.log\n";
  auto check = [](const char* gap, const char* threshold, const char* kind) {
    void* v = nullptr;
    ASSERT_EQ(wVadCreateInst(&v), 0);
    EXPECT_EQ(get(v, "wvad_param_nEndGap"), gap);
    EXPECT_EQ(get(v, "wvad_param_vad_threshold"), threshold);
    EXPECT_EQ(get(v, "wvad_param_model_type"), kind);
    EXPECT_EQ(wVadDestroyInst(v), 0);
  };
  {
    Module m(cfg, cfu);
    ASSERT_EQ(m.rc, 0);
    check("25", "0.5", "dnn");
    void* v = nullptr;
    ASSERT_EQ(wVadCreateInst(&v), 0);
    EXPECT_EQ(get(v, "waqc_param_snr_threshold"), "3.5");  // bAqcOn passes it on
    EXPECT_EQ(wVadSetParameter(v, "wvad_param_nosuch", "1"), 40009);
    EXPECT_EQ(wVadDestroyInst(v), 0);
    std::ifstream log(m.dir.file("logs/k.log"));
    EXPECT_TRUE(log.good());
  }
  {
    oxa_test::TempDir d;
    d.write("mine.cfg", "[vad]\nwvad_param_nEndGap = 33\n");
    CFG_VAD::get_inst() = CFG_VAD();
    ASSERT_EQ(wVadInitialize(d.file("mine.cfg").c_str()), 0);
    check("33", "0.7", "fsmn");
    EXPECT_EQ(wVadUninitialize(), 0);
  }
  {
    oxa_test::TempDir d;
    d.write("Kestrum.cfg", "[vad]\nwvad_param_nEndGap = 12\n");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(d.path().c_str()), 0);
    CFG_VAD::get_inst() = CFG_VAD();
    const int rc = wVadInitialize(nullptr);
    EXPECT_EQ(chdir(cwd), 0);
    ASSERT_EQ(rc, 0);
    check("12", "0.7", "fsmn");
    EXPECT_EQ(wVadUninitialize(), 0);
  }
  {
    // An end gap the rings cannot look back over: refused, not initialised.
    Module m("[vad]\nwvad_param_nEndGap = 100\n");
    EXPECT_EQ(m.rc, 10007);
    void* v = nullptr;
    EXPECT_EQ(wVadCreateInst(&v), 10003);
    EXPECT_EQ(CFG_VAD::snapshot().nEndGap, 40);
  }
  {
    Module m("[aqc]\nwaqc_param_sampleRate = 44100\n");
    EXPECT_EQ(m.rc, 40009);
  }
}

TEST(WVad, ParametersWhileStopped) {
  Module m;
  ASSERT_EQ(m.rc, 0);
  ASSERT_EQ(add(vad_test::constant_dnn(8, -8), 1), 0);
  void* v = nullptr;
  ASSERT_EQ(wVadCreateInst(&v), 0);
  struct Set {
    const char* name;
    const char* value;
    int code;
  };
  const std::string long_sid(300, 's');
  const Set sets[] = {
      {"wvad_param_nEndGap", "25", 0},
      {"wvad_param_nEndGap", "100", 10007},
      {"wvad_param_nEndGap", "-1", 10007},
      {"wvad_param_vad_speechend", "abc", 0},
      {"wvad_param_isDebugOn", "1", 0},
      {"wvad_param_vad_threshold", "0.65", 0},
      {"wvad_param_background_margin", "10.5", 10007},
      {"wvad_param_background_margin", "-1", 10007},
      {"wvad_param_background_margin", "1.5", 0},
      {"wvad_param_model_type", "lstm extra", 0},
      {"wvad_param_normal_none", "1", 10006},
      {"wvad_param_normal_count", "1", 10006},
      {"wvad_param_special_none", "1", 10006},
      {"wvad_param_result", "x", 10006},
      {"wvad_param_start_frame", "3", 10006},
      {"wvad_param_finish_status", "3", 10006},
      {"wvad_param_unknown", "3", 10006},
      {"wvad_param_sid", long_sid.c_str(), 0},
  };
  for (const Set& s : sets) EXPECT_EQ(wVadSetParameter(v, s.name, s.value), s.code) << s.name;
  struct Get {
    const char* name;
    const char* text;
    int len, code;
  };
  const Get gets[] = {
      {"wvad_param_nEndGap", "25", 8, 0},
      {"wvad_param_vad_speechend", "0", 8, 0},
      {"wvad_param_isDebugOn", "1", 8, 0},
      {"wvad_param_vad_threshold", "0.65", 8, 0},
      {"wvad_param_background_margin", "1.5", 8, 0},
      {"wvad_param_model_type", "lstm", 8, 0},
      {"wvad_param_sampleRate", "16000", 8, 0},
      {"wvad_param_bAqcOn", "0", 8, 0},
      {"wvad_param_start_frame", "-1", 8, 0},
      {"wvad_param_end_frame", "-1", 8, 0},
      {"wvad_param_bResponseTimeout", "false", 8, 0},
      {"wvad_param_bSpeechTimeout", "false", 8, 0},
      {"wvad_param_finish_status", "0", 8, 0},
      {"wvad_param_finish_status", "0", 2, 0},
      {"wvad_param_finish_status", "#", 1, 10010},  // untouched
      {"wvad_param_nEndGap", "##", 2, 10010},
      {"wvad_param_special_none", "", 4, 10006},
      {"wvad_param_unknown", "########", 8, 0},  // not available: untouched
      {"wvad_param_normal_none", "########", 8, 0},
  };
  for (const Get& g : gets) {
    int code = -7;
    EXPECT_EQ(get(v, g.name, g.len, &code), g.text) << g.name << " " << g.len;
    EXPECT_EQ(code, g.code) << g.name << " " << g.len;
  }
  EXPECT_EQ(get(v, "wvad_param_sid", 400), std::string(255, 's'));
  EXPECT_EQ(get(v, "wvad_param_result", 400), std::string(255, 's'));
  // An empty text is one terminator, also in a one-byte buffer.
  ASSERT_EQ(wVadSetParameter(v, "wvad_param_sid", ""), 0);
  int code = -7;
  EXPECT_EQ(get(v, "wvad_param_sid", 1, &code), "");
  EXPECT_EQ(code, 0);
  // Reset takes the global record again.
  ASSERT_EQ(wVadResetParameter(v), 0);
  EXPECT_EQ(get(v, "wvad_param_nEndGap"), "40");
  EXPECT_EQ(get(v, "wvad_param_model_type"), "dnn");  // the model's setting
  // While started: refused; readable.
  const RES_SET k = vad_test::key(1);
  ASSERT_EQ(wVadStart(v, &k, 1), 0);
  EXPECT_EQ(wVadSetParameter(v, "wvad_param_nEndGap", "25"), 10004);
  EXPECT_EQ(wVadSetParameter(v, "wvad_param_sid", "x"), 10004);
  EXPECT_EQ(wVadResetParameter(v), 10004);
  EXPECT_EQ(get(v, "wvad_param_nEndGap"), "40");
  EXPECT_EQ(wVadStart(v, &k, 1), 10004);
  ASSERT_EQ(wVadStop(v), 0);
  EXPECT_EQ(get(v, "wvad_param_sid"), "undefined");
  EXPECT_EQ(wVadDestroyInst(v), 0);
}

// The model's embedded settings, and the use a started instance holds.
TEST(WVad, ModelSettingsAndUse) {
  Module m;
  ASSERT_EQ(m.rc, 0);
  void* fsmn_inst = nullptr;
  ASSERT_EQ(wVadCreateInst(&fsmn_inst), 0);  // made while model_type is "fsmn"
  // No embedded settings: loaded, 20010, model_type kept.
  EXPECT_EQ(add(vad_test::constant_dnn(8, -8, nullptr), 1), 20010);
  EXPECT_EQ(CFG_VAD::snapshot().model_type, "fsmn");
  const RES_SET k1 = vad_test::key(1), k2 = vad_test::key(2), k3 = vad_test::key(3);
  EXPECT_EQ(wVadResourceDelete(&k1), 0);
  EXPECT_EQ(wVadResourceDelete(&k1), 20001);
  // A kind no network has: loaded, but no instance can be made (nothing leaks).
  EXPECT_EQ(add(vad_test::constant_dnn(8, -8, "cnn"), 3), 0);
  void* v = nullptr;
  EXPECT_EQ(wVadCreateInst(&v), 20014);
  EXPECT_EQ(v, nullptr);
  ASSERT_EQ(add(vad_test::constant_dnn(8, -8), 2), 0);
  EXPECT_EQ(CFG_VAD::snapshot().model_type, "dnn");
  EXPECT_EQ(wVadResourceDelete(&k3), 0);
  // The fsmn instance refuses the dnn model, and holds no use of it.
  EXPECT_EQ(wVadStart(fsmn_inst, &k2, 1), 20014);
  ASSERT_EQ(wVadCreateInst(&v), 0);
  EXPECT_EQ(wVadStart(v, &k2, 0), 10007);
  EXPECT_EQ(wVadStart(v, &k2, 16), 10007);
  ASSERT_EQ(wVadStart(v, &k2, 15), 0);
  EXPECT_EQ(wVadResourceDelete(&k2), 20012);  // in use
  ASSERT_EQ(wVadStop(v), 0);
  ASSERT_EQ(wVadStart(v, &k2, 1), 0);
  EXPECT_EQ(wVadDestroyInst(v), 0);  // a started instance gives its use back
  EXPECT_EQ(wVadDestroyInst(fsmn_inst), 0);
  EXPECT_EQ(wVadResourceDelete(&k2), 0);
}

// Each network kind, chosen by the model it was made for, runs a stream;
// with the recurrent kind the state resets at speech ends and silences.
TEST(WVad, EveryNetworkKindRuns) {
  std::mt19937 rng(3);
  vad_test::DnnModel dnn(rng, {32, 2});
  vad_test::FsmnModel fsmn(rng, 32, 32, 3, 32);
  vad_test::LstmModel lstm(rng, 16, 8, 5, 16);
  const Writer* writers[] = {&dnn.writer, &fsmn.writer, &lstm.writer};
  const char* kinds[] = {"dnn", "fsmn", "lstm"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kinds[i]);
    Module m;
    ASSERT_EQ(m.rc, 0);
    void* v = started(*writers[i], {{"wvad_param_isLstmSubsentenceAutoResetOn", "1"},
                                    {"wvad_param_isSilenceAutoResetOn", "1"},
                                    {"wvad_param_isSilenceAutoResetSubsentenceOn", "1"},
                                    {"wvad_param_nSilenceAutoReset_WinSize", "20"},
                                    {"wvad_param_vad_threshold", "0"}});  // every loud frame
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(get(v, "wvad_param_model_type"), kinds[i]);
    const Session s = session_drive(v, tone_frames(400, {{20, 120}, {200, 300}}));
    EXPECT_TRUE(s.finished);
    EXPECT_GE(boundaries(s).size(), 3u);
    ASSERT_EQ(wVadStop(v), 0);
    EXPECT_EQ(wVadDestroyInst(v), 0);
  }
}

// Driven as the session drives it: tone bursts padded with silence give the
// exact frames; the segment list and the frame parameters follow.
TEST(WVad, SessionDriveOverToneBursts) {
  Module m;
  ASSERT_EQ(m.rc, 0);
  void* v = started(vad_test::constant_dnn(8, -8),
                    {{"wvad_param_isDebugOn", "1"}, {"wvad_param_sid", "s7"}});
  ASSERT_NE(v, nullptr);
  const auto a = tone_frames(520, {{100, 200}, {300, 400}});
  const Session s = session_drive(v, a);
  const std::vector<Read> b = boundaries(s);
  // Starts at 114 and 314 (15 speech frames), ends 40 frames after the
  // bursts, the end of the audio after the flush.
  const int want[][3] = {{1, 64, 94}, {3, 230, 200}, {1, 264, 294}, {3, 430, 400}, {4, -1, 520}};
  ASSERT_EQ(b.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(b[i].status, want[i][0]) << i;
    EXPECT_EQ(b[i].seg, want[i][1]) << i;
    EXPECT_EQ(b[i].nomargin, want[i][2]) << i;
  }
  // Frames 64..229 and 264..429 are delivered (each start reaches 51 frames
  // back), the pauses before the ends are not.
  std::vector<char> expect;
  for (auto r : {std::make_pair(64, 229), std::make_pair(264, 429)}) {
    const char* p = reinterpret_cast<const char*>(a.data() + 160 * r.first);
    expect.insert(expect.end(), p, p + 320 * (r.second - r.first + 1));
  }
  EXPECT_TRUE(s.audio == expect);
  EXPECT_EQ(get(v, "wvad_param_end_frame"), "440");
  EXPECT_EQ(get(v, "wvad_param_finish_status"), "3");
  EXPECT_EQ(get(v, "wvad_param_result", 400),
            "s7\nseg_id:0\tvalue:\"ws\":[{\"bg\":64,\"ed\":230}]\n"
            "\nseg_id:1\tvalue:\"ws\":[{\"bg\":264,\"ed\":430}]\n");
  ASSERT_EQ(wVadStop(v), 0);
  EXPECT_EQ(wVadDestroyInst(v), 0);
}

// No speech: the stream finishes with the response timeout at frame 1001;
// the session then flushes a finished instance and reads once more, which
// must end its loop (0 bytes, status 0); further audio is refused.
TEST(WVad, ResponseTimeoutEndsTheSessionLoop) {
  Module m;
  ASSERT_EQ(m.rc, 0);
  void* v = started(vad_test::constant_dnn(8, -8));
  ASSERT_NE(v, nullptr);
  const Session s = session_drive(v, tone_frames(1100, {}));
  ASSERT_EQ(s.reads.size(), 1u);
  EXPECT_EQ(s.reads[0].status, 4);
  EXPECT_EQ(s.reads[0].nomargin, 1002);
  EXPECT_EQ(get(v, "wvad_param_finish_status"), "1");
  EXPECT_EQ(get(v, "wvad_param_bResponseTimeout"), "true");
  EXPECT_EQ(wVadFlush(v), 0);
  Session after;
  read_until_0(v, after);
  EXPECT_TRUE(after.reads.empty());
  EXPECT_TRUE(after.audio.empty());
  const auto a = tone_frames(1, {});
  EXPECT_EQ(wVadWrite(v, reinterpret_cast<const char*>(a.data()), 320), 10011);
  ASSERT_EQ(wVadStop(v), 0);
  EXPECT_EQ(wVadDestroyInst(v), 0);
}

// With the quality check on, a speech end carries its two results; the
// check runs at the instance's rate.
TEST(WVad, QualityResultsAtSpeechEnds) {
  Module m;
  ASSERT_EQ(m.rc, 0);
  void* v = started(vad_test::constant_dnn(8, -8),
                    {{"wvad_param_bAqcOn", "1"}, {"waqc_param_cur_threshold", "0.5"}});
  ASSERT_NE(v, nullptr);
  auto a = tone_frames(420, {{0, 250}});
  for (size_t n = 0; n < 160 * 250; n += 97) a[n] = -32760;  // clipped windows
  const Session s = session_drive(v, a);
  int ends = 0;
  for (const Read& r : s.reads) {
    if (r.status != 3) {
      EXPECT_EQ(r.aqc, 0);
      continue;
    }
    ++ends;
    EXPECT_EQ(r.aqc, 1);
    EXPECT_EQ(r.aqc0.substr(0, 3), "snr");
    EXPECT_EQ(r.aqc1.substr(0, 3), "cur");
    EXPECT_NE(r.aqc1.find("\"trig\":true"), std::string::npos) << r.aqc1;
  }
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(get(v, "waqc_param_sampleRate"), "16000");
  ASSERT_EQ(wVadStop(v), 0);
  ASSERT_EQ(wVadSetParameter(v, "wvad_param_sampleRate", "8000"), 0);
  const RES_SET k = vad_test::key(1);
  ASSERT_EQ(wVadStart(v, &k, 1), 0);
  EXPECT_EQ(get(v, "waqc_param_sampleRate"), "8000");
  ASSERT_EQ(wVadStop(v), 0);
  EXPECT_EQ(wVadDestroyInst(v), 0);
}

// 8 kHz through the real resampler (its output is not bit-exact across
// builds, so only the structure is checked): one segment, reported in 16
// kHz frames, its audio delivered at 8 kHz exactly as written.
TEST(WVad, EightKilohertzThroughSpeex) {
  Module m;
  ASSERT_EQ(m.rc, 0);
  void* v = started(vad_test::constant_dnn(8, -8), {{"wvad_param_sampleRate", "8000"}});
  ASSERT_NE(v, nullptr);
  const auto a = tone_frames(300, {{50, 200}}, 80);
  const Session s = session_drive(v, a);
  const std::vector<Read> b = boundaries(s);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].status, 1);
  EXPECT_NEAR(b[0].nomargin, 44, 2);  // the burst's start + 14 - 20
  EXPECT_EQ(b[1].status, 3);
  EXPECT_NEAR(b[1].nomargin, 200, 2);
  EXPECT_EQ(b[2].status, 4);
  for (const Read& r : s.reads) EXPECT_EQ(r.bytes % 160, 0);
  const int first = b[0].seg, last = b[1].seg - 1;
  ASSERT_EQ(s.audio.size(), (size_t)(last - first + 1) * 160);
  EXPECT_EQ(std::memcmp(s.audio.data(), a.data() + 80 * first, s.audio.size()), 0);
  ASSERT_EQ(wVadStop(v), 0);
  EXPECT_EQ(wVadDestroyInst(v), 0);
}

// Speech spoken by espeak-ng, padded with a second of silence each side:
// one or more segments, the first starting within 20 frames of the first
// loud frame, the last ending at the last loud frame.
TEST(WVad, EspeakSpeech) {
  if (std::system("command -v espeak-ng >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "espeak-ng and sox are needed";
  oxa_test::TempDir d;
  const std::string cmd = "espeak-ng -v en -s 160 -w " + d.file("s.wav") +
                          " 'Open the window and turn on the light.' && sox " + d.file("s.wav") +
                          " -r 16000 -c 1 -b 16 -e signed-integer -t raw " + d.file("s.raw");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string raw = d.read("s.raw");
  std::vector<int16_t> a(16000, 0);
  const size_t speech = raw.size() / 2 / 160 * 160;
  a.resize(16000 + speech + 16000, 0);
  std::memcpy(a.data() + 16000, raw.data(), speech * 2);
  // Loud frames: mean square above e^9 - 1.
  int first_loud = -1, last_loud = -1;
  for (size_t f = 0; f < a.size() / 160; ++f) {
    double sum = 0;
    for (size_t i = 0; i < 160; ++i) sum += (double)a[160 * f + i] * a[160 * f + i];
    if (std::log(sum / 160 + 1) > 9.0) {
      if (first_loud < 0) first_loud = (int)f;
      last_loud = (int)f;
    }
  }
  ASSERT_GT(first_loud, 0);
  Module m;
  ASSERT_EQ(m.rc, 0);
  void* v = started(vad_test::constant_dnn(8, -8));
  ASSERT_NE(v, nullptr);
  const Session s = session_drive(v, a);
  const std::vector<Read> b = boundaries(s);
  ASSERT_GE(b.size(), 3u);
  EXPECT_EQ(b.front().status, 1);
  EXPECT_NEAR(b.front().nomargin, first_loud, 20);
  ASSERT_EQ(b[b.size() - 2].status, 3);
  EXPECT_NEAR(b[b.size() - 2].nomargin, last_loud, 1);
  EXPECT_EQ(b.back().status, 4);
  EXPECT_EQ(get(v, "wvad_param_finish_status"), "3");
  ASSERT_EQ(wVadStop(v), 0);
  EXPECT_EQ(wVadDestroyInst(v), 0);
}

}  // namespace
}  // namespace Kestrum
