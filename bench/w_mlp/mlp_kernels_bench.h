// What the matrix kernel benchmark and its peers share: the int8 shapes,
// random operands and the rate counters.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace mlp_kernels_bench {

inline size_t pad32(size_t k) { return (k + 31) & ~size_t{31}; }

inline std::vector<int8_t> random_s8(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-128, 127);
  std::vector<int8_t> v(n);
  for (auto& x : v) x = static_cast<int8_t>(d(rng));
  return v;
}

inline void set_counters(benchmark::State& state, double ops, double weight_bytes) {
  state.counters["OP/s"] = benchmark::Counter(ops, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["weightB/s"] =
      benchmark::Counter(weight_bytes, benchmark::Counter::kIsIterationInvariantRate);
}

// Args: n rows (outputs), k inputs, m vectors.
inline void Int8Shapes(benchmark::internal::Benchmark* b) {
  for (int m : {1, 4, 5, 6, 8}) {
    b->Args({2048, 512, m});
    b->Args({4096, 1024, m});
    b->Args({9004, 1024, m});
  }
  b->ArgNames({"n", "k", "m"})->Unit(benchmark::kMicrosecond);
}

}  // namespace mlp_kernels_bench
