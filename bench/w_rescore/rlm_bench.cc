// The recurrent language model: one step of an E=128, H=256, S=128, O=1024
// model (rows read from the model file, kept open as during a scoring call),
// and the scoring of a 16 x 10-word N-best list whose hypotheses share their
// first words (steps saved by the prefix tree).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "res/general_resource_link.h"
#include "res/res_mgr.h"
#include "res_loader/rlm_model_res.h"
#include "res_writer/rlm_writer.h"
#include "rlm_inst.h"

namespace {

const int32_t kE = 128, kH = 256, kS = 128, kO = 1024, kV = 2000;

// A variable of pseudo-random values in [-lim, lim] (Q11 weights of a
// trained model stay well inside int16).
template <class T>
res_writer::RlmVar random_var(const std::string& name, int32_t rows, int32_t cols,
                              const std::string& type, int32_t lim, uint32_t seed) {
  res_writer::RlmVar v = res_writer::rlm_var<T>(name, rows, cols, type);
  T* x = reinterpret_cast<T*>(&v.data[0]);
  for (size_t k = 0; k < v.data.size() / sizeof(T); ++k) {
    seed = seed * 1664525u + 1013904223u;
    x[k] = static_cast<T>(static_cast<int32_t>((seed >> 8) % (2u * lim + 1)) - lim);
  }
  return v;
}

// The model file, loaded once.
struct Loaded {
  VELM_OXA::Res_mgr mgr{"/tmp"};
  const VELM_OXA::RlmModelRes* model = nullptr;
  Loaded() {
    using res_writer::rlm_var;
    res_writer::RlmSpec s;
    s.vars = {random_var<int16_t>("rnn_w_gifo_x_", kE, kH, "short", 600, 1),
              random_var<int16_t>("input_weight_embedding_", kE, kV, "short", 2048, 2),
              random_var<int16_t>("rnn_w_gifo_r_", kS, kH, "short", 300, 3),
              random_var<int16_t>("rnn_w_projection_", kH, kS, "short", 400, 4),
              rlm_var<float>("rnn_bias_", kH, 1, "float", -0.5f),
              random_var<int16_t>("app-nn_weight_", kS, kO, "short", 600, 5),
              rlm_var<float>("app-nn_bias_", kO, 1, "float", 0.25f),
              rlm_var<int32_t>("wordsID_table", kV, 1, "int", 0),
              rlm_var<float>("nce_", 1, 1, "float", 5.0f),
              random_var<int8_t>("output_weight_", kO, kV, "char", 127, 6)};
    const std::string path = "/tmp/oxa_rlm_bench_" + std::to_string(getpid());
    res_writer::write_rlm_file(path, s);
    mgr.Res_add(VELM_OXA::make_res_set(1, "RLM", 0), path.c_str(), 0, 1, nullptr, 0);
    auto* link = dynamic_cast<VELM_OXA::GeneralResourceLink*>(
        mgr.Res_query(VELM_OXA::make_res_set(1, "RLM")));
    if (link != nullptr) model = static_cast<const VELM_OXA::RlmModelRes*>(link->pInnerRes);
    path_ = path;
  }
  ~Loaded() {
    mgr.Res_delete(VELM_OXA::make_res_set(1, "RLM", 0));
    unlink(path_.c_str());
  }
  std::string path_;
};

Loaded& loaded() {
  static Loaded l;
  return l;
}

void BM_RlmStep(benchmark::State& state) {
  VELM_OXA::RlmInst_fix inst;
  if (loaded().model == nullptr || inst.start(loaded().model) != 0) {
    state.SkipWithError("model not loaded");
    return;
  }
  // Open as during a scoring call.
  inst.open_model();
  std::vector<int32_t> in(kS, 300), out(kS, 0);
  float prob = 0.0f;
  int w = 1;
  for (auto _ : state) {
    inst.forward(w, (w * 7 + 3) % kV, in.data(), out.data(), &prob);
    benchmark::DoNotOptimize(prob);
    w = (w + 13) % kV;
  }
}

void BM_RlmList16x10(benchmark::State& state) {
  VELM_OXA::RlmInst_fix inst;
  if (loaded().model == nullptr || inst.start(loaded().model) != 0) {
    state.SkipWithError("model not loaded");
    return;
  }
  // 16 hypotheses of 10 words: the first `shared` words common to all.
  const int shared = static_cast<int>(state.range(0));
  std::vector<std::vector<wRecWord>> words(16, std::vector<wRecWord>(10));
  for (int h = 0; h < 16; ++h)
    for (int i = 0; i < 10; ++i) words[h][i].nWordId = i < shared ? 10 + i : 100 + h * 10 + i;
  std::vector<wRecResult> list(16);
  int64_t steps = 0;
  for (auto _ : state) {
    for (int h = 0; h < 16; ++h) {
      list[h] = wRecResult();
      list[h].nWordNum = 10;
      list[h].pWords = words[h].data();
    }
    inst.getRlmScoreFromNbest(list);
    steps = inst.steps();
  }
  state.counters["steps"] = static_cast<double>(steps);
}

}  // namespace

BENCHMARK(BM_RlmStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RlmList16x10)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
