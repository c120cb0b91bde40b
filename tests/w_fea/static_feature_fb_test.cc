// Filter-bank front end: framing, stacking and flush padding, the delay
// schedules and means of the normalisation types, and independence from how
// the PCM is split into writes.
#include "static_feature_fb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fea_front.h"
#include "fft_fix32.h"
#include "hertz_warp.h"

namespace VELM_OXA {
namespace {

std::vector<int16_t> noise(int n, unsigned seed, int amp = 8000) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-amp, amp);
  std::vector<int16_t> s(n);
  for (int i = 0; i < n; ++i) s[i] = (int16_t)(d(rng) + (int)(3000 * std::sin(i * 0.05)));
  return s;
}

// Raw frame k of `pcm`, computed directly; with `warp`, its bands laid over
// the frequencies it warps.
std::vector<float> raw_frame(const std::vector<int16_t>& pcm, int k,
                             const HertzWarp* warp = nullptr) {
  FFTFix32 fft;
  if (warp != nullptr) fft.set_band_layout(warp->band_of(), warp->weight_of());
  int32_t frame[512];
  int32_t bands[40];
  for (int n = 0; n < 400; ++n) frame[n] = pcm[160 * k + n];
  fft.build_mfcc_filterbank(frame, bands);
  std::vector<float> v(40);
  for (int b = 0; b < 40; ++b) v[b] = (float)bands[b] * 2.384185791015625e-07f;
  return v;
}

CFG_OXA_FEA config(int cmn_type, int mlp_in = 4) {
  CFG_OXA_FEA c;
  c.wfea_param_cmn_type = cmn_type;
  c.wftr_param_mlp_in = mlp_in;
  return c;
}

// The training recipe's warp of the bands (its perturbation), written out
// plainly: positions in double precision, the interpolation in float.
std::vector<float> training_warp(const std::vector<float>& f, double alpha) {
  const int top = 39;
  const double knee = 0.8 * top * std::min(1.0, 1.0 / alpha);
  std::vector<float> out(40);
  for (int i = 0; i < 40; ++i) {
    double src = i * alpha;
    if (i > knee) src = knee * alpha + (i - knee) * (top - knee * alpha) / (top - knee);
    const int lo = std::max(0, std::min(top, (int)std::floor(src)));
    const int hi = std::min(lo + 1, top);
    const float w = (float)(src - lo);
    const float keep = 1 - w;
    const float left = f[lo] * keep;
    const float right = f[hi] * w;
    out[i] = left + right;
  }
  return out;
}

TEST(StaticFeatureFB, WarpOfTheBandsFollowsTheTrainingFormula) {
  const std::vector<int16_t> pcm = noise(16000, 21);
  CFG_OXA_FEA plain_cfg = config(3);
  StaticFeatureFB plain(&plain_cfg);
  ASSERT_EQ(plain.push_wav(pcm.data(), (int)pcm.size()), 1);
  for (float factor : {0.8f, 0.88f, 0.94f, 0.97f, 1.0f, 1.03f, 1.06f, 1.09f, 1.12f, 1.2f}) {
    CFG_OXA_FEA cfg = config(3);
    cfg.wfea_param_warp_factor = factor;
    StaticFeatureFB fe(&cfg);
    EXPECT_EQ(factor != 1.0f, fe.warp().active()) << factor;
    ASSERT_EQ(fe.push_wav(pcm.data(), (int)pcm.size()), 1);
    ASSERT_EQ(fe.frame_count(), plain.frame_count());
    for (int k = 0; k < fe.frame_count(); k += 7) {
      const std::vector<float> raw = raw_frame(pcm, k);
      const std::vector<float> want = factor == 1.0f ? raw : training_warp(raw, (double)factor);
      ASSERT_EQ(0, std::memcmp(want.data(), fe.get_static_ftr_at(k)->v, sizeof(float) * 40))
          << "factor " << factor << " frame " << k;
      // The lowest band stays where it is.
      EXPECT_EQ(raw[0], fe.get_static_ftr_at(k)->v[0]);
    }
    // The normalised vectors follow the warped frames; factor 1 gives the
    // front end's vectors without a warp, bit for bit.
    std::vector<float> a(160), b(160);
    int vectors = 0;
    while (fe.read_front_fea(a.data(), false) == 1) {
      ASSERT_EQ(plain.read_front_fea(b.data(), false), 1);
      if (factor == 1.0f) {
        ASSERT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * 160));
      }
      ++vectors;
    }
    EXPECT_GT(vectors, 20) << factor;
    plain.reset();
    ASSERT_EQ(plain.push_wav(pcm.data(), (int)pcm.size()), 1);
  }
}

// Raw frame k of `pcm` with the bands laid over frequencies warped in hertz.
std::vector<float> hertz_frame(const std::vector<int16_t>& pcm, int k, float factor) {
  HertzWarp warp;
  warp.set(factor);
  return raw_frame(pcm, k, &warp);
}

// The warp type picks which warp the factor names; at factor 1 either type
// gives the unwarped frames, bit for bit.
TEST(StaticFeatureFB, WarpTypeChoosesTheBandsOrTheSpectrumInHertz) {
  const std::vector<int16_t> pcm = noise(4800, 23);
  const struct {
    int type;
    float factor;
    bool bands, hertz;
  } cases[] = {
      {kWarpTypeBands, 1.0f, false, false}, {kWarpTypeHertz, 1.0f, false, false},
      {kWarpTypeBands, 1.12f, true, false}, {kWarpTypeHertz, 1.12f, false, true},
      {kWarpTypeHertz, 0.89f, false, true}, {kWarpTypeHertz, 1.2f, false, true},
  };
  for (const auto& c : cases) {
    CFG_OXA_FEA cfg = config(3);
    cfg.wfea_param_warp_type = c.type;
    cfg.wfea_param_warp_factor = c.factor;
    StaticFeatureFB fe(&cfg);
    EXPECT_EQ(c.bands, fe.warp().active()) << c.type << " " << c.factor;
    EXPECT_EQ(c.hertz, fe.hertz_warp().active()) << c.type << " " << c.factor;
    ASSERT_EQ(fe.push_wav(pcm.data(), (int)pcm.size()), 1);
    for (int k = 0; k < fe.frame_count(); k += 5) {
      const std::vector<float> raw = raw_frame(pcm, k);
      const std::vector<float> want = c.hertz   ? hertz_frame(pcm, k, c.factor)
                                      : c.bands ? training_warp(raw, (double)c.factor)
                                                : raw;
      ASSERT_EQ(0, std::memcmp(want.data(), fe.get_static_ftr_at(k)->v, sizeof(float) * 40))
          << c.type << " " << c.factor << " frame " << k;
    }
  }
  // Taken at reset: back to the bands' warp, the stored layout returns.
  CFG_OXA_FEA cfg = config(3);
  cfg.wfea_param_warp_type = kWarpTypeHertz;
  cfg.wfea_param_warp_factor = 1.06f;
  StaticFeatureFB fe(&cfg);
  cfg.wfea_param_warp_factor = 1.0f;
  EXPECT_TRUE(fe.hertz_warp().active());
  fe.reset();
  EXPECT_FALSE(fe.hertz_warp().active());
  ASSERT_EQ(fe.push_wav(pcm.data(), 400), 1);
  EXPECT_EQ(0,
            std::memcmp(raw_frame(pcm, 0).data(), fe.get_static_ftr_at(0)->v, sizeof(float) * 40));
}

// A warp is taken at reset, from the configuration of that moment.
TEST(StaticFeatureFB, WarpTakenAtReset) {
  CFG_OXA_FEA cfg = config(1);
  StaticFeatureFB fe(&cfg);
  EXPECT_FALSE(fe.warp().active());
  cfg.wfea_param_warp_factor = 1.1f;
  EXPECT_FALSE(fe.warp().active());
  fe.reset();
  EXPECT_TRUE(fe.warp().active());
  EXPECT_EQ(1.1f, fe.warp().factor());
  for (float off : {1.0f, std::nanf(""), 0.0f, -1.0f, INFINITY}) {
    cfg.wfea_param_warp_factor = off;
    fe.reset();
    EXPECT_FALSE(fe.warp().active()) << off;
  }
}

TEST(StaticFeatureFB, FramesAtTheSampleBoundaries) {
  CFG_OXA_FEA cfg = config(1);
  StaticFeatureFB fe(&cfg);
  std::vector<int16_t> pcm = noise(2000, 1);
  EXPECT_EQ(fe.push_wav(pcm.data(), 399), 0);
  EXPECT_EQ(fe.frame_count(), 0);
  EXPECT_EQ(fe.push_wav(pcm.data() + 399, 1), 1);
  EXPECT_EQ(fe.frame_count(), 1);
  EXPECT_EQ(fe.push_wav(pcm.data() + 400, 159), 0);
  EXPECT_EQ(fe.push_wav(pcm.data() + 559, 1), 1);
  EXPECT_EQ(fe.frame_count(), 2);
  EXPECT_EQ(fe.push_wav(pcm.data(), 0), 0);
  for (int k = 0; k < 2; ++k) {
    std::vector<float> want = raw_frame(pcm, k);
    EXPECT_EQ(0, std::memcmp(fe.get_static_ftr_at(k)->v, want.data(), sizeof(float) * 40)) << k;
  }

  // After a reset the first frame needs 400 fresh samples again.
  fe.reset();
  EXPECT_EQ(fe.push_wav(pcm.data() + 1000, 399), 0);
  EXPECT_EQ(fe.push_wav(pcm.data() + 1399, 1), 1);
  std::vector<int16_t> tail(pcm.begin() + 1000, pcm.end());
  std::vector<float> want = raw_frame(tail, 0);
  EXPECT_EQ(0, std::memcmp(fe.get_static_ftr_at(0)->v, want.data(), sizeof(float) * 40));
}

TEST(StaticFeatureFB, FirstVectorAndFlushPadding) {
  CFG_OXA_FEA cfg = config(1);
  StaticFeatureFB fe(&cfg);
  std::vector<int16_t> pcm = noise(1040, 2);
  float out[160];
  fe.push_wav(pcm.data(), 1039);  // frames 0 to 3
  EXPECT_EQ(fe.read_front_fea(out, false), 0);
  fe.push_wav(pcm.data() + 1039, 1);  // frame 4 exists
  ASSERT_EQ(fe.read_front_fea(out, false), 1);
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(0, std::memcmp(out + 40 * k, raw_frame(pcm, k).data(), sizeof(float) * 40)) << k;
  EXPECT_EQ(fe.read_front_fea(out, false), 0);

  // 800 samples make frames 0 to 2; the flush pads with the newest frame.
  fe.reset();
  fe.push_wav(pcm.data(), 800);
  EXPECT_EQ(fe.read_front_fea(out, false), 0);
  fe.flush();
  ASSERT_EQ(fe.read_front_fea(out, true), 1);
  const int expect_frame[4] = {0, 1, 2, 2};
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(0,
              std::memcmp(out + 40 * k, raw_frame(pcm, expect_frame[k]).data(), sizeof(float) * 40))
        << k;
  EXPECT_EQ(fe.read_front_fea(out, true), 0);
}

// Emission limit of each normalisation type, written out independently.
int allowed_frames(int type, int n) {
  int a, b, e, d;
  switch (type) {
    case 0:
      a = 100, b = 150, e = 200, d = 50;
      break;
    case 2:
      a = 50, b = 100, e = 150, d = 25;
      break;
    case 3:
      a = 25, b = 75, e = 100, d = 25;
      break;
    default:
      return n;
  }
  if (n <= a) return 0;
  if (n <= b) return (n - a) * d / (b - a);
  if (n <= e) return d + (n - b) * (e - d) / (e - b);
  return n;
}

TEST(StaticFeatureFB, DelayScheduleOfTheNormalisationTypes) {
  // 250 frames: within the 256-frame rings while nothing is read.
  std::vector<int16_t> pcm = noise(400 + 160 * 249, 3);
  for (int type : {0, 2, 3}) {
    CFG_OXA_FEA cfg = config(type);
    StaticFeatureFB fe(&cfg);
    int first_full = -1;
    for (int n = 1; n <= 250; ++n) {
      const int start = n == 1 ? 0 : 400 + 160 * (n - 2);
      const int len = n == 1 ? 400 : 160;
      fe.push_wav(pcm.data() + start, len);
      ASSERT_EQ(fe.frame_count(), n);
      ASSERT_EQ(fe.get_ftr_num(), allowed_frames(type, n)) << "type " << type << " n " << n;
      ASSERT_LE(fe.get_ftr_num(), n);
      if (first_full < 0 && fe.get_ftr_num() == n) first_full = n;
    }
    const int expect_full[4] = {200, 0, 150, 100};
    EXPECT_EQ(first_full, expect_full[type]) << "type " << type;
  }
  // Type 0 in its own words: nothing for a second, one frame per frame from
  // 101 to 150, three per frame from 151 to 200.
  EXPECT_EQ(allowed_frames(0, 100), 0);
  EXPECT_EQ(allowed_frames(0, 101), 1);
  EXPECT_EQ(allowed_frames(0, 150), 50);
  EXPECT_EQ(allowed_frames(0, 151), 53);
}

// Normalised frame i must be raw_i minus `mean`.
void expect_normalised(StaticFeatureFB& fe, const std::vector<std::vector<float>>& raw,
                       const std::vector<double>& mean) {
  std::vector<float> out(160);
  int i = 0;
  while (fe.read_front_fea(out.data(), true) == 1) {
    for (int k = 0; k < 4 && i + k < (int)raw.size(); ++k)
      for (int b = 0; b < 40; ++b)
        ASSERT_NEAR(out[40 * k + b], raw[i + k][b] - mean[b], 2e-4)
            << "frame " << i + k << " band " << b;
    i += 4;
  }
  EXPECT_EQ(i, ((int)raw.size() + 3) / 4 * 4);
}

TEST(StaticFeatureFB, FlushBlendsThePriorByTheFramesSeen) {
  for (int n : {100, 150, 37}) {
    std::vector<int16_t> pcm = noise(400 + 160 * (n - 1), 4 + n);
    CFG_OXA_FEA cfg = config(0);
    StaticFeatureFB fe(&cfg);
    fe.push_wav(pcm.data(), (int)pcm.size());
    ASSERT_EQ(fe.frame_count(), n);
    ASSERT_EQ(fe.get_ftr_num(), allowed_frames(0, n));
    std::vector<std::vector<float>> raw;
    std::vector<double> sum(40, 0.0);
    for (int k = 0; k < n; ++k) {
      raw.push_back(raw_frame(pcm, k));
      for (int b = 0; b < 40; ++b) sum[b] += raw.back()[b];
    }
    // w = (200 - N) * 0.6 / 200; mean = sum * (1 - w) / N + w * prior.
    const double w = (200 - n) * 0.6 / 200;
    std::vector<double> mean(40);
    for (int b = 0; b < 40; ++b) mean[b] = sum[b] * (1 - w) / n + w * FrontFeaCMN::kPriorMean[b];
    if (n == 100) EXPECT_NEAR(w, 0.3, 1e-12);
    fe.flush();
    ASSERT_EQ(fe.get_ftr_num(), n);
    if (n > 100) {
      // Frames emitted before the flush used the earlier estimates; check the rest.
      const int done = allowed_frames(0, n);
      std::vector<float> out(160);
      for (int v = 0; v < done / 4; ++v) ASSERT_EQ(fe.read_front_fea(out.data(), true), 1);
      raw.erase(raw.begin(), raw.begin() + done / 4 * 4);
      int i = 0;
      const int skip = done - done / 4 * 4;
      while (fe.read_front_fea(out.data(), true) == 1) {
        for (int k = 0; k < 4 && i + k < (int)raw.size(); ++k) {
          if (i + k < skip) continue;
          for (int b = 0; b < 40; ++b) ASSERT_NEAR(out[40 * k + b], raw[i + k][b] - mean[b], 2e-4);
        }
        i += 4;
      }
    } else {
      expect_normalised(fe, raw, mean);
    }
  }
}

TEST(StaticFeatureFB, SegmentMeanAndNoNormalisation) {
  const int n = 300;
  std::vector<int16_t> pcm = noise(400 + 160 * (n - 1), 9);
  std::vector<std::vector<float>> raw;
  std::vector<double> sum(40, 0.0);
  for (int k = 0; k < n; ++k) {
    raw.push_back(raw_frame(pcm, k));
    for (int b = 0; b < 40; ++b) sum[b] += raw.back()[b];
  }
  {
    CFG_OXA_FEA cfg = config(4);
    StaticFeatureFB fe(&cfg);
    EXPECT_EQ(fe.capacity(), 25600);
    fe.push_wav(pcm.data(), (int)pcm.size());
    float out[160];
    EXPECT_EQ(fe.get_ftr_num(), 0);
    EXPECT_EQ(fe.read_front_fea(out, false), 0);
    fe.flush();
    std::vector<double> mean(40);
    for (int b = 0; b < 40; ++b) mean[b] = sum[b] / n;
    expect_normalised(fe, raw, mean);
  }
  {
    // Type 1 holds 256 frames while nothing is read: use the first 200.
    CFG_OXA_FEA cfg = config(1);
    StaticFeatureFB fe(&cfg);
    fe.push_wav(pcm.data(), 400 + 160 * 199);
    fe.flush();
    raw.resize(200);
    expect_normalised(fe, raw, std::vector<double>(40, 0.0));
  }
}

// A segment longer than the ring of the segment mean (25600 frames): the
// frames past it are dropped, with one log line in all, and the segment's
// vectors are those of its first 25600 frames.
TEST(StaticFeatureFB, SegmentLongerThanTheRingKeepsItsFirstFrames) {
  const int kept = 25600;
  std::vector<int16_t> pcm = noise(400 + 160 * (kept + 2999), 11);
  CFG_OXA_FEA cfg = config(4);
  StaticFeatureFB whole(&cfg), first(&cfg);
  testing::internal::CaptureStderr();
  whole.push_wav(pcm.data(), (int)pcm.size());
  const std::string log = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = log.find("container is full"); at != std::string::npos;
       at = log.find("container is full", at + 1))
    ++lines;
  EXPECT_EQ(1u, lines);
  EXPECT_EQ(whole.frame_count(), kept);
  first.push_wav(pcm.data(), 400 + 160 * (kept - 1));
  whole.flush();
  first.flush();
  ASSERT_EQ(whole.get_ftr_num(), kept);
  ASSERT_EQ(first.get_ftr_num(), kept);
  float a[160], b[160];
  for (int v = 0; v < kept / 4; ++v) {
    ASSERT_EQ(whole.read_front_fea(a, true), 1);
    ASSERT_EQ(first.read_front_fea(b, true), 1);
    ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << v;
  }
}

// Type 5: a segment that starts quiet is normalised exactly as by type 3; one
// that starts loud counts 30 frames like its quietest one into its sum.
TEST(StaticFeatureFB, TightStartCountsALeadInOfTheQuietestFrame) {
  // Loud noise with a quiet gap of 0.1 s after its first 0.1 s, as words
  // with a pause; starting at once (tight), or after 0.3 s of quiet noise.
  std::vector<int16_t> quiet = noise(4800, 31);
  for (int16_t& q : quiet) q = (int16_t)(q / 300);
  std::vector<int16_t> tight = noise(24000, 32, 12000);
  for (int i = 1600; i < 3200; ++i) tight[i] = quiet[i];
  std::vector<int16_t> padded(quiet);
  padded.insert(padded.end(), tight.begin(), tight.end());
  auto vectors = [](int type, const std::vector<int16_t>& pcm) {
    CFG_OXA_FEA cfg = config(type, 1);
    StaticFeatureFB fe(&cfg);
    std::vector<float> all, v(40);
    for (size_t at = 0; at < pcm.size(); at += 1600) {
      fe.push_wav(pcm.data() + at, (int)std::min<size_t>(1600, pcm.size() - at));
      while (fe.read_front_fea(v.data(), false) == 1) all.insert(all.end(), v.begin(), v.end());
    }
    fe.flush();
    while (fe.read_front_fea(v.data(), true) == 1) all.insert(all.end(), v.begin(), v.end());
    return all;
  };
  const std::vector<float> p3 = vectors(3, padded), p5 = vectors(5, padded);
  ASSERT_EQ(p3.size(), p5.size());
  EXPECT_EQ(0, std::memcmp(p3.data(), p5.data(), sizeof(float) * p3.size()));

  // The first frame leaves at N = 27, the others at a flush there, all with
  // the mean at N = 27: the prior weight is (100 - 27) x 0.6 / 100, the
  // quietest frame the quietest of those 27.
  const int n = 27;
  CFG_OXA_FEA cfg = config(5, 1);
  StaticFeatureFB fe(&cfg);
  fe.push_wav(tight.data(), 400 + 160 * (n - 1));
  ASSERT_EQ(fe.frame_count(), n);
  EXPECT_EQ(FrontFeaCMN::kLeadInFrames, fe.normaliser().lead_in(n));
  fe.flush();
  std::vector<std::vector<float>> raw;
  int quietest = 0;
  std::vector<double> energy(n, 0.0);
  std::vector<double> sum(40, 0.0);
  for (int k = 0; k < n; ++k) {
    raw.push_back(raw_frame(tight, k));
    for (int b = 0; b < 40; ++b) {
      energy[k] += raw[k][b];
      sum[b] += raw[k][b];
    }
    if (energy[k] < energy[quietest]) quietest = k;
  }
  EXPECT_GT((energy[0] + energy[1] + energy[2] + energy[3] + energy[4]) / 5 - energy[quietest],
            92.0);
  const double w = (100 - n) * 0.6 / 100;
  std::vector<float> v(40);
  ASSERT_EQ(fe.read_front_fea(v.data(), true), 1);
  for (int b = 0; b < 40; ++b) {
    const double mean =
        (sum[b] + 30 * raw[quietest][b]) * (1 - w) / (n + 30) + w * FrontFeaCMN::kPriorMean[b];
    EXPECT_NEAR(raw[0][b] - mean, v[b], 1e-4) << b;
  }
  // Type 3 takes the loud start alone: a higher mean, lower vectors.
  const std::vector<float> t3 = vectors(3, tight), t5 = vectors(5, tight);
  ASSERT_EQ(t3.size(), t5.size());
  double d = 0;
  for (int b = 0; b < 40; ++b) d += t5[b] - t3[b];
  EXPECT_GT(d / 40, 0.5);
}

TEST(StaticFeatureFB, UnknownTypeRunsUnnormalised) {
  CFG_OXA_FEA cfg = config(9);
  StaticFeatureFB fe(&cfg);
  EXPECT_EQ(fe.normaliser().type(), 1);
  EXPECT_EQ(fe.capacity(), 256);
  EXPECT_EQ(StaticFeatureFB::try_get_buf_size_by_cmn_type(2), 256);
  EXPECT_EQ(StaticFeatureFB::try_get_buf_size_by_cmn_type(3), 256);
  EXPECT_EQ(StaticFeatureFB::try_get_buf_size_by_cmn_type(5), 256);
  EXPECT_EQ(StaticFeatureFB::try_get_buf_size_by_cmn_type(6), -1);
}

// Every vector a front end gives for `pcm` written in blocks of the given
// sample counts, then flushed.
std::vector<float> run_front(int type, int mlp_in, const std::vector<int16_t>& pcm,
                             const std::vector<int>& blocks) {
  CFG_OXA_FEA cfg = config(type, mlp_in);
  FeaFront front(&cfg);
  front.start();
  std::vector<float> all;
  std::vector<float> buf(40 * mlp_in);
  size_t pos = 0;
  for (int len : blocks) {
    front.push_wav_build_fea(reinterpret_cast<const char*>(pcm.data() + pos), 2 * len, false);
    pos += len;
    while (front.read_front_fea(buf.data(), false) == 1)
      all.insert(all.end(), buf.begin(), buf.end());
  }
  front.push_wav_build_fea(nullptr, 0, true);
  while (front.read_front_fea(buf.data(), true) == 1) all.insert(all.end(), buf.begin(), buf.end());
  return all;
}

TEST(FeaFront, AnySplitOfThePcmGivesTheSameVectors) {
  const int total = 16000 * 2 + 123;
  std::vector<int16_t> pcm = noise(total, 11);
  std::mt19937 rng(5);
  for (int type : {0, 1, 4}) {
    for (int mlp_in : {1, 4, 7}) {
      const std::vector<float> whole = run_front(type, mlp_in, pcm, {total});
      ASSERT_FALSE(whole.empty());
      EXPECT_EQ(whole.size() % (40 * mlp_in), 0u);
      for (int trial = 0; trial < 3; ++trial) {
        std::vector<int> blocks;
        int left = total;
        const int max_block = trial == 0 ? 3 : trial == 1 ? 400 : 5000;
        while (left > 0) {
          int len = std::uniform_int_distribution<int>(0, max_block)(rng);
          len = std::min(len, left);
          blocks.push_back(len);
          left -= len;
        }
        const std::vector<float> split = run_front(type, mlp_in, pcm, blocks);
        ASSERT_EQ(split.size(), whole.size()) << type << " " << mlp_in << " " << trial;
        EXPECT_EQ(0, std::memcmp(split.data(), whole.data(), sizeof(float) * whole.size()))
            << type << " " << mlp_in << " " << trial;
      }
    }
  }
}

TEST(FeaFront, FrontEndTypes) {
  CFG_OXA_FEA cfg;
  cfg.wfea_param_feaType = 2;
  FeaFront none(&cfg);
  EXPECT_FALSE(none.has_front_end());
  float out[160];
  EXPECT_EQ(none.push_wav_build_fea("abcd", 4, true), 0);
  EXPECT_EQ(none.read_front_fea(out, true), 0);
  cfg.wfea_param_feaType = 7;
  FeaFront unknown(&cfg);
  EXPECT_FALSE(unknown.has_front_end());
  cfg.wfea_param_feaType = 1;
  FeaFront fb(&cfg);
  EXPECT_TRUE(fb.has_front_end());
  // An odd last byte is ignored.
  std::vector<int16_t> pcm = noise(400, 12);
  EXPECT_EQ(fb.push_wav_build_fea(reinterpret_cast<const char*>(pcm.data()), 799, false), 0);
  EXPECT_EQ(fb.push_wav_build_fea(reinterpret_cast<const char*>(pcm.data() + 399), 2, false), 1);
}

}  // namespace
}  // namespace VELM_OXA
