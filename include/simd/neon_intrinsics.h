// Brings in the NEON intrinsics: arm_neon.h on Arm, SIMDe's implementation
// with the native names elsewhere. Also the fused multiply-add used by the
// float kernels: SIMDe without hardware FMA would split vfmaq_f32 into a
// multiply and an add, so there each lane goes through fmaf.
#pragma once

#if defined(__ARM_NEON) || defined(__aarch64__)
#include <arm_neon.h>
#else
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/arm/neon.h>
#endif

#include <cmath>

namespace VELM_OXA {
namespace kern {

// acc + a * b with one rounding per lane.
static inline float32x4_t fma_f32x4(float32x4_t acc, float32x4_t a, float32x4_t b) {
#if defined(__aarch64__) || defined(__FMA__)
  return vfmaq_f32(acc, a, b);
#else
  float ta[4], tb[4], tc[4];
  vst1q_f32(ta, a);
  vst1q_f32(tb, b);
  vst1q_f32(tc, acc);
  for (int l = 0; l < 4; ++l) tc[l] = std::fmaf(ta[l], tb[l], tc[l]);
  return vld1q_f32(tc);
#endif
}

}  // namespace kern
}  // namespace VELM_OXA
