// Voice activity kernels: the NEON path equals the scalar reference exactly
// over shapes around the tiles, with guard values after every output; the
// reference equals a plain 64-bit loop reduced to its wrapping width.
#include "vad_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace Kestrum {
namespace {

// Zero gives empty sums, so the outputs must be written as zeros. Lengths such as 7, 12 and 31
// leave a remainder after groups of eight.
const int kKs[] = {0, 1, 4, 7, 8, 12, 16, 31, 32, 36, 120, 448};
const int kNs[] = {1, 2, 3, 8, 10};

// Draws as int and narrows afterwards, because the standard distribution is not defined for 8-bit
// types. The bounds must fit T.
template <class T>
std::vector<T> rnd(std::mt19937& g, size_t n, int lo, int hi) {
  std::uniform_int_distribution<int> d(lo, hi);
  std::vector<T> v(n);
  for (auto& x : v) x = (T)d(g);
  return v;
}

// The full range makes sums overflow: two products of -32768 with itself already reach 2^31, which
// wraps to -2^31.
TEST(VadKernels, Int16ProductsWrapIn32Bits) {
  std::mt19937 g(1);
  for (int k : kKs)
    for (int n : kNs) {
      auto x = rnd<int16_t>(g, 4 * (size_t)k, -32768, 32767);
      auto w = rnd<int16_t>(g, (size_t)n * k, -32768, 32767);
      // Four extra elements follow the 4 * n results. Comparing whole vectors also catches a write
      // past the end by just one of the kernels.
      std::vector<int32_t> a(4 * n + 4, 0x5A5A5A5A), b(a);
      ref::qs16_gemm_s32_4x2(x.data(), k, w.data(), n, a.data());
      neon::qs16_gemm_s32_4x2(x.data(), k, w.data(), n, b.data());
      ASSERT_EQ(a, b) << k << "x" << n;
      for (int f = 0; f < 4; ++f)
        for (int j = 0; j < n; ++j) {
          int64_t s = 0;
          for (int i = 0; i < k; ++i) s += (int64_t)x[(size_t)f * k + i] * w[(size_t)j * k + i];
          ASSERT_EQ(a[(size_t)f * n + j], (int32_t)(uint32_t)(uint64_t)s);
        }
    }
}

TEST(VadKernels, Int8ProductsWrapIn16Bits) {
  std::mt19937 g(2);
  for (int k : kKs)
    for (int n : kNs) {
      auto x = rnd<int8_t>(g, 4 * (size_t)k, -128, 127);
      auto w = rnd<int8_t>(g, (size_t)n * k, -128, 127);
      std::vector<int16_t> a(4 * n + 8, 0x5A5A), b(a);
      ref::qs8_gemm_s16_4x2(x.data(), k, w.data(), n, a.data());
      neon::qs8_gemm_s16_4x2(x.data(), k, w.data(), n, b.data());
      ASSERT_EQ(a, b) << k << "x" << n;
      for (int f = 0; f < 4; ++f)
        for (int j = 0; j < n; ++j) {
          int64_t s = 0;
          for (int i = 0; i < k; ++i) s += (int64_t)x[(size_t)f * k + i] * w[(size_t)j * k + i];
          // Going through unsigned types keeps the low 16 bits: 2 * 128 * 128 = 32768 becomes
          // -32768.
          ASSERT_EQ(a[(size_t)f * n + j], (int16_t)(uint16_t)(uint64_t)s);
        }
    }
}

TEST(VadKernels, Int8ToFloatOverWholeGroupsOfEight) {
  std::mt19937 g(3);
  for (int k : kKs)
    for (int n : kNs) {
      auto x = rnd<int8_t>(g, (size_t)k, -127, 127);
      auto w = rnd<int8_t>(g, (size_t)n * k, -127, 127);
      std::vector<float> a(n + 4, 7.0f), b(a);
      ref::qs8_gemm_f32_8x1(x.data(), k, w.data(), n, 0.37f, a.data());
      neon::qs8_gemm_f32_8x1(x.data(), k, w.data(), n, 0.37f, b.data());
      ASSERT_EQ(a, b) << k << "x" << n;
      for (int j = 0; j < n; ++j) {
        int64_t s = 0;
        // Only whole groups of eight count: k = 12 sums the first 8 products, and k = 7 gives 0.
        for (int i = 0; i < (k & ~7); ++i) s += (int64_t)x[(size_t)i] * w[(size_t)j * k + i];
        // Exact comparison works because the sum stays below 2^24, at most 448 * 127 * 127 =
        // 7225792, and so converts to float without rounding.
        ASSERT_EQ(a[(size_t)j], (float)s * (0.37f * 0x1p-14f));
      }
      ASSERT_EQ(a[(size_t)n], 7.0f);
    }
}

}  // namespace
}  // namespace Kestrum
