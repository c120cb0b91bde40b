// A live stream through the public interface (w_oxa/w_oxa.h) with the
// bundled English models (models/en): the acoustic model, the voice activity
// model and its Kestrum.cfg, and the network of the demo command grammar.
// Held-out voices' sentences (synthesised on the build host, with the
// boundaries of their speech measured there by sox's "silence" effect;
// live_stream_bounds.cmake) are put into one stream between stretches of
// silence and bursts of white and pink noise, and the stream is written as
// a microphone would deliver it. Voice activity must cut it into exactly
// the utterances, each beginning and ending within 100 ms of the sox
// boundaries, and each utterance's words must be recognised. Then one of
// the sentences inside music-like chords, which the network takes for
// speech: its utterance must end with it, not run on with the chords. Without
// a synthesiser, sox or the dictionary on the build host the tests are
// skipped.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "en_resources/en_resources.h"
#include "tone_words_e2e.h"

namespace {

constexpr int kRate = 16000;
constexpr int kFrame = 160;  // the voice activity frame, 10 ms

struct Utterance {
  std::vector<int16_t> pcm;
  std::vector<std::string> words;
  int begin = 0, end = 0;  // speech in pcm (samples), as sox measured it
};

// Quiet room noise: a floor of a few units, as any recording has.
void add_floor(std::vector<int16_t>* out, int samples, std::mt19937* rng) {
  for (int i = 0; i < samples; ++i) out->push_back(int16_t(int((*rng)() % 9) - 4));
}

// A burst of white or pink noise with an rms near `rms`, soft edges.
void add_noise(std::vector<int16_t>* out, int samples, bool pink, double rms, std::mt19937* rng) {
  double state = 0.0;
  for (int i = 0; i < samples; ++i) {
    // Uniform in [-1, 1] (rms 0.577), pink by a one-pole low-pass.
    const double white = double((*rng)() % 20001) / 10000.0 - 1.0;
    state = pink ? 0.95 * state + 0.3 * white : white;
    const double edge = std::min(1.0, std::min(i, samples - 1 - i) / 320.0);
    out->push_back(int16_t(std::lround(state / 0.577 * rms * edge)));
  }
}

std::vector<int> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<int> v;
  int x;
  while (in >> x) v.push_back(x);
  return v;
}

// The held-out sentences with their sox boundaries; empty with `skip` set
// when the build host could not make them.
std::vector<Utterance> read_utterances(std::string* skip) {
  const std::string inputs = OXA_LIVE_INPUTS;
  *skip = e2e::read_file(inputs + "/missing.txt");
  std::vector<Utterance> utts;
  if (!skip->empty()) return utts;
  for (int n = 1;; ++n) {
    const std::string base = inputs + "/utt" + std::to_string(n);
    const std::string text = e2e::read_file(base + ".txt");
    if (text.empty()) break;
    Utterance u;
    const std::string pcm = en_resources::wav_samples(e2e::read_file(base + ".wav"));
    u.pcm.resize(pcm.size() / 2);
    std::memcpy(u.pcm.data(), pcm.data(), u.pcm.size() * 2);
    std::istringstream words(text);
    for (std::string w; words >> w;) u.words.push_back(w);
    const std::vector<int> bounds = numbers(e2e::read_file(base + ".bounds"));
    EXPECT_EQ(2u, bounds.size()) << base;
    if (bounds.size() != 2) return {};
    u.begin = bounds[0];
    u.end = bounds[1];
    EXPECT_LT(u.begin, u.end);
    utts.push_back(u);
  }
  return utts;
}

struct Heard {
  std::vector<std::pair<int, int>> segments;  // bg, ed of each vad text (10 ms frames)
  std::vector<std::string> htk;               // each utterance's htk text
};

// The stream written as a microphone delivers it (20 ms blocks) to a
// session with the English models, the demo grammar's network and voice
// activity on (models/en/Kestrum.cfg), each segment an utterance of its own.
void listen(const std::vector<int16_t>& stream, Heard* heard) {
  const std::string inputs = OXA_LIVE_INPUTS;
  char tmpl[] = "/tmp/live_stream_test_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string dir = tmpl;
  std::string network, err;
  en_resources::WordGraph graph;
  ASSERT_TRUE(en_resources::word_graph(e2e::read_file(OXA_EN_GRAMMAR), &graph, &err)) << err;
  ASSERT_TRUE(en_resources::network(
      en_resources::parse_dictionary(e2e::read_file(inputs + "/dict.txt")), graph, &network, &err))
      << err;
  e2e::write_file(dir + "/acoustic.bin", e2e::read_file(OXA_EN_MODELS "/en-am.bin"));
  e2e::write_file(dir + "/vad.bin", e2e::read_file(OXA_EN_MODELS "/en-vad.bin"));
  e2e::write_file(dir + "/Kestrum.cfg", e2e::read_file(OXA_EN_MODELS "/Kestrum.cfg"));
  e2e::write_file(dir + "/network.bin", network);
  // The model's settings with voice activity on.
  std::string cfg = en_resources::oxa_cfg(0);
  const std::string off = "woxa_param_bVadOn = 0";
  ASSERT_NE(std::string::npos, cfg.find(off));
  cfg.replace(cfg.find(off), off.size(), "woxa_param_bVadOn = 1");
  e2e::write_file(dir + "/oxa.cfg", cfg);

  std::vector<std::string> vad;
  {
    e2e::Setup setup;
    setup.vad = "vad.bin";
    e2e::Engine engine(dir, setup);
    // Each segment is an utterance of its own.
    engine.session_parameter("woxa_param_bVadLinkOn", "0");
    OxaInstBase* s = engine.start();
    ASSERT_NE(nullptr, s);
    const char* bytes = reinterpret_cast<const char*>(stream.data());
    const size_t size = stream.size() * 2;
    for (size_t at = 0; at < size; at += 640)
      ASSERT_EQ(0,
                s->wOxaWrite(bytes + at, int(std::min<size_t>(640, size - at)), OXA_AUDIO_CONTINUE))
          << at;
    ASSERT_EQ(0, s->wOxaWrite(nullptr, 0, OXA_AUDIO_LAST));
    OxaResult_* r = nullptr;
    ASSERT_EQ(0, s->wOxaGetResult(&r, "vad,htk"));
    for (int i = 0; r != nullptr && i < r->count; ++i)
      (std::string(r->elements[i].type) == "vad" ? vad : heard->htk)
          .push_back(r->elements[i].value);
    EXPECT_EQ(0, s->wOxaStop());
    EXPECT_EQ(0, engine.oxa()->wOxaDestroy(s));
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);

  for (const std::string& v : vad) {
    e2e::TextReader in(v);
    in.take("{\"sc\":\"0\",\"ws\":[{\"bg\":\"");
    const int bg = std::atoi(in.field().c_str());
    in.take(",\"ed\":\"");
    const int ed = std::atoi(in.field().c_str());
    in.take(",\"status\":\"Speech");
    in.field();
    in.take("}]}");
    ASSERT_TRUE(in.done()) << v;
    heard->segments.emplace_back(bg, ed);
  }
}

TEST(LiveStream, VoiceActivityCutsAStreamIntoItsUtterancesAndTheirWordsAreRecognised) {
  std::string missing;
  const std::vector<Utterance> utts = read_utterances(&missing);
  if (!missing.empty()) GTEST_SKIP() << "the build host could not make the speech: " << missing;
  ASSERT_LE(4u, utts.size());

  // The stream: before each utterance 1 s of room noise, a burst of noise
  // (white, pink in turn; -30 dBFS, loud enough for the energy test, so the
  // network must refuse it) of 0.6 s, and 0.9 s of room noise; after the
  // last, 1.5 s of room noise. Where each utterance's speech lies in it, in 10 ms
  // frames.
  std::mt19937 rng(59);
  std::vector<int16_t> stream;
  std::vector<std::pair<int, int>> expected;
  for (size_t i = 0; i < utts.size(); ++i) {
    add_floor(&stream, kRate, &rng);
    add_noise(&stream, kRate * 6 / 10, i % 2 == 1, 1000.0, &rng);
    add_floor(&stream, kRate * 9 / 10, &rng);
    const int at = int(stream.size());
    stream.insert(stream.end(), utts[i].pcm.begin(), utts[i].pcm.end());
    expected.emplace_back((at + utts[i].begin) / kFrame, (at + utts[i].end) / kFrame);
  }
  add_floor(&stream, kRate * 3 / 2, &rng);

  Heard heard;
  listen(stream, &heard);
  ASSERT_FALSE(HasFatalFailure());

  // One segment per utterance, none for the noise.
  const std::vector<std::pair<int, int>>& found = heard.segments;
  ASSERT_EQ(utts.size(), found.size());
  ASSERT_EQ(utts.size(), heard.htk.size());
  for (size_t i = 0; i < utts.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "utterance " << i + 1);
    EXPECT_NEAR(expected[i].first, found[i].first, 10) << "begin (10 ms frames)";
    EXPECT_NEAR(expected[i].second, found[i].second, 10) << "end (10 ms frames)";
    EXPECT_EQ(std::vector<std::vector<std::string>>{utts[i].words},
              e2e::htk_hypotheses(heard.htk[i]))
        << heard.htk[i];
  }
}

// Music-like chords: three notes of six harmonics each, a chord every 2 s in
// a round of four, swelling at 0.5 Hz, with an rms of `rms`. The English
// voice activity network takes nearly every frame of it for speech.
std::vector<int16_t> chords(int samples, double rms) {
  static const double kNotes[4][3] = {
      {262, 330, 392}, {220, 262, 330}, {349, 440, 523}, {392, 494, 587}};
  std::vector<double> y(samples, 0.0);
  double power = 0.0;
  for (int i = 0; i < samples; ++i) {
    const int chord = i / (2 * kRate);
    const double t = double(i - chord * 2 * kRate) / kRate;
    const double swell = 0.7 + 0.3 * std::cos(2 * M_PI * 0.5 * t);
    for (const double root : kNotes[chord % 4])
      for (int k = 1; k <= 6; ++k) y[i] += swell * std::sin(2 * M_PI * root * k * t) / k;
    power += y[i] * y[i];
  }
  const double scale = rms / std::sqrt(power / std::max(samples, 1));
  std::vector<int16_t> out(samples);
  for (int i = 0; i < samples; ++i) out[i] = int16_t(std::lround(y[i] * scale));
  return out;
}

// A command said while music plays: the chords start after 0.5 s of room
// noise and go on to the end (14 s), 20 dB below the speech, with the first
// sentence 8 s into them, when the voice activity module has followed their
// level. The segment that holds the sentence begins and ends with it (the
// network keeps calling the chords speech, so without the background margin
// a segment that began in the chords runs on past it) and its words are
// recognised.
TEST(LiveStream, ACommandInsideMusicEndsWithTheCommand) {
  std::string missing;
  const std::vector<Utterance> utts = read_utterances(&missing);
  if (!missing.empty()) GTEST_SKIP() << "the build host could not make the speech: " << missing;
  ASSERT_LE(1u, utts.size());
  const Utterance& u = utts[0];
  double power = 0.0;
  for (int i = u.begin; i < u.end; ++i) power += double(u.pcm[i]) * u.pcm[i];
  const double speech_rms = std::sqrt(power / (u.end - u.begin));

  std::mt19937 rng(104);
  std::vector<int16_t> stream;
  add_floor(&stream, kRate / 2, &rng);
  const int music_at = int(stream.size());
  const std::vector<int16_t> music = chords(14 * kRate, speech_rms * std::pow(10.0, -20.0 / 20));
  stream.insert(stream.end(), music.begin(), music.end());
  const int at = music_at + 8 * kRate;
  ASSERT_LE(at + int(u.pcm.size()), int(stream.size()));
  for (size_t i = 0; i < u.pcm.size(); ++i)
    stream[at + i] = int16_t(std::clamp(stream[at + i] + int(u.pcm[i]), -32768, 32767));
  const int begin = (at + u.begin) / kFrame, end = (at + u.end) / kFrame;

  Heard heard;
  listen(stream, &heard);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(heard.segments.size(), heard.htk.size());
  int held = -1;
  for (size_t i = 0; i < heard.segments.size(); ++i)
    if (heard.segments[i].first <= end && begin <= heard.segments[i].second) held = int(i);
  std::ostringstream segments;
  for (const auto& seg : heard.segments) segments << " " << seg.first << "-" << seg.second;
  SCOPED_TRACE("segments (10 ms frames):" + segments.str());
  ASSERT_GE(held, 0) << "no segment holds the command";
  EXPECT_NEAR(begin, heard.segments[held].first, 20) << "begin (10 ms frames)";
  EXPECT_NEAR(end, heard.segments[held].second, 20) << "end (10 ms frames)";
  EXPECT_EQ(std::vector<std::vector<std::string>>{u.words}, e2e::htk_hypotheses(heard.htk[held]))
      << heard.htk[held];
}

}  // namespace
