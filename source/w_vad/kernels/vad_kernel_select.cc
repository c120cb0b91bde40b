// The one place where the voice activity kernels' path is chosen: NEON
// (OXA_SIMD=NEON) or the scalar references (OXA_SIMD=SCALAR).
#include "vad_kernels.h"

namespace Kestrum {
namespace fixPointCalc {

#if defined(OXA_SIMD_NEON)
namespace path = ::Kestrum::neon;
#else
namespace path = ::Kestrum::ref;
#endif

void cal_neon_in_int16_weight_int16_out_int32_4x2(const int16_t* in, int K, int N, const int16_t* W,
                                                  int32_t* out) {
  path::qs16_gemm_s32_4x2(in, K, W, N, out);
}

void cal_neon_in_int8_weight_int8_out_int16_4x2(const int8_t* in, int K, int N, const int8_t* W,
                                                int16_t* out) {
  path::qs8_gemm_s16_4x2(in, K, W, N, out);
}

void cal_neon_in_int8_weight_int8_out_int16_8x1__(const int8_t* x, int N, int K, const int8_t* W,
                                                  float* y, float scale) {
  path::qs8_gemm_f32_8x1(x, K, W, N, scale, y);
}

}  // namespace fixPointCalc
}  // namespace Kestrum
