// Load time and memory overhead of a 20 MB recurrent model, fixed-point and
// float, and of the wake/intent model. Counters: file_MB (the section), heap_MB (heap the loaded
// model keeps: its block with the 1.1x slack, the object) and heap/file.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "mlp_writer/mlp_model_kinds.h"
#include "res_loader/mlp_resloader.h"

namespace {

using mlp_writer::FloatMat;

// Makes a repeatable matrix from a small linear congruential generator; the unsigned arithmetic
// wraps modulo 2^32 by definition. The column count comes first in the arguments.
FloatMat rnd(int cols, int rows, uint32_t seed) {
  FloatMat m(cols, rows);
  uint32_t s = seed * 2654435761u + 1u;
  for (float& v : m.v) {
    s = s * 1664525u + 1013904223u;
    // Shifting by 8 drops the weakest low bits and leaves at most 24, so the cast cannot go
    // negative. The values run from 0 to 0.999: a shifted state of 1234567 gives 567 and then
    // 0.567.
    v = float(int32_t(s >> 8) % 1000) / 1000.0f;
  }
  return m;
}

// Adds the variables of one layer under the name prefix b. The recurrent matrix takes proj inputs
// because the projection reduces the cells to proj outputs, which is also the input width of a
// following layer.
void add_lstm(mlp_writer::MlpFloatModel* m, const std::string& b, int in, int cells, int proj) {
  m->vars[b + "bias_"] = rnd(4 * cells, 1, 1);
  m->vars[b + "w_gifo_x_"] = rnd(4 * cells, in, 2);
  m->vars[b + "w_gifo_r_"] = rnd(4 * cells, proj, 3);
  m->vars[b + "w_projection_"] = rnd(proj, cells, 4);
  for (const char* p : {"peephole_i_c_", "peephole_f_c_", "peephole_o_c_"}) {
    // The three vectors share seed 5 and so hold equal values.
    m->vars[b + p] = rnd(cells, 1, 5);
  }
}

// Four LSTMP layers (two unidirectional, the bidirectional pair), one
// feed-forward layer and a 3000-unit output layer.
std::vector<uint8_t> model_bytes(bool fix, int cells, int proj) {
  mlp_writer::MlpFloatModel m;
  m.vars["mean"] = rnd(160, 1, 1);
  m.vars["var"] = rnd(160, 1, 2);
  m.vars["pri"] = rnd(3000, 1, 3);
  // Widths must chain: the first layer reads the 160 features, later ones read proj, and fc1 reads
  // 2 * proj because the two directions are joined.
  add_lstm(&m, "lstmp1_", 160, cells, proj);
  add_lstm(&m, "lstmp2_", proj, cells, proj);
  add_lstm(&m, "ublstmp_fwd_", proj, cells, proj);
  add_lstm(&m, "ublstmp_bwd_", proj, cells, proj);
  m.vars["fc1_weight_"] = rnd(512, 2 * proj, 6);
  m.vars["fc1_bias_"] = rnd(512, 1, 7);
  m.vars["softmax_weight_"] = rnd(3000, 512, 8);
  m.vars["softmax_bias_"] = rnd(3000, 1, 9);
  m.vars["max_d"] = FloatMat::vec(std::vector<float>(14, 4.0f));
  mlp_writer::MlpModelWriter w("");
  std::string err;
  mlp_writer::mlp_build_model(
      fix ? mlp_writer::MlpKind::kUbrnnFix : mlp_writer::MlpKind::kUbrnnFloat, m, &w, &err);
  return w.section();
}

// The wake/intent classifier with its 9004-input bottleneck and two LSTM
// layers: int8 data in a block sized at 4.8 bytes per element.
std::vector<uint8_t> intent_bytes() {
  mlp_writer::MlpFloatModel m;
  m.vars["conv0KWS_weight"] = rnd(64, 320, 1);
  m.vars["conv0KWS_bias"] = rnd(64, 1, 2);
  for (int k = 0; k < 5; ++k) m.vars["bn0KWS_weight" + std::to_string(k)] = rnd(64, 1, 3);
  // The input width 64 equals the output width of conv0KWS, and the second layer reads the 128
  // outputs of the first.
  add_lstm(&m, "lstmp1_", 64, 512, 128);
  add_lstm(&m, "lstmp2_", 128, 512, 128);
  m.vars["fc1_weight"] = rnd(640, 640, 4);
  m.vars["fc1_bias"] = rnd(640, 1, 5);
  m.vars["softmax_weight"] = rnd(44, 640, 6);
  m.vars["softmax_bias"] = rnd(44, 1, 7);
  m.vars["fc2_weight"] = rnd(64, 9004, 8);
  m.vars["fc2_bias"] = rnd(64, 1, 9);
  m.vars["max_d"] = FloatMat::vec(std::vector<float>(10, 4.0f));
  mlp_writer::MlpModelWriter w("");
  std::string err;
  mlp_writer::mlp_build_model(mlp_writer::MlpKind::kIntent, m, &w, &err);
  return w.section();
}

// Parses the same bytes in each iteration and releases the model again, so loads do not pile up.
// The heap readings and the release are inside the timed loop.
void load_bytes(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  size_t heap = 0;
  for (auto _ : state) {
    size_t before = mallinfo2().uordblks;
    VELM_OXA::Mlp_resloader* loader = nullptr;
    void* model = nullptr;
    int ret = VELM_OXA::mlp_parse_res(reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                                      &loader, &model);
    if (ret != 0) {
      state.SkipWithError("load failed");
      // After SkipWithError the loop has to be left by hand, and there is no model to unload.
      break;
    }
    // Read before the release, which would hide the model's memory. Each pass overwrites heap, so
    // the counters show the last load.
    heap = mallinfo2().uordblks - before;
    // The model is released through its loader, so the loader must be deleted last.
    loader->unload(model);
    delete loader;
  }
  state.counters["file_MB"] = double(bytes.size()) / 1e6;
  state.counters["heap_MB"] = double(heap) / 1e6;
  state.counters["heap/file"] = double(heap) / double(bytes.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void load(benchmark::State& state, bool fix, int cells, int proj) {
  // The bytes are made before the loop starts, so building the model is not timed.
  load_bytes(state, model_bytes(fix, cells, proj));
}

void BM_LoadRecurrentFix20MB(benchmark::State& s) { load(s, true, 1024, 512); }
// Smaller layers offset the wider elements: the weight matrices hold about 6.3 million values
// here, 25 MB at four bytes each, against about 19.5 million in the fixed-point case.
void BM_LoadRecurrentFloat20MB(benchmark::State& s) { load(s, false, 512, 256); }
BENCHMARK(BM_LoadRecurrentFix20MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRecurrentFloat20MB)->Unit(benchmark::kMillisecond);
void BM_LoadIntent(benchmark::State& s) { load_bytes(s, intent_bytes()); }
BENCHMARK(BM_LoadIntent)->Unit(benchmark::kMillisecond);

}  // namespace
