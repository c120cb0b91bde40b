// Kernels of the punctuation computation: the build's kernels against the
// scalar references and both against plain int64 sums taken modulo 2^32, on
// shapes around the tiles with extreme values and guard words after every
// output; the activation tables against their formulas; the fixed-point
// steps against pinned values and a long double oracle.
#include "kernels/punc_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "../../w_mlp/kernels/kernel_test_util.h"
#include "blstm_inst.h"
#include "kernels/blstm_act_tables.h"

namespace {

using kernel_test::Guarded;
using kernel_test::random_rows;
namespace pk = VELM_OXA::punc_kern;
namespace fx = VELM_OXA::blstm_fix;

// Reduces an exact 64-bit sum modulo 2^32 and reads the result as signed, so 2^32 gives 0 and 2^31
// gives -2^31. Going through unsigned types keeps the reduction free of signed overflow.
int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  // One draw in ten forces 0 and one in ten forces 255; the rest are uniform, so the extremes of
  // the byte range turn up even in short vectors.
  std::uniform_int_distribution<int> pick(0, 9), val(0, 255);
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    const int p = pick(rng);
    b = uint8_t(p == 0 ? 0 : p == 1 ? 255 : val(rng));
  }
  return v;
}

TEST(PuncKernels, Product16BitMatchesReferenceAndOracle) {
  std::mt19937 rng(7);
  for (unsigned long rows : {1ul, 2ul, 3ul, 4ul, 6ul, 30ul, 64ul}) {
    for (unsigned long cols : {4ul, 8ul, 12ul, 36ul, 100ul, 7ul}) {
      const auto W = random_rows<int16_t>(rng, rows, cols, cols);
      const auto x = random_rows<int16_t>(rng, 1, cols, cols);
      // Separate buffers for kernel and reference. The guards are checked before the values, so a
      // write past the last row is reported as such and not as a wrong sum.
      Guarded<int32_t> a(rows, 0), b(rows, 0);
      pk::calc_neon_vec_mat_weight_16bit_in_16bit_out_32bit(rows, cols, W.data(), x.data(),
                                                            a.data());
      pk::ref::mat_vec_16bit(rows, cols, W.data(), x.data(), b.data());
      ASSERT_TRUE(a.guard_intact() && b.guard_intact()) << rows << "x" << cols;
      for (unsigned long r = 0; r < rows; ++r) {
        int64_t s = 0;
        // Only whole groups of four columns count: with cols = 7 the sum covers columns 0 to 3 and
        // ignores 4 to 6, while the rows still lie 7 values apart.
        for (unsigned long j = 0; j < (cols & ~3ul); ++j) s += int64_t(W[r * cols + j]) * x[j];
        // The reference is held against the plain sum first, so a failure here points at the
        // reference and one on the next line at the kernel.
        ASSERT_EQ(b.buf[r], Wrap(s)) << rows << "x" << cols << " row " << r;
        ASSERT_EQ(a.buf[r], b.buf[r]) << rows << "x" << cols << " row " << r;
      }
    }
  }
  // Four products of (-32768)^2 make 2^32: the sum wraps to 0.
  std::vector<int16_t> W(8, -32768), x(4, -32768);
  // Starts at 1 because the expected result is 0: a kernel that wrote nothing would otherwise
  // pass.
  int32_t out[2] = {1, 1};
  pk::calc_neon_vec_mat_weight_16bit_in_16bit_out_32bit(2, 4, W.data(), x.data(), out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
}

TEST(PuncKernels, Product8Bit1x4And4x1MatchReferenceAndOracle) {
  std::mt19937 rng(11);
  for (unsigned long rows : {1ul, 4ul, 5ul, 8ul, 12ul, 33ul, 64ul}) {
    for (unsigned long cols : {1ul, 15ul, 16ul, 17ul, 32ul, 48ul, 100ul, 512ul}) {
      // c16 serves as the distance between rows in W and as the number of input bytes that enter
      // each sum. The columns from cols up to c16 hold random values too and must be counted, not
      // skipped.
      const unsigned long c16 = pk::Cols16(cols);
      const auto W = random_rows<int8_t>(rng, rows, c16, c16);
      const auto x = RandomBytes(rng, c16);
      Guarded<int32_t> a(rows, 0), b(rows, 0);
      pk::neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4(rows, cols, W.data(), x.data(),
                                                             a.data());
      pk::ref::mat_vec_8bit_1x4(rows, cols, W.data(), x.data(), b.data());
      ASSERT_TRUE(a.guard_intact() && b.guard_intact()) << rows << "x" << cols;
      for (unsigned long r = 0; r < rows; ++r) {
        int64_t s = 0;
        for (unsigned long j = 0; j < c16; ++j) s += int64_t(W[r * c16 + j]) * x[j];
        ASSERT_EQ(b.buf[r], Wrap(s)) << "1x4 " << rows << "x" << cols << " row " << r;
        ASSERT_EQ(a.buf[r], b.buf[r]) << "1x4 " << rows << "x" << cols << " row " << r;
      }
      // Four frames `cols` apart, each read for c16 bytes.
      const auto X = RandomBytes(rng, 3 * cols + c16);
      // The frames start at 0, cols, 2 * cols and 3 * cols. Where c16 is larger than cols, a
      // frame's tail reads the next frame's first bytes, so only the last frame needs extra room;
      // hence the input size of 3 * cols + c16.
      Guarded<int32_t> c(4 * rows, 0), d(4 * rows, 0);
      pk::neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x1(rows, cols, W.data(), X.data(),
                                                             c.data());
      pk::ref::mat_vec_8bit_4x1(rows, cols, W.data(), X.data(), d.data());
      ASSERT_TRUE(c.guard_intact() && d.guard_intact()) << rows << "x" << cols;
      for (unsigned long f = 0; f < 4; ++f) {
        for (unsigned long r = 0; r < rows; ++r) {
          int64_t s = 0;
          for (unsigned long j = 0; j < c16; ++j) s += int64_t(W[r * c16 + j]) * X[f * cols + j];
          // Results are grouped by frame: all rows of frame 0, then all rows of frame 1, so row r
          // of frame f is at f * rows + r.
          ASSERT_EQ(d.buf[f * rows + r], Wrap(s)) << "4x1 frame " << f << " row " << r;
          ASSERT_EQ(c.buf[f * rows + r], d.buf[f * rows + r]) << "4x1 frame " << f << " row " << r;
        }
      }
    }
  }
}

TEST(PuncKernels, Product8BitWrapsAround) {
  // 65808 products of -128 * 255 pass below -2^31.
  const unsigned long cols = 65808, rows = 4;
  std::vector<int8_t> W(rows * cols, -128);
  // Room for four full frames. The single-frame kernel reads just the first of them, and since all
  // bytes are equal both kernels must give the same value in every output.
  std::vector<uint8_t> X(3 * cols + cols, 255);
  const int32_t want = Wrap(int64_t(-128) * 255 * int64_t(cols));
  // The exact sum is 65808 * -32640 = -2147973120, which wraps to 2146994176. The positive sign
  // proves that the shape is large enough to wrap; a saturating kernel would stay at INT32_MIN.
  ASSERT_GT(want, 0);
  Guarded<int32_t> a(rows, 0), b(4 * rows, 0);
  pk::neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4(rows, cols, W.data(), X.data(), a.data());
  pk::neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x1(rows, cols, W.data(), X.data(), b.data());
  ASSERT_TRUE(a.guard_intact() && b.guard_intact());
  for (unsigned long r = 0; r < rows; ++r) EXPECT_EQ(a.buf[r], want);
  for (unsigned long r = 0; r < 4 * rows; ++r) EXPECT_EQ(b.buf[r], want);
}

TEST(PuncActivationTables, PinnedEntriesAndFormulas) {
  // Entries have 30 fraction bits and index i stands for x = i / 256 - 16. Index 4096 is x = 0,
  // where the sigmoid is 0.5, or 2^29; index 0 is the sigmoid of -16, about 120.8, cut to 120.
  EXPECT_EQ(pk::g_sigmod[0], 120);
  EXPECT_EQ(pk::g_sigmod[4096], 1 << 29);
  EXPECT_EQ(pk::g_sigmod[8191], (1 << 30) - 128);
  EXPECT_EQ(pk::g_tanh[0], -((1 << 30) - 1));
  EXPECT_EQ(pk::g_tanh[4096], 0);
  for (int i = 0; i < 8192; ++i) {
    const float x = float(i) / 256.0f - 16.0f;
    const float s = 1.0f / (1.0f + std::exp(-x));
    // The tolerance is one float step at s, scaled to the table's 30 fraction bits, because a
    // float exp may differ in its last bit. Near s = 0.5 that is 64 units; for tiny s it is under
    // one unit, so the check allows at least 1.
    const double ulp = double(std::nextafter(s, 2.0f) - s) * 1073741824.0;
    ASSERT_LE(std::fabs(double(pk::g_sigmod[i]) - std::floor(double(s) * 1073741824.0)),
              std::max(ulp, 1.0))
        << "sigmoid " << i;
  }
  // This table has one entry more than the sigmoid loop covers: index 8192, x = 16. Values are
  // computed in double, cut toward zero and must match exactly.
  for (int i = 0; i < 8193; ++i) {
    const double want = std::trunc(std::tanh(double(i) / 256.0 - 16.0) * 1073741824.0);
    ASSERT_EQ(pk::g_tanh[i], int32_t(want)) << "tanh " << i;
  }
}

TEST(PuncActivationTables, LookupsAtTheEdges) {
  // Q a = 12: v = -16 * 2^12 is index 0; 16 * 2^12 is index 8192.
  const int a = 12, o = 11;
  // One table step is 2^12 / 256 = 16 units of v, so the cases 16 inside each edge must read
  // entries 1 and 8191. Entry 8191 shifted down to 11 fraction bits gives 2047, whereas at or
  // beyond +16 the result must be exactly 2048.
  struct Case {
    int32_t v;
    int16_t sig, tanh;
  } cases[] = {
      {-16 * (1 << a), 0, -(1 << o)},
      {INT32_MIN / 2, 0, -(1 << o)},
      {16 << a, 1 << o, 1 << o},
      {INT32_MAX / 2, 1 << o, 1 << o},
      {-16 * (1 << a) + 16, int16_t(pk::g_sigmod[1] >> (30 - o)),
       int16_t(pk::g_tanh[1] >> (30 - o))},
      {(16 << a) - 16, int16_t(pk::g_sigmod[8191] >> (30 - o)),
       int16_t(pk::g_tanh[8191] >> (30 - o))},
      {0, 1 << (o - 1), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fx::Sig(c.v, a, o), c.sig) << c.v;
    EXPECT_EQ(fx::Tanh(c.v, a, o), c.tanh) << c.v;
  }
}

TEST(PuncFixedPoint, PinnedArithmetic) {
  // Each value is shifted right by s, clamped to -128..127 and stored minus zero, where zero is
  // the smallest clamped value, or 0 if none is negative. For {-300, 5, 100} zero is -128, so the
  // bytes are 0, 5 + 128 = 133 and 100 + 128 = 228.
  struct Requant {
    std::vector<int32_t> src;
    int s;
    std::vector<uint8_t> bytes;
    int zero;
  } requants[] = {
      {{-300, 5, 100}, 0, {0, 133, 228}, -128},
      {{3, 7}, 0, {3, 7}, 0},
      {{200}, 0, {127}, 0},
      {{-1024, 1023, 512}, 3, {0, 255, 192}, -128},  // -128, 127, 64 after the shift
      {{-9, 9}, 1, {0, 9}, -5},                      // -9 >> 1 rounds down to -5
  };
  for (const Requant& r : requants) {
    std::vector<int32_t> buf = r.src;
    // No row expects 1, so a call that leaves z unset is caught.
    signed char z = 1;
    // In place, as the computation uses it.
    fx::calc_Q_switch_unsi(buf.size(), static_cast<signed char>(10 + r.s), 10, buf.data(),
                           reinterpret_cast<uint8_t*>(buf.data()), z);
    // The results are packed at the front of the int32 buffer: result i is byte i, not word i. The
    // inputs are overwritten by then, so the count and the messages come from r.src.
    const uint8_t* got = reinterpret_cast<const uint8_t*>(buf.data());
    EXPECT_EQ(std::vector<uint8_t>(got, got + r.src.size()), r.bytes) << r.src[0];
    EXPECT_EQ(z, r.zero) << r.src[0];
  }
  signed char z = 5;
  // An empty input must touch neither pointer and still reset z.
  fx::calc_Q_switch_unsi(0, 0, 0, nullptr, nullptr, z);
  EXPECT_EQ(z, 0);

  // v moves from `from` to `to` fraction bits and w is added; the exact sum is then cut toward
  // zero and saturated. With v = -1 at one fraction bit and w = 3 the sum is 2.5, giving 2;
  // cutting -0.5 to 0 first would give 3.
  struct Align {
    int32_t v;
    int from, to;
    int32_t w, want;
  } aligns[] = {
      {-1, 1, 0, 1, 0},  // 0.5 truncated toward zero
      {-1, 1, 0, 0, 0},  // -0.5 truncated toward zero
      {-1, 1, 0, 3, 2},  // the truncation applies to the sum
      {3, 1, 0, -5, -3},
      {5, 0, 3, 1, 41},
      {INT32_MAX, 0, 1, 1, INT32_MAX},
      {INT32_MIN, 0, 1, 0, INT32_MIN},
      {INT32_MAX, 0, 0, 1, INT32_MAX},
      {INT32_MIN, 0, 0, -1, INT32_MIN},
      {1, 30, 0, INT32_MAX, INT32_MAX},
  };
  for (const Align& a : aligns) {
    EXPECT_EQ(fx::AlignAdd(a.v, a.from, a.to, a.w), a.want)
        << a.v << " " << a.from << "->" << a.to << " + " << a.w;
  }

  // Moves c from ac to qc fraction bits and saturates to 16 bits. Right shifts round down, so -1
  // stays -1; left shifts work as multiplication, so -5 from 8 to 10 bits is -20.
  struct Cell {
    int32_t c;
    int ac, qc;
    int16_t want;
  } cells[] = {
      {1 << 20, 22, 11, 512},
      {-1, 22, 11, -1},
      {40000 << 11, 22, 11, 32767},
      {-40000 * (1 << 11), 22, 11, -32768},
      {-5, 8, 10, -20},
      {100000, 8, 11, 32767},
      {1 << 29, 8, 11, 0},  // a 32-bit shift: the bits above 32 are gone
  };
  for (const Cell& c : cells) EXPECT_EQ(fx::CellTo16(c.c, c.ac, c.qc), c.want) << c.c;
}

TEST(PuncFixedPoint, AlignedAdditionAgainstLongDouble) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int> q(0, 30);
  for (int i = 0; i < 20000; ++i) {
    // The varying right shifts mix small and large magnitudes, so that both saturated and ordinary
    // results occur.
    const int32_t v = any(rng) >> (i % 24), w = any(rng) >> (i % 31);
    const int from = q(rng), to = q(rng);
    // The exact sum can need about 62 significant bits, more than the 53 of a double.
    const long double exact = std::ldexp((long double)v, to - from) + (long double)w;
    const long double t = std::trunc(exact);
    // Clamping comes before the conversion, since converting an out-of-range floating value to
    // int32_t is undefined.
    const int32_t want = t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : int32_t(t);
    ASSERT_EQ(fx::AlignAdd(v, from, to, w), want) << v << " " << from << "->" << to << " + " << w;
  }
}

}  // namespace
