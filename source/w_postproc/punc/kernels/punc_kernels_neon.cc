// NEON versions of the punctuation kernels (SIMDe on other machines). Int8
// rows: unsigned bytes are zero-extended and weights sign-extended to 16
// bits, where every product is exact (at most 255 * 128 in magnitude), and
// pairs of products are added into 32-bit lanes. Int16 rows: 32-bit
// products (vmull_s16), added as unsigned lanes. Lanes are summed as
// unsigned values, so every sum wraps like the reference.
#include "punc_kernels.h"
#include "simd/neon_intrinsics.h"

namespace VELM_OXA {
namespace punc_kern {
namespace neon {
namespace {

inline int32_t Sum(int32x4_t acc) { return int32_t(vaddvq_u32(vreinterpretq_u32_s32(acc))); }

// Zero extension leaves values of 0 to 255, so viewing the lanes as signed changes none of them:
// byte 200 stays 200 instead of becoming -56.
inline int16x8_t Lo(uint8x16_t x) { return vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(x))); }
inline int16x8_t Hi(uint8x16_t x) { return vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(x))); }

// acc += the 16 products of w[0..15] and the widened input (xl, xh).
inline int32x4_t Dot16(int32x4_t acc, const int8_t* w, int16x8_t xl, int16x8_t xh) {
  const int8x16_t wv = vld1q_s8(w);
  // vmulq_s16 keeps just the low 16 bits, which is enough because the extreme 255 * -128 = -32640
  // fits. Two such products make -65280, which does not, so vpadalq_s16 widens each pair before
  // adding it.
  acc = vpadalq_s16(acc, vmulq_s16(vmovl_s8(vget_low_s8(wv)), xl));
  return vpadalq_s16(acc, vmulq_s16(vmovl_s8(vget_high_s8(wv)), xh));
}

// One product is at most 2^30 (-32768 squared), but two of them already reach 2^31, beyond a
// signed lane; hence the unsigned accumulator.
inline uint32x4_t Mul16(uint32x4_t acc, const int16_t* w, int16x4_t x) {
  return vaddq_u32(acc, vreinterpretq_u32_s32(vmull_s16(vld1_s16(w), x)));
}

}  // namespace

void mat_vec_16bit(unsigned long rows, unsigned long cols, const int16_t* W, const int16_t* x,
                   int32_t* out) {
  // Trailing columns are left out of the sum but still count in the row stride: with 10 columns, 8
  // are multiplied and row r starts at W + 10 * r.
  const unsigned long c4 = cols & ~3ul;
  unsigned long r = 0;
  for (; r + 2 <= rows; r += 2) {
    const int16_t* w0 = W + r * cols;
    const int16_t* w1 = w0 + cols;
    uint32x4_t a0 = vdupq_n_u32(0), a1 = vdupq_n_u32(0);
    for (unsigned long j = 0; j < c4; j += 4) {
      const int16x4_t xv = vld1_s16(x + j);
      a0 = Mul16(a0, w0 + j, xv);
      a1 = Mul16(a1, w1 + j, xv);
    }
    out[r] = int32_t(vaddvq_u32(a0));
    out[r + 1] = int32_t(vaddvq_u32(a1));
  }
  // The loop above takes rows in pairs, so at most one row is left, when rows is odd.
  if (r < rows) {
    const int16_t* w0 = W + r * cols;
    uint32x4_t a0 = vdupq_n_u32(0);
    for (unsigned long j = 0; j < c4; j += 4) a0 = Mul16(a0, w0 + j, vld1_s16(x + j));
    out[r] = int32_t(vaddvq_u32(a0));
  }
}

void mat_vec_8bit_1x4(unsigned long rows, unsigned long cols, const int8_t* W, const uint8_t* x,
                      int32_t* out) {
  const unsigned long c16 = Cols16(cols);
  unsigned long r = 0;
  // Four rows share each load and widening of the input. Writing the test as r + 4 <= rows avoids
  // rows - 4, which would wrap to a huge unsigned value for fewer than four rows.
  for (; r + 4 <= rows; r += 4) {
    const int8_t* w = W + r * c16;
    int32x4_t a0 = vdupq_n_s32(0), a1 = a0, a2 = a0, a3 = a0;
    for (unsigned long j = 0; j < c16; j += 16) {
      const uint8x16_t xv = vld1q_u8(x + j);
      const int16x8_t xl = Lo(xv), xh = Hi(xv);
      a0 = Dot16(a0, w + j, xl, xh);
      a1 = Dot16(a1, w + c16 + j, xl, xh);
      a2 = Dot16(a2, w + 2 * c16 + j, xl, xh);
      a3 = Dot16(a3, w + 3 * c16 + j, xl, xh);
    }
    out[r] = Sum(a0);
    out[r + 1] = Sum(a1);
    out[r + 2] = Sum(a2);
    out[r + 3] = Sum(a3);
  }
  // Handles the one to three rows left over, or all of them when rows is below four, with the same
  // arithmetic.
  for (; r < rows; ++r) {
    const int8_t* w = W + r * c16;
    int32x4_t a0 = vdupq_n_s32(0);
    for (unsigned long j = 0; j < c16; j += 16) {
      const uint8x16_t xv = vld1q_u8(x + j);
      a0 = Dot16(a0, w + j, Lo(xv), Hi(xv));
    }
    out[r] = Sum(a0);
  }
}

void mat_vec_8bit_4x1(unsigned long rows, unsigned long cols, const int8_t* W, const uint8_t* X,
                      int32_t* out) {
  const unsigned long c16 = Cols16(cols);
  const uint8_t* x0 = X;
  // Inputs lie cols bytes apart, not c16. With 20 columns each vector is read for 32 bytes, so x0
  // also takes in the first 12 bytes of x1, and x3 needs 12 readable bytes past its end. Zero
  // weights in the padding columns keep those bytes out of the sums.
  const uint8_t* x1 = X + cols;
  const uint8_t* x2 = X + 2 * cols;
  const uint8_t* x3 = X + 3 * cols;
  for (unsigned long r = 0; r < rows; ++r) {
    const int8_t* w = W + r * c16;
    int32x4_t a0 = vdupq_n_s32(0), a1 = a0, a2 = a0, a3 = a0;
    for (unsigned long j = 0; j < c16; j += 16) {
      // Each block of weights is loaded and widened once, then used for all four inputs.
      const int8x16_t wv = vld1q_s8(w + j);
      const int16x8_t wl = vmovl_s8(vget_low_s8(wv)), wh = vmovl_s8(vget_high_s8(wv));
      uint8x16_t xv = vld1q_u8(x0 + j);
      a0 = vpadalq_s16(vpadalq_s16(a0, vmulq_s16(wl, Lo(xv))), vmulq_s16(wh, Hi(xv)));
      xv = vld1q_u8(x1 + j);
      a1 = vpadalq_s16(vpadalq_s16(a1, vmulq_s16(wl, Lo(xv))), vmulq_s16(wh, Hi(xv)));
      xv = vld1q_u8(x2 + j);
      a2 = vpadalq_s16(vpadalq_s16(a2, vmulq_s16(wl, Lo(xv))), vmulq_s16(wh, Hi(xv)));
      xv = vld1q_u8(x3 + j);
      a3 = vpadalq_s16(vpadalq_s16(a3, vmulq_s16(wl, Lo(xv))), vmulq_s16(wh, Hi(xv)));
    }
    out[r] = Sum(a0);
    out[rows + r] = Sum(a1);
    out[2 * rows + r] = Sum(a2);
    out[3 * rows + r] = Sum(a3);
  }
}

}  // namespace neon
}  // namespace punc_kern
}  // namespace VELM_OXA
