// The fixed-point LSTM executor allocates nothing per input vector once it
// runs: a counting operator new sees no allocation while segments are
// pushed, read, flushed and reset after a warm-up, with and without a
// matrix thread pool.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "lstm_fix_point_run.h"

#if defined(__GNUC__) && !defined(__clang__)
// The replacements below pair malloc with free; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(LstmSteadyState, NoAllocationPerVector) {
  const mlp_test::RnnShape shape = lstm_run::odd_shape();
  mlp_test::Loaded model(
      mlp_test::build(mlp_test::MlpKind::kUbrnnFix, mlp_test::ubrnn_model(shape)));
  ASSERT_EQ(0, model.ret);
  for (int threads : {1, 3}) {
    lstm_run::Settings s;
    s.threads = threads;
    s.intent = true;
    std::unique_ptr<VELM_OXA::MlpInst> inst(lstm_run::make_inst(s));
    tagMlpResSet set = {1, "MLP_RES_UBRNN", model.model};
    ASSERT_EQ(0, inst->start(&set, 1));
    std::vector<float> v(size_t(shape.in), 0.5f);
    short* scores[8];
    int* intents[8];
    long pushed = 0, read = 0;
    auto segments = [&](int count) {
      for (int seg = 0; seg < count; ++seg) {
        for (int i = 0; i < 101; ++i) {
          v[size_t(i % shape.in)] = float(i % 7) - 3.0f;
          inst->push_task(v.data(), shape.in);
          ++pushed;
          read += inst->read_mlp_fea(scores, 8);
          inst->read_mlp_fea_intent(intents, 8);
        }
        inst->flush_task();
        while (int n = inst->read_mlp_fea(scores, 8)) read += n;
        while (inst->read_mlp_fea_intent(intents, 8) > 0) {
        }
        inst->reset();
      }
    };
    segments(2);  // warm-up: every buffer and pool block is made here
    g_allocations = 0;
    g_counting = true;
    segments(4);
    g_counting = false;
    EXPECT_EQ(0, g_allocations.load()) << "threads " << threads;
    EXPECT_EQ(pushed, read);
    inst->stop();
  }
}

}  // namespace
