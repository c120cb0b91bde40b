// The decoder's filler path (PhoneLoop) per frame: the free loop over the
// acoustic outputs that runs beside every search, at the English model's 40
// outputs (39 phones and the blank) and at 9,004. Counter "frames": frames
// stepped a second. With the English model a second of audio is 25 frames:
// the loop's share of a decode is 25 / frames seconds per second of audio,
// against the whole-file case of bench/en_model (its "rtf", seconds per
// second). Measured once (Release, a loaded 8-core x86_64 host): 45 ns a
// frame at 40 outputs, about 1.1 us per second of audio, where the engine's
// whole-file case took 6.9 ms (and PocketSphinx's 15.1 ms).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "phone_loop.h"

namespace {

void BM_PhoneLoopStep(benchmark::State& state) {
  const int outputs = static_cast<int>(state.range(0));
  const int kFrames = 500;  // 20 s at the English model's 25 frames a second
  std::mt19937 rng(40);
  std::vector<int16_t> scores(static_cast<size_t>(outputs) * kFrames);
  for (int16_t& s : scores) s = static_cast<int16_t>(static_cast<int>(rng() % 8192) - 6144);
  VELM_OXA::PhoneLoop loop;
  loop.start(outputs, {outputs - 1}, VELM_OXA::PhoneLoop::kEntryPenalty);
  for (auto _ : state) {
    loop.reset();
    for (int f = 0; f < kFrames; ++f) loop.step(scores.data() + static_cast<size_t>(f) * outputs);
    benchmark::DoNotOptimize(loop.best());
  }
  state.counters["frames"] =
      benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PhoneLoopStep)->Arg(40)->Arg(9004);

}  // namespace
