// Peer of the int8 kernels: XNNPACK's qs8 fully connected operator on the
// same shapes (int8 weights and inputs, int32 accumulation requantised to
// int8 outputs; no thread pool, so one thread). XNNPACK picks its kernels
// for this machine at run time.
#include <xnnpack.h>

#include "mlp_kernels_bench.h"

namespace {

using mlp_kernels_bench::pad32;
using mlp_kernels_bench::random_s8;

void BM_Int8Xnnpack(benchmark::State& state) {
  const size_t n = state.range(0), k = state.range(1), m = state.range(2), K = pad32(k);
  if (xnn_initialize(nullptr) != xnn_status_success) {
    state.SkipWithError("XNNPACK did not initialise");
    return;
  }
  auto w = random_s8(n * K, 1);
  auto x = random_s8(m * K, 2);
  std::vector<int8_t> y(m * n);
  xnn_operator_t op = nullptr;
  // Scales keep the requantisation factor at 1/1000, like the int8 kernels'.
  if (xnn_create_fully_connected_nc_qs8(K, n, K, n, 0, 1.0f, 1.0f, w.data(), nullptr, 0, 1000.0f,
                                        -128, 127, 0, &op) != xnn_status_success ||
      xnn_setup_fully_connected_nc_qs8(op, m, x.data(), y.data(), nullptr) != xnn_status_success) {
    state.SkipWithError("XNNPACK refused the operator");
    if (op != nullptr) xnn_delete_operator(op);
    xnn_deinitialize();
    return;
  }
  for (auto _ : state) {
    xnn_run_operator(op, nullptr);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  mlp_kernels_bench::set_counters(state, 2.0 * n * K * m, double(n) * K);
  xnn_delete_operator(op);
  xnn_deinitialize();
}

BENCHMARK(BM_Int8Xnnpack)->Apply(mlp_kernels_bench::Int8Shapes);

}  // namespace
