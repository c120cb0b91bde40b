// Session costs over fakes of the neighbouring modules: one 20 ms write, the
// hand-off of a block to the worker, the result call after the last block,
// and N sessions written from N threads at once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "asyn_ring_buf.h"
#include "fake_modules.h"
#include "oxa_inst_handle.h"
#include "oxa_inst_imp.h"
#include "w_oxa/w_oxa.h"

namespace {

int g_objects[2];

// One engine for the whole program, with a network and an acoustic model.
class Engine {
 public:
  static Engine& get() {
    static Engine e;
    return e;
  }
  OxaInterface* oxa = nullptr;
  std::vector<OxaResSet> vadSet, plainSet;

 private:
  Engine() {
    char tmpl[] = "/tmp/oxa_bench_XXXXXX";
    dir_ = mkdtemp(tmpl);
    FILE* f = std::fopen((dir_ + "/oxa.cfg").c_str(), "w");
    std::fputs("[oxa]\nwoxa_param_bVadOn=1\n[log]\nwlog_param_log_level=3\n", f);
    std::fclose(f);
    f = std::fopen((dir_ + "/Kestrum.cfg").c_str(), "w");
    std::fputs("[vad]\n", f);
    std::fclose(f);
    void* h = nullptr;
    if (wOxaInitialize(&h, dir_.c_str()) != 0) std::abort();
    fake::world().recordFeed = false;
    oxa = static_cast<OxaInterface*>(h);
    fake::add_network(1);
    fake::add_resource(2, "MLP_XN", &g_objects[0]);
    OxaResSet v{3, "MLP_VAD"};
    oxa->wOxaResourceAdd(v, "vad", "FromFile", 0, 1, nullptr, 0, 0);
    plainSet = {{1, "WFST"}, {2, "MLP_XN"}};
    vadSet = {{1, "WFST"}, {2, "MLP_XN"}, {3, "MLP_VAD"}};
  }
  std::string dir_;
};

// Keeps the fakes' logs from growing without bound.
void trim_fakes() {
  std::lock_guard<std::mutex> hold(fake::world().mu);
  fake::world().calls.clear();
  fake::world().fed.clear();
  fake::world().flushes.clear();
}

void BM_Write20ms(benchmark::State& state) {
  Engine& e = Engine::get();
  const bool vad = state.range(0) != 0;
  OxaInstBase* s = nullptr;
  e.oxa->wOxaCreate(&s);
  auto& set = vad ? e.vadSet : e.plainSet;
  s->wOxaStart(set.data(), static_cast<int>(set.size()));
  std::string block(640, '\x01');
  int n = 0;
  for (auto _ : state) {
    s->wOxaWrite(block.data(), 640, 0);
    if (++n % 1000 == 0) {
      state.PauseTiming();
      trim_fakes();
      state.ResumeTiming();
    }
  }
  s->wOxaStop();
  e.oxa->wOxaDestroy(s);
  trim_fakes();
}
BENCHMARK(BM_Write20ms)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A speech end queued by the writer until the worker has handled it.
void BM_WorkerHandOff(benchmark::State& state) {
  Engine& e = Engine::get();
  OxaInstBase* s = nullptr;
  e.oxa->wOxaCreate(&s);
  s->wOxaStart(e.vadSet.data(), 3);
  auto* ring = VELM_OXA::OxaInstHandle::live(s)->ring();
  fake::world().vadEcho = false;
  for (auto _ : state) {
    fake::world().vadScript.push_back({640, 3, 0, 0});
    s->wOxaWrite("\0\0", 2, 0);
    ring->wait_pending();
  }
  fake::world().vadEcho = true;
  s->wOxaStop();
  e.oxa->wOxaDestroy(s);
  trim_fakes();
}
BENCHMARK(BM_WorkerHandOff)->Unit(benchmark::kMicrosecond);

// wOxaGetResult right after the last block of one second of audio.
void BM_GetResultAfterLastBlock(benchmark::State& state) {
  Engine& e = Engine::get();
  OxaInstBase* s = nullptr;
  e.oxa->wOxaCreate(&s);
  std::string block(640, '\x01');
  for (auto _ : state) {
    state.PauseTiming();
    s->wOxaStart(e.vadSet.data(), 3);
    for (int i = 0; i < 50; ++i) s->wOxaWrite(block.data(), 640, 0);
    s->wOxaWrite(nullptr, 0, 2);
    state.ResumeTiming();
    OxaResult_* r = nullptr;
    s->wOxaGetResult(&r, "readable,plain");
    state.PauseTiming();
    s->wOxaStop();
    trim_fakes();
    state.ResumeTiming();
  }
  e.oxa->wOxaDestroy(s);
}
BENCHMARK(BM_GetResultAfterLastBlock)->Unit(benchmark::kMicrosecond);

// Each thread drives its own session: one second of audio per iteration, fed
// on the writing thread (the fake voice activity instance is not shared-safe).
void BM_SessionsInParallel(benchmark::State& state) {
  static std::mutex createMu;  // sessions are created from one thread at a time
  Engine& e = Engine::get();
  OxaInstBase* s = nullptr;
  {
    std::lock_guard<std::mutex> hold(createMu);
    e.oxa->wOxaCreate(&s);
  }
  std::string block(640, '\x01');
  s->wOxaStart(e.plainSet.data(), 2);
  for (auto _ : state) {
    for (int i = 0; i < 50; ++i) s->wOxaWrite(block.data(), 640, 0);
  }
  {
    std::lock_guard<std::mutex> hold(createMu);
    s->wOxaStop();
    e.oxa->wOxaDestroy(s);
    if (state.thread_index() == 0) trim_fakes();
  }
}
BENCHMARK(BM_SessionsInParallel)
    ->Threads(2)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
