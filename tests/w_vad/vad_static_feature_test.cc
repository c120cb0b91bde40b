// The voice activity front end: framing, the ring, and the features against
// the engine's filter bank (FFTFix32) value for value on random audio and on
// speech spoken by espeak-ng.
#include "vad_static_feature.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fft_fix32.h"
#include "vad_test_models.h"

namespace Kestrum {
namespace {

// The engine front end's value of one frame: its Q22 band, >> 11.
void engine_frame(const int16_t* x, int16_t* out) {
  VELM_OXA::FFTFix32 fft;
  int32_t frame[512], bands[40];
  for (int i = 0; i < 400; ++i) frame[i] = x[i];
  fft.build_mfcc_filterbank(frame, bands);
  for (int k = 0; k < 40; ++k) out[k] = (int16_t)(bands[k] >> 11);
}

// Pushes the audio in random pieces and checks every frame against the engine.
void compare_with_engine(const std::vector<int16_t>& a, int seed) {
  StaticFeatureFB40 fe;
  std::mt19937 rng(seed);
  size_t pos = 0;
  int checked = 0;
  while (pos < a.size()) {
    size_t n = std::min(a.size() - pos, (size_t)std::uniform_int_distribution<int>(1, 700)(rng));
    fe.push_wav(a.data() + pos, (int)n);
    pos += n;
    while (fe.kept() > 0) {
      const int idx = checked;
      int16_t want[40];
      engine_frame(a.data() + 160 * idx, want);
      const StaticFeatureFBNoCMN* f = fe.get_static_ftr_at(idx);
      for (int k = 0; k < 40; ++k) ASSERT_EQ(f->v[k], want[k]) << "frame " << idx << " band " << k;
      fe.pop_frame();
      ++checked;
    }
  }
  EXPECT_EQ(checked, (int)((a.size() - 400) / 160 + 1));
}

TEST(VadFeatures, FramingCounts) {
  StaticFeatureFB40 fe;
  std::vector<int16_t> z(2000, 0);
  EXPECT_FALSE(fe.push_wav(z.data(), 399));
  EXPECT_EQ(fe.get_ftr_num(), 0);
  EXPECT_TRUE(fe.push_wav(z.data(), 1));
  EXPECT_EQ(fe.get_ftr_num(), 1);
  EXPECT_FALSE(fe.push_wav(z.data(), 159));
  EXPECT_TRUE(fe.push_wav(z.data(), 1));
  EXPECT_EQ(fe.get_ftr_num(), 2);
  fe.push_wav(z.data(), 1600);
  EXPECT_EQ(fe.get_ftr_num(), 12);
  fe.reset();
  // 160 samples a call: frames on the 3rd call, then on every call.
  const bool want[5] = {false, false, true, true, true};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(fe.push_wav(z.data(), 160), want[c]) << c;
  EXPECT_EQ(fe.get_ftr_num(), 3);
}

TEST(VadFeatures, SilenceAndConstantGiveZeros) {
  for (int16_t level : {0, 1234, -32768}) {
    StaticFeatureFB40 fe;
    std::vector<int16_t> a(560, level);
    fe.push_wav(a.data(), (int)a.size());
    ASSERT_EQ(fe.get_ftr_num(), 2);
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 40; ++k) EXPECT_EQ(fe.get_static_ftr_at(i)->v[k], 0) << level;
  }
}

TEST(VadFeatures, RingLimitsAndIndexing) {
  StaticFeatureFB40 fe;
  std::mt19937 rng(1);
  auto a = vad_test::audio(rng, 400 + 160 * 130);
  fe.push_wav(a.data(), (int)a.size());
  EXPECT_EQ(fe.kept(), 128);  // the rest was refused ("container is full")
  EXPECT_EQ(fe.get_ftr_num(), 128);
  fe.pop_frame();
  fe.pop_frame();
  EXPECT_EQ(fe.get_static_ftr_at(-3), fe.get_static_ftr_at(2));
  EXPECT_EQ(fe.get_static_ftr_at(0), fe.get_static_ftr_at(2));  // dropped: the oldest kept
  EXPECT_EQ(fe.get_static_ftr_at(128 + 5), fe.get_static_ftr_at(127));
  while (fe.kept() > 0) fe.pop_frame();
  fe.pop_frame();  // logged, nothing else
  EXPECT_NE(fe.get_static_ftr_at(0), nullptr);
}

TEST(VadFeatures, LogarithmEdges) {
  EXPECT_EQ(MVADFFTFix::mvad_simple_table_ln(1, 0), 0);
  // ln(3) in Q22 with the mantissa truncated to 10 bits.
  EXPECT_NEAR(MVADFFTFix::mvad_simple_table_ln(2, 0) / 4194304.0, std::log(3.0), 2e-3);
  // Quiet bands stay below zero (scaled by 4^-7).
  EXPECT_LT(MVADFFTFix::mvad_simple_table_ln(2, 14), 0);
  // The largest sums do not index past the table.
  EXPECT_NEAR(MVADFFTFix::mvad_simple_table_ln(0xFFFFFFFFu, 0) / 4194304.0, 32 * std::log(2.0),
              2e-3);
  EXPECT_EQ(MVADFFTFix::mvad_simple_table_ln(0, 0), 0);  // a sum of 2^32 - 1 wraps to ln(1)
}

TEST(VadFeatures, EqualTheEngineFrontEndOnRandomAudio) {
  std::mt19937 rng(7);
  std::vector<int16_t> a(16000);
  std::uniform_int_distribution<int> d(-32768, 32767);
  for (auto& x : a) x = (int16_t)d(rng);
  compare_with_engine(a, 1);
  compare_with_engine(vad_test::audio(rng, 8000, 3000), 2);
}

TEST(VadFeatures, EqualTheEngineFrontEndOnSpeech) {
  if (std::system("command -v espeak-ng >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "espeak-ng and sox are needed for the speech comparison";
  char tmpl[] = "/tmp/vad_speech_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, wav = dir + "/s.wav", raw = dir + "/s.raw";
  const std::string cmd = "espeak-ng -v en -s 160 -w " + wav +
                          " 'Open the window and turn on the light.' && sox " + wav +
                          " -r 16000 -c 1 -b 16 -e signed-integer -t raw " + raw;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> a(bytes.size() / 2);
  std::memcpy(a.data(), bytes.data(), a.size() * 2);
  ASSERT_GT(a.size(), 16000u);
  std::system(("rm -rf " + dir).c_str());
  // The engine clamps negative logarithms (quiet bands) at 0, the voice
  // activity front end keeps them: equal wherever the engine's value is
  // positive, not above 0 elsewhere.
  StaticFeatureFB40 fe;
  int compared = 0;
  for (size_t i = 0; i + 160 <= a.size(); i += 160) {
    fe.push_wav(a.data() + i, 160);
    while (fe.kept() > 0) {
      const int idx = fe.get_ftr_num() - fe.kept();
      int16_t want[40];
      engine_frame(a.data() + 160 * idx, want);
      for (int k = 0; k < 40; ++k) {
        const int16_t got = fe.get_static_ftr_at(idx)->v[k];
        if (want[k] > 0) {
          ++compared;
          ASSERT_EQ(got, want[k]) << idx << " " << k;
        } else {
          ASSERT_LE(got, 0) << idx << " " << k;
        }
      }
      fe.pop_frame();
    }
  }
  EXPECT_GT(compared, 4000);
}

}  // namespace
}  // namespace Kestrum
