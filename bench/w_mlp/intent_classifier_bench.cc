// Time per intent vector of the wake/intent classifier as the result
// assembler runs it: the bottleneck (9004 x 64 per frame, four frames), one
// window step and, once ready, the four posterior windows through the
// decision. Also the bottleneck and the window step alone, with one and two
// LSTM layers. Run: bench/w_mlp/mlp_intent_classifier_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "intent_test_model.h"
#include "mlp/ac_speech_noise_builder_cldnn.h"
#include "mlp/c_invw_postproc.h"

namespace {

using VELM_OXA::AcSpeechNoiseBuilderCldnn;
using VELM_OXA::CInvwPostproc;
using VELM_OXA::IRecClass;
using namespace intent_test;

// One loaded model plus eight input vectors, each of 4 x 9004 = 36,016 ints. A failed load is kept
// in loaded->ret, which the benchmarks check before they use the model.
struct Fixture {
  explicit Fixture(int layers) {
    IntentShape s;
    s.layers = layers;
    loaded.reset(new LoadedIntent(intent_section(intent_float_model(s))));
    for (uint32_t t = 0; t < 8; ++t) vectors.push_back(intent_vector(4 * 9004, t));
  }
  std::unique_ptr<LoadedIntent> loaded;
  std::vector<std::vector<int>> vectors;
};

const Fixture& fixture(int layers) {
  // Indexed by the layer count itself, so only 0 to 2 are valid; the benchmarks ask for 1 and 2.
  static std::unique_ptr<Fixture> f[3];
  if (!f[layers]) f[layers].reset(new Fixture(layers));
  return *f[layers];
}

void BM_IntentVector(benchmark::State& state) {
  const Fixture& f = fixture(int(state.range(0)));
  AcSpeechNoiseBuilderCldnn cls;
  CInvwPostproc decision;
  if (f.loaded->ret != 0 || cls.start(f.loaded->get()) != 0) {
    state.SkipWithError("model refused");
    return;
  }
  std::vector<int> v(4 * 9004);
  // Holds the bottleneck output of the vector before: four frames of 64 bytes.
  signed char previous[256];
  bool have_previous = false;
  float post[64];
  size_t i = 0;
  for (auto _ : state) {
    // The bottleneck writes its 256 bytes over the start of v, because frame points into the same
    // storage. The input therefore has to be copied in again on every pass, and that copy is part
    // of the time.
    std::memcpy(v.data(), f.vectors[i++ % f.vectors.size()].data(), v.size() * sizeof(int));
    signed char* frame = reinterpret_cast<signed char*>(v.data());
    cls.pre_build(v.data(), frame, 9004);
    // The window step takes the previous vector's frames together with the current ones, so the
    // first pass only stores its output. The results are read only when build_ac returns true.
    if (have_previous && cls.build_ac(previous, 256, false, frame)) {
      int count = 0;
      cls.get_result(post, count);
      // Window w reads 11 scores from post + 11w, so the last one ends at index 43 of the 64. The
      // first window with a nonzero class ends the search.
      for (int w = 0; w < 4; ++w) {
        IRecClass out = 0;
        decision.processInvwClasses(post + w * 11, 11, out, nullptr, false);
        if (out != 0) break;
      }
    }
    // Has to follow build_ac, which still needs the older frames.
    std::memcpy(previous, frame, 256);
    have_previous = true;
    benchmark::DoNotOptimize(post);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_IntentVector)->Arg(1)->Arg(2)->ArgName("lstm_layers");

void BM_Bottleneck(benchmark::State& state) {
  const Fixture& f = fixture(1);
  AcSpeechNoiseBuilderCldnn cls;
  if (f.loaded->ret != 0 || cls.start(f.loaded->get()) != 0) {
    state.SkipWithError("model refused");
    return;
  }
  std::vector<int> v = f.vectors[0];
  // A separate output buffer keeps the result from landing on v, so one input serves all passes
  // without a copy.
  std::vector<signed char> out(256);
  for (auto _ : state) {
    cls.pre_build(v.data(), out.data(), 9004);
    benchmark::DoNotOptimize(out.data());
  }
  // Weight bytes read per call: four frames over the 64 x 9024 bottleneck.
  state.SetBytesProcessed(int64_t(state.iterations()) * 4 * 64 * 9024);
}
BENCHMARK(BM_Bottleneck);

void BM_WindowStep(benchmark::State& state) {
  const Fixture& f = fixture(int(state.range(0)));
  AcSpeechNoiseBuilderCldnn cls;
  if (f.loaded->ret != 0 || cls.start(f.loaded->get()) != 0) {
    state.SkipWithError("model refused");
    return;
  }
  std::vector<int> v = f.vectors[1];
  // Runs once, outside the loop, so only build_ac is timed; the same frames then stand for both
  // the previous and the current vector.
  cls.pre_build(v.data(), reinterpret_cast<signed char*>(v.data()), 9004);
  const signed char* frame = reinterpret_cast<const signed char*>(v.data());
  for (auto _ : state) benchmark::DoNotOptimize(cls.build_ac(frame, 256, false, frame));
}
BENCHMARK(BM_WindowStep)->Arg(1)->Arg(2)->ArgName("lstm_layers");

}  // namespace
