// Int8 x int8 -> int32 product with the Armv8.2 dot-product instructions
// (sdot): 4 vectors x 4 rows per tile, one vector x 8 rows. On AArch64 this
// source alone is built with +dotprod (w_mlp's CMakeLists.txt) and runs only
// where the CPU reports them (kernel_select.cc); elsewhere SIMDe emulates it.
#include "kernels_neon.h"
#include "qs8_gemm_s32_neon_tile.h"

namespace VELM_OXA {
namespace neon {

void qs8_gemm_s32_dot(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y, size_t m,
                      float s, size_t stride, bool inc) {
  if (m == 1)
    inc ? kern::qs8_gemm<1, 8, true, true>(n, k, w, x, y, m, s, stride)
        : kern::qs8_gemm<1, 8, false, true>(n, k, w, x, y, m, s, stride);
  else
    inc ? kern::qs8_gemm<4, 4, true, true>(n, k, w, x, y, m, s, stride)
        : kern::qs8_gemm<4, 4, false, true>(n, k, w, x, y, m, s, stride);
}

}  // namespace neon
}  // namespace VELM_OXA
