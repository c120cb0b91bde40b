// Throughput of the matrix kernels. Int8 products in operations per second
// (2 per multiply-add) and weight bytes per second, next to gemmlowp's uint8
// GEMM with offsets -128 (the same int8 arithmetic, int32 results, one thread)
// on the same shapes, and next to the plain read bandwidth of a buffer of the
// weights' size and of one far beyond the caches (the bound of a
// matrix-vector product, which reads each weight byte once). Float products in
// FLOP/s. Run: bench/w_mlp/mlp_kernels_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "float_matrix_kernels.h"
#include "int8_matrix_kernels.h"
#include "kernels_neon.h"
#include "kernels_ref.h"

#if defined(OXA_BENCH_GEMMLOWP)
#include <gemmlowp/public/gemmlowp.h>
#endif

namespace {

size_t pad32(size_t k) { return (k + 31) & ~size_t{31}; }

std::vector<int8_t> random_s8(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-128, 127);
  std::vector<int8_t> v(n);
  for (auto& x : v) x = static_cast<int8_t>(d(rng));
  return v;
}

std::vector<float> random_f32(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

void set_counters(benchmark::State& state, double ops, double weight_bytes) {
  state.counters["OP/s"] = benchmark::Counter(ops, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["weightB/s"] =
      benchmark::Counter(weight_bytes, benchmark::Counter::kIsIterationInvariantRate);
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

#if defined(OXA_BENCH_GEMMLOWP)
void BM_Int8Gemmlowp(benchmark::State& state) {
  const int n = state.range(0), k = state.range(1), m = state.range(2), K = pad32(k);
  std::vector<uint8_t> w(size_t(n) * K), x(size_t(m) * K);
  auto ws = random_s8(w.size(), 1), xs = random_s8(x.size(), 2);
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<uint8_t>(ws[i] + 128);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<uint8_t>(xs[i] + 128);
  std::vector<int32_t> y(size_t(m) * n);
  gemmlowp::GemmContext context;
  context.set_max_num_threads(1);
  gemmlowp::MatrixMap<const uint8_t, gemmlowp::MapOrder::RowMajor> lhs(w.data(), n, K);
  gemmlowp::MatrixMap<const uint8_t, gemmlowp::MapOrder::ColMajor> rhs(x.data(), K, m);
  gemmlowp::MatrixMap<int32_t, gemmlowp::MapOrder::ColMajor> result(y.data(), n, m);
  const std::tuple<> int32_output;
  for (auto _ : state) {
    gemmlowp::GemmWithOutputPipeline<uint8_t, int32_t, gemmlowp::DefaultL8R8BitDepthParams>(
        &context, lhs, rhs, &result, -128, -128, int32_output);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  set_counters(state, 2.0 * n * K * m, double(n) * K);
}
#endif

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

void Int8Shapes(benchmark::internal::Benchmark* b) {
  for (int m : {1, 4, 5, 6}) {
    b->Args({2048, 512, m});
    b->Args({4096, 1024, m});
    b->Args({9004, 1024, m});
  }
  b->ArgNames({"n", "k", "m"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Int8Neon)->Apply(Int8Shapes);
#if defined(OXA_BENCH_GEMMLOWP)
BENCHMARK(BM_Int8Gemmlowp)->Apply(Int8Shapes);
#endif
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
