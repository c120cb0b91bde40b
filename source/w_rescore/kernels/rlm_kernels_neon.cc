// NEON versions of the recurrent model's products (see rlm_kernels.h): four
// rows per round, four inputs per lane step; vmull_s16 / vmulq_s32 give the
// exact (16 × 16) or low 32-bit (32 × 16) products, vqaddq_s32 the
// saturating lane sums.
#include "rlm_kernels.h"
#include "simd/neon_intrinsics.h"

namespace VELM_OXA {
namespace rlm_kern {
namespace neon {

namespace {

// Sum of the four lanes with wrap-around, divided by 2048 toward zero.
inline int32_t lane_result(int32x4_t acc) {
  const uint32x4_t u = vreinterpretq_u32_s32(acc);
  const uint32_t s =
      vgetq_lane_u32(u, 0) + vgetq_lane_u32(u, 1) + vgetq_lane_u32(u, 2) + vgetq_lane_u32(u, 3);
  return static_cast<int32_t>(s) / 2048;
}

inline int32x4_t products(int16x4_t x, int16x4_t w) { return vmull_s16(x, w); }
// The low 32 bits of each product. Arm's multiply wraps; SIMDe's would
// overflow a signed int, so there the products are taken in 64 bits and
// narrowed (the same bits).
inline int32x4_t products(int32x4_t x, int16x4_t w) {
  const int32x4_t w32 = vmovl_s16(w);
#if defined(__aarch64__) || defined(__ARM_NEON)
  return vmulq_s32(x, w32);
#else
  return vcombine_s32(vmovn_s64(vmull_s32(vget_low_s32(x), vget_low_s32(w32))),
                      vmovn_s64(vmull_s32(vget_high_s32(x), vget_high_s32(w32))));
#endif
}

inline int16x4_t load(const int16_t* p) { return vld1_s16(p); }
inline int32x4_t load(const int32_t* p) { return vld1q_s32(p); }

template <class T>
void vec_x_mat(const T* vec, const int16_t* mat, int n, int m, int stride, int32_t* out) {
  for (int r = 0; r + 4 <= m; r += 4) {
    const int16_t* w0 = mat + static_cast<int64_t>(r) * stride;
    const int16_t* w1 = w0 + stride;
    const int16_t* w2 = w1 + stride;
    const int16_t* w3 = w2 + stride;
    int32x4_t a0 = vdupq_n_s32(0), a1 = a0, a2 = a0, a3 = a0;
    for (int j = 0; j + 4 <= n; j += 4) {
      const auto x = load(vec + j);
      a0 = vqaddq_s32(a0, products(x, vld1_s16(w0 + j)));
      a1 = vqaddq_s32(a1, products(x, vld1_s16(w1 + j)));
      a2 = vqaddq_s32(a2, products(x, vld1_s16(w2 + j)));
      a3 = vqaddq_s32(a3, products(x, vld1_s16(w3 + j)));
    }
    out[r] = lane_result(a0);
    out[r + 1] = lane_result(a1);
    out[r + 2] = lane_result(a2);
    out[r + 3] = lane_result(a3);
  }
  for (int r = m - m % 4; r < m; ++r) {
    const int16_t* w = mat + static_cast<int64_t>(r) * stride;
    int32x4_t a = vdupq_n_s32(0);
    for (int j = 0; j + 4 <= n; j += 4) a = vqaddq_s32(a, products(load(vec + j), vld1_s16(w + j)));
    out[r] = lane_result(a);
  }
}

}  // namespace

void rlm_vec_x_mat_16_in_16_out_32(const int16_t* vec, const int16_t* mat, int n, int m, int stride,
                                   int32_t* out) {
  vec_x_mat(vec, mat, n, m, stride, out);
}

void rlm_vec_x_mat_32_in_16_out_32(const int32_t* vec, const int16_t* mat, int n, int m, int stride,
                                   int32_t* out) {
  vec_x_mat(vec, mat, n, m, stride, out);
}

int32_t rlm_dot_16(const int16_t* a, const int16_t* b, int n) {
  int32x4_t acc = vdupq_n_s32(0);
  for (int j = 0; j + 4 <= n; j += 4)
    acc = vqaddq_s32(acc, vmull_s16(vld1_s16(a + j), vld1_s16(b + j)));
  return lane_result(acc);
}

}  // namespace neon
}  // namespace rlm_kern
}  // namespace VELM_OXA
