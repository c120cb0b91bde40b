// The punctuation computation: its kernels beside their references and
// beside w_mlp's int8 1x4 kernel on the same shapes (bytes/s counts the
// weight bytes), and whole sentences of 8 to 1000 words on a model of 3
// layers, 256 cells per direction and a 128-wide embedding. Counter
// per_word_layer: time per word and layer (flat when the computation is
// linear in the words).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "blstm_inst.h"
#include "int8_matrix_kernels.h"
#include "kernels/punc_kernels.h"
#include "postproc/b_lstm_resource_mgr.h"
#include "punc_writer/punc_random_model.h"

namespace {

namespace pk = VELM_OXA::punc_kern;

// Fills a vector from a generator seeded by the caller, so the same arguments give the same data
// in each run. lo and hi are inclusive and must fit T, since the cast would otherwise change the
// value.
template <class T>
std::vector<T> Random(size_t n, int lo, int hi, uint32_t seed) {
  std::mt19937 rng(seed);
  // The draw is made in int and narrowed afterwards, because the standard does not define this
  // distribution for 8-bit types such as int8_t.
  std::uniform_int_distribution<int> d(lo, hi);
  std::vector<T> v(n);
  for (T& x : v) x = T(d(rng));
  return v;
}

// Registers four shapes, 512x128, 512x512, 2048x128 and 2048x512. The 1x4 benchmarks share it, so
// their results can be compared row by row.
void Shapes(benchmark::internal::Benchmark* b) {
  for (int rows : {512, 2048}) {
    for (int cols : {128, 512}) b->Args({rows, cols});
  }
}

// kRef selects the reference or the NEON kernel. It is a compile-time constant, so the branch
// inside the timed loop can be folded away.
template <bool kRef>
void BM_Punc1x4(benchmark::State& state) {
  const size_t rows = state.range(0), cols = state.range(1);
  // The fixed seeds 1 and 2 give both instantiations identical weights and inputs, so a difference
  // in time comes from the kernel and not from the data.
  const auto W = Random<int8_t>(rows * cols, -128, 127, 1);
  const auto x = Random<uint8_t>(cols, 0, 255, 2);
  std::vector<int32_t> out(rows);
  for (auto _ : state) {
    if (kRef) {
      pk::ref::mat_vec_8bit_1x4(rows, cols, W.data(), x.data(), out.data());
    } else {
      pk::neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4(rows, cols, W.data(), x.data(),
                                                             out.data());
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rows * cols));
}
BENCHMARK_TEMPLATE(BM_Punc1x4, false)->Apply(Shapes);
BENCHMARK_TEMPLATE(BM_Punc1x4, true)->Apply(Shapes);

// w_mlp's int8 x int8 1x4 kernel on the same shapes (one vector).
void BM_MlpInt8_1x4(benchmark::State& state) {
  const size_t rows = state.range(0), cols = state.range(1);
  const auto W = Random<int8_t>(rows * cols, -128, 127, 1);
  // The input is signed here, while BM_Punc1x4 feeds unsigned bytes from 0 to 255; the weights are
  // the same in both because type, range and seed match.
  const auto x = Random<int8_t>(cols, -128, 127, 2);
  std::vector<int32_t> out(rows);
  for (auto _ : state) {
    VELM_OXA::neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4(rows, cols, W.data(), x.data(),
                                                                 out.data(), 1, 1.0f);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rows * cols));
}
BENCHMARK(BM_MlpInt8_1x4)->Apply(Shapes);

// Multiplies one weight matrix by four input vectors per call, hence 4 * cols inputs and 4 * rows
// results.
template <bool kRef>
void BM_Punc4x1(benchmark::State& state) {
  const size_t rows = state.range(0), cols = state.range(1);
  const auto W = Random<int8_t>(rows * cols, -128, 127, 1);
  const auto X = Random<uint8_t>(4 * cols, 0, 255, 2);
  std::vector<int32_t> out(4 * rows);
  for (auto _ : state) {
    if (kRef) {
      pk::ref::mat_vec_8bit_4x1(rows, cols, W.data(), X.data(), out.data());
    } else {
      pk::neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x1(rows, cols, W.data(), X.data(),
                                                             out.data());
    }
    benchmark::DoNotOptimize(out.data());
  }
  // The weights are counted once although four vectors use them. For 16x2048 that is 32,768 bytes
  // per call against 131,072 products, so compare this rate with the 1x4 figures only after
  // multiplying by four.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rows * cols));
}
BENCHMARK_TEMPLATE(BM_Punc4x1, false)->Args({8, 512})->Args({16, 2048});
BENCHMARK_TEMPLATE(BM_Punc4x1, true)->Args({8, 512})->Args({16, 2048});

template <bool kRef>
void BM_Punc16Bit(benchmark::State& state) {
  const size_t rows = state.range(0), cols = state.range(1);
  const auto W = Random<int16_t>(rows * cols, -32768, 32767, 1);
  const auto x = Random<int16_t>(cols, -32768, 32767, 2);
  std::vector<int32_t> out(rows);
  for (auto _ : state) {
    if (kRef) {
      pk::ref::mat_vec_16bit(rows, cols, W.data(), x.data(), out.data());
    } else {
      pk::calc_neon_vec_mat_weight_16bit_in_16bit_out_32bit(rows, cols, W.data(), x.data(),
                                                            out.data());
    }
    benchmark::DoNotOptimize(out.data());
  }
  // The factor 2 is the size of an int16_t weight: 1024x128 counts 262,144 bytes per call.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rows * cols * 2));
}
BENCHMARK_TEMPLATE(BM_Punc16Bit, false)->Args({1024, 128});
BENCHMARK_TEMPLATE(BM_Punc16Bit, true)->Args({1024, 128});

// One instance bound to the 3 x 256-cell model, made at first use.
VELM_OXA::CBLstmInst& Instance() {
  // The static initialiser runs once, so the sentence lengths share one instance and the cost of
  // building the model stays outside the timed loop. The instance is never deleted and lives until
  // the process ends.
  static VELM_OXA::CBLstmInst* inst = [] {
    punc_writer::RandomShape s;
    s.layers = 3;
    s.cells = 256;
    s.emb_dim = 128;
    s.words = 1000;
    punc_writer::PuncModelWriter w;
    std::string err;
    if (!w.Build(punc_writer::RandomModel(s, 1), punc_writer::Options(), &err)) std::abort();
    char tmpl[] = "/tmp/oxa_punc_inst_bench_XXXXXX";
    // mkstemp overwrites the X characters in tmpl with the chosen name, which is why tmpl is a
    // writable array. Only the name is used later, so the descriptor is closed at once.
    const int fd = mkstemp(tmpl);
    close(fd);
    if (!w.WriteFile(tmpl, &err)) std::abort();
    const int rc = BLstmResourceMgr::GetInstance()->ResourceAdd(tmpl, "BILSTM_PUNC",
                                                                static_cast<LanguageType>(0), 0);
    // The file goes away before rc is tested, so a failed ResourceAdd does not leave it behind.
    std::remove(tmpl);
    auto* i = new VELM_OXA::CBLstmInst;
    // Initialize uses the name given to ResourceAdd, so the two strings must agree and the add has
    // to come first.
    if (rc != 0 || i->Initialize("BILSTM_PUNC") != 0) std::abort();
    i->SetParam("1", VELM_OXA::LSTM_PARA_CALC_TYPE);
    i->SetParam("0.3", VELM_OXA::LSTM_PARA_PRIOR_RATE);
    i->SetParam("0.847,0.082,0.035,0.012,0.024", VELM_OXA::LSTM_PARA_PRIOR_VALUE);
    return i;
  }();
  return *inst;
}

void BM_PuncSentence(benchmark::State& state) {
  VELM_OXA::CBLstmInst& inst = Instance();
  const int n = int(state.range(0));
  std::vector<std::string> words;
  // 7919 and 1000 share no factor, so the numbers jump about (0, 919, 838, ...) and do not repeat
  // within 1000 words. Longer sentences would start to repeat them.
  for (int i = 0; i < n; ++i) words.push_back("w" + std::to_string((i * 7919) % 1000));
  std::vector<float> extras;
  std::vector<std::vector<float>> probs;
  for (auto _ : state) {
    inst.Process_bilstm_punc(words, extras, probs);
    benchmark::DoNotOptimize(probs.data());
  }
  // Seconds per word and layer (shown with a unit prefix, e.g. "2.1u").
  state.counters["per_word_layer"] =
      benchmark::Counter(double(state.iterations()) * n * 3,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PuncSentence)
    ->Arg(8)
    ->Arg(32)
    ->Arg(128)
    ->Arg(512)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
