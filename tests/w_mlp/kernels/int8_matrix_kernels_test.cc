// Int8 -> int32 product kernels: every NEON tile and every path this CPU runs
// (native x86, Arm dot product) against the scalar reference on random shapes
// and on shapes around each tile, the reference against exact integer sums, the exported
// names and wrappers, and the rounding and saturation rules.
#include "int8_matrix_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "kernel_rounding.h"
#include "kernel_test_util.h"
#include "kernels_neon.h"
#include "kernels_ref.h"
#include "qs8_gemm_paths.h"

namespace VELM_OXA {
namespace {

using kernel_test::Guarded;
using kernel_test::pad32;
using Kernel = void (*)(size_t, size_t, const int8_t*, const int8_t*, int32_t*, size_t, float,
                        size_t);

struct Tile {
  const char* name;
  Kernel kernel;
  bool inc;
};

const Tile kTiles[] = {
    {"1x4", neon::qs8_gemm_s32_1x4, false}, {"1x4_inc", neon::qs8_gemm_s32_1x4_inc, true},
    {"4x2", neon::qs8_gemm_s32_4x2, false}, {"4x2_inc", neon::qs8_gemm_s32_4x2_inc, true},
    {"5x2", neon::qs8_gemm_s32_5x2, false}, {"6x1", neon::qs8_gemm_s32_6x1, false},
};

std::vector<kern::Qs8GemmPath> runnable_paths() {
  size_t count = 0;
  const kern::Qs8GemmPath* p = kern::qs8_gemm_paths(&count);
  return std::vector<kern::Qs8GemmPath>(p, p + count);
}

// One product through `gemm` and through the reference on the same random
// operands and old outputs; equal bits everywhere, gaps between vectors and
// the guards after the output included.
template <class Gemm>
void expect_path_equals_reference(Gemm gemm, std::mt19937& rng, size_t n, size_t k, size_t m,
                                  size_t stride, bool inc) {
  std::uniform_int_distribution<int> dold(-100000, 100000);
  std::uniform_real_distribution<float> ds(1e-4f, 2.0f);
  const size_t K = pad32(k);
  const float s = ds(rng);
  auto w = kernel_test::random_rows<int8_t>(rng, n, k, K);
  auto x = kernel_test::random_rows<int8_t>(rng, m, k, K);
  const size_t out_n = (m - 1) * stride + n;
  Guarded<int32_t> ref_out(out_n, 0), out(out_n, 0);
  for (size_t i = 0; i < out_n; ++i) ref_out.buf[i] = out.buf[i] = dold(rng);
  ref::qs8_gemm_s32(n, k, w.data(), x.data(), ref_out.data(), m, s, stride, inc);
  gemm(n, k, w.data(), x.data(), out.data(), m, s, stride, inc);
  ASSERT_EQ(ref_out.buf, out.buf);
  ASSERT_TRUE(out.guard_intact());
}

// Random n (not multiples of the tiles), k (below, at and above 32-multiples),
// m (odd and beyond the tile's vector count) and strides with gaps.
TEST(Int8MatrixKernels, NeonTilesEqualReferenceOnRandomShapes) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> dn(1, 19), dk(0, 130), dm(1, 14), dgap(0, 3);
  for (const Tile& t : kTiles) {
    auto tile = [&t](size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y, size_t m,
                     float s, size_t stride, bool) { t.kernel(n, k, w, x, y, m, s, stride); };
    for (int iter = 0; iter < 60; ++iter) {
      const size_t n = dn(rng), k = iter == 0 ? 0 : dk(rng), m = dm(rng);
      const size_t stride = n + dgap(rng);
      SCOPED_TRACE(testing::Message()
                   << t.name << " n=" << n << " k=" << k << " m=" << m << " stride=" << stride);
      expect_path_equals_reference(tile, rng, n, k, m, stride, t.inc);
      if (HasFatalFailure()) return;
    }
  }
}

// Every path the CPU runs, on every vector count up to past two tiles of 4,
// rows below, at and above the tiles' 1, 2, 4 and 8 and k below, at and
// above the 8-, 16-, 32- and 64-byte steps (k past 64 and past 1024 too).
TEST(Int8MatrixKernels, EveryPathEqualsReferenceAroundTheTiles) {
  std::mt19937 rng(4321);
  const size_t ks[] = {0, 1, 7, 8, 16, 31, 32, 33, 63, 64, 65, 96, 130, 1025};
  const size_t ns[] = {1, 2, 3, 4, 5, 7, 8, 9, 17};
  const auto paths = runnable_paths();
  ASSERT_GE(paths.size(), 1u);
  std::string names;
  for (const kern::Qs8GemmPath& p : paths) names += std::string(" ") + p.name;
  std::printf("int8 product paths this CPU runs:%s\n", names.c_str());
  EXPECT_STREQ("scalar", paths.back().name);
  for (const kern::Qs8GemmPath& p : paths)
    for (size_t m = 1; m <= 13; ++m)
      for (size_t n : ns)
        for (size_t k : ks) {
          const bool inc = (m + n + k) % 2 == 1;
          const size_t stride = n + (m + k) % 3;
          SCOPED_TRACE(testing::Message() << p.name << " n=" << n << " k=" << k << " m=" << m
                                          << " stride=" << stride << " inc=" << inc);
          expect_path_equals_reference(p.gemm, rng, n, k, m, stride, inc);
          if (HasFatalFailure()) return;
        }
}

// Every pairing of the ends of the int8 range over 4096 terms (sums far
// beyond int16; -128 x -128 is where pair sums and offset weights would
// overflow if done carelessly), in every path.
TEST(Int8MatrixKernels, EveryPathAtTheEndsOfTheRange) {
  const int8_t ends[] = {-128, 127, -127, 0};
  const size_t n = 9, k = 4096, m = 5, K = pad32(k);
  for (const kern::Qs8GemmPath& p : runnable_paths())
    for (int8_t a : ends)
      for (int8_t b : ends) {
        std::vector<int8_t> w(n * K, a), x(m * K, b);
        x[K + 3] = -128;  // one vector with a different sum
        std::vector<int32_t> want(m * n), got(m * n);
        ref::qs8_gemm_s32(n, k, w.data(), x.data(), want.data(), m, 1.0f, n, false);
        p.gemm(n, k, w.data(), x.data(), got.data(), m, 1.0f, n, false);
        EXPECT_EQ(want, got) << p.name << " w=" << int(a) << " x=" << int(b);
      }
}

// The exported names follow the forced path, and forcing a path the CPU does
// not have changes nothing.
TEST(Int8MatrixKernels, ExportedNamesUseTheActivePath) {
  const char* chosen = kern::qs8_gemm_active().name;
  EXPECT_FALSE(kern::qs8_gemm_force("no such path"));
  EXPECT_STREQ(chosen, kern::qs8_gemm_active().name);
  std::mt19937 rng(5);
  const size_t n = 11, k = 100, m = 6, K = pad32(k);
  auto w = kernel_test::random_rows<int8_t>(rng, n, k, K);
  auto x = kernel_test::random_rows<int8_t>(rng, m, k, K);
  std::vector<int32_t> want(m * n);
  ref::qs8_gemm_s32(n, k, w.data(), x.data(), want.data(), m, 0.01f, n, false);
  for (const kern::Qs8GemmPath& p : runnable_paths()) {
    ASSERT_TRUE(kern::qs8_gemm_force(p.name));
    EXPECT_STREQ(p.name, kern::qs8_gemm_active().name);
    std::vector<int32_t> y(m * n);
    neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x2(n, k, w.data(), x.data(), y.data(), m,
                                                       0.01f);
    EXPECT_EQ(want, y) << p.name;
  }
  kern::qs8_gemm_force(nullptr);
  EXPECT_STREQ(chosen, kern::qs8_gemm_active().name);
}

// With s = 1 the stored value is the exact sum (|sum| < 2^24 here).
TEST(Int8MatrixKernels, ReferenceIsTheExactSum) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> dn(1, 9), dk(1, 100), dm(1, 5);
  for (int iter = 0; iter < 40; ++iter) {
    const size_t n = dn(rng), k = dk(rng), m = dm(rng), K = pad32(k);
    auto w = kernel_test::random_rows<int8_t>(rng, n, k, K);
    auto x = kernel_test::random_rows<int8_t>(rng, m, k, K);
    std::vector<int32_t> y(m * n);
    ref::qs8_gemm_s32(n, k, w.data(), x.data(), y.data(), m, 1.0f, n, false);
    for (size_t v = 0; v < m; ++v)
      for (size_t r = 0; r < n; ++r) {
        int64_t sum = 0;
        for (size_t j = 0; j < k; ++j) sum += int64_t(w[r * K + j]) * x[v * K + j];
        ASSERT_EQ(sum, y[v * n + r]);
      }
  }
}

// The exported names (whichever path the build selected) and the wrappers,
// whose scale is scale_a * scale_b.
TEST(Int8MatrixKernels, ExportedNamesAndWrappers) {
  std::mt19937 rng(7);
  const size_t n = 13, k = 70, m = 7, K = pad32(k), stride = 15;
  const float sa = 0.37f, sb = 0.021f, s = sa * sb;
  auto w = kernel_test::random_rows<int8_t>(rng, n, k, K);
  auto x = kernel_test::random_rows<int8_t>(rng, m, k, K);
  auto expect = [&](size_t mm, size_t st, bool inc, const std::vector<int32_t>& old) {
    std::vector<int32_t> y = old;
    ref::qs8_gemm_s32(n, k, w.data(), x.data(), y.data(), mm, s, st, inc);
    return y;
  };
  const std::vector<int32_t> zero(m * stride + 8, 0), old(m * stride + 8, 1234);
  std::vector<int32_t> y;
  using namespace VELM_OXA;
  y = zero;
  cal_neon_mat_x_mat_1x4(x.data(), sa, w.data(), sb, y.data(), n, k);
  EXPECT_EQ(expect(1, n, false, zero), y);
  y = old;
  cal_neon_mat_x_mat_1x4_inc(x.data(), sa, w.data(), sb, y.data(), n, k);
  EXPECT_EQ(expect(1, n, true, old), y);
  y = zero;
  cal_neon_mat_x_mat_4x2(x.data(), sa, w.data(), sb, y.data(), int(n), int(k), int(m), int(stride));
  EXPECT_EQ(expect(m, stride, false, zero), y);
  y = zero;
  cal_neon_mat_x_mat_4x2(x.data(), sa, w.data(), sb, y.data(), n, k, m);
  EXPECT_EQ(expect(m, n, false, zero), y);
  y = old;
  cal_neon_mat_x_mat_4x2_inc(x.data(), sa, w.data(), sb, y.data(), n, k, m);
  EXPECT_EQ(expect(m, n, true, old), y);
  y = zero;
  cal_neon_mat_x_mat_5x2(x.data(), sa, w.data(), sb, y.data(), n, k, m);
  EXPECT_EQ(expect(m, n, false, zero), y);
  y = zero;
  cal_neon_mat_x_mat_6x1(x.data(), sa, w.data(), sb, y.data(), int(n), int(k), int(m), int(stride));
  EXPECT_EQ(expect(m, stride, false, zero), y);
  y = zero;
  cal_neon_mat_x_mat_6x1(x.data(), sa, w.data(), sb, y.data(), n, k, 3ul);
  EXPECT_EQ(expect(3, n, false, zero),
            y);  // fewer vectors than the tile: nothing past them is written
  y = zero;
  neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_6x1(-1, int(k), w.data(), x.data(), y.data(), 6, s,
                                                     13);
  EXPECT_EQ(zero, y);  // negative counts compute nothing
}

// One row and one vector whose sum is `acc`: acc = 127 * q + r spread over
// inputs of 1 against weights of 127 and r.
struct OneDot {
  std::vector<int8_t> w, x;
  size_t k;
  explicit OneDot(int acc) {
    const int sign = acc < 0 ? -1 : 1, mag = std::abs(acc), q = mag / 127, r = mag % 127;
    k = q + 1;
    w.assign(pad32(k), 0);
    x.assign(pad32(k), 0);
    for (int j = 0; j < q; ++j) w[j] = static_cast<int8_t>(127 * sign), x[j] = 1;
    w[q] = static_cast<int8_t>(r * sign), x[q] = 1;
  }
};

// The rounding rule trunc(acc*s +/- 0.5) and the saturating ends, for the
// reference, every NEON tile and every path.
TEST(Int8MatrixKernels, RoundingAndSaturationTable) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int acc;
    float s;
    bool inc;
    int32_t old, want;
  } cases[] = {
      {0, 0.37f, false, 0, 0},             // trunc(0.5)
      {5, 0.5f, false, 0, 3},              // 2.5 -> 3
      {-5, 0.5f, false, 0, -3},            // -2.5 -> -3
      {-24, 0.1f, false, 0, -2},           // -2.4 -> -2
      {24, 0.1f, false, 0, 2},             // 2.4 -> 2
      {-7, 0.1f, true, 10, 8},             // trunc(10 - 1.2)
      {7, 0.1f, true, -10, -8},            // trunc(-10 + 1.2)
      {0, 1.0f, true, 5, 5},               // trunc(5 + 0.5)
      {-1, 1.0f, false, 0, -1},            // -1.5 truncates to -1
      {1000, 3e6f, false, 0, INT32_MAX},   // 3e9 saturates
      {-1000, 3e6f, false, 0, INT32_MIN},  // -3e9 saturates
      {1000, 3e6f, true, -5, INT32_MAX},
      {5, kNaN, false, 77, 0},  // NaN converts to 0
  };
  for (const Case& c : cases) {
    OneDot d(c.acc);
    int32_t y = c.old;
    ref::qs8_gemm_s32(1, d.k, d.w.data(), d.x.data(), &y, 1, c.s, 1, c.inc);
    EXPECT_EQ(c.want, y) << "reference acc=" << c.acc << " s=" << c.s;
    for (const kern::Qs8GemmPath& p : runnable_paths()) {
      int32_t yp = c.old;
      p.gemm(1, d.k, d.w.data(), d.x.data(), &yp, 1, c.s, 1, c.inc);
      EXPECT_EQ(c.want, yp) << p.name << " acc=" << c.acc << " s=" << c.s;
    }
    for (const Tile& t : kTiles) {
      if (t.inc != c.inc) continue;
      int32_t yn = c.old;
      t.kernel(1, d.k, d.w.data(), d.x.data(), &yn, 1, c.s, 1);
      EXPECT_EQ(c.want, yn) << t.name << " acc=" << c.acc << " s=" << c.s;
    }
  }
}

// k = 40 uses K = 64: with zeros past 40 the result is the 40-term sum.
TEST(Int8MatrixKernels, PaddingPastKIsRead) {
  std::vector<int8_t> w(64, 0), x(64, 0);
  for (int j = 0; j < 40; ++j) w[j] = 3, x[j] = -2;
  int32_t y = 0;
  neon::qs8_gemm_s32_1x4(1, 40, w.data(), x.data(), &y, 1, 1.0f, 1);
  EXPECT_EQ(-240, y);
  x[50] = 9, w[50] = 1;  // padding that is not zero is part of the sum
  neon::qs8_gemm_s32_1x4(1, 40, w.data(), x.data(), &y, 1, 1.0f, 1);
  EXPECT_EQ(-231, y);
}

}  // namespace
}  // namespace VELM_OXA
