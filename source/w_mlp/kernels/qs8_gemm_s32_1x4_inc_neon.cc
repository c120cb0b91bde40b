// Int8 x int8 -> int32 product, one input vector x 4 weight rows per step;
// each result is added to the output.
#include "kernels_neon.h"
#include "qs8_gemm_s32_neon_tile.h"

namespace VELM_OXA {
namespace neon {

void qs8_gemm_s32_1x4_inc(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y,
                          size_t m, float s, size_t stride) {
  kern::qs8_gemm<1, 4, true>(n, k, w, x, y, m, s, stride);
}

}  // namespace neon
}  // namespace VELM_OXA
