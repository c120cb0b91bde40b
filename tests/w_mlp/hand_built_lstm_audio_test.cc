// The fixed-point LSTM executor on real audio with an interpretable model
// (hand_built_lstm_model.h): silence, a sox tone sweep and espeak-ng speech,
// made at test time, go through the filter-bank front end into the network.
// In each stretch the expected unit wins (silence; the band group that holds
// the sweep's frequency; speech), and every score vector becomes readable
// exactly when the window rule says: vector f after vector f - f mod S + W - 1
// has been pushed, the rest at the flush.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cfg_oxa_fea.h"
#include "fea_front.h"
#include "lstm_fix_point_run.h"
#include "tone_words/hand_built_lstm_model.h"

namespace {

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

const int kRate = 16000;
const double kSilence1 = 1.0, kSweep = 3.0, kSilence2 = 1.0, kSilence3 = 0.5;
const double kSweepFrom = 200.0, kSweepTo = 7000.0;

// Stretch of the audio at time t (seconds) and the unit expected there; -1
// where no single unit is expected (a tone between two band groups).
int expected_unit(double t, double speech_end) {
  if (t < kSilence1) return hand_built::kSilence;
  if (t < kSilence1 + kSweep) {
    // sox's sweep "a-b" is exponential: f = a * (b / a)^(t / length).
    const double f = kSweepFrom * std::pow(kSweepTo / kSweepFrom, (t - kSilence1) / kSweep);
    // Band b of the front end is centred at mel (b + 1) * mel(8000) / 41.
    auto mel = [](double hz) { return 1127.0 * std::log(1.0 + hz / 700.0); };
    const double band = mel(f) / (mel(8000.0) / 41.0) - 1.0;
    const double group = band / 10.0;
    if (std::fabs(group - std::round(group)) < 0.15) return -1;
    return 1 + int(group);
  }
  if (t < kSilence1 + kSweep + kSilence2) return hand_built::kSilence;
  if (t < speech_end) return hand_built::kSpeech;
  return hand_built::kSilence;
}

std::vector<char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(HandBuiltLstm, ExpectedUnitWinsInEachStretchOnTime) {
  for (const char* tool : {"espeak-ng", "sox"})
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed; the audio test needs it";
  char tmpl[] = "/tmp/hand_built_lstm_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string raw = " -r 16000 -c 1 -b 16 -e signed-integer -t raw ";
  const std::string cmd =
      "cd " + dir + " && sox -n" + raw + "sil1.raw trim 0 1.0 && sox -n" + raw +
      "sweep.raw synth 3 sine 200-7000 vol 0.3 && sox -n" + raw + "sil3.raw trim 0 0.5 && " +
      "espeak-ng -v en -s 160 -w sp.wav 'Turn on the kitchen lights, then play some music.' && " +
      "sox sp.wav" + raw +
      "sp.raw norm -3 && cat sil1.raw sweep.raw sil1.raw sp.raw sil3.raw > all.raw";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::vector<char> pcm = read_file(dir + "/all.raw");
  const double speech_end =
      kSilence1 + kSweep + kSilence2 + double(read_file(dir + "/sp.raw").size()) / 2 / kRate;
  std::system(("rm -rf " + dir).c_str());
  ASSERT_GT(pcm.size(), size_t(2 * kRate * 6));

  mlp_test::Loaded model(mlp_test::build(mlp_test::MlpKind::kUbrnnFix, hand_built::model()));
  ASSERT_EQ(0, model.ret);
  lstm_run::Settings s;  // window 10, step 4
  for (int threads : {1, 4}) {
    s.threads = threads;
    std::unique_ptr<VELM_OXA::MlpInst> inst(lstm_run::make_inst(s));
    inst->config().wmlp_is_need_add_pri = false;
    tagMlpResSet set = {1, "MLP_RES_UBRNN", model.model};
    ASSERT_EQ(0, inst->start(&set, 1));

    VELM_OXA::CFG_OXA_FEA fea;  // 40 bands, 4 frames per vector, no mean normalisation
    ASSERT_EQ(4, fea.wftr_param_mlp_in);
    ASSERT_EQ(1, fea.wfea_param_cmn_type);
    VELM_OXA::FeaFront front(&fea);
    front.start();
    std::vector<int> winner, ready_after;  // per vector: winning unit, pushes before readable
    int pushed = 0;
    float v[hand_built::kInput];
    auto read_scores = [&](int ready) {
      short* out[8];
      int n;
      while ((n = inst->read_mlp_fea(out, 8)) > 0)
        for (int i = 0; i < n; ++i) {
          int best = 0;
          for (int u = 1; u < hand_built::kOutputs; ++u)
            if (out[i][u] > out[i][best]) best = u;
          winner.push_back(best);
          ready_after.push_back(ready);
        }
    };
    auto push_vectors = [&](bool last) {
      while (front.read_front_fea(v, last) == 1) {
        ASSERT_EQ(0, inst->push_task(v, hand_built::kInput));
        read_scores(++pushed);
      }
    };
    for (size_t pos = 0; pos < pcm.size(); pos += 3200) {
      front.push_wav_build_fea(pcm.data() + pos, int(std::min<size_t>(3200, pcm.size() - pos)),
                               false);
      push_vectors(false);
    }
    front.push_wav_build_fea(nullptr, 0, true);
    push_vectors(true);
    inst->flush_task();
    read_scores(-1);  // -1: at the flush
    inst->stop();

    SCOPED_TRACE(testing::Message() << "threads " << threads);
    ASSERT_EQ(size_t(pushed), winner.size());
    const int W = s.window, S = s.step;
    const int first_at_flush = pushed < W ? 0 : S + (pushed - W) / S * S;
    int speech = 0, speech_wins = 0, tone_in_speech = 0;
    for (int f = 0; f < pushed; ++f) {
      const int due = f < first_at_flush ? f - f % S + W : -1;
      ASSERT_EQ(due, ready_after[size_t(f)]) << "vector " << f;
      // Vector f holds frames 4f .. 4f+3: samples 640f .. 640f+880. Judge
      // it by both ends; a vector across a stretch boundary is not judged.
      const double t0 = 640.0 * f / kRate, t1 = (640.0 * f + 880.0) / kRate;
      const int want = expected_unit(t0, speech_end);
      if (want < 0 || want != expected_unit(t1, speech_end)) continue;
      if (want == hand_built::kSpeech) {
        // Speech has pauses (silence may win there) and sibilants, but no
        // tone; speech wins most of the stretch.
        ++speech;
        speech_wins += winner[size_t(f)] == hand_built::kSpeech;
        tone_in_speech +=
            winner[size_t(f)] != hand_built::kSpeech && winner[size_t(f)] != hand_built::kSilence;
        continue;
      }
      EXPECT_EQ(want, winner[size_t(f)]) << "vector " << f << " at " << t0 << " s";
    }
    EXPECT_GT(speech, 60);
    EXPECT_GE(speech_wins * 10, speech * 6) << speech_wins << " of " << speech;
    EXPECT_LE(tone_in_speech * 20, speech) << tone_in_speech << " of " << speech;
  }
}

}  // namespace
