// Copy cost of generated messages: a 32 KB PCM block against a plain memcpy of
// the same size, and Task copies over 250 to 4,000 steps (expected linear).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "rosidl_runtime_c/primitives_sequence_functions.h"
#include "rosidl_runtime_c/string_functions.h"
#include "tavi_speech_interface/msg/pcm_stream.h"
#include "tavi_speech_interface/msg/task.h"
#include "tavi_speech_interface/msg/task_step.h"

namespace {

// Measures message copies with Google Benchmark. Each function builds its source once before the
// timed loop, so only the work inside the loop counts. The two block benchmarks share this size
// and report bytes per second, which makes their results directly comparable; the Task benchmark
// instead passes its step count to a complexity fit.
constexpr size_t kBlock = 32 * 1024;

void BM_PCMStreamCopy32K(benchmark::State& state) {
  auto* src = tavi_speech_interface__msg__PCMStream__create();
  auto* dst = tavi_speech_interface__msg__PCMStream__create();
  // Sequence init overwrites the data pointer without freeing it, so whatever create left in the
  // field is released first.
  rosidl_runtime_c__uint8__Sequence__fini(&src->data);
  rosidl_runtime_c__uint8__Sequence__init(&src->data, kBlock);
  for (size_t i = 0; i < kBlock; ++i) src->data.data[i] = static_cast<uint8_t>(i * 7);
  src->ts = 1234567;
  for (auto _ : state) {
    // Only the first copy has to grow dst; later ones find enough capacity and reuse its buffer,
    // so the loop mainly times the byte copy and not allocation.
    tavi_speech_interface__msg__PCMStream__copy(src, dst);
    benchmark::DoNotOptimize(dst->data.data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
  tavi_speech_interface__msg__PCMStream__destroy(src);
  tavi_speech_interface__msg__PCMStream__destroy(dst);
}
BENCHMARK(BM_PCMStreamCopy32K);

void BM_Memcpy32K(benchmark::State& state) {
  std::vector<uint8_t> src(kBlock), dst(kBlock);
  for (size_t i = 0; i < kBlock; ++i) src[i] = static_cast<uint8_t>(i * 7);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kBlock);
    // Exposing the pointer and then clobbering memory makes the written bytes count as used, so
    // the compiler cannot drop the copy.
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(BM_Memcpy32K);

// A Task of n steps copied into a new Task (the destination grows, every
// string is allocated), as a node does when it keeps a received goal.
void BM_TaskCopy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  auto* src = tavi_speech_interface__msg__Task__create();
  rosidl_runtime_c__String__assign(&src->task_id, "task-0001");
  rosidl_runtime_c__String__assign(&src->actiontype, "move");
  rosidl_runtime_c__String__assign(&src->actionargument, "{\"x\":1,\"y\":2}");
  tavi_speech_interface__msg__TaskStep__Sequence__init(&src->steps, n);
  for (size_t i = 0; i < n; ++i) {
    src->steps.data[i].step_id = static_cast<int32_t>(i);
    rosidl_runtime_c__String__assign(&src->steps.data[i].description, "walk two steps forward");
  }
  for (auto _ : state) {
    // A fresh destination for each iteration makes every copy pay for its allocations; the create
    // call is timed too, while the destroy below runs with the clock paused.
    auto* dst = tavi_speech_interface__msg__Task__create();
    tavi_speech_interface__msg__Task__copy(src, dst);
    benchmark::DoNotOptimize(dst);
    state.PauseTiming();
    tavi_speech_interface__msg__Task__destroy(dst);
    state.ResumeTiming();
  }
  state.SetComplexityN(static_cast<int64_t>(n));
  tavi_speech_interface__msg__Task__destroy(src);
}
// Range adds the powers of two between its bounds, so n runs through 250, 256, 512, 1024, 2048 and
// 4000, and the times are fitted to a straight line in n.
BENCHMARK(BM_TaskCopy)->RangeMultiplier(2)->Range(250, 4000)->Complexity(benchmark::oN);

}  // namespace
