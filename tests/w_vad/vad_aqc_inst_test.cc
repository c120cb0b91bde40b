// The audio quality check: windows every hop at both rates, the SNR text
// against a plain reference computed from the whole stream (all energies
// since the start, windows taken from the contiguous audio, the histogram
// by a per-value loop) whatever the block sizes, the clipping results, the
// exact texts, and the wAqc* parameter and lifecycle codes.
#include "vad_aqc_inst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vad/w_aqc.h"
#include "w_oxa/test_util.h"

namespace Kestrum {
namespace {

// Changes only the rate. The thresholds keep their CFG_AQC defaults, and the tests that compare
// trigger flags depend on those.
CFG_AQC rate_cfg(int rate) {
  CFG_AQC c;
  c.sampleRate = rate;
  return c;
}

void write(AqcInst& q, const std::vector<int16_t>& s, size_t from, size_t to, int status) {
  // The block borrows the samples of s and gives its length in bytes, so two per sample. A status
  // of 2 marks a last block, the point at which the tests expect new result texts; 1 is a block
  // with more to follow.
  tagWAQCAudioSamples b{reinterpret_cast<const char*>(s.data() + from), (int32_t)(2 * (to - from)),
                        status};
  q.write(b);
}

// Window energies of the stream s[0, n): windows of W bytes ending at W,
// W + H, W + 2H, ... bytes, summed from their first sample.
std::vector<float> ref_energies(const std::vector<int16_t>& s, size_t n, int rate) {
  // In samples: 480 and 320 at 16000, 240 and 160 at 8000. Neighbouring windows therefore share a
  // third of their samples.
  const size_t ns = (size_t)rate * 6 / 100 / 2, hs = (size_t)rate * 4 / 100 / 2;
  std::vector<float> e;
  for (size_t end = ns; end <= n; end += hs) {
    float sum = 0.0f;
    // The product is exact in 32 bits, as even -32768 squared is 2^30, but the float sum rounds.
    // The order of addition is thus part of the result, and starting a window's sum elsewhere
    // could change its last bits.
    for (size_t i = end - ns; i < end; ++i) sum += (float)((int32_t)s[i] * (int32_t)s[i]);
    // The small addend keeps the logarithm finite: a window of zeros gives -50 instead of minus
    // infinity.
    e.push_back(10.0f * std::log10(sum / (float)ns + 0.00001f));
  }
  return e;
}

// Expects at least one energy. Sorts them, trims both ends, spreads the rest over 100 bins and
// takes noise and speech levels from the bins where the cumulative share first passes two limits.
std::string ref_snr_text(std::vector<float> e, float threshold) {
  std::sort(e.begin(), e.end());
  // Truncation means nothing is trimmed below 50 windows: 49 gives 0.98, so 0, while 50 drops one
  // value at each end and 100 drops two.
  const size_t t = (size_t)(int)(0.02 * (double)e.size());
  std::vector<float> v(e.begin() + (long)t, e.end() - (long)t);
  float mn = 1000.0f, mx = -1000.0f;
  for (float x : v) {
    mn = std::min(mn, x);
    mx = std::max(mx, x);
  }
  const float w = (mx - mn) / 100.0f;
  std::vector<std::vector<float>> bins(100);
  for (float x : v) {
    // With practically equal energies the edges would hardly advance, so everything goes into the
    // first bin. Noise and speech then come from the same median and the ratio is exactly -2.5.
    if (w < 0.00001f) {
      bins[0].push_back(x);
      continue;
    }
    float edge = mn;
    for (int k = 0; k < 100; ++k) {
      // The edge is built by repeated addition, not as mn + k * w, and its accumulated rounding
      // decides which bin a borderline value joins.
      edge += w;
      // A value that no edge has reached by now joins no bin. The largest one can be lost this way
      // when rounding leaves the last edge just below it.
      if (edge > mx + w / 5.0f) break;
      if (x <= edge) {
        bins[(size_t)k].push_back(x);
        break;
      }
    }
  }
  // Counted from the bins and not from v, since values can drop out above. The shares then still
  // end at 1.
  size_t total = 0;
  for (const auto& b : bins) total += b.size();
  float noise = 0, speech = 0;
  bool hn = false, hs = false;
  size_t cum = 0;
  for (const auto& b : bins) {
    cum += b.size();
    const float share = (float)cum / (float)total;
    // Values arrived in sorted order, so each bin is sorted and this is its upper median. Zero
    // stands for an empty bin, and a real median of exactly 0 is skipped like one.
    const float med = b.empty() ? 0.0f : b[b.size() / 2];
    if (med == 0.0f) continue;
    // Each level is taken once, from the first usable bin past its limit. A single crowded bin can
    // supply both.
    if (!hn && share > 0.15) noise = med, hn = true;
    if (!hs && share > 0.8000099999997474) speech = med, hs = true;
  }
  const float snr = speech - noise - 2.5f;
  char buf[64];
  std::snprintf(buf, sizeof buf, "\"ws\":[{\"snr\":%.3f,\"trig\":%s}]", snr,
                snr < threshold ? "true" : "false");
  return buf;
}

TEST(AqcInst, OneWindowEveryHop) {
  struct Case {
    int rate, bytes, windows;
  };
  // The sizes sit on both sides of each boundary. At 16000 the first window needs 480 samples, or
  // 960 bytes, and the second 320 more, or 1600 bytes; 958 and 1598 bytes each fall one sample
  // short.
  const Case cases[] = {{16000, 480, 0},  {16000, 958, 0},  {16000, 960, 1}, {16000, 1598, 1},
                        {16000, 1600, 2}, {16000, 2240, 3}, {8000, 240, 0},  {8000, 478, 0},
                        {8000, 480, 1},   {8000, 800, 2},   {8000, 1118, 2}, {8000, 1120, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.bytes));
    AqcInst q(rate_cfg(c.rate));
    std::vector<int16_t> s((size_t)c.bytes / 2, 100);
    // In blocks of 2 bytes and in one block: the same count.
    for (size_t i = 0; i < s.size(); ++i) write(q, s, i, i + 1, 1);
    EXPECT_EQ(q.energy_count(), (size_t)c.windows);
    AqcInst whole(rate_cfg(c.rate));
    write(whole, s, 0, s.size(), 1);
    EXPECT_EQ(whole.energy_count(), (size_t)c.windows);
  }
}

// Noise and speech segments cut into random blocks: at each segment's last
// block the SNR covers every window since the start, as the reference
// computes it from the contiguous stream.
TEST(AqcInst, SnrMatchesThePlainReference) {
  // The fixed seed makes the segment lengths, the samples and the block cuts repeat on each run
  // with the same library.
  std::mt19937 rng(5);
  for (int rate : {16000, 8000}) {
    SCOPED_TRACE(rate);
    AqcInst q(rate_cfg(rate));
    ASSERT_EQ(q.start(), 0);
    std::vector<int16_t> s;
    std::normal_distribution<double> noise(0, 1.0);
    size_t done = 0;
    for (int seg = 0; seg < 4; ++seg) {
      // Even segments are loud and odd ones quiet, so the energies gathered over the whole stream
      // fall into two well separated groups.
      const double amp = seg % 2 == 0 ? 3000.0 : 40.0;
      const size_t n = (size_t)std::uniform_int_distribution<int>(rate / 2, rate)(rng);
      for (size_t i = 0; i < n; ++i) {
        const double env = 0.3 + 0.7 * std::fabs(std::sin((double)i / 700.0));
        s.push_back((int16_t)std::lround(amp * env * noise(rng)));
      }
      while (done < s.size()) {
        const size_t b =
            std::min(s.size() - done, (size_t)std::uniform_int_distribution<int>(1, 700)(rng));
        // Status 2 goes only with the block that reaches the segment's end. The stream s is not
        // cleared between segments, so the reference covers the earlier ones too.
        write(q, s, done, done + b, done + b == s.size() ? 2 : 1);
        done += b;
      }
      SCOPED_TRACE(seg);
      EXPECT_EQ(q.energy_count(), ref_energies(s, s.size(), rate).size());
      EXPECT_STREQ(q.snr_text(), ref_snr_text(ref_energies(s, s.size(), rate), 4.5f).c_str());
      AqcResult* r = q.get_result();
      ASSERT_EQ(r->nCount, 2);
      EXPECT_STREQ(r->pElems[0].szType, "snr");
      EXPECT_STREQ(r->pElems[1].szType, "cur");
    }
    // Segments of loud speech over quiet noise: a clear ratio, no trigger.
    EXPECT_NE(std::string(q.snr_text()).find("false"), std::string::npos);
  }
}

TEST(AqcInst, ResultTexts) {
  struct Case {
    const char* what;
    std::vector<int16_t> audio;
    const char* snr;  // null: not compared (there is one from 11200 bytes on)
    const char* cur;
  };
  auto with_clips = [](size_t windows, std::vector<size_t> clipped, int16_t clip) {
    // Samples [320k + 160, 320k + 320) lie in window k alone.
    std::vector<int16_t> a(480 + 320 * (windows - 1), 1000);
    // Offset 200 lies in the part that no neighbour shares, so each listed k clips one window and
    // not two. For k = 3 this is sample 1160.
    for (size_t k : clipped) a[320 * k + 200] = clip;
    return a;
  };
  std::vector<int16_t> square(8000);
  for (size_t i = 0; i < square.size(); ++i) square[i] = i % 2 ? 1000 : -1000;
  // In the case of five clipped windows, 45 have energy 60 and five about 65. Trimming leaves 44
  // and 4, and the first bin holds 44 of 48, past both limits, so the SNR is -2.5. The clipped
  // share is 5 / 50 = 0.1. The four-window case expects 0.000 although each of its windows is
  // clipped.
  const Case cases[] = {
      {"four of four clipped", std::vector<int16_t>(1440, -32760), nullptr,
       "\"ws\":[{\"cur\":0.000,\"trig\":false}]"},
      {"five of fifty clipped", with_clips(50, {3, 10, 20, 30, 40}, -32760),
       "\"ws\":[{\"snr\":-2.500,\"trig\":true}]", "\"ws\":[{\"cur\":0.100,\"trig\":true}]"},
      {"32759 is not clipped", with_clips(50, {3, 10, 20, 30, 40}, 32759), nullptr,
       "\"ws\":[{\"cur\":0.000,\"trig\":false}]"},
      {"six of fifty clipped at +32760", with_clips(50, {1, 2, 3, 4, 5, 6}, 32760), nullptr,
       "\"ws\":[{\"cur\":0.120,\"trig\":true}]"},
      {"under 11200 bytes: no SNR", std::vector<int16_t>(5599, 500), nullptr,
       "\"ws\":[{\"cur\":0.000,\"trig\":false}]"},
      {"equal energies: SNR -2.5", square, "\"ws\":[{\"snr\":-2.500,\"trig\":true}]",
       "\"ws\":[{\"cur\":0.000,\"trig\":false}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AqcInst q(rate_cfg(16000));
    write(q, c.audio, 0, c.audio.size(), 2);
    AqcResult* r = q.get_result();
    // 11200 bytes are 5600 samples, where the 17th window ends. The case with 5599 samples stops
    // one short and must yield the clipping element alone.
    const bool has_snr = c.audio.size() * 2 >= 11200;
    ASSERT_EQ(r->nCount, has_snr ? 2 : 1);
    if (c.snr != nullptr) {
      EXPECT_STREQ(r->pElems[0].szText, c.snr);
    }
    // The clipping result comes last whether or not an SNR element precedes it.
    const AqcResultElem& cur = r->pElems[r->nCount - 1];
    EXPECT_STREQ(cur.szKey, "AQC");
    EXPECT_STREQ(cur.szType, "cur");
    EXPECT_STREQ(cur.szText, c.cur);
    // The length field stays 0 although the text is not empty, so a reader has to rely on the
    // terminator.
    EXPECT_EQ(cur.nTextLen, 0);
  }
  // The clipping counters restart at each last block; the energies do not.
  AqcInst q(rate_cfg(16000));
  const auto clips = with_clips(50, {3, 10, 20, 30, 40}, -32760);
  write(q, clips, 0, clips.size(), 2);
  const std::vector<int16_t> calm(clips.size(), 1000);
  write(q, calm, 0, calm.size(), 2);
  EXPECT_STREQ(q.cur_text(), "\"ws\":[{\"cur\":0.000,\"trig\":false}]");
  // The first new window starts at sample 16000 and still uses 160 samples of the earlier write.
  // The last clip is at sample 13000, so that overlap brings none into the second result.
  EXPECT_EQ(q.energy_count(), 50u + 50u);
  q.reset();
  EXPECT_EQ(q.energy_count(), 0u);
}

TEST(AqcInst, EntryPointsAndParameters) {
  void* q = nullptr;
  ASSERT_EQ(wAqcCreate(&q), 0);
  char buf[32];
  // An instance can be created before the module is initialized, but its parameters can be neither
  // read nor set until then.
  EXPECT_EQ(wAqcGetParameter(q, "waqc_param_snr_threshold", buf, sizeof buf), 40002);
  EXPECT_EQ(wAqcSetParameter(q, "waqc_param_snr_threshold", "3"), 40002);
  // A configuration path that does not exist is no error; the defaults checked below apply.
  ASSERT_EQ(wAqcInitialize("/nonexistent-aqc-dir/none.cfg"), 0);
  struct Get {
    const char* name;
    int code;
    const char* text;
  };
  const Get gets[] = {{"waqc_param_sampleRate", 0, "16000"},
                      {"waqc_param_snr_threshold", 0, "4.5"},
                      {"waqc_param_cur_threshold", 0, "0.08"},
                      {"waqc_param_sid", 0, ""},
                      {"waqc_param_normal_none", 40009, nullptr},
                      {"waqc_param_normal_count", 40009, nullptr},
                      {"waqc_param_special_none", 40009, nullptr},
                      {"waqc_param_special_count", 40009, nullptr},
                      {"unknown", 40009, nullptr}};
  for (const Get& g : gets) {
    SCOPED_TRACE(g.name);
    // The filler shows that the empty sid is really written as an empty string and not just left
    // alone.
    std::strcpy(buf, "x");
    EXPECT_EQ(wAqcGetParameter(q, g.name, buf, sizeof buf), g.code);
    if (g.text) {
      EXPECT_STREQ(buf, g.text);
    }
  }
  struct Set {
    const char* name;
    const char* value;
    int code;
  };
  // Order matters: 8000 is accepted before 44100 and 0 are refused, and the later read must still
  // give 8000. Text that is no number is accepted for a threshold and reads back as 0.
  const Set sets[] = {
      {"waqc_param_snr_threshold", "3.25", 0}, {"waqc_param_cur_threshold", "abc", 0},
      {"waqc_param_sampleRate", "8000", 0},    {"waqc_param_sampleRate", "44100", 40009},
      {"waqc_param_sampleRate", "0", 40009},   {"waqc_param_normal_count", "1", 40009},
      {"waqc_param_special_none", "1", 40009}, {"waqc_param_sid", "s-1", 0}};
  for (const Set& s : sets) EXPECT_EQ(wAqcSetParameter(q, s.name, s.value), s.code) << s.name;
  const Get after[] = {{"waqc_param_snr_threshold", 0, "3.25"},
                       {"waqc_param_cur_threshold", 0, "0"},
                       {"waqc_param_sampleRate", 0, "8000"},
                       {"waqc_param_sid", 0, "s-1"}};
  for (const Get& g : after) {
    ASSERT_EQ(wAqcGetParameter(q, g.name, buf, sizeof buf), 0) << g.name;
    EXPECT_STREQ(buf, g.text);
  }
  // The text and its terminator must fit.
  std::strcpy(buf, "keep");
  // "8000" needs five bytes with its terminator. A size of 4 is refused and the buffer keeps its
  // old content.
  EXPECT_EQ(wAqcGetParameter(q, "waqc_param_sampleRate", buf, 4), 40013);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(wAqcGetParameter(q, "waqc_param_sampleRate", buf, 5), 0);
  ASSERT_EQ(wAqcSetParameter(q, "waqc_param_sid", ""), 0);
  EXPECT_EQ(wAqcGetParameter(q, "waqc_param_sid", buf, 1), 0);
  EXPECT_STREQ(buf, "");
  ASSERT_EQ(wAqcSetParameter(q, "waqc_param_sid", std::string(2000, 's').c_str()), 0);
  char big[2048];
  ASSERT_EQ(wAqcGetParameter(q, "waqc_param_sid", big, sizeof big), 0);
  // An overlong sid is cut to 1023 characters while the call still reports success.
  EXPECT_EQ(std::strlen(big), 1023u);
  // Null arguments.
  EXPECT_EQ(wAqcSetParameter(nullptr, "a", "b"), 40011);
  EXPECT_EQ(wAqcSetParameter(q, nullptr, "b"), 40011);
  EXPECT_EQ(wAqcSetParameter(q, "a", nullptr), 40011);
  EXPECT_EQ(wAqcGetParameter(q, "a", nullptr, 4), 40011);
  EXPECT_EQ(wAqcAudioWrite(q, nullptr), 40011);
  const tagWAQCAudioSamples bad{nullptr, 4, 1};
  EXPECT_EQ(wAqcAudioWrite(q, &bad), 40011);
  EXPECT_EQ(wAqcGetResult(q, nullptr), 40011);
  EXPECT_EQ(wAqcCreate(nullptr), 40011);
  EXPECT_EQ(wAqcDestroy(nullptr), 0);
  // Lifecycle: stop takes the global configuration again.
  EXPECT_EQ(wAqcStop(q), 40004);
  EXPECT_EQ(wAqcStart(q), 0);
  EXPECT_EQ(wAqcStart(q), 40003);
  EXPECT_EQ(wAqcStop(q), 0);
  // The 3.25 set earlier is gone after the stop, so a caller has to set its own values again
  // before the next start.
  ASSERT_EQ(wAqcGetParameter(q, "waqc_param_snr_threshold", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "4.5");
  EXPECT_EQ(wAqcReset(q), 0);
  EXPECT_EQ(wAqcDestroy(q), 0);
  EXPECT_EQ(wAqcUninitialize(), 0);
}

// The file's section "aqc": thresholds taken, a rate other than 8000 and
// 16000 refused with 40009 and not taken.
TEST(AqcInst, ConfigurationFile) {
  oxa_test::TempDir d;
  // Initialization gets the directory here and finds this file in it; the later calls pass the
  // path of a file. Spaces around the equals sign are optional.
  d.write("Kestrum.cfg", "[aqc]\nwaqc_param_snr_threshold = 3.5\nwaqc_param_cur_threshold=0.2\n");
  ASSERT_EQ(wAqcInitialize(d.path().c_str()), 0);
  void* q = nullptr;
  ASSERT_EQ(wAqcCreate(&q), 0);
  char buf[32];
  ASSERT_EQ(wAqcGetParameter(q, "waqc_param_snr_threshold", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "3.5");
  d.write("other.cfg", "[aqc]\nwaqc_param_sampleRate = 22050\n");
  EXPECT_EQ(wAqcInitialize(d.file("other.cfg").c_str()), 40009);
  EXPECT_EQ(CFG_AQC::snapshot().sampleRate, 16000);
  d.write("other.cfg", "[aqc]\nwaqc_param_sampleRate = 8000\nwaqc_param_snr_threshold=4.5\n");
  EXPECT_EQ(wAqcInitialize(d.file("other.cfg").c_str()), 0);
  EXPECT_EQ(CFG_AQC::snapshot().sampleRate, 8000);
  // With the 4.5 from the previous file, this puts back the values that EntryPointsAndParameters
  // expects as defaults. The configuration is global, so leaving others behind could affect a
  // later test.
  d.write("other.cfg", "[aqc]\nwaqc_param_sampleRate = 16000\nwaqc_param_cur_threshold=0.08\n");
  EXPECT_EQ(wAqcInitialize(d.file("other.cfg").c_str()), 0);
  EXPECT_EQ(wAqcDestroy(q), 0);
  EXPECT_EQ(wAqcUninitialize(), 0);
}

}  // namespace
}  // namespace Kestrum
