// Scalar references of the voice activity kernels: plain loops in index
// order; wrapping sums are kept in unsigned arithmetic.
#include "vad_kernels.h"

namespace Kestrum {
namespace ref {

void qs16_gemm_s32_4x2(const int16_t* x, int k, const int16_t* w, int n, int32_t* y) {
  for (int f = 0; f < 4; ++f) {
    for (int j = 0; j < n; ++j) {
      uint32_t acc = 0;
      for (int i = 0; i < k; ++i) acc += (uint32_t)((int32_t)x[f * k + i] * (int32_t)w[j * k + i]);
      y[f * n + j] = (int32_t)acc;
    }
  }
}

void qs8_gemm_s16_4x2(const int8_t* x, int k, const int8_t* w, int n, int16_t* y) {
  for (int f = 0; f < 4; ++f) {
    for (int j = 0; j < n; ++j) {
      uint16_t acc = 0;
      for (int i = 0; i < k; ++i)
        acc = (uint16_t)(acc + (uint16_t)((int)x[f * k + i] * (int)w[j * k + i]));
      y[f * n + j] = (int16_t)acc;
    }
  }
}

void qs8_gemm_f32_8x1(const int8_t* x, int k, const int8_t* w, int n, float scale, float* y) {
  const int k8 = k & ~7;
  const float s = scale * 0x1p-14f;
  for (int j = 0; j < n; ++j) {
    int32_t acc = 0;
    for (int i = 0; i < k8; ++i) acc += (int32_t)x[i] * (int32_t)w[j * k + i];
    y[j] = (float)acc * s;
  }
}

}  // namespace ref
}  // namespace Kestrum
