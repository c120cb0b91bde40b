// The recurrent model's products: the NEON versions (SIMDe off Arm) equal the
// scalar reference bit for bit over shapes around the four-row, four-input
// tile, saturating inputs and row strides, without reading or writing beyond
// their operands; the reference equals a plain 64-bit sum where nothing
// saturates.
#include "rlm_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

const int16_t kGuard16 = 0x5A5A;
const int32_t kGuard32 = 0x5A5A5A5A;

// Values: small ones, or full-range ones that saturate the lanes.
template <class T>
std::vector<T> values(std::mt19937& rng, size_t n, bool extreme) {
  std::vector<T> v(n);
  for (T& x : v) {
    if (extreme) {
      const int pick = static_cast<int>(rng() % 4);
      x = pick == 0   ? std::numeric_limits<T>::max()
          : pick == 1 ? std::numeric_limits<T>::min()
                      : static_cast<T>(rng());
    } else {
      x = static_cast<T>(static_cast<int>(rng() % 4001) - 2000);
    }
  }
  return v;
}

template <class T, class Kernel>
void compare(Kernel refKernel, Kernel neonKernel) {
  std::mt19937 rng(104);
  for (int n : {0, 3, 4, 5, 8, 12, 16, 20, 31, 36, 132})
    for (int m : {0, 1, 3, 4, 5, 8, 12, 13, 20})
      for (int pad : {0, 4, 7})
        for (bool extreme : {false, true}) {
          const int stride = n + pad;
          // Operands with guard values after them; results with guards on both sides.
          std::vector<T> vec = values<T>(rng, static_cast<size_t>(n), extreme);
          std::vector<int16_t> mat =
              values<int16_t>(rng, static_cast<size_t>(stride) * static_cast<size_t>(m), extreme);
          vec.push_back(static_cast<T>(kGuard16));
          mat.push_back(kGuard16);
          std::vector<int32_t> a(static_cast<size_t>(m) + 2, kGuard32), b = a;
          refKernel(vec.data(), mat.data(), n, m, stride, a.data() + 1);
          neonKernel(vec.data(), mat.data(), n, m, stride, b.data() + 1);
          ASSERT_EQ(a, b) << "n " << n << " m " << m << " stride " << stride << " extreme "
                          << extreme;
          EXPECT_EQ(kGuard32, a.front());
          EXPECT_EQ(kGuard32, a.back());
          if (extreme) continue;
          for (int r = 0; r < m; ++r) {  // small values: a plain sum over full steps of four
            int64_t s = 0;
            for (int j = 0; j < n - n % 4; ++j)
              s += static_cast<int64_t>(vec[static_cast<size_t>(j)]) *
                   mat[static_cast<size_t>(r) * static_cast<size_t>(stride) +
                       static_cast<size_t>(j)];
            EXPECT_EQ(s / 2048, a[static_cast<size_t>(r) + 1]) << "n " << n << " row " << r;
          }
        }
}

TEST(RlmKernels, Int16InputsNeonEqualsReference) {
  compare<int16_t>(VELM_OXA::rlm_kern::ref::rlm_vec_x_mat_16_in_16_out_32,
                   VELM_OXA::rlm_kern::neon::rlm_vec_x_mat_16_in_16_out_32);
}

TEST(RlmKernels, Int32InputsNeonEqualsReference) {
  compare<int32_t>(VELM_OXA::rlm_kern::ref::rlm_vec_x_mat_32_in_16_out_32,
                   VELM_OXA::rlm_kern::neon::rlm_vec_x_mat_32_in_16_out_32);
}

TEST(RlmKernels, DotProduct) {
  std::mt19937 rng(7);
  for (int n : {0, 3, 4, 8, 1024})
    for (bool extreme : {false, true}) {
      const auto a = values<int16_t>(rng, static_cast<size_t>(n), extreme);
      const auto b = values<int16_t>(rng, static_cast<size_t>(n), extreme);
      EXPECT_EQ(VELM_OXA::rlm_kern::ref::rlm_dot_16(a.data(), b.data(), n),
                VELM_OXA::rlm_kern::neon::rlm_dot_16(a.data(), b.data(), n))
          << n;
    }
  // Hand-made: lane 0 saturates ((-32768)² twice is 2^31), lane 1 adds 2048;
  // the lane sum wraps to -2^31 + 2047; the quotient rounds toward zero.
  const int16_t x[8] = {-32768, 2048, 0, 0, -32768, 0, 0, 0};
  const int16_t y[8] = {-32768, 1, 0, 0, -32768, 0, 0, 0};
  const int32_t expected = -1048575;  // (-2147481601) / 2048 = -1048575.0005
  EXPECT_EQ(expected, VELM_OXA::rlm_kern::ref::rlm_dot_16(x, y, 8));
  EXPECT_EQ(expected, VELM_OXA::rlm_kern::neon::rlm_dot_16(x, y, 8));
  const int16_t z[4] = {-1, 0, 0, 0}, one[4] = {2047, 0, 0, 0};
  EXPECT_EQ(0, VELM_OXA::rlm_kern::ref::rlm_dot_16(z, one, 4));  // -2047 / 2048 -> 0
}

}  // namespace
