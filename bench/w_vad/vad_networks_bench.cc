// CPU per 10 ms frame of the voice activity networks (front end and network
// together, through their builders), time per executor batch, and model load
// time, on writer-made models of a few hundred units a layer. Also counts
// the allocations made while frames are pushed (should be 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "../../tests/w_vad/vad_test_models.h"
#include "vad_builders.h"
#include "vad_module_dir.h"
#include "vad_res_mgr.h"

namespace {

// Times DNN, FSMN and LSTM networks at three depths: one frame through a builder, one batch
// straight through an executor, and one model load. An integer kind, 0, 1 or 2 in that order,
// picks the model, builder, executor and label; these must agree because the model travels as an
// untyped pointer. load puts an enciphered section into a resource manager and hands out that
// pointer, while BM_Load repeats just the manager and Res_addM steps. The counter below is raised
// by the replaced operator new and read as a difference around one frame.
std::atomic<long> g_allocs{0};

}  // namespace

void* operator new(size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be thrown as bad_alloc here; asking for 1 byte gives a
  // zero-size new its non-null pointer.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace Kestrum;

// The manager stays with the model because inner is a plain pointer that owns nothing. Returning a
// Model by value at most moves the vector and the unique_ptr, so the section address handed to
// Res_addM stays the same.
struct Model {
  std::unique_ptr<IRes_mgr> mgr;
  std::vector<uint8_t> section;
  const void* inner = nullptr;
};

std::vector<uint8_t> make_section(int kind) {
  std::mt19937 rng(1);
  switch (kind) {
    case 0: {
      vad_test::DnnModel m(rng, {256, 256, 2}, 2);
      return vad_test::encipher(m.writer.section());
    }
    case 1: {
      vad_test::FsmnModel m(rng, 256, 256, 19, 256);
      return vad_test::encipher(m.writer.section());
    }
    default: {
      vad_test::LstmModel m(rng, 256, 96, 5, 256);
      return vad_test::encipher(m.writer.section());
    }
  }
}

Model load(int kind) {
  vad_set_module_dir("/nonexistent-vad-bench-dir");
  Model m;
  m.section = make_section(kind);
  m.mgr.reset(static_cast<IRes_mgr*>(createVADResMgr()));
  const RES_SET k = vad_test::key(1);
  m.mgr->Res_addM(k, reinterpret_cast<const char*>(m.section.data()), 0, m.section.size(), nullptr,
                  0, 0, nullptr);
  // A null query result and a link of another type both leave inner null, which is how a failed
  // load reaches the benchmarks.
  auto* link = dynamic_cast<GeneralResourceLink*>(m.mgr->Res_query(k));
  m.inner = link ? link->inner : nullptr;
  return m;
}

std::unique_ptr<BaseBuilder> builder(int kind) {
  if (kind == 0) return std::unique_ptr<BaseBuilder>(new DnnBuild);
  if (kind == 1) return std::unique_ptr<BaseBuilder>(new FsmnBuild);
  return std::unique_ptr<BaseBuilder>(new LstmBuild);
}

const char* const kNames[] = {"dnn", "fsmn", "lstm"};

// One iteration = one 10 ms frame pushed (features and, when a batch or step
// completes, the network).
void BM_PerFrame(benchmark::State& state) {
  const int kind = (int)state.range(0);
  Model m = load(kind);
  auto b = builder(kind);
  if (m.inner == nullptr || b->start(m.inner) != 0) {
    state.SkipWithError("model did not load");
    return;
  }
  std::mt19937 rng(2);
  const auto audio = vad_test::audio(rng, 160 * 1000);
  float out[32];
  size_t pos = 0;
  long allocs = 0;
  for (auto _ : state) {
    bool done = false;
    const long before = g_allocs.load();
    if (b->forward(audio.data() + pos, 160, false, done)) {
      int dim;
      b->get_result(out, 16, dim);
    }
    allocs += g_allocs.load() - before;
    pos += 160;
    // With 160000 samples the frame at 159840 is the last; pos then becomes 160000 and goes back
    // to 0. The reset starts the builder afresh for the jump in the audio, outside both the timing
    // and the allocation count.
    if (pos + 160 > audio.size()) {
      state.PauseTiming();
      pos = 0;
      b->reset();
      state.ResumeTiming();
    }
  }
  state.SetLabel(kNames[kind]);
  state.counters["allocs_per_frame"] =
      benchmark::Counter((double)allocs / (double)state.iterations());
}
BENCHMARK(BM_PerFrame)->Arg(0)->Arg(1)->Arg(2);

// One executor batch alone (DNN, FSMN: four windows; LSTM: one step).
void BM_Batch(benchmark::State& state) {
  const int kind = (int)state.range(0);
  Model m = load(kind);
  if (m.inner == nullptr) {
    state.SkipWithError("model did not load");
    return;
  }
  std::vector<int16_t> in(4 * 448, 100);
  std::vector<int16_t> work(in);
  float out[8];
  DnnExecutor dnn;
  FsmnExecutor fsmn;
  LstmExecutor lstm;
  if (kind == 0) dnn.prepare(*static_cast<const MlpDnnMemRes*>(m.inner));
  if (kind == 1) fsmn.prepare(*static_cast<const MlpFsmnMemRes*>(m.inner));
  if (kind == 2) lstm.prepare(*static_cast<const MlpLstmMemRes*>(m.inner));
  for (auto _ : state) {
    // forward takes a writable pointer, so the input is refilled for each round. The sizes match,
    // so the assignment reuses the storage, but its copy is part of the measured time.
    work = in;
    if (kind == 0) dnn.forward(work.data(), 4, out, *static_cast<const MlpDnnMemRes*>(m.inner));
    if (kind == 1) fsmn.forward(work.data(), 4, out, *static_cast<const MlpFsmnMemRes*>(m.inner));
    if (kind == 2) lstm.forward(work.data(), out, *static_cast<const MlpLstmMemRes*>(m.inner));
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(kNames[kind]);
}
BENCHMARK(BM_Batch)->Arg(0)->Arg(1)->Arg(2);

// Deciphering, checking and converting one model (a fresh manager each time).
void BM_Load(benchmark::State& state) {
  const int kind = (int)state.range(0);
  vad_set_module_dir("/nonexistent-vad-bench-dir");
  const auto section = make_section(kind);
  for (auto _ : state) {
    // Creating and destroying the manager is timed along with Res_addM; building the section is
    // not.
    std::unique_ptr<IRes_mgr> mgr(static_cast<IRes_mgr*>(createVADResMgr()));
    int rc = mgr->Res_addM(vad_test::key(1), reinterpret_cast<const char*>(section.data()), 0,
                           section.size(), nullptr, 0, 0, nullptr);
    if (rc != 0) state.SkipWithError("model did not load");
  }
  state.SetLabel(std::string(kNames[kind]) + ", " + std::to_string(section.size() / 1024) + " KiB");
}
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
