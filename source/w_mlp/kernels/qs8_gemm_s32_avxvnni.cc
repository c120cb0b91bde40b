// Int8 x int8 -> int32 product with AVX-VNNI (vpdpbusd, VEX, 16 registers): 4 vectors x 2
// rows per tile, one vector x 8 rows. Built with its own -m flags on x86_64
// (w_mlp's CMakeLists.txt), empty elsewhere.
#include "kernels_x86.h"

#if defined(__AVXVNNI__)
#include "qs8_gemm_s32_x86_tile.h"

namespace VELM_OXA {
namespace x86 {

void qs8_gemm_s32_avxvnni(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y,
                          size_t m, float s, size_t stride, bool inc) {
  gemm<AvxVnni, 4, 2, 8>(n, k, w, x, y, m, s, stride, inc);
}

}  // namespace x86
}  // namespace VELM_OXA
#endif
