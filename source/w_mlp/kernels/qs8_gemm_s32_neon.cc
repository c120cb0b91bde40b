// The NEON int8 x int8 -> int32 product as one path (kernel_select.cc): the
// 4x2 tile for four vectors or more, 1x4 otherwise.
#include "kernels_neon.h"
#include "qs8_gemm_s32_neon_tile.h"

namespace VELM_OXA {
namespace neon {

void qs8_gemm_s32(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y, size_t m,
                  float s, size_t stride, bool inc) {
  if (m >= 4)
    inc ? kern::qs8_gemm<4, 2, true>(n, k, w, x, y, m, s, stride)
        : kern::qs8_gemm<4, 2, false>(n, k, w, x, y, m, s, stride);
  else
    inc ? kern::qs8_gemm<1, 4, true>(n, k, w, x, y, m, s, stride)
        : kern::qs8_gemm<1, 4, false>(n, k, w, x, y, m, s, stride);
}

}  // namespace neon
}  // namespace VELM_OXA
