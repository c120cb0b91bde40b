// Float and quantised-with-float-result kernels: NEON against the scalar
// reference bit for bit on random shapes, the exported routines against
// plain loops written from their definitions, and the sparse stream rules.
#include "float_matrix_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "int8_matrix_kernels.h"
#include "kernel_test_util.h"
#include "kernels_neon.h"
#include "kernels_ref.h"

namespace VELM_OXA {
namespace {

using kernel_test::Guarded;
using kernel_test::pad32;

// Compares raw bytes, so +0 and -0 count as different and identical NaN patterns count as equal,
// neither of which holds for ==. The size check comes first so that memcmp stays inside both
// buffers.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(FloatMatrixKernels, DenseCoreNeonEqualsReference) {
  std::mt19937 rng(42);
  // The ranges for rows, K and vectors start at 0, so empty shapes are drawn as well as sizes that
  // are not multiples of 4 or 8.
  std::uniform_int_distribution<int> dr(0, 13), dk(0, 70), dv(0, 9), dgap(0, 5), dflag(0, 1);
  for (int iter = 0; iter < 300; ++iter) {
    const size_t nrows = dr(rng), K = dk(rng), nvecs = dv(rng);
    // Each stride is at least the row or vector length, with a gap of up to 5 elements, so a
    // kernel that mixes up length and stride reads or writes the wrong place.
    const size_t row_stride = K + dgap(rng), vec_stride = K + dgap(rng),
                 out_stride = nrows + dgap(rng);
    const bool with_bias = dflag(rng), inc = dflag(rng);
    auto rows = kernel_test::random_floats(rng, nrows * row_stride);
    auto vecs = kernel_test::random_floats(rng, nvecs * vec_stride);
    auto bias = kernel_test::random_floats(rng, nrows);
    // The last vector needs no gap after it: 3 rows, stride 5 and 2 vectors give 1 * 5 + 3 = 8.
    // Without the test for 0 vectors, nvecs - 1 would wrap around in size_t.
    const size_t out_n = nvecs ? (nvecs - 1) * out_stride + nrows : 0;
    Guarded<float> a(out_n, 0.0f), b(out_n, 0.0f);
    // Both outputs start from the same random values. With inc they are an operand; without it
    // they still fill the gaps between vectors, where a stray write by one kernel then shows up in
    // the comparison.
    auto old = kernel_test::random_floats(rng, out_n);
    std::copy(old.begin(), old.end(), a.buf.begin());
    std::copy(old.begin(), old.end(), b.buf.begin());
    ref::f32_gemm_fma(nrows, K, rows.data(), row_stride, vecs.data(), vec_stride, nvecs,
                      with_bias ? bias.data() : nullptr, a.data(), out_stride, inc);
    neon::f32_gemm_fma(nrows, K, rows.data(), row_stride, vecs.data(), vec_stride, nvecs,
                       with_bias ? bias.data() : nullptr, b.data(), out_stride, inc);
    SCOPED_TRACE(testing::Message() << "rows=" << nrows << " K=" << K << " vecs=" << nvecs);
    ASSERT_TRUE(same_bits(a.buf, b.buf));
    ASSERT_TRUE(b.guard_intact());
  }
}

// sum_k a[k] * w[k] with fmaf from 0 in index order.
float dot(const float* a, const float* w, size_t K) {
  float acc = 0.0f;
  // fmaf rounds once per step, so the order of the terms and the fused step both affect the last
  // bit. A separate multiply and add could break the bitwise comparisons that use this sum.
  for (size_t k = 0; k < K; ++k) acc = std::fmaf(a[k], w[k], acc);
  return acc;
}

TEST(FloatMatrixKernels, ExportedDenseRoutinesFollowTheirDefinitions) {
  std::mt19937 rng(5);
  // K = 45 pads to Kp = 64, so the rows of Wp lie 64 floats apart and those of Wu 45 apart. A
  // routine that steps by the wrong one takes its weights from a different row.
  const size_t N = 11, K = 45, Kp = pad32(K), M = 6;
  auto A = kernel_test::random_floats(rng, M * K);
  auto Wp = kernel_test::random_floats(rng, N * Kp);
  auto Wu = kernel_test::random_floats(rng, N * K);
  auto bias = kernel_test::random_floats(rng, N);
  auto old = kernel_test::random_floats(rng, M * N);
  std::vector<float> out(M * N), want(M * N);

  calc_mat2mat_float(N, K, A.data(), Wp.data(), out.data(), M);
  for (size_t i = 0; i < M; ++i)
    for (size_t n = 0; n < N; ++n) want[i * N + n] = dot(&A[i * K], &Wp[n * Kp], K);
  EXPECT_TRUE(same_bits(want, out));

  calc_mat2mat_add_bias_float(N, K, A.data(), Wp.data(), bias.data(), out.data(), M);
  // The bias is added after the finished sum, with a rounding of its own. Starting the accumulator
  // from the bias could give other bits.
  for (size_t i = 0; i < M; ++i)
    for (size_t n = 0; n < N; ++n) want[i * N + n] = dot(&A[i * K], &Wp[n * Kp], K) + bias[n];
  EXPECT_TRUE(same_bits(want, out));

  // The incremental routine reads its output, so out must be reset to known values; it still holds
  // the previous result here.
  out = old;
  calc_mat2mat_inc_mat_float(N, K, A.data(), Wu.data(), out.data(), M);
  for (size_t i = 0; i < M; ++i)
    for (size_t n = 0; n < N; ++n) want[i * N + n] = old[i * N + n] + dot(&A[i * K], &Wu[n * K], K);
  EXPECT_TRUE(same_bits(want, out));

  // Convolution form: A holds N rows of K, W holds M padded rows.
  auto Ac = kernel_test::random_floats(rng, N * K);
  auto Wc = kernel_test::random_floats(rng, M * Kp);
  // The operands change places: the unpadded rows of A now select the column n of the output, and
  // the padded rows of W select the output vector m.
  calc_mat2mat_cldnn(N, K, Ac.data(), Wc.data(), out.data(), M);
  for (size_t m = 0; m < M; ++m)
    for (size_t n = 0; n < N; ++n) want[m * N + n] = dot(&Ac[n * K], &Wc[m * Kp], K);
  EXPECT_TRUE(same_bits(want, out));

  // A count of 0 writes nothing.
  std::vector<float> untouched = old;
  calc_mat2mat_float(0, K, A.data(), Wp.data(), untouched.data(), M);
  calc_mat2mat_float(N, K, A.data(), Wp.data(), untouched.data(), 0);
  EXPECT_TRUE(same_bits(old, untouched));

  // Language head: m vectors, n = 2 outputs.
  std::vector<float> head(M * 2);
  // Only the first two rows of Wu and the first two biases take part, and each vector's two
  // results lie side by side in head.
  calculate_float_gemm(A.data(), Wu.data(), bias.data(), int(M), int(K), 2, head.data());
  for (size_t v = 0; v < M; ++v)
    for (size_t o = 0; o < 2; ++o)
      EXPECT_EQ(dot(&A[v * K], &Wu[o * K], K) + bias[o], head[v * 2 + o]);
}

// A random sparse stream: runs of 0 .. 20 entries (not only whole groups).
struct Sparse {
  // Steps from the current base to an input position; 255 ends a run, so real steps must stay
  // below it.
  std::vector<uint8_t> index;
  // One weight per index byte, the end marker included, so that both arrays advance together.
  std::vector<float> w;
  // Highest position that any entry reads; the caller sizes the input from it.
  size_t max_pos = 0;
  Sparse(std::mt19937& rng, size_t M) {
    std::uniform_int_distribution<int> dlen(0, 20), db(0, 12);
    std::uniform_real_distribution<float> dw(-1.0f, 1.0f);
    for (size_t m = 0; m < M; ++m) {
      // Every run starts again from position 0, whatever base the previous run reached.
      size_t base = 0;
      // The first run is left empty on purpose, so that a test can expect output row 0 to be the
      // bare bias.
      const int len = m == 0 ? 0 : dlen(rng);
      for (int e = 0; e < len; ++e) {
        const int b = db(rng);
        index.push_back(static_cast<uint8_t>(b));
        w.push_back(dw(rng));
        max_pos = std::max(max_pos, base + b);
        // The base moves only after entries 8 and 16. With steps of at most 12 it reaches 24 at
        // most, so the highest possible position is 24 + 12 = 36.
        if ((e + 1) % 8 == 0) base += b;
      }
      index.push_back(255);
      w.push_back(0.0f);
    }
  }
};

TEST(FloatMatrixKernels, Sparse8FrameNeonEqualsReference) {
  std::mt19937 rng(8);
  for (int iter = 0; iter < 50; ++iter) {
    const size_t M = 1 + iter % 9;
    Sparse sp(rng, M);
    // Each position holds 8 consecutive values, one per frame. The + 1 turns the highest position
    // into a count and leaves one position when all runs are empty.
    auto in = kernel_test::random_floats(rng, (sp.max_pos + 1) * 8);
    auto bias = kernel_test::random_floats(rng, M);
    Guarded<float> a(M * 8, 0.0f), b(M * 8, 0.0f);
    ref::f32_sparse_8frame(M, in.data(), sp.w.data(), sp.index.data(), bias.data(), a.data());
    neon::f32_sparse_8frame(M, in.data(), sp.w.data(), sp.index.data(), bias.data(), b.data());
    ASSERT_TRUE(same_bits(a.buf, b.buf));
    ASSERT_TRUE(b.guard_intact());
    for (int f = 0; f < 8; ++f) ASSERT_EQ(bias[0], a.buf[f]);  // the empty run gives the bias
  }
}

// Nine entries: the first eight from base 0, the ninth from the position of
// the eighth.
TEST(FloatMatrixKernels, SparseBaseMovesAfterEveryEighthEntry) {
  // The first eight entries have weight 0 and serve only to move the base to 3, the eighth step.
  // The ninth then reads position 3 + 2 = 5; with a base still at 0 it would read position 2,
  // which holds zeros, and the result would be the bias 0.5.
  const std::vector<uint8_t> index = {0, 1, 1, 1, 1, 1, 1, 3, 2, 255};
  const std::vector<float> w = {0, 0, 0, 0, 0, 0, 0, 0, 1.0f, 0};
  std::vector<float> in(8 * 8, 0.0f);
  for (int f = 0; f < 8; ++f) in[5 * 8 + f] = 10.0f + f;  // position 3 + 2
  const float bias = 0.5f;
  std::vector<float> out(8);
  calc_mat2mat_8frame(1, 0, in.data(), w.data(), index.data(), &bias, out.data(), 8);
  for (int f = 0; f < 8; ++f) EXPECT_EQ(10.5f + f, out[f]);
}

TEST(FloatMatrixKernels, QuantisedProductsNeonEqualReference) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> dN(1, 9), dM(1, 13), dk(0, 100);
  for (int iter = 0; iter < 60; ++iter) {
    const size_t N = dN(rng), M = dM(rng), K = dk(rng), Kp = pad32(K);
    // The scale grows from 0.001 to 0.06 over the iterations, so the conversion to float is
    // compared at many factors.
    const float scale = 0.001f * (1 + iter);
    auto W8 = kernel_test::random_rows<int8_t>(rng, M, K, Kp);
    auto A8 = kernel_test::random_rows<int8_t>(rng, N, K, Kp);
    Guarded<float> a(M * N, 0.0f), b(M * N, 0.0f);
    ref::qs8_gemm_f32_1x4(N, M, K, W8.data(), A8.data(), a.data(), scale);
    neon::qs8_gemm_f32_1x4(N, M, K, W8.data(), A8.data(), b.data(), scale);
    ASSERT_TRUE(same_bits(a.buf, b.buf)) << "int8 N=" << N << " M=" << M << " K=" << K;
    ASSERT_TRUE(b.guard_intact());

    // int16 rows of exactly K values (K below 4-multiples too).
    auto W16 = kernel_test::random_rows<int16_t>(rng, M, K, K);
    auto A16 = kernel_test::random_rows<int16_t>(rng, N, K, K);
    Guarded<float> c(M * N, 0.0f), d(M * N, 0.0f);
    ref::qs16_gemm_f32_1x4(N, M, K, W16.data(), A16.data(), c.data(), scale);
    neon::qs16_gemm_f32_1x4(N, M, K, W16.data(), A16.data(), d.data(), scale);
    ASSERT_TRUE(same_bits(c.buf, d.buf)) << "int16 N=" << N << " M=" << M << " K=" << K;
    ASSERT_TRUE(d.guard_intact());
  }
}

// The int16 kernel saturates each lane, then adds the lanes with wrap-around;
// the int8 one wraps.
TEST(FloatMatrixKernels, QuantisedSaturationAndWrap) {
  struct Case {
    // Element k goes to lane k % 4, so the zeros between the large values keep the other three
    // lanes at 0.
    std::vector<int16_t> w, a;
    // The float nearest to the wrapped int32 sum, as the scale is 1. In the last case 2147483647 -
    // 1073709056 = 1073774591, which is stored as 1073774592.
    float want;
  } cases[] = {
      // lane 0 gets 2^30 + 2^30: saturates to 2^31 - 1
      {{-32768, 0, 0, 0, -32768, 0, 0, 0}, {-32768, 0, 0, 0, -32768, 0, 0, 0}, 2147483647.0f},
      // lane 0 negative: -1073709056 * 3 saturates to -2^31
      {{-32768, 0, 0, 0, -32768, 0, 0, 0, -32768, 0, 0, 0},
       {32767, 0, 0, 0, 32767, 0, 0, 0, 32767, 0, 0, 0},
       -2147483648.0f},
      // all four lanes saturate high: 4 * (2^31 - 1) wraps to -4
      {std::vector<int16_t>(8, -32768), std::vector<int16_t>(8, -32768), -4.0f},
      // a lane that saturates then comes back keeps the saturated value
      {{-32768, 0, 0, 0, -32768, 0, 0, 0, -32768, 0, 0, 0},
       {-32768, 0, 0, 0, -32768, 0, 0, 0, 32767, 0, 0, 0},
       2147483647.0f - 1073709056.0f},
  };
  for (const Case& c : cases) {
    const size_t K = c.w.size();
    float r = 0, n = 0;
    ref::qs16_gemm_f32_1x4(1, 1, K, c.w.data(), c.a.data(), &r, 1.0f);
    neon::qs16_gemm_f32_1x4(1, 1, K, c.w.data(), c.a.data(), &n, 1.0f);
    // Both kernels are held to the written value, not just to each other, so a mistake shared by
    // the two would still fail.
    EXPECT_EQ(c.want, r);
    EXPECT_EQ(c.want, n);
  }
}

}  // namespace
}  // namespace VELM_OXA
