// Raw int8 dot products: the NEON kernel against the reference on shapes
// around its 16-byte step and 4-row pass, with odd row strides, and the
// reference against int64 sums.
#include <gtest/gtest.h>

#include <random>

#include "int8_matrix_kernels.h"
#include "kernel_test_util.h"
#include "kernels_neon.h"
#include "kernels_ref.h"

namespace VELM_OXA {
namespace {

using kernel_test::Guarded;

TEST(Int8RowsDot, NeonEqualsReferenceAndExactSums) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> dn(1, 11), dk(0, 70), dgap(0, 37);
  for (int iter = 0; iter < 150; ++iter) {
    const size_t n = dn(rng), k = iter < 3 ? size_t(iter) * 16 : dk(rng), stride = k + dgap(rng);
    // Whole rows of `stride` bytes; the bytes past k are random too and must
    // not be read into the sums.
    auto w = kernel_test::random_rows<int8_t>(rng, n, stride, stride);
    auto x = kernel_test::random_rows<int8_t>(rng, 1, k, k);
    Guarded<int32_t> ref_out(n, -1), neon_out(n, -1);
    ref::qs8_dot_i32(n, k, w.data(), stride, x.data(), ref_out.data());
    neon::qs8_dot_i32_1x4(n, k, w.data(), stride, x.data(), neon_out.data());
    SCOPED_TRACE(testing::Message() << "n=" << n << " k=" << k << " stride=" << stride);
    ASSERT_EQ(ref_out.buf, neon_out.buf);
    ASSERT_TRUE(neon_out.guard_intact());
    std::vector<int32_t> sel(n);
    int8_rows_dot_32bit_1x4(n, k, w.data(), stride, x.data(), sel.data());
    for (size_t r = 0; r < n; ++r) {
      int64_t sum = 0;
      for (size_t j = 0; j < k; ++j) sum += int64_t(w[r * stride + j]) * x[j];
      ASSERT_EQ(sum, ref_out.buf[r]);
      ASSERT_EQ(sum, sel[r]);
    }
  }
}

// Long rows (the bottleneck's 9004 inputs) of extremes: sums beyond 2^24
// stay exact.
TEST(Int8RowsDot, LongRowsStayExact) {
  const size_t k = 9004, stride = 9024;
  std::vector<int8_t> w(3 * stride, -128), x(k, -128);
  for (size_t j = 0; j < k; j += 7) x[j] = 127;
  int32_t y[3];
  int8_rows_dot_32bit_1x4(3, k, w.data(), stride, x.data(), y);
  int64_t sum = 0;
  for (size_t j = 0; j < k; ++j) sum += -128 * int64_t(x[j]);
  EXPECT_GT(sum, int64_t(1) << 24);
  for (int32_t v : y) EXPECT_EQ(v, sum);
}

}  // namespace
}  // namespace VELM_OXA
