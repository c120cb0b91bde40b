// The recurrent model's products: the NEON versions (SIMDe off Arm) equal the
// scalar reference bit for bit over shapes around the four-row, four-input
// tile, saturating inputs and row strides, without reading or writing beyond
// their operands; the reference equals a plain 64-bit sum where nothing
// saturates; with a weight bound, the reference equals a lane-by-lane
// saturating sum written here on both sides of the bound that lets it sum
// plainly.
#include "rlm_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The definition, lane by lane: lane l adds the low 32 bits of the products
// of inputs l, l + 4, ... with saturation; the lanes are summed with
// wrap-around and divided by 2048 toward zero.
template <class T>
int32_t saturating_row(const T* vec, const int16_t* w, int n) {
  uint32_t total = 0;
  for (int l = 0; l < 4; ++l) {
    int64_t lane = 0;
    for (int j = l; j + 4 - l <= n; j += 4) {
      const int64_t p = static_cast<int32_t>(static_cast<uint32_t>(int64_t{vec[j]} * w[j]));
      lane = std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, lane + p));
    }
    total += static_cast<uint32_t>(lane);
  }
  return static_cast<int32_t>(total) / 2048;
}

// Operands whose largest magnitudes are vmax (inputs) and wmax (weights),
// placed around the point where the lanes may first saturate: either every
// product of one sign (the lanes reach n / 4 · vmax · wmax) or random values
// within the maxima, each maximum present at least once.
template <class T>
void bounded_operands(std::mt19937& rng, int n, int m, int64_t vmax, int32_t wmax, bool sameSign,
                      std::vector<T>& vec, std::vector<int16_t>& mat) {
  const int sign = rng() % 2 == 0 ? 1 : -1;
  vec.assign(static_cast<size_t>(n), 0);
  mat.assign(static_cast<size_t>(n) * static_cast<size_t>(m), 0);
  auto pick = [&rng](int64_t lim) {
    return static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * lim + 1)) - lim;
  };
  for (size_t j = 0; j < vec.size(); ++j)
    vec[j] = static_cast<T>(sameSign ? vmax : (j == 0 ? -vmax : pick(vmax)));
  for (size_t k = 0; k < mat.size(); ++k)
    mat[k] = static_cast<int16_t>(sameSign ? sign * wmax : (k == 0 ? wmax : pick(wmax)));
}

// A weight maximum wmax (random, raised where the input type needs it) and
// vmax = limit / wmax + delta; false when vmax cannot fit the input type.
bool maxima(std::mt19937& rng, int64_t limit, int delta, int64_t tMax, int32_t& wmax,
            int64_t& vmax) {
  wmax = static_cast<int32_t>(1 + rng() % 32767);
  if (limit / wmax + delta > tMax)
    wmax = static_cast<int32_t>(std::min<int64_t>(32767, limit / (tMax - 50) + 1));
  vmax = limit / wmax + delta;
  return vmax <= tMax;
}

// The product maxima vmax · wmax just at and beyond n / 4 · vmax · wmax =
// INT32_MAX, for shapes around the tile and both input types: the bounded
// reference takes the plain sum only where no lane can saturate, so it must
// equal the saturating definition (and NEON) whatever bound it is given, as
// long as the bound holds; bounds outside 0..32768 count as 32768.
template <class T, class Bounded, class Plain, class Neon>
void compare_bounded(Bounded bounded, Plain plain, Neon neon) {
  std::mt19937 rng(2048);
  const int64_t tMax = std::numeric_limits<T>::max();
  int saturated = 0, plainSums = 0;
  for (int n : {4, 8, 36, 128, 132, 256})
    for (int m : {1, 5})
      for (int delta : {-1, 0, 1, 2, 50})
        for (bool sameSign : {true, false}) {
          const int64_t limit = INT32_MAX / (n / 4);  // largest vmax · wmax that cannot saturate
          int32_t wmax = 0;
          int64_t vmax = 0;
          if (!maxima(rng, limit, delta, tMax, wmax, vmax)) continue;
          std::vector<T> vec;
          std::vector<int16_t> mat;
          bounded_operands(rng, n, m, vmax, wmax, sameSign, vec, mat);
          std::vector<int32_t> want(static_cast<size_t>(m)), got(want.size());
          for (int r = 0; r < m; ++r) {
            want[static_cast<size_t>(r)] =
                saturating_row(vec.data(), mat.data() + static_cast<size_t>(r) * n, n);
            const int64_t exact = int64_t{n / 4} * vmax * wmax;
            if (sameSign && exact > INT32_MAX) ++saturated;
          }
          if (vmax * wmax <= limit) ++plainSums;
          const int32_t looser = wmax + static_cast<int32_t>(rng() % (32769 - wmax));
          for (int32_t bound : {wmax, looser, 32768, -1, 40000}) {
            bounded(vec.data(), mat.data(), bound, n, m, n, got.data());
            ASSERT_EQ(want, got) << "n " << n << " delta " << delta << " same sign " << sameSign
                                 << " wmax " << wmax << " bound " << bound;
          }
          plain(vec.data(), mat.data(), n, m, n, got.data());
          ASSERT_EQ(want, got) << "n " << n << " delta " << delta;
          neon(vec.data(), mat.data(), n, m, n, got.data());
          ASSERT_EQ(want, got) << "n " << n << " delta " << delta;
        }
  // Both sides of the bound were reached, with real saturation beyond it.
  EXPECT_GT(saturated, 0);
  EXPECT_GT(plainSums, 0);
}

TEST(RlmKernels, BoundedInt16EqualsSaturatingDefinition) {
  namespace k = VELM_OXA::rlm_kern;
  compare_bounded<int16_t>(k::ref::rlm_vec_x_mat_16_in_16_out_32_bounded,
                           k::ref::rlm_vec_x_mat_16_in_16_out_32,
                           k::neon::rlm_vec_x_mat_16_in_16_out_32);
}

TEST(RlmKernels, BoundedInt32EqualsSaturatingDefinition) {
  namespace k = VELM_OXA::rlm_kern;
  compare_bounded<int32_t>(k::ref::rlm_vec_x_mat_32_in_16_out_32_bounded,
                           k::ref::rlm_vec_x_mat_32_in_16_out_32,
                           k::neon::rlm_vec_x_mat_32_in_16_out_32);
}

TEST(RlmKernels, DotProductAroundTheBound) {
  // The dot product finds both maxima itself.
  std::mt19937 rng(11);
  int tried = 0;
  for (int n : {8, 36, 1024})
    for (int delta : {-1, 0, 1, 2})
      for (bool sameSign : {true, false}) {
        const int64_t limit = INT32_MAX / (n / 4);
        int32_t wmax = 0;
        int64_t vmax = 0;
        if (!maxima(rng, limit, delta, 32767, wmax, vmax)) continue;
        ++tried;
        std::vector<int16_t> a, b;
        bounded_operands(rng, n, 1, vmax, wmax, sameSign, a, b);
        const int32_t want = saturating_row(a.data(), b.data(), n);
        EXPECT_EQ(want, VELM_OXA::rlm_kern::ref::rlm_dot_16(a.data(), b.data(), n)) << n;
        EXPECT_EQ(want, VELM_OXA::rlm_kern::neon::rlm_dot_16(a.data(), b.data(), n)) << n;
      }
  EXPECT_GT(tried, 8);
}

}  // namespace
