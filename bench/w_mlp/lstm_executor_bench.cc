// Speed of the LSTM executors on models of deployment size, made at run time
// by the model writer from random weights (nothing is stored):
//   small: 2 unidirectional LSTMP layers of 512 cells (projection 256), the
//          bidirectional top of 512 cells, one hidden layer of 1024, 9004 outputs;
//   large: 3 unidirectional layers of 1024 cells (projection 512), the top of
//          1024 cells, one hidden layer of 1024, 9004 outputs.
// Counters: RTF = compute time / audio time (one input vector is 40 ms of
// audio), MAC/s = multiply-accumulates per second of the network, and for
// the int8 executor "peak" = MAC/s / the int8 kernel's rate on a
// cache-resident matrix (BM_Int8KernelPeak, the most this machine's int8 path
// delivers). The int8 executor runs with 1, 2 and 4 matrix threads.
// Run: bench/w_mlp/lstm_executor_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cfg_oxa_mlp.h"
#include "int8_matrix_kernels.h"
#include "matrix_mul_thread_pool.h"
#include "mlp_inst.h"
#include "mlp_writer/mlp_model_kinds.h"
#include "random_lstm_model.h"
#include "res_loader/mlp_resloader.h"

namespace {

using mlp_writer::MlpKind;
using random_lstm::kInput;
using random_lstm::kShapes;
using random_lstm::random_model;
using random_lstm::Shape;

const int kWindow = 10;  // wmlp_param_ubbwd_window
const int kStep = 4;     // wmlp_param_ubbwd_step
const double kVectorSeconds = 0.04;

// Multiply-accumulates per input vector: the unidirectional and forward top
// layers once per vector, the backward layer's input product once and its
// recurrent step W / S times (each window of W steps yields S vectors), the
// fully connected layers once.
double macs_per_vector(const Shape& s) {
  const double cell = 4.0 * s.cells * s.proj + double(s.proj) * s.cells;  // recurrent + projection
  double macs = 4.0 * s.cells * kInput + cell;
  macs += s.uni * (4.0 * s.cells * s.proj + cell);  // layers 2..N and the forward top
  macs += 4.0 * s.cells * s.proj + cell * kWindow / kStep;
  macs += 2.0 * s.proj * s.hidden + double(s.hidden) * s.out;
  return macs;
}

// A loaded model object, kept for the whole run.
struct Loaded {
  std::unique_ptr<VELM_OXA::Mlp_resloader> loader;
  void* model = nullptr;
  ~Loaded() {
    if (loader) loader->unload(model);
  }
};

const void* model_for(const Shape& s, bool fixed) {
  static std::map<std::string, std::unique_ptr<Loaded>> cache;
  const std::string key = std::string(s.name) + (fixed ? "/fix" : "/float");
  auto& slot = cache[key];
  if (!slot) {
    mlp_writer::MlpModelWriter w("");
    std::string err;
    if (!mlp_writer::mlp_build_model(fixed ? MlpKind::kUbrnnFix : MlpKind::kUbrnnFloat,
                                     random_model(s), &w, &err))
      return nullptr;
    const std::vector<uint8_t> bytes = w.section();
    slot.reset(new Loaded);
    VELM_OXA::Mlp_resloader* loader = nullptr;
    if (VELM_OXA::mlp_parse_res(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &loader,
                                &slot->model) != 0)
      return nullptr;
    slot->loader.reset(loader);
  }
  return slot->model;
}

double g_int8_peak = 0.0;  // MAC/s of BM_Int8KernelPeak

// One input vector per iteration; scores are read as they come.
void run_executor(benchmark::State& state, bool fixed) {
  const Shape& s = kShapes[state.range(0)];
  const int threads = int(state.range(1));
  const void* model = model_for(s, fixed);
  if (model == nullptr) {
    state.SkipWithError("model not built");
    return;
  }
  VELM_OXA::CFG_OXA_MLP& global = VELM_OXA::CFG_OXA_MLP::get_inst();
  const VELM_OXA::CFG_OXA_MLP saved = global;
  global.wmlp_param_mlp_inst_executor_type = fixed ? 1 : 0;
  global.wmlp_param_multi_thread_matrix_multiple_num = threads;
  global.wmlp_param_ubbwd_window = kWindow;
  global.wmlp_param_ubbwd_step = kStep;
  VELM_OXA::MlpInst inst;
  global = saved;
  tagMlpResSet set = {1, "MLP_RES_UBRNN", model};
  if (inst.start(&set, 1) != 0) {
    state.SkipWithError("executor did not start");
    return;
  }
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> frames(64 * kInput);
  for (float& v : frames) v = d(rng);
  short* out[16];
  size_t i = 0;
  for (auto _ : state) {
    inst.push_task(&frames[(i++ % 64) * kInput], kInput);
    while (inst.read_mlp_fea(out, 16) > 0) {
    }
  }
  inst.flush_task();
  while (inst.read_mlp_fea(out, 16) > 0) {
  }
  inst.stop();
  const double n = double(state.iterations());
  using benchmark::Counter;
  state.counters["RTF"] = Counter(n * kVectorSeconds, Counter::kIsRate | Counter::kInvert);
  state.counters["MAC/s"] = Counter(n * macs_per_vector(s), Counter::kIsRate);
  if (fixed && g_int8_peak > 0.0)
    state.counters["peak"] =
        Counter(n * macs_per_vector(s) / g_int8_peak, Counter::kIsRate);  // share of the peak
  state.SetLabel(s.name);
}

// The int8 path's best rate: the six-vector kernel over 256 rows of 512
// (128 KiB of weights, cache-resident), one thread.
void BM_Int8KernelPeak(benchmark::State& state) {
  const int n = 256, k = 512, m = 6;
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> d(-128, 127);
  std::vector<int8_t> w(size_t(n) * k), x(size_t(m) * k);
  for (auto& v : w) v = int8_t(d(rng));
  for (auto& v : x) v = int8_t(d(rng));
  std::vector<int32_t> y(size_t(m) * n);
  for (auto _ : state) {
    VELM_OXA::neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_6x1(n, k, w.data(), x.data(), y.data(),
                                                                 m, 1e-4f, n);
    benchmark::DoNotOptimize(y.data());
  }
  const double macs = double(n) * k * m;
  state.counters["MAC/s"] = benchmark::Counter(macs, benchmark::Counter::kIsIterationInvariantRate);
  const auto t0 = std::chrono::steady_clock::now();
  const int reps = 200;
  for (int r = 0; r < reps; ++r)
    VELM_OXA::neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_6x1(n, k, w.data(), x.data(), y.data(),
                                                                 m, 1e-4f, n);
  const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  g_int8_peak = macs * reps / sec;
}
BENCHMARK(BM_Int8KernelPeak);

void BM_Int8Executor(benchmark::State& state) { run_executor(state, true); }
BENCHMARK(BM_Int8Executor)
    ->ArgNames({"model", "threads"})
    ->ArgsProduct({{0, 1}, {1, 2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_FloatExecutor(benchmark::State& state) { run_executor(state, false); }
BENCHMARK(BM_FloatExecutor)
    ->ArgNames({"model", "threads"})
    ->ArgsProduct({{0, 1}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The pool alone on one large product (the output layer of both models for
// four vectors): 9004 rows of 1024, threads 1, 2, 4 (1 runs on the caller).
void BM_PoolProduct(benchmark::State& state) {
  const int n = 9004, k = 1024, m = int(state.range(1));
  const int threads = int(state.range(0));
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> d(-128, 127);
  std::vector<int8_t> w(size_t(n) * k), x(size_t(m) * k);
  for (auto& v : w) v = int8_t(d(rng));
  for (auto& v : x) v = int8_t(d(rng));
  std::vector<int32_t> y(size_t(m) * n);
  VELM_OXA::MatrixMulThreadPool pool(threads > 1 ? threads : 0);
  for (auto _ : state) {
    pool.mul_thr_sgemm_int8(x.data(), w.data(), y.data(), m, n, k, 0.01f, 0.01f, false);
    benchmark::DoNotOptimize(y.data());
  }
  state.counters["MAC/s"] =
      benchmark::Counter(double(n) * k * m, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PoolProduct)
    ->ArgNames({"threads", "m"})
    ->ArgsProduct({{1, 2, 4}, {1, 4}})
    ->UseRealTime();

}  // namespace
