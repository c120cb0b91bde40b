// Sparse feed-forward executor on a model of realistic size (440 spliced
// inputs, four sigmoid layers of 1024 units, 2000 outputs, 20% of the
// weights non-zero), written by the model writer and pushed one 10 ms frame
// at a time through the MLP* entry points. Reports the real-time factor
// (compute time / audio time) and the worst time of a single push, which is
// the push that completes a batch of 8 and runs every layer.
// Run: bench/w_mlp/mlp_sparse_executor_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cfg_oxa_mlp.h"
#include "mlp/w_mlp.h"
#include "mlp_writer/mlp_model_kinds.h"
#include "res_loader/mlp_resloader.h"

namespace {

using mlp_writer::FloatMat;

FloatMat random_mat(int cols, int rows, float density, std::mt19937* rng) {
  std::uniform_real_distribution<float> v(-0.2f, 0.2f);
  std::bernoulli_distribution keep(density);
  FloatMat m(cols, rows);
  for (float& x : m.v) x = keep(*rng) ? v(*rng) : 0.0f;
  return m;
}

struct Model {
  VELM_OXA::Mlp_resloader* loader = nullptr;
  void* object = nullptr;
  ~Model() {
    if (loader != nullptr) {
      loader->unload(object);
      delete loader;
    }
  }
};

const Model& realistic_model() {
  static Model* model = [] {
    std::mt19937 rng(1);
    mlp_writer::MlpFloatModel m;
    m.vars["mean"] = random_mat(40, 1, 1.0f, &rng);
    m.vars["var"] = random_mat(40, 1, 1.0f, &rng);
    const std::vector<int> dims{440, 1024, 1024, 1024, 1024, 2000};
    m.vars["pri"] = random_mat(dims.back(), 1, 1.0f, &rng);
    for (size_t k = 1; k < dims.size(); ++k) {
      const std::string n = std::to_string(k), n1 = std::to_string(k + 1);
      m.vars["weights" + n + n1] = random_mat(dims[k], dims[k - 1], 0.2f, &rng);
      m.vars["bias" + n1] = random_mat(dims[k], 1, 1.0f, &rng);
    }
    mlp_writer::MlpModelWriter w("");
    std::string err;
    Model* out = new Model();
    if (!mlp_writer::mlp_build_model(mlp_writer::MlpKind::kDnnSparse, m, &w, &err)) return out;
    const std::vector<uint8_t> bytes = w.section();
    VELM_OXA::mlp_parse_res(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &out->loader,
                            &out->object);
    return out;
  }();
  return *model;
}

// One second of audio (100 frames) per iteration, then the flush.
void BM_SparseExecutor(benchmark::State& state) {
  const Model& model = realistic_model();
  if (model.object == nullptr) {
    state.SkipWithError("model not built");
    return;
  }
  VELM_OXA::CFG_OXA_MLP::get_inst().wmlp_param_mlp_inst_executor_type = 2;
  MLPInitialize("/nonexistent");
  void* h = nullptr;
  MLPCreate(&h);
  tagMlpResSet set{};
  set.pRes = model.object;
  if (MLPStart(h, &set, 1) != 0) {
    state.SkipWithError("start refused");
    MLPDestroy(h);
    return;
  }
  const int kFrames = 100;
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> d(-3.0f, 3.0f);
  std::vector<float> frames(size_t(kFrames) * 40);
  for (float& x : frames) x = d(rng);
  short* out[64];
  double worst = 0.0, busy = 0.0, audio = 0.0;
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f) {
      const auto t0 = std::chrono::steady_clock::now();
      MLPPushTask(h, frames.data() + f * 40, 40);
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      worst = std::max(worst, s);
      busy += s;
      while (MLPReadMlpFea(h, out, 64) > 0) {
      }
    }
    const auto t0 = std::chrono::steady_clock::now();
    MLPFlushTask(h);
    busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    while (MLPReadMlpFea(h, out, 64) > 0) {
    }
    MLPReset(h);
    audio += kFrames * 0.01;
  }
  state.counters["RTF"] = audio > 0 ? busy / audio : 0.0;
  state.counters["worst_push_ms"] = worst * 1e3;
  MLPStop(h);
  MLPDestroy(h);
}
BENCHMARK(BM_SparseExecutor)->Unit(benchmark::kMillisecond);

}  // namespace
