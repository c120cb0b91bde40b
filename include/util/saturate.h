// Saturating conversions of a float or double to an integer type, shared by
// the fixed-point executors, their kernels and the score conversions: a value
// beyond the integer type's range gives its nearest extreme and a value that
// is not a number gives 0, as the AArch64 conversion instructions do (a plain
// cast of such a value is undefined). The rounding is done in the argument's
// own type, so float and double arguments round as the callers' formulas do.
#pragma once

#include <limits>
#include <type_traits>

namespace sp {

// v truncated toward zero into Int (saturating; NaN gives 0).
template <class Int, class Real>
inline Int trunc_sat(Real v) {
  static_assert(std::is_integral<Int>::value && std::is_floating_point<Real>::value,
                "a floating-point value to an integer type");
  if (!(v == v)) return 0;
  // As Real the maximum is exact or rounds up to max + 1 (int32 as float),
  // the minimum is exact: a Real strictly between them truncates into range.
  if (v >= static_cast<Real>(std::numeric_limits<Int>::max()))
    return std::numeric_limits<Int>::max();
  if (v <= static_cast<Real>(std::numeric_limits<Int>::min()))
    return std::numeric_limits<Int>::min();
  return static_cast<Int>(v);
}

// v rounded half away from zero: v + 0.5 or v - 0.5 by the sign of v, added
// in Real (so a float just below one half may round up), then truncated as
// trunc_sat does.
template <class Int, class Real>
inline Int round_sat(Real v) {
  return trunc_sat<Int>(v > Real(0) ? v + Real(0.5) : v - Real(0.5));
}

}  // namespace sp
