// Adds of K resources from K threads against K adds from one thread. The
// manager holds its lock only for table work, so the file reads and parses
// of parallel adds overlap: the parallel time should approach one add's.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "res/res_mgr.h"
#include "w_res/res_mgr/fake_loaders.h"

namespace {

const uint64_t kBytes = 4u << 20;  // per resource

const std::string& data_file() {
  static std::string path = [] {
    std::string p = "/tmp/res_mgr_bench.bin";
    std::ofstream out(p, std::ios::binary);
    std::string block(1 << 16, 'r');
    for (uint64_t n = 0; n < kBytes; n += block.size()) out.write(block.data(), block.size());
    return p;
  }();
  return path;
}

VELM_OXA::Res_mgr* make_mgr() {
  data_file();  // made before any timing
  fake::register_fakes();
  return new VELM_OXA::Res_mgr("/tmp/");
}

void add_one(VELM_OXA::Res_mgr* m, int id) {
  RES_SET k = VELM_OXA::make_res_set(id, fake::kPlain);
  if (m->Res_add(k, data_file().c_str(), 0, kBytes, nullptr, 0) != 0) std::abort();
}

void delete_all(VELM_OXA::Res_mgr* m, int n) {
  for (int id = 0; id < n; ++id) m->Res_delete(VELM_OXA::make_res_set(id, fake::kPlain));
}

void BM_AddSerial(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  VELM_OXA::Res_mgr* m = make_mgr();
  for (auto _ : state) {
    for (int id = 0; id < k; ++id) add_one(m, id);
    state.PauseTiming();
    delete_all(m, k);
    state.ResumeTiming();
  }
  delete m;
}

void BM_AddParallel(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  VELM_OXA::Res_mgr* m = make_mgr();
  for (auto _ : state) {
    std::vector<std::thread> ts;
    for (int id = 0; id < k; ++id) ts.emplace_back(add_one, m, id);
    for (auto& t : ts) t.join();
    state.PauseTiming();
    delete_all(m, k);
    state.ResumeTiming();
  }
  delete m;
}

BENCHMARK(BM_AddSerial)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddParallel)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
