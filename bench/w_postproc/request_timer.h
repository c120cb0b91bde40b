// Times every request of a benchmark loop and reports the 95th percentile of
// single requests as the counter "p95_us". Used by the post-processing
// benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace pp_bench {

template <class Request>
void TimeRequests(benchmark::State& state, Request request) {
  std::vector<double> us;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    request();
    us.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  if (!us.empty()) {
    std::sort(us.begin(), us.end());
    state.counters["p95_us"] = us[us.size() * 95 / 100];
  }
}

// The same with `setup` run before each request and left out of the timing;
// the benchmark reports these times (register it with UseManualTime()).
template <class Setup, class Request>
void TimeRequestsAfter(benchmark::State& state, Setup setup, Request request) {
  std::vector<double> us;
  for (auto _ : state) {
    setup();
    auto t0 = std::chrono::steady_clock::now();
    request();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    state.SetIterationTime(d.count());
    us.push_back(d.count() * 1e6);
  }
  if (!us.empty()) {
    std::sort(us.begin(), us.end());
    state.counters["p95_us"] = us[us.size() * 95 / 100];
  }
}

}  // namespace pp_bench
