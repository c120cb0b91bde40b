// Peer of the int8 kernels: gemmlowp's uint8 GEMM with offsets -128 (the
// same int8 arithmetic, int32 results, one thread). gemmlowp takes its x86
// SIMD path only where __SSE4_1__ is defined: this file is compiled with
// -msse4.1 on x86 (see CMakeLists.txt).
#include <gemmlowp/public/gemmlowp.h>

#include <tuple>

#include "mlp_kernels_bench.h"

namespace {

using mlp_kernels_bench::pad32;
using mlp_kernels_bench::random_s8;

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
  mlp_kernels_bench::set_counters(state, 2.0 * n * K * m, double(n) * K);
#if defined(GEMMLOWP_SSE4) || defined(GEMMLOWP_NEON)
  state.SetLabel("simd");
#else
  state.SetLabel("scalar fallback");
#endif
}

BENCHMARK(BM_Int8Gemmlowp)->Apply(mlp_kernels_bench::Int8Shapes);

}  // namespace
