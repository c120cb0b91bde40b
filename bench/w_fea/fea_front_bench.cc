// Filter-bank front end throughput. "x_realtime" is seconds of audio handled
// per second of one core; the FFT benchmark is the cost of one 10 ms frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cfg_oxa_fea.h"
#include "fea_front.h"
#include "fft_fix32.h"

namespace {

// The fixed seed gives the same samples on every run, so timings compare. The tones peak at 8500
// and the noise deviation is 800, which leaves the cast to 16 bits ample headroom.
std::vector<int16_t> audio(int seconds) {
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0.0, 800.0);
  std::vector<int16_t> pcm(16000 * seconds);
  for (size_t i = 0; i < pcm.size(); ++i) {
    // Loudness swings between 0 and 1 about every 31,400 samples, roughly 2 s at 16,000 samples a
    // second.
    const double env = 0.5 + 0.5 * std::sin(i * 2e-4);
    pcm[i] = (int16_t)std::lround(env * (6000 * std::sin(i * 0.07) + 2500 * std::sin(i * 0.31)) +
                                  noise(rng));
  }
  return pcm;
}

void BM_FrontEnd(benchmark::State& state) {
  const int seconds = 10;
  const std::vector<int16_t> pcm = audio(seconds);
  VELM_OXA::CFG_OXA_FEA cfg;
  cfg.wfea_param_cmn_type = (int)state.range(0);
  VELM_OXA::FeaFront front(&cfg);
  std::vector<float> vec(160);
  const int block = 320;  // 20 ms writes
  for (auto _ : state) {
    front.start();
    // No short last block is handled: 160,000 samples split into exactly 500 blocks of 320. A
    // length that is not a multiple of 320 would read past the end.
    for (size_t pos = 0; pos < pcm.size(); pos += block) {
      // The length is in bytes, 640 for 320 samples.
      front.push_wav_build_fea(reinterpret_cast<const char*>(pcm.data() + pos), 2 * block, false);
      while (front.read_front_fea(vec.data(), false) == 1) benchmark::DoNotOptimize(vec.data());
    }
    // An empty write with the last flag set ends the stream; the loop after it drains what is
    // left.
    front.push_wav_build_fea(nullptr, 0, true);
    while (front.read_front_fea(vec.data(), true) == 1) benchmark::DoNotOptimize(vec.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter((double)seconds * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrontEnd)->Arg(1)->Arg(0)->ArgName("cmn_type")->Unit(benchmark::kMillisecond);

void BM_FilterBankFrame(benchmark::State& state) {
  const std::vector<int16_t> pcm = audio(1);
  VELM_OXA::FFTFix32 fft;
  int32_t frame[512];
  int32_t bands[40];
  int k = 0;
  for (auto _ : state) {
    // Frames start 160 samples apart. The highest k is 89, so the last index read is 160 * 89 +
    // 399 = 14,639, inside the 16,000 samples. This copy is part of the measured time.
    for (int n = 0; n < 400; ++n) frame[n] = pcm[160 * k + n];
    fft.build_mfcc_filterbank(frame, bands);
    benchmark::DoNotOptimize(bands);
    k = (k + 1) % 90;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilterBankFrame);

}  // namespace
