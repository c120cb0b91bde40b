// Matrix thread pool: how rows are split, products on 1 to 8 workers
// bit-identical to one reference call over all rows (row counts that do not
// divide, every vector count, accumulating products, guard words after the
// output), the clamp above 8 workers and the pool an executor owns.
#include "matrix_mul_thread_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>
#include <vector>

#include "kernels/kernel_test_util.h"
#include "kernels_ref.h"
#include "mlp_inst_executor_base.h"

namespace VELM_OXA {
namespace {

using kernel_test::Guarded;
using kernel_test::pad32;

std::vector<int32_t> split(int n, int m, bool acc, int parts) {
  int32_t rows[MatrixMulThreadPool::kMaxThreads];
  const int count = MatrixMulThreadPool::split_rows(n, m, acc, parts, rows);
  return std::vector<int32_t>(rows, rows + count);
}

TEST(MatrixMulThreadPool, SplitExamples) {
  struct Case {
    int n, m;
    bool acc;
    int parts;
    std::vector<int32_t> rows;
  };
  const Case cases[] = {
      {2048, 1, false, 4, {512, 512, 512, 512}},
      {2050, 1, false, 4, {512, 512, 512, 514}},
      {2050, 6, false, 4, {513, 513, 512, 512}},  // rows one by one: spread evenly
      {60, 1, false, 8, {8, 8, 8, 8, 8, 8, 8, 4}},
      {6, 1, false, 4, {4, 2}},  // one group only: the rest goes to the last part
      {3, 1, false, 8, {3}},
      {7, 4, false, 3, {2, 2, 3}},
      {7, 4, true, 3, {4, 3}},  // accumulating: one vector at a time, groups of 4
      {7, 6, false, 3, {3, 2, 2}},
      {0, 1, false, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " m=" << c.m << " parts=" << c.parts);
    EXPECT_EQ(c.rows, split(c.n, c.m, c.acc, c.parts));
  }
}

// Every row exactly once, in order; all parts but the last whole groups.
TEST(MatrixMulThreadPool, SplitCoversEveryRowOnce) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> dn(1, 5000), dm(1, 8), dp(1, 8), dacc(0, 1);
  for (int iter = 0; iter < 3000; ++iter) {
    const int n = iter < 64 ? iter + 1 : dn(rng), m = dm(rng), parts = dp(rng);
    const bool acc = dacc(rng) != 0;
    const auto rows = split(n, m, acc, parts);
    ASSERT_LE(rows.size(), size_t(parts));
    int sum = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_GT(rows[i], 0);
      if (i + 1 < rows.size()) {
        ASSERT_EQ(0, rows[i] % MatrixMulThreadPool::row_group(m, acc));
      }
      sum += rows[i];
    }
    ASSERT_EQ(n, sum) << "n=" << n << " m=" << m << " parts=" << parts;
  }
}

// Products on pools of 0 (caller), 1 .. 8 and 9 (clamped) workers against the
// scalar reference over all rows at once.
TEST(MatrixMulThreadPool, ProductsEqualOneReferenceCall) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> dn(1, 70), dk(0, 100), dm(1, 7), dold(-100000, 100000),
      dacc(0, 3);
  std::uniform_real_distribution<float> ds(1e-3f, 1.5f);
  for (int threads = 0; threads <= 9; ++threads) {
    MatrixMulThreadPool pool(threads);
    ASSERT_EQ(threads > 8 ? 8 : threads, pool.thread_num());
    for (int iter = 0; iter < 25; ++iter) {
      // A fixed head of cases the parts cannot share evenly, then random ones.
      const int n = iter == 0 ? 2050 : iter == 1 ? 7 : dn(rng);
      const int k = iter == 0 ? 40 : dk(rng), m = iter < 2 ? 1 : dm(rng);
      const bool acc = dacc(rng) == 0;
      const size_t K = pad32(size_t(k));
      const float a = ds(rng), b = ds(rng);
      auto w = kernel_test::random_rows<int8_t>(rng, size_t(n), size_t(k), K);
      auto x = kernel_test::random_rows<int8_t>(rng, size_t(m), size_t(k), K);
      const size_t out_n = size_t(m) * size_t(n);
      Guarded<int32_t> want(out_n, 0), got(out_n, 0);
      for (size_t i = 0; i < out_n; ++i) want.buf[i] = got.buf[i] = dold(rng);
      ref::qs8_gemm_s32(size_t(n), size_t(k), w.data(), x.data(), want.data(), size_t(m), a * b,
                        size_t(n), acc);
      pool.mul_thr_sgemm_int8(x.data(), w.data(), got.data(), m, n, k, a, b, acc);
      SCOPED_TRACE(testing::Message() << "threads=" << threads << " n=" << n << " k=" << k
                                      << " m=" << m << " acc=" << acc);
      ASSERT_EQ(want.buf, got.buf);  // guard words included
      ASSERT_TRUE(got.guard_intact());
    }
  }
}

// Many short products back to back, then the pool goes away at once: the
// hand-over between the caller and the workers under the race detector.
TEST(MatrixMulThreadPool, BackToBackProductsAndShutdown) {
  std::mt19937 rng(5);
  const int n = 37, k = 64, m = 1;
  auto w = kernel_test::random_rows<int8_t>(rng, n, k, k);
  std::vector<int32_t> want(n), got(n);
  for (int round = 0; round < 4; ++round) {
    MatrixMulThreadPool pool(3 + round);
    for (int i = 0; i < 80; ++i) {
      auto x = kernel_test::random_rows<int8_t>(rng, m, k, k);
      ref::qs8_gemm_s32(n, k, w.data(), x.data(), want.data(), m, 0.01f, n, false);
      pool.mul_thr_sgemm_int8(x.data(), w.data(), got.data(), m, n, k, 0.1f, 0.1f, false);
      ASSERT_EQ(want, got);
    }
  }
  for (int i = 0; i < 20; ++i) MatrixMulThreadPool idle(8);  // made and stopped with no product
}

// Workers that cannot start (a process limit, in a child process as a user
// of its own): the pool throws std::system_error after stopping the workers
// it started, instead of ending the process or waiting for ever.
TEST(MatrixMulThreadPool, WorkersThatCannotStartThrow) {
  if (getuid() != 0) GTEST_SKIP() << "needs a user of its own (run as root)";
  const char* emulated = std::getenv("OXA_EMULATED");
  if (emulated != nullptr && *emulated != '\0')
    GTEST_SKIP() << "the emulator's own threads count against the limit";
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    const uid_t nobody = 0x7ffe0124;  // a user id no one else runs as
    if (setgid(nobody) != 0 || setuid(nobody) != 0) std::_Exit(3);
    rlimit old{}, low{};
    getrlimit(RLIMIT_NPROC, &old);
    low = old;
    low.rlim_cur = 4;  // this process and 3 workers
    if (setrlimit(RLIMIT_NPROC, &low) != 0) std::_Exit(4);
    int code = 5;
    try {
      MatrixMulThreadPool pool(8);
    } catch (const std::system_error&) {
      code = 0;
    }
    setrlimit(RLIMIT_NPROC, &old);
    std::exit(code);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(MatrixMulThreadPool, EmptyProductsLeaveTheOutput) {
  MatrixMulThreadPool pool(4);
  std::vector<int8_t> w(64, 1), x(32, 1);
  std::vector<int32_t> y(4, 99);
  pool.mul_thr_sgemm_int8(x.data(), w.data(), y.data(), 0, 2, 32, 1, 1, false);
  pool.mul_thr_sgemm_int8(x.data(), w.data(), y.data(), 1, 0, 32, 1, 1, false);
  pool.mul_thr_sgemm_int8(x.data(), w.data(), y.data(), 1, 2, -1, 1, 1, false);
  EXPECT_EQ(std::vector<int32_t>(4, 99), y);
}

class BareExecutor : public MlpInstExecutorBase {
 public:
  explicit BareExecutor(CFG_OXA_MLP* cfg) : MlpInstExecutorBase(cfg) {}
  int start(const void*) override { return 0; }
  void reset() override {}
  void stop() override {}
  int flush(int) override { return 0; }
  int forward(int, const void*, int, int) override { return 0; }
  int getOutputSize() const override { return 0; }
};

// An executor owns a pool only for more than one matrix thread; above 8 the
// pool is complete with 8 workers.
TEST(MatrixMulThreadPool, ExecutorOwnsAPoolAboveOneThread) {
  const struct {
    int configured, workers;  // workers -1: no pool
  } cases[] = {{-1, -1}, {0, -1}, {1, -1}, {2, 2}, {8, 8}, {9, 8}, {64, 8}};
  for (const auto& c : cases) {
    CFG_OXA_MLP cfg;
    cfg.wmlp_param_multi_thread_matrix_multiple_num = c.configured;
    BareExecutor e(&cfg);
    SCOPED_TRACE(c.configured);
    if (c.workers < 0) {
      EXPECT_EQ(nullptr, e.thread_pool());
    } else {
      ASSERT_NE(nullptr, e.thread_pool());
      EXPECT_EQ(c.workers, e.thread_pool()->thread_num());
    }
  }
}

}  // namespace
}  // namespace VELM_OXA
