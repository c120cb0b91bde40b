// Scalar references of the punctuation kernels: plain loops that define the
// results bit for bit.
#include "punc_kernels.h"

namespace VELM_OXA {
namespace punc_kern {
namespace ref {

namespace {

// out[r] = the sum over j < n of W[r][j] * x[j], W rows `stride` apart.
template <class TW, class TX>
void Rows(unsigned long rows, unsigned long stride, unsigned long n, const TW* W, const TX* x,
          int32_t* out) {
  for (unsigned long r = 0; r < rows; ++r) {
    const TW* w = W + r * stride;
    uint32_t s = 0;
    for (unsigned long j = 0; j < n; ++j) s += uint32_t(int32_t(w[j]) * int32_t(x[j]));
    out[r] = int32_t(s);
  }
}

}  // namespace

void mat_vec_16bit(unsigned long rows, unsigned long cols, const int16_t* W, const int16_t* x,
                   int32_t* out) {
  Rows(rows, cols, cols & ~3ul, W, x, out);
}

void mat_vec_8bit_1x4(unsigned long rows, unsigned long cols, const int8_t* W, const uint8_t* x,
                      int32_t* out) {
  Rows(rows, Cols16(cols), Cols16(cols), W, x, out);
}

void mat_vec_8bit_4x1(unsigned long rows, unsigned long cols, const int8_t* W, const uint8_t* X,
                      int32_t* out) {
  const unsigned long c16 = Cols16(cols);
  for (unsigned long f = 0; f < 4; ++f)
    mat_vec_8bit_1x4(rows, c16, W, X + f * cols, out + f * rows);
}

}  // namespace ref
}  // namespace punc_kern
}  // namespace VELM_OXA
