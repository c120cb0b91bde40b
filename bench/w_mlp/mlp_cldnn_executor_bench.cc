// The convolutional front ends on the model's full geometry (channels 1 ->
// 32 -> 64 -> 64, 1408 stacked, 256 per row): per window, the time of the
// column building (im2col) and of the convolution products of each
// convolution, and of the whole stack with normalisation, pooling and
// stacking. The float executor's windows hold 64 rows (48 new frames, 0.48 s
// of audio), the fixed-point executor's 28 rows (12 new frames, 0.12 s);
// "RTF" is the stack's time over that audio time.
//
// The executors on a writer-made model of realistic size (that stack, two
// LSTMP layers of 256 cells projected to 128, the bidirectional top, a hidden
// layer of 512 and 2000 outputs), fed 4 frames per push: "RTF" over the
// audio pushed and the worst time of a single push; and the LSTM part alone,
// fed the rows of one second of audio directly.
// Run: bench/w_mlp/mlp_cldnn_executor_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "cldnn_conv_stack_fix.h"
#include "cldnn_conv_stack_float.h"
#include "cldnn_stack_geometry.h"
#include "cldnn_window_schedule.h"
#include "float_matrix_kernels.h"
#include "mlp_inst_executor_cldnn_fix_point.h"
#include "mlp_inst_executor_cldnn_float.h"
#include "mlp_writer/mlp_model_kinds.h"
#include "nn_templates.h"
#include "res_loader/mlp_resloader.h"

namespace {

using namespace VELM_OXA;

// Maps the dense index j, which counts the four convolutions, to their position k in the geometry;
// position 3 holds no convolution here. Weights, conv scales and normalisation are indexed by j,
// while conv_ and the geometry's getters take k, so j = 3 goes with k = 4.
const int kPositions[4] = {0, 1, 2, 4};

// Sets just the two counts; the other geometry fields keep what the default construction gives
// them.
MlpCldnnGeometry full_geometry() {
  MlpCldnnGeometry g;
  g.nConvLayers_ = 3;
  g.nCnnStages_ = 5;
  return g;
}

// Random weights and normalisation vectors for every convolution of `geom`.
struct Weights {
  // Indexed by j, not by position. w holds the float weights of each convolution; w16 is filled
  // for position 0 alone and w8 for the other three, so w8[0] stays empty.
  std::vector<float> w[4], b[4], bn[4][5];
  std::vector<int16_t> w16;
  std::vector<int8_t> w8[4];
  // The fixed seed gives the same weights on each run, so timings of different builds compare on
  // equal data.
  explicit Weights(const CldnnStackGeometry& geom) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-0.1f, 0.1f);
    for (int j = 0; j < 4; ++j) {
      const int k = kPositions[j], c = geom.out_channels(k);
      // A filter takes padded_rows values, of which the loops below fill the first kernel_rows.
      // The rest stay 0, also after conversion to integers, so the padded tail adds nothing to a
      // product.
      w[j].assign(size_t(c) * geom.padded_rows(k), 0.0f);
      for (int o = 0; o < c; ++o)
        for (int r = 0; r < geom.kernel_rows(k); ++r)
          w[j][size_t(o) * geom.padded_rows(k) + r] = d(rng);
      for (float v : w[j]) {
        // The factors keep the largest weight in range: 0.1 * 300000 = 30000 fits int16, and 0.1 *
        // 1200 = 120 fits int8. Position 0 alone gets 16-bit weights, as the fixed-point stack and
        // product benchmarks expect.
        if (k == 0)
          w16.push_back(int16_t(v * 300000.0f));
        else
          w8[j].push_back(int8_t(v * 1200.0f));
      }
      b[j].assign(size_t(c), 0.01f);
      // Vectors 0 and 3 are ones, 1 and 2 zeros, with one value per output channel; the fifth
      // vector has a single element.
      for (int i = 0; i < 4; ++i) bn[j][i].assign(size_t(c), i == 0 || i == 3 ? 1.0f : 0.0f);
      bn[j][4].assign(1, 1.0f);
    }
  }
  // Stores pointers into this object's vectors, so the Weights must outlive the model. Biases go
  // by position and normalisation by j. The weight pointers are left to the caller, because the
  // float and fixed-point models take different element types.
  template <class Model>
  void bind(Model* m) {
    for (int j = 0; j < 4; ++j) {
      m->conv_[kPositions[j]].pB_ = b[j].data();
      for (int i = 0; i < 5; ++i) m->bn_[j].pBn_[i] = bn[j][i].data();
    }
  }
};

// Prepares the geometry for the smallest and largest window that the schedule derives from the
// hop, so later calls can ask for shapes and buffer sizes. The hop is the count of new frames per
// window: 48 for float, 12 for fixed point.
struct Setup {
  CldnnStackGeometry geom;
  explicit Setup(int hop) {
    const CldnnWindowSchedule s(hop);
    geom.init(full_geometry(), 256, s.min_rows(), s.max_rows(), "bench");
  }
};

// Returns rows of 40 values each in [-2, 2), from a fixed seed.
std::vector<float> random_window(int rows) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> d(-2.0f, 2.0f);
  std::vector<float> w(size_t(rows) * 40);
  for (float& v : w) v = d(rng);
  return w;
}

void BM_FloatStack(benchmark::State& state) {
  Setup s(48);
  Weights w(s.geom);
  MLPCldnnMemResFloat m;
  // Assigns the geometry base part only, so the model's own pointers and scales are untouched and
  // can be bound next.
  static_cast<MlpCldnnGeometry&>(m) = full_geometry();
  w.bind(&m);
  for (int j = 0; j < 4; ++j) m.conv_[kPositions[j]].pW_ = w.w[j].data();
  CldnnConvStackFloat stack;
  stack.prepare(s.geom);
  // 64 rows are the 48 new frames of the hop plus 16 rows of overlap with the window before.
  const std::vector<float> window = random_window(64);
  double busy = 0.0;
  for (auto _ : state) {
    // The stack reads its input from its own window buffer, so it is refilled before each run. The
    // copy comes before t0 and so stays out of RTF, though the benchmark's own reported time
    // includes it.
    std::copy(window.begin(), window.end(), stack.window());
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(stack.run(m, s.geom, 64));
    busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  // The divisor is the audio time of the 48 new frames at 10 ms each. An average of 4.8 ms per
  // window would give 0.0048 / 0.48 = 0.01.
  state.counters["RTF"] = busy / (0.48 * double(state.iterations()));
}
BENCHMARK(BM_FloatStack)->Unit(benchmark::kMillisecond);

void BM_FixedPointStack(benchmark::State& state) {
  Setup s(12);
  Weights w(s.geom);
  MLPCldnnMemResFixpoint m;
  static_cast<MlpCldnnGeometry&>(m) = full_geometry();
  w.bind(&m);
  // Position 0 reads its 16-bit weights through pW16_, which is why the loop below starts at j = 1
  // and binds only the 8-bit ones.
  m.pW16_ = w.w16.data();
  for (int j = 1; j < 4; ++j)
    m.conv_[kPositions[j]].pW_ = reinterpret_cast<signed char*>(w.w8[j].data());
  // Unit scales give the integer stack defined factors to work with; the model here is put
  // together by hand, not loaded.
  for (int j = 0; j < 4; ++j) m.fConvScale_[j][0] = m.fConvScale_[j][1] = 1.0f;
  m.fScale_[0][0] = 1.0f;
  CldnnConvStackFix stack;
  stack.prepare(s.geom);
  const std::vector<float> f = random_window(28);
  std::vector<int16_t> window(f.size());
  // Inputs lie within 2 in magnitude, so the scaled values stay within 16000 and fit int16.
  for (size_t i = 0; i < f.size(); ++i) window[i] = int16_t(f[i] * 8000.0f);
  double busy = 0.0;
  for (auto _ : state) {
    std::copy(window.begin(), window.end(), stack.window());
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(stack.run(m, s.geom, 28));
    busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["RTF"] = busy / (0.12 * double(state.iterations()));
}
BENCHMARK(BM_FixedPointStack)->Unit(benchmark::kMillisecond);

// Input shape of convolution position k for a window of `rows` rows.
CldnnShape input_of(const CldnnStackGeometry& geom, int k, int rows) {
  // The input of a convolution is the output of the step before it: position 1 reads the pooled
  // result, position 2 reads convolution 1 directly, and position 4 reads the stacked rows through
  // the default case.
  CldnnStackShapes s;
  geom.shapes(rows, &s);
  switch (k) {
    case 0:
      return s.window;
    case 1:
      return s.pooled;
    case 2:
      return s.conv[1];
    default:
      return s.stacked;
  }
}

// Args: position, window rows; float columns and products.
void BM_FloatIm2col(benchmark::State& state) {
  Setup s(48);
  const int k = int(state.range(0)), rows = int(state.range(1));
  const CldnnShape in = input_of(s.geom, k, rows);
  // The column buffer has the geometry's maximum size, so the same allocation serves whichever
  // position is chosen.
  std::vector<float> x(in.size(), 0.5f), col(s.geom.max_columns());
  for (auto _ : state) {
    im2col_cpu_ali<float>(x.data(), in.c, in.w, in.h, s.geom.kernel_w(k), s.geom.kernel_h(k),
                          s.geom.pad_w(k), s.geom.pad_h(k), s.geom.stride_w(k), s.geom.stride_h(k),
                          col.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FloatIm2col)
    ->Args({0, 64})
    ->Args({1, 64})
    ->Args({2, 64})
    ->Args({4, 64})
    ->Unit(benchmark::kMicrosecond);

void BM_FloatConvProduct(benchmark::State& state) {
  Setup s(48);
  Weights w(s.geom);
  const int k = int(state.range(0)), rows = int(state.range(1));
  // Turns the position back into the dense index of Weights, the inverse of kPositions: 4 becomes
  // 3, and 0 to 2 stay as they are.
  const int j = k == 4 ? 3 : k;
  CldnnStackShapes sh;
  s.geom.shapes(rows, &sh);
  // One column per output point of the convolution, so the product has width times height columns,
  // each padded_rows long.
  const size_t n = size_t(sh.conv[k].w) * sh.conv[k].h;
  std::vector<float> col(n * s.geom.padded_rows(k), 0.25f), out(n * s.geom.out_channels(k));
  for (auto _ : state) {
    calc_mat2mat_cldnn(n, s.geom.padded_rows(k), col.data(), w.w[j].data(), out.data(),
                       s.geom.out_channels(k));
    benchmark::ClobberMemory();
  }
  // Counts a multiply and an add for each real kernel row, leaving out the zero padding the kernel
  // also passes over. The rate therefore reflects useful work: 21 kernel rows and 32 outputs count
  // as 2 * 21 * 32 = 1344 operations per column.
  state.counters["FLOP/s"] =
      benchmark::Counter(2.0 * n * s.geom.kernel_rows(k) * s.geom.out_channels(k),
                         benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FloatConvProduct)
    ->Args({0, 64})
    ->Args({1, 64})
    ->Args({2, 64})
    ->Args({4, 64})
    ->Unit(benchmark::kMicrosecond);

void BM_FixedPointConvProduct(benchmark::State& state) {
  Setup s(12);
  Weights w(s.geom);
  const int k = int(state.range(0)), rows = int(state.range(1));
  const int j = k == 4 ? 3 : k;
  CldnnStackShapes sh;
  s.geom.shapes(rows, &sh);
  const size_t n = size_t(sh.conv[k].w) * sh.conv[k].h;
  const int kp = s.geom.padded_rows(k), c = s.geom.out_channels(k);
  std::vector<float> out(n * c);
  // Follows the split in Weights: position 0 has 16-bit weights and columns, the others 8-bit
  // ones. Taking the 8-bit branch for position 0 would read the empty w8[0].
  if (k == 0) {
    std::vector<int16_t> col(n * kp, 300);
    for (auto _ : state) {
      neon_mat_mat_weight_16bit_in_16bit_out_float_1x4(n, c, kp, w.w16.data(), col.data(),
                                                       out.data(), 1e-9f);
      benchmark::ClobberMemory();
    }
  } else {
    std::vector<int8_t> col(n * kp, 3);
    for (auto _ : state) {
      neon_mat_mat_weight_8bit_in_8bit_out_float_1x4(n, c, kp, w.w8[j].data(), col.data(),
                                                     out.data(), 1e-4f);
      benchmark::ClobberMemory();
    }
  }
  state.counters["OP/s"] = benchmark::Counter(2.0 * n * s.geom.kernel_rows(k) * c,
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FixedPointConvProduct)
    ->Args({0, 28})
    ->Args({1, 28})
    ->Args({2, 28})
    ->Args({4, 28})
    ->Unit(benchmark::kMicrosecond);

// A writer-made model of realistic size, loaded once per kind.
struct LoadedModel {
  // A null object means that no model was loaded; the benchmarks test it before they call start.
  Mlp_resloader* loader = nullptr;
  void* object = nullptr;
};

// Draws uniformly in [-scale, scale) from the caller's generator, which advances, so the order of
// calls decides the values each matrix gets.
mlp_writer::FloatMat random_mat(int cols, int rows, float scale, std::mt19937* rng) {
  std::uniform_real_distribution<float> d(-scale, scale);
  mlp_writer::FloatMat m(cols, rows);
  for (float& v : m.v) v = d(*rng);
  return m;
}

// Builds the model in memory and parses it on first use, then returns the stored result. Google
// Benchmark may call a benchmark function several times to settle the iteration count, so this
// avoids rebuilding. After a failure object stays null, and the next call tries again.
const LoadedModel& realistic_model(mlp_writer::MlpKind kind) {
  static LoadedModel models[2];
  LoadedModel& out = models[kind == mlp_writer::MlpKind::kCldnnFix ? 1 : 0];
  if (out.object != nullptr) return out;
  // Seeded anew for each kind, so the float and fixed-point models start from identical float
  // values.
  std::mt19937 rng(7);
  mlp_writer::MlpFloatModel m;
  // A vector of n values around base: "var" with base 1 and scale 0.2 lies between 0.8 and 1.2, so
  // it stays clear of zero.
  auto vec = [&](int n, float base, float scale) {
    mlp_writer::FloatMat v = random_mat(n, 1, scale, &rng);
    for (float& x : v.v) x += base;
    return v;
  };
  m.vars["mean"] = vec(40, 0.0f, 0.5f);
  m.vars["var"] = vec(40, 1.0f, 0.2f);
  const int outputs = 2000;
  m.vars["pri"] = vec(outputs, 0.0f, 1.0f);
  const char* names[4] = {"conv1", "conv2", "conv3", "conv_low"};
  const char* bns[4] = {"bn1", "bn2", "bn3", "bn_low"};
  // rows is the number of inputs per filter, input channels times kernel area: 21 = 1 * 21, 480 =
  // 32 * 15 and 576 = 64 * 9. The last, 1408, is the whole stacked row. These must agree with the
  // cout of the layer before.
  const int cout[4] = {32, 64, 64, 256}, rows[4] = {21, 480, 576, 1408};
  for (int j = 0; j < 4; ++j) {
    const std::string n = names[j], b = bns[j];
    m.vars[n + "_weight"] = random_mat(cout[j], rows[j], 0.1f, &rng);
    m.vars[n + "_bias"] = vec(cout[j], 0.0f, 0.1f);
    m.vars[b + "_weight0"] = vec(cout[j], 1.0f, 0.1f);
    m.vars[b + "_weight1"] = vec(cout[j], 0.0f, 0.1f);
    m.vars[b + "_weight2"] = vec(cout[j], 0.0f, 0.1f);
    m.vars[b + "_weight3"] = vec(cout[j], 1.0f, 0.1f);
    m.vars[b + "_weight4"] = mlp_writer::FloatMat::vec({1.0f});
  }
  // The factor 4 covers the four blocks of 256 cells that share one matrix, and 128 is the
  // projected output fed back as recurrent input.
  auto lstm = [&](const std::string& base, int in) {
    m.vars[base + "bias_"] = vec(4 * 256, 0.0f, 0.1f);
    m.vars[base + "w_gifo_x_"] = random_mat(4 * 256, in, 0.05f, &rng);
    m.vars[base + "w_gifo_r_"] = random_mat(4 * 256, 128, 0.05f, &rng);
    m.vars[base + "w_projection_"] = random_mat(128, 256, 0.05f, &rng);
    for (const char* p : {"peephole_i_c_", "peephole_f_c_", "peephole_o_c_"})
      m.vars[base + p] = vec(256, 0.0f, 0.1f);
  };
  // Input widths chain through the layers: 256 from conv_low, then 128 from each projection. Both
  // directions of the top layer read the same 128, and their two outputs together make the 256
  // inputs of dnn1.
  lstm("lstmp1_", 256);
  lstm("lstmp2_", 128);
  lstm("ublstmp_fwd_", 128);
  lstm("ublstmp_bwd_", 128);
  m.vars["dnn1_weight"] = random_mat(512, 256, 0.05f, &rng);
  m.vars["dnn1_bias"] = vec(512, 0.0f, 0.1f);
  m.vars["convout_weight"] = random_mat(outputs, 512, 0.05f, &rng);
  m.vars["convout_bias"] = vec(outputs, 0.0f, 0.1f);
  // Builds 18 values: 4, 4, 4, 4, then 2, 4, 1, then 2, 2, 1 three times, then 2, 4.
  std::vector<float> d = {4, 4, 4, 4};
  for (int r = 0; r < 4; ++r) d.insert(d.end(), {2, r == 0 ? 4.0f : 2.0f, 1});
  d.insert(d.end(), {2, 4});
  m.vars["max_d"] = mlp_writer::FloatMat::vec(d);
  mlp_writer::MlpModelWriter w("");
  std::string err;
  if (!mlp_writer::mlp_build_model(kind, m, &w, &err)) return out;
  const std::vector<uint8_t> bytes = w.section();
  mlp_parse_res(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &out.loader,
                &out.object);
  return out;
}

// Frames of 40 values each, laid out one after another, so a push of 4 frames is a run of 160
// floats.
std::vector<float> random_frames(int frames) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> d(-2.0f, 2.0f);
  std::vector<float> v(size_t(frames) * 40);
  for (float& x : v) x = d(rng);
  return v;
}

// One second of audio per iteration in pushes of 4 frames, then the flush.
template <class Executor>
void run_executor(benchmark::State& state, mlp_writer::MlpKind kind) {
  const LoadedModel& model = realistic_model(kind);
  CFG_OXA_MLP cfg;
  Executor ex(&cfg);
  // The null test comes first so that start is not called without a model. Returning before the
  // state loop is what SkipWithError requires here.
  if (model.object == nullptr || ex.start(model.object) != 0) {
    state.SkipWithError("model not usable");
    return;
  }
  const std::vector<float> frames = random_frames(100);
  short* out[64];
  double busy = 0.0, worst = 0.0;
  for (auto _ : state) {
    // 25 pushes of 160 floats use up exactly the 4000 floats of 100 frames; p also serves as the
    // index passed to forward.
    for (int p = 0; p < 25; ++p) {
      const auto t0 = std::chrono::steady_clock::now();
      ex.forward(0, frames.data() + p * 160, 160, p);
      const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      busy += t;
      // The worst time is kept over all iterations and covers pushes only; the flush adds to busy
      // but not to worst.
      worst = std::max(worst, t);
      // Drains the finished scores, up to 64 per call, until none are returned. This happens after
      // t is taken, so reading is not part of the measured time.
      while (ex.read_scores(out, 64) > 0) {
      }
    }
    const auto t0 = std::chrono::steady_clock::now();
    // The flush takes 25, the index following the last push.
    ex.flush(25);
    busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    while (ex.read_scores(out, 64) > 0) {
    }
    // Ends the utterance, so the next iteration can start again at index 0.
    ex.reset();
  }
  // Each iteration covers exactly one second of audio, so the mean busy time in seconds is already
  // the RTF.
  state.counters["RTF"] = busy / double(state.iterations());
  state.counters["worst_push_ms"] = worst * 1e3;
}

void BM_FixedPointExecutor(benchmark::State& state) {
  run_executor<MlpInstExecutorCldnnFixPoint>(state, mlp_writer::MlpKind::kCldnnFix);
}
BENCHMARK(BM_FixedPointExecutor)->Unit(benchmark::kMillisecond);

void BM_FloatExecutor(benchmark::State& state) {
  run_executor<MlpInstExecutorCldnnFloat>(state, mlp_writer::MlpKind::kCldnnFloat);
}
BENCHMARK(BM_FloatExecutor)->Unit(benchmark::kMillisecond);

// The LSTM part alone: the 25 rows of one second fed to the base class.
void BM_FixedPointLstmPart(benchmark::State& state) {
  const LoadedModel& model = realistic_model(mlp_writer::MlpKind::kCldnnFix);
  CFG_OXA_MLP cfg;
  MlpInstExecutorCldnnFixPoint ex(&cfg);
  if (model.object == nullptr || ex.start(model.object) != 0) {
    state.SkipWithError("model not usable");
    return;
  }
  // 100 frames at 4 frames per row make 25 rows, each with the 256 values that conv_low puts out.
  std::vector<int8_t> rows(25 * 256);
  std::mt19937 rng(11);
  // The remainder is turned into int before the subtraction to keep it signed; the results run
  // from -50 to 50.
  for (int8_t& v : rows) v = int8_t(int(rng() % 101) - 50);
  short* out[64];
  double busy = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // The qualified call names the base class's forward, so it bypasses the convolutional override
    // and hands the rows straight to the LSTM layers. The flush is qualified for the same reason.
    for (int r = 0; r < 25; ++r)
      ex.MlpInstExecutorUblstmFixPoint::forward(0, rows.data() + r * 256, 256, r);
    ex.MlpInstExecutorUblstmFixPoint::flush(25);
    busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    while (ex.read_scores(out, 64) > 0) {
    }
    ex.reset();
  }
  state.counters["RTF"] = busy / double(state.iterations());
}
BENCHMARK(BM_FixedPointLstmPart)->Unit(benchmark::kMillisecond);

void BM_FloatLstmPart(benchmark::State& state) {
  const LoadedModel& model = realistic_model(mlp_writer::MlpKind::kCldnnFloat);
  CFG_OXA_MLP cfg;
  MlpInstExecutorCldnnFloat ex(&cfg);
  if (model.object == nullptr || ex.start(model.object) != 0) {
    state.SkipWithError("model not usable");
    return;
  }
  // Float counterpart of the int8 rows: the same 25 by 256 layout, with values in [-2, 2).
  std::vector<float> rows(25 * 256);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(-2.0f, 2.0f);
  for (float& v : rows) v = d(rng);
  short* out[64];
  double busy = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // Calls the base class by name, as in the fixed-point case, so no convolution time enters
    // busy.
    for (int r = 0; r < 25; ++r)
      ex.MlpInstExecutorUblstmFloat::forward(0, rows.data() + r * 256, 256, r);
    ex.MlpInstExecutorUblstmFloat::flush(25);
    busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    while (ex.read_scores(out, 64) > 0) {
    }
    ex.reset();
  }
  state.counters["RTF"] = busy / double(state.iterations());
}
BENCHMARK(BM_FloatLstmPart)->Unit(benchmark::kMillisecond);

}  // namespace
