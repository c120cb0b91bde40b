// The final step shared by every int8 product kernel (scalar and NEON): an
// exact int32 sum scaled in single precision and rounded half away from zero
// by the sign of the sum, truncated to int32 with saturation (NaN gives 0, as
// the AArch64 conversion does).
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/saturate.h"

namespace VELM_OXA {
namespace kern {

static inline float scale_round_half(int32_t acc, float s) {
  float t = static_cast<float>(acc) * s;
  return acc >= 0 ? t + 0.5f : t - 0.5f;
}

// trunc(acc * s +/- 0.5)
static inline int32_t round_scaled(int32_t acc, float s) {
  return sp::trunc_sat<int32_t>(scale_round_half(acc, s));
}

// trunc(old + (acc * s +/- 0.5))
static inline int32_t round_scaled_inc(int32_t old, int32_t acc, float s) {
  return sp::trunc_sat<int32_t>(static_cast<float>(old) + scale_round_half(acc, s));
}

// k rounded up to the padded row length.
static inline size_t pad32(size_t k) { return (k + 31) & ~static_cast<size_t>(31); }

// Two's complement wrap-around addition (the NEON lanes' behaviour).
static inline int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

static inline int32_t sat_add(int32_t a, int32_t b) {
  int64_t r = static_cast<int64_t>(a) + b;
  if (r > INT32_MAX) return INT32_MAX;
  if (r < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(r);
}

}  // namespace kern
}  // namespace VELM_OXA
