// Throughput of the matrix kernels. Int8 products in operations per second
// (2 per multiply-add) and weight bytes per second, next to two peers on the
// same shapes (one thread each): gemmlowp's uint8 GEMM with offsets -128 (the
// same int8 arithmetic, int32 results; mlp_kernels_gemmlowp.cc) and
// XNNPACK's qs8 fully connected operator (int8 in and out, requantised;
// mlp_kernels_xnnpack.cc), and next to the plain read bandwidth of a buffer
// of the weights' size and of one far beyond the caches (the bound of a
// matrix-vector product, which reads each weight byte once). Float products
// in FLOP/s. BM_Int8Path/<path> runs each int8 path this CPU has (native
// x86 SIMD, Arm dot product, NEON - through SIMDe on x86 - and the scalar
// reference); BM_Int8Neon the NEON tiles the executors used to pick by count.
// Run: bench/w_mlp/mlp_kernels_bench [--benchmark_filter=...]
#include "mlp_kernels_bench.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "float_matrix_kernels.h"
#include "int8_matrix_kernels.h"
#include "kernels_neon.h"
#include "kernels_ref.h"
#include "qs8_gemm_paths.h"

namespace {

using mlp_kernels_bench::Int8Shapes;
using mlp_kernels_bench::pad32;
using mlp_kernels_bench::random_s8;
using mlp_kernels_bench::set_counters;

std::vector<float> random_f32(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

// Args: n rows, k inputs, m vectors. m = 1 uses 1x4, 4 uses 4x2, 5 uses 5x2,
// 6 uses 6x1 (the executors' choice by vector count).
using Qs8Kernel = void (*)(size_t, size_t, const int8_t*, const int8_t*, int32_t*, size_t, float,
                           size_t);
Qs8Kernel neon_for(size_t m) {
  switch (m) {
    case 1:
      return VELM_OXA::neon::qs8_gemm_s32_1x4;
    case 4:
      return VELM_OXA::neon::qs8_gemm_s32_4x2;
    case 5:
      return VELM_OXA::neon::qs8_gemm_s32_5x2;
    default:
      return VELM_OXA::neon::qs8_gemm_s32_6x1;
  }
}

void BM_Int8Neon(benchmark::State& state) {
  const size_t n = state.range(0), k = state.range(1), m = state.range(2), K = pad32(k);
  auto w = random_s8(n * K, 1);
  auto x = random_s8(m * K, 2);
  std::vector<int32_t> y(m * n);
  const Qs8Kernel kernel = neon_for(m);
  for (auto _ : state) {
    kernel(n, k, w.data(), x.data(), y.data(), m, 0.001f, n);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  set_counters(state, 2.0 * n * K * m, double(n) * K);
}

void BM_Int8Scalar(benchmark::State& state) {
  const size_t n = state.range(0), k = state.range(1), m = state.range(2), K = pad32(k);
  auto w = random_s8(n * K, 1);
  auto x = random_s8(m * K, 2);
  std::vector<int32_t> y(m * n);
  for (auto _ : state) {
    VELM_OXA::ref::qs8_gemm_s32(n, k, w.data(), x.data(), y.data(), m, 0.001f, n, false);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  set_counters(state, 2.0 * n * K * m, double(n) * K);
}

// One int8 path on n rows, k inputs, m vectors.
void BM_Int8Path(benchmark::State& state, VELM_OXA::kern::Qs8GemmFn gemm) {
  const size_t n = state.range(0), k = state.range(1), m = state.range(2), K = pad32(k);
  auto w = random_s8(n * K, 1);
  auto x = random_s8(m * K, 2);
  std::vector<int32_t> y(m * n);
  for (auto _ : state) {
    gemm(n, k, w.data(), x.data(), y.data(), m, 0.001f, n, false);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  set_counters(state, 2.0 * n * K * m, double(n) * K);
}

const bool kPathsRegistered = [] {
  size_t count = 0;
  const VELM_OXA::kern::Qs8GemmPath* paths = VELM_OXA::kern::qs8_gemm_paths(&count);
  for (size_t i = 0; i < count; ++i) {
    if (std::string(paths[i].name) == "scalar") continue;  // BM_Int8Scalar
    benchmark::RegisterBenchmark((std::string("BM_Int8Path/") + paths[i].name).c_str(), BM_Int8Path,
                                 paths[i].gemm)
        ->Apply(Int8Shapes);
  }
  return true;
}();

// Read bandwidth: sums a buffer of the given size as 64-bit words.
void BM_ReadBandwidth(benchmark::State& state) {
  const size_t bytes = state.range(0);
  std::vector<uint64_t> buf(bytes / 8, 1);
  for (auto _ : state) {
    uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (size_t i = 0; i + 4 <= buf.size(); i += 4) {
      s0 += buf[i];
      s1 += buf[i + 1];
      s2 += buf[i + 2];
      s3 += buf[i + 3];
    }
    benchmark::DoNotOptimize(s0 + s1 + s2 + s3);
  }
  state.counters["B/s"] =
      benchmark::Counter(double(bytes), benchmark::Counter::kIsIterationInvariantRate);
}

// Float dense product (calc_mat2mat_float's core): N rows, K inputs, M vectors.
template <bool Neon>
void BM_Float(benchmark::State& state) {
  const size_t N = state.range(0), K = state.range(1), M = state.range(2), Kp = pad32(K);
  auto w = random_f32(N * Kp, 3);
  auto a = random_f32(M * K, 4);
  std::vector<float> out(M * N);
  for (auto _ : state) {
    if (Neon)
      VELM_OXA::neon::f32_gemm_fma(N, K, w.data(), Kp, a.data(), K, M, nullptr, out.data(), N,
                                   false);
    else
      VELM_OXA::ref::f32_gemm_fma(N, K, w.data(), Kp, a.data(), K, M, nullptr, out.data(), N,
                                  false);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["FLOP/s"] =
      benchmark::Counter(2.0 * N * K * M, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Int8Neon)->Apply(Int8Shapes);
BENCHMARK(BM_Int8Scalar)
    ->Args({2048, 512, 1})
    ->Args({2048, 512, 4})
    ->ArgNames({"n", "k", "m"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadBandwidth)
    ->Arg(2048 * 512)
    ->Arg(4096 * 1024)
    ->Arg(9004 * 1024)
    ->Arg(256 << 20)
    ->ArgName("bytes")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Float<true>)
    ->Args({1024, 512, 1})
    ->Args({1024, 512, 4})
    ->Args({4096, 1024, 4})
    ->ArgNames({"N", "K", "M"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Float<false>)
    ->Args({1024, 512, 1})
    ->Args({1024, 512, 4})
    ->ArgNames({"N", "K", "M"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
