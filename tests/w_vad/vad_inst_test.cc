// The voice activity decision (Kestrum::VadInst) with writer-made models
// whose output ignores the audio, so that tone bursts and silence decide
// every frame: the start, pause, resume and end rules as a scenario table
// driven the way the engine session drives the module, the delivered audio
// frame by frame, the timeouts, the forced cut, read timing that does not
// change the outcome, the write rules, and 8 kHz input through a stand-in
// resampler.
#include "vad_inst.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "vad_module_dir.h"
#include "vad_res_mgr.h"
#include "vad_test_models.h"

namespace Kestrum {
namespace {

using Ranges = std::vector<std::pair<int, int>>;  // [first, last] frames

// Each input sample twice: a resampler without latency.
class Doubler : public Resampler {
 public:
  int process(const int16_t* in, uint32_t* in_len, int16_t* out, uint32_t* out_len) override {
    const uint32_t n = std::min(*in_len, *out_len / 2);
    for (uint32_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = in[i];
    *in_len = n;
    *out_len = 2 * n;
    return 0;
  }
  void reset() override {}
};

struct Model {
  std::unique_ptr<IRes_mgr> mgr;
  const void* inner = nullptr;
};

Model load(const mlp_writer::VadModelWriter& w) {
  vad_set_module_dir("/nonexistent-vad-dir");
  Model m;
  m.mgr.reset(static_cast<IRes_mgr*>(createVADResMgr()));
  const auto s = vad_test::encipher(w.section());
  const RES_SET k = vad_test::key(1);
  EXPECT_EQ(m.mgr->Res_addM(k, reinterpret_cast<const char*>(s.data()), 0, s.size(), nullptr, 0, 0,
                            nullptr),
            0);
  auto* link = dynamic_cast<GeneralResourceLink*>(m.mgr->Res_query(k));
  m.inner = link ? link->inner : nullptr;
  return m;
}

const Model& speech_model() {
  static const Model m = load(vad_test::constant_dnn(8.0f, -8.0f));
  return m;
}
const Model& silence_model() {
  static const Model m = load(vad_test::constant_dnn(-8.0f, 8.0f));
  return m;
}

// `frames` frames of `per` samples: loud frames a tone of amplitude 3000
// (log energy about 15), soft frames (where not loud) one of amplitude 600
// (about 12, loud enough for the energy test), the others silence; samples
// 0 and 1 of frame i carry i % 64 and i / 64, far too little energy to make
// a quiet frame loud.
std::vector<int16_t> frames_audio(int frames, const Ranges& loud, int per = 160,
                                  const Ranges& soft = {}) {
  std::vector<int16_t> a((size_t)frames * per, 0);
  for (const auto& [ranges, amplitude] : {std::make_pair(&soft, 600.0), {&loud, 3000.0}}) {
    for (const auto& r : *ranges) {
      for (int f = r.first; f <= r.second && f < frames; ++f) {
        for (int k = 0; k < per; ++k) {
          const size_t n = (size_t)f * per + k;
          a[n] = (int16_t)std::lround(amplitude *
                                      std::sin(2 * M_PI * 440.0 * (double)n / (per * 100)));
        }
      }
    }
  }
  for (int f = 0; f < frames; ++f) {
    a[(size_t)f * per] = (int16_t)(f % 64);
    a[(size_t)f * per + 1] = (int16_t)(f / 64);
  }
  return a;
}

struct Event {
  int status = 0, seg = 0, nomargin = 0, bytes = 0;
  int64_t decided = 0;  // decisions made when the read ran
};

struct Outcome {
  std::vector<Event> events;  // reads with a status other than 0
  std::vector<char> audio;    // every delivered byte, in order
  std::vector<int> frames;    // the frame index of each delivered frame
  int finish = 0;
  int refused = 0;  // writes refused with 10010 (then read and written again)
};

// Writes 320 bytes at a time (or write i takes sizes[i] bytes), reading
// (1024-byte buffer, until status 0) after the writes that `read_now` picks
// (all by default) and whenever a write is refused because the reader is
// too far behind; then flushes and reads until 4.
Outcome drive(VadInst& v, const std::vector<int16_t>& a, int per = 160,
              const std::vector<int>& sizes = {},
              const std::function<bool(size_t)>& read_now = nullptr) {
  Outcome run;
  char buf[1024];
  bool finished = false;
  auto read_all = [&] {
    for (int guard = 0; guard < 100000 && !finished; ++guard) {
      VadReadStatus st;
      std::memset(&st, 0, sizeof st);
      st.nStatus = -1;
      int got = -1;
      v.read_wav(buf, sizeof buf, got, st);
      EXPECT_GE(got, 0);
      run.audio.insert(run.audio.end(), buf, buf + got);
      for (int off = 0; off + 2 * per <= got; off += 2 * per) {
        int16_t s[2];
        std::memcpy(s, buf + off, 4);
        run.frames.push_back(s[0] + 64 * s[1]);
      }
      if (st.nStatus == 0) return;
      run.events.push_back(
          {st.nStatus, st.nSegFrame, st.nSegFrameNoMargin, got, v.decided_frames()});
      if (st.nStatus == 4) finished = true;
    }
  };
  size_t index = 0;
  for (size_t pos = 0; pos < a.size() && !finished; ++index) {
    const size_t step = sizes.empty() ? 160 : (size_t)sizes[index] / 2;
    const int n = (int)std::min(step, a.size() - pos);
    int rc = v.push_wav(reinterpret_cast<const char*>(a.data() + pos), 2 * n);
    if (rc == 10010) {
      ++run.refused;
      read_all();
      rc = v.push_wav(reinterpret_cast<const char*>(a.data() + pos), 2 * n);
    }
    if (finished) break;
    EXPECT_EQ(rc, 0) << "write at sample " << pos;
    pos += (size_t)n;
    if (!read_now || read_now(index)) read_all();
  }
  v.flush();
  read_all();
  run.finish = v.get_vad_finish_status();
  return run;
}

std::vector<int> expand(const Ranges& r) {
  std::vector<int> out;
  for (const auto& x : r)
    for (int f = x.first; f <= x.second; ++f) out.push_back(f);
  return out;
}

std::unique_ptr<VadInst> started(const Model& m,
                                 const std::vector<std::pair<const char*, const char*>>& params,
                                 std::unique_ptr<Resampler> rs = nullptr) {
  CFG_VAD cfg;
  cfg.model_type = "dnn";
  for (const auto& p : params) EXPECT_EQ(cfg.set_para_value(p.first, p.second), 0) << p.first;
  std::unique_ptr<VadInst> v(new VadInst(cfg, std::move(rs)));
  tagVadResSet set{"MLP_VAD", m.inner};
  EXPECT_EQ(v->start(&set, 1), 0);
  return v;
}

const int kSpeechTimeout = -2;  // nomargin of a 4 decided by the speech timeout rule

struct Scenario {
  const char* name;
  int frames;
  Ranges loud;
  std::vector<std::pair<const char*, const char*>> params;
  std::vector<Event> want;  // status, seg, nomargin (bytes and decided not compared)
  Ranges delivered;
  int finish;
  Ranges soft = {};
};

TEST(VadInst, ScenarioTable) {
  const Scenario cases[] = {
      {"steady speech: start at 15, flush inside the segment",
       300,
       {{0, 299}},
       {},
       {{1, 1, 0}, {3, 289, 299}, {4, -1, 300}},
       {{1, 299}},
       3},
      {"speech ending at 200: pause at 230, end at 240",
       360,
       {{0, 200}},
       {},
       {{1, 1, 0}, {3, 230, 200}, {4, -1, 360}},
       {{1, 229}},
       3},
      {"start seen at 100",
       400,
       {{86, 249}},
       {},
       {{1, 50, 80}, {3, 279, 249}, {4, -1, 400}},
       {{50, 278}},
       3},
      {"speech resuming at 235 releases 230..235",
       420,
       {{0, 200}, {235, 259}},
       {},
       {{1, 1, 0}, {3, 289, 259}, {4, -1, 420}},
       {{1, 288}},
       3},
      {"end gap 25",
       360,
       {{0, 200}},
       {{"wvad_param_nEndGap", "25"}},
       {{1, 1, 0}, {3, 230, 200}, {4, -1, 360}},
       {{1, 224}},
       3},
      {"no speech: response timeout at 1001", 1100, {}, {}, {{4, -1, 1002}}, {}, 1},
      {"speech timeout after the segment",
       700,
       {{0, 200}},
       {},
       {{1, 1, 0}, {3, 230, 200}, {4, -1, kSpeechTimeout}},
       {{1, 229}},
       2},
      {"forced cut after 100 frames",
       200,
       {{0, 199}},
       {{"wvad_param_vad_forcevadsegment", "100"}},
       {{1, 1, 0}, {3, 131, 101}},
       {},
       -9},
      // A steady sound the network takes for speech (the soft tone) with a
      // louder one inside: without a background margin one segment holds
      // both until the audio ends.
      {"steady sound taken for speech, no margin: one segment to the end",
       1400,
       {{1000, 1149}},
       {},
       {{1, 1, 0}, {3, 1389, 1399}, {4, -1, 1400}},
       {{1, 1399}},
       3,
       {{0, 1399}}},
      // With a margin, once the network has taken most frames no louder than
      // the background for speech, the steady sound's segment ends; the louder
      // sound gets a segment of its own that ends with it, and the steady
      // sound after it none.
      {"steady sound taken for speech, margin 1.5: the louder sound's segment ends with it",
       1400,
       {{1000, 1149}},
       {{"wvad_param_background_margin", "1.5"}, {"wvad_param_vad_speechend", "100000"}},
       {{1, 1, 0}, {3, 227, 197}, {1, 964, 994}, {3, 1179, 1149}, {4, -1, 1400}},
       {{1, 226}, {964, 1178}},
       3,
       {{0, 1399}}},
  };
  for (const Scenario& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = started(speech_model(), c.params);
    const Outcome run = drive(*v, frames_audio(c.frames, c.loud, 160, c.soft));
    EXPECT_EQ(run.refused, 0);
    std::vector<Event> got;
    for (const Event& e : run.events)
      if (e.status != 2) got.push_back(e);
    ASSERT_GE(got.size(), c.want.size());
    if (c.finish != -9) {
      ASSERT_EQ(got.size(), c.want.size());
    }
    for (size_t i = 0; i < c.want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].status, c.want[i].status);
      EXPECT_EQ(got[i].seg, c.want[i].seg);
      if (c.want[i].nomargin != kSpeechTimeout) {
        EXPECT_EQ(got[i].nomargin, c.want[i].nomargin);
      } else {
        // More than 180 non-speech decisions after the last speech frame
        // (200) when the read ran: decisions reach frame 381 at least.
        EXPECT_GE(got[i].decided, 382);
        EXPECT_LE(got[i].nomargin, got[i].decided);
        EXPECT_GT(got[i].nomargin, 240);
      }
    }
    if (c.finish == -9) continue;
    EXPECT_EQ(run.frames, expand(c.delivered));
    EXPECT_EQ(run.finish, c.finish);
  }
}

// The margin of a start comes out three frames per 1024-byte read, and the
// delivered bytes are exactly the written frames.
TEST(VadInst, StartMarginDeliveredThreePerRead) {
  const auto a = frames_audio(400, {{86, 249}});
  auto v = started(speech_model(), {});
  const Outcome run = drive(*v, a);
  ASSERT_GE(run.events.size(), 17u);
  EXPECT_EQ(run.events[0].status, 1);
  for (int i = 0; i < 17; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run.events[(size_t)i].bytes, 960);
    if (i > 0) {
      EXPECT_EQ(run.events[(size_t)i].status, 2);
    }
  }
  std::vector<char> want;
  for (int f = 50; f <= 278; ++f) {
    const char* p = reinterpret_cast<const char*>(a.data() + 160 * f);
    want.insert(want.end(), p, p + 320);
  }
  EXPECT_EQ(run.audio, want);
}

// With the silence model nothing starts, however loud the audio.
TEST(VadInst, SilenceModelTimesOut) {
  auto v = started(silence_model(), {});
  const Outcome run = drive(*v, frames_audio(1100, {{0, 1099}}));
  ASSERT_EQ(run.events.size(), 1u);
  EXPECT_EQ(run.events[0].status, 4);
  EXPECT_EQ(run.events[0].nomargin, 1002);
  EXPECT_TRUE(v->is_response_timeout());
  EXPECT_EQ(run.finish, 1);
}

// When the reader reads - after every write, every few writes, or only when
// a write is refused for being too far ahead - changes neither the events
// nor a byte of the delivered audio. The write sizes (any even count up to
// 1600 bytes, also splitting frames) are the same for both readers.
TEST(VadInst, ReadTimingDoesNotChangeTheOutcome) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Ranges loud;
    for (int f = std::uniform_int_distribution<int>(0, 40)(rng); f < 550;) {
      const int len = std::uniform_int_distribution<int>(10, 120)(rng);
      loud.push_back({f, f + len - 1});
      f += len + std::uniform_int_distribution<int>(5, 90)(rng);
    }
    const auto a = frames_audio(600, loud);
    std::vector<int> sizes;
    for (size_t n = 0; n < a.size();) {
      const int s = std::uniform_int_distribution<int>(1, 800)(rng);
      sizes.push_back(2 * s);
      n += (size_t)s;
    }
    auto run_with = [&](const std::function<bool(size_t)>& read_now) {
      auto v = started(speech_model(), {});
      Outcome run = drive(*v, a, 160, sizes, read_now);
      run.events.erase(std::remove_if(run.events.begin(), run.events.end(),
                                      [](const Event& e) { return e.status == 2; }),
                       run.events.end());
      return run;
    };
    const Outcome every = run_with([](size_t) { return true; });
    ASSERT_GE(every.events.size(), 3u);
    EXPECT_EQ(every.refused, 0);
    for (size_t k : {7u, 1000000u}) {
      SCOPED_TRACE(k);
      const Outcome sparse = run_with([k](size_t i) { return i % k == k - 1; });
      if (k == 1000000u) {
        EXPECT_GT(sparse.refused, 0);
      }
      ASSERT_EQ(sparse.events.size(), every.events.size());
      for (size_t e = 0; e < every.events.size(); ++e) {
        EXPECT_EQ(sparse.events[e].status, every.events[e].status) << e;
        EXPECT_EQ(sparse.events[e].seg, every.events[e].seg) << e;
        EXPECT_EQ(sparse.events[e].nomargin, every.events[e].nomargin) << e;
      }
      EXPECT_TRUE(sparse.audio == every.audio);
    }
  }
}

// A refused write changes nothing: the same write is taken once the reader
// has caught up, and the outcome equals that of a reader that kept up.
TEST(VadInst, WriteRules) {
  auto v = started(speech_model(), {});
  const auto a = frames_audio(200, {{0, 199}});
  const char* p = reinterpret_cast<const char*>(a.data());
  EXPECT_EQ(v->push_wav(p, 1602), 10010);
  EXPECT_EQ(v->total_samples(), 0);
  // Frames written may run 100 ahead of a reader at frame 0, not more.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(v->push_wav(p + 320 * i, 320), 0) << i;
  EXPECT_EQ(v->push_wav(p + 320 * 100, 320), 10010);
  EXPECT_EQ(v->total_samples(), 160 * 100);
  char buf[1024];
  int got = 0;
  VadReadStatus st{};
  v->read_wav(buf, sizeof buf, got, st);
  EXPECT_EQ(st.nStatus, 1);
  EXPECT_EQ(v->push_wav(p + 320 * 100, 320), 0);

  // A rate other than 16000 and 8000 takes nothing.
  CFG_VAD cfg;
  cfg.model_type = "dnn";
  cfg.sampleRate = 11025;
  VadInst odd(cfg, nullptr);
  tagVadResSet set{"MLP_VAD", speech_model().inner};
  ASSERT_EQ(odd.start(&set, 1), 0);
  EXPECT_EQ(odd.push_wav(p, 320), 10001);
  EXPECT_EQ(odd.total_samples(), 0);
  // Start: count 1..15, a model object, once.
  VadInst fresh(CFG_VAD(), nullptr);
  EXPECT_EQ(fresh.start(&set, 0), 10007);
  EXPECT_EQ(fresh.start(&set, 16), 10007);
  tagVadResSet empty{"MLP_VAD", nullptr};
  EXPECT_EQ(fresh.start(&empty, 1), 10008);
  EXPECT_EQ(fresh.start(&set, 1), 20014);  // an fsmn instance, a dnn model
  EXPECT_FALSE(fresh.is_start());
  EXPECT_EQ(odd.start(&set, 1), 10004);
  CFG_VAD unknown;
  unknown.model_type = "cnn";
  EXPECT_FALSE(VadInst(unknown, nullptr).has_network());
}

// After status 4 a write is refused and a read delivers nothing with status
// 0, whatever the caller's record held.
TEST(VadInst, AfterFinishReadsReportNothing) {
  auto v = started(silence_model(), {});
  const Outcome run = drive(*v, frames_audio(1010, {}));
  ASSERT_EQ(run.finish, 1);
  const auto a = frames_audio(2, {});
  EXPECT_EQ(v->push_wav(reinterpret_cast<const char*>(a.data()), 320), 10011);
  char buf[1024];
  std::memset(buf, 0x5a, sizeof buf);
  VadReadStatus st;
  st.nStatus = -1;
  int got = 77;
  v->read_wav(buf, sizeof buf, got, st);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(st.nStatus, 0);
  EXPECT_EQ(buf[0], 0x5a);
  v->flush();  // the session flushes a finished instance at its stop
  v->read_wav(buf, sizeof buf, got, st);
  EXPECT_EQ(st.nStatus, 0);
  v->stop();
  EXPECT_STREQ(v->sid(), "undefined");
  // A new start begins a new stream.
  tagVadResSet set{"MLP_VAD", silence_model().inner};
  ASSERT_EQ(v->start(&set, 1), 0);
  EXPECT_EQ(v->get_vad_finish_status(), 0);
  EXPECT_EQ(v->push_wav(reinterpret_cast<const char*>(a.data()), 320), 0);
}

// 8 kHz input: decided at 16 kHz (here through a resampler that doubles each
// sample), delivered at 8 kHz, 80 samples a frame, six frames per read.
TEST(VadInst, EightKilohertzDeliveredAsWritten) {
  auto v = started(speech_model(), {{"wvad_param_sampleRate", "8000"}},
                   std::unique_ptr<Resampler>(new Doubler));
  const auto a = frames_audio(300, {{0, 299}}, 80);
  const Outcome run = drive(*v, a, 80);
  std::vector<Event> got;
  for (const Event& e : run.events)
    if (e.status != 2) got.push_back(e);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].status, 1);
  EXPECT_EQ(got[0].seg, 1);
  EXPECT_EQ(got[0].nomargin, 0);
  EXPECT_EQ(got[0].bytes, 960);  // 6 frames of 160 bytes
  EXPECT_EQ(got[1].seg, 289);
  EXPECT_EQ(got[1].nomargin, 299);
  EXPECT_EQ(run.frames, expand({{1, 299}}));
  std::vector<char> want(reinterpret_cast<const char*>(a.data() + 80),
                         reinterpret_cast<const char*>(a.data() + a.size()));
  EXPECT_TRUE(run.audio == want);
  EXPECT_EQ(v->total_samples(), 2 * 80 * 300);
}

}  // namespace
}  // namespace Kestrum
