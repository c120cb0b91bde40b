// The front-end wrapper's quiet edges (wfea_param_edge_pad): which utterances
// get a lead-in or a lead-out, that they are the shared quiet noise fed
// through the same framing and normalisation, and that 0 feeds the front
// end exactly what it fed before.
#include "fea_front.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cfg_oxa_fea.h"
#include "static_feature_fb.h"
#include "util/quiet_noise.h"

namespace VELM_OXA {
namespace {

// Quiet audio (a few units, as a room's silence) with loud samples at `loud`.
std::vector<int16_t> audio(int n, std::vector<int> loud) {
  std::vector<int16_t> s(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) s[static_cast<size_t>(i)] = static_cast<int16_t>((i * 37) % 61 - 30);
  for (int at : loud) s[static_cast<size_t>(at)] = static_cast<int16_t>(at % 2 ? -1001 : 1001);
  return s;
}

std::vector<int16_t> quiet(int ms) {
  std::vector<int16_t> s(static_cast<size_t>(ms) * 16);
  QuietNoise().fill(s.data(), static_cast<int>(s.size()));
  return s;
}

std::vector<int16_t> join(std::vector<int16_t> a, const std::vector<int16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What a front end configured by `cfg` makes of `pcm` written in blocks of
// `block` samples, then flushed: every vector, and the 10 ms frames it made.
struct Made {
  std::vector<float> vectors;
  int frames = 0;
  int lead_in = 0;
};

Made run(const CFG_OXA_FEA& cfg, const std::vector<int16_t>& pcm, size_t block) {
  FeaFront front(&cfg);
  front.start();
  Made m;
  float buf[40 * 16];
  const int dim = 40 * cfg.wftr_param_mlp_in;
  for (size_t at = 0; at < pcm.size(); at += block) {
    const size_t n = std::min(block, pcm.size() - at);
    front.push_wav_build_fea(reinterpret_cast<const char*>(pcm.data() + at),
                             static_cast<int>(2 * n), false);
    while (front.read_front_fea(buf, false) == 1) m.vectors.insert(m.vectors.end(), buf, buf + dim);
  }
  front.push_wav_build_fea(nullptr, 0, true);
  while (front.read_front_fea(buf, true) == 1) m.vectors.insert(m.vectors.end(), buf, buf + dim);
  m.frames = static_cast<StaticFeatureFB*>(front.front_end())->frame_count();
  m.lead_in = front.lead_in_frames();
  return m;
}

// The 10 ms frames of `samples` samples: one per 160 once 400 are there.
int frames_of(size_t samples) {
  return samples < 400 ? 0 : static_cast<int>(samples - 400) / 160 + 1;
}

TEST(FeaFrontEdgePad, LoudEdgesGetQuietBeforeAndAfter) {
  const int kPadMs = 100;
  const struct {
    const char* what;
    int samples;
    std::vector<int> loud;
    bool lead_in, lead_out;
  } cases[] = {
      {"quiet start and end", 8000, {}, false, false},
      {"loud first sample", 8000, {0}, true, false},
      {"loud at 49 ms", 8000, {784}, true, false},
      {"loud at the last sample of 50 ms", 8000, {799}, true, false},
      {"loud only after 50 ms", 8000, {800, 4000}, false, false},
      {"loud at the end", 8000, {4000, 7999}, false, true},
      {"loud 50 ms before the end", 8000, {7200}, false, true},
      {"loud just before the last 50 ms", 8000, {7199}, false, false},
      {"loud at both ends", 8000, {3, 7990}, true, true},
      {"shorter than 50 ms, loud", 600, {10}, true, true},
      {"shorter than 50 ms, quiet", 600, {}, false, false},
      {"shorter than a frame, quiet", 300, {}, false, false},
  };
  CFG_OXA_FEA off;
  CFG_OXA_FEA on;
  on.wfea_param_edge_pad = kPadMs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<int16_t> pcm = audio(c.samples, c.loud);
    // The oracle: the quiet noise written around the audio with the pad off.
    std::vector<int16_t> padded = c.lead_in ? join(quiet(kPadMs), pcm) : pcm;
    if (c.lead_out) padded = join(padded, quiet(kPadMs));
    const Made want = run(off, padded, padded.size());
    EXPECT_EQ(frames_of(padded.size()), want.frames);
    for (size_t block : {size_t{1}, size_t{97}, size_t{800}, pcm.size()}) {
      const Made got = run(on, pcm, block);
      EXPECT_EQ(want.frames, got.frames) << block;
      EXPECT_EQ(want.vectors, got.vectors) << block;
      EXPECT_EQ(c.lead_in ? kPadMs / 10 : 0, got.lead_in) << block;
    }
  }
}

// Off, the front end gets the samples as they come: the features of a bare
// filter bank fed the same blocks, bit for bit, and no lead-in.
TEST(FeaFrontEdgePad, OffFeedsTheAudioAlone) {
  const std::vector<int16_t> pcm = audio(12345, {0, 1, 500, 12344});
  for (int cmn : {1, 3}) {
    CFG_OXA_FEA cfg;
    cfg.wfea_param_cmn_type = cmn;
    StaticFeatureFB bare(&cfg);
    std::vector<float> want;
    float buf[160];
    for (size_t at = 0; at < pcm.size(); at += 256) {
      const int n = static_cast<int>(std::min<size_t>(256, pcm.size() - at));
      bare.push_wav(pcm.data() + at, n);
      while (bare.read_front_fea(buf, false) == 1) want.insert(want.end(), buf, buf + 160);
    }
    bare.flush();
    while (bare.read_front_fea(buf, true) == 1) want.insert(want.end(), buf, buf + 160);
    const Made got = run(cfg, pcm, pcm.size());
    EXPECT_EQ(want, got.vectors) << cmn;
    EXPECT_EQ(0, got.lead_in);
  }
}

// Each utterance decides its own edges: after a flush the next one is held
// and judged again, and a stop forgets the lead-in.
TEST(FeaFrontEdgePad, EveryUtteranceDecidesItsOwnEdges) {
  CFG_OXA_FEA cfg;
  cfg.wfea_param_edge_pad = 50;
  FeaFront front(&cfg);
  front.start();
  const std::vector<int16_t> loud = audio(4000, {0}), calm = audio(4000, {});
  for (const auto* pcm : {&loud, &calm, &loud}) {
    front.push_wav_build_fea(reinterpret_cast<const char*>(pcm->data()),
                             static_cast<int>(2 * pcm->size()), true);
    EXPECT_EQ(pcm == &loud ? 5 : 0, front.lead_in_frames());
  }
  // The flushes do not reset the framing: two lead-ins of 800 samples.
  EXPECT_EQ(frames_of(3 * 4000 + 2 * 800),
            static_cast<StaticFeatureFB*>(front.front_end())->frame_count());
  front.stop();
  EXPECT_EQ(0, front.lead_in_frames());
}

// The noise is fixed, about 2 units of deviation: oxa_demo --pad-edges feeds
// the same generator's first 100 ms, and recognition measured with it.
TEST(FeaFrontEdgePad, QuietNoiseIsFixed) {
  const std::vector<int16_t> q = quiet(100);
  int64_t squares = 0;
  uint32_t hash = 2166136261u;  // FNV-1a over the samples
  for (int16_t v : q) {
    squares += v * v;
    hash = (hash ^ static_cast<uint16_t>(v)) * 16777619u;
  }
  EXPECT_EQ((std::vector<int16_t>{2, 1, 0, 0, 1, -3, -2, 0}),
            std::vector<int16_t>(q.begin(), q.begin() + 8));
  EXPECT_EQ(6152, squares);
  EXPECT_EQ(3479631545u, hash);
}

}  // namespace
}  // namespace VELM_OXA
