#include "util/saturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// The truncation worked out in long double, which holds every float and
// double exactly, then clamped.
template <class Int>
Int trunc_oracle(long double v) {
  if (std::isnan(v)) return 0;
  const long double t = std::trunc(v);
  if (t > static_cast<long double>(std::numeric_limits<Int>::max()))
    return std::numeric_limits<Int>::max();
  if (t < static_cast<long double>(std::numeric_limits<Int>::min()))
    return std::numeric_limits<Int>::min();
  return static_cast<Int>(t);
}

template <class Int>
void ExpectTruncMatchesOracle(float f) {
  EXPECT_EQ(trunc_oracle<Int>(f), sp::trunc_sat<Int>(f)) << f;
  const double d = static_cast<double>(f) * 1.0000001;
  EXPECT_EQ(trunc_oracle<Int>(d), sp::trunc_sat<Int>(d)) << d;
}

// Float bit patterns spread over the whole range (both signs, subnormals,
// infinities, NaNs) and the values around each integer type's extremes.
TEST(Saturate, TruncationMatchesAnExactOracle) {
  for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 65521) {
    const uint32_t b = static_cast<uint32_t>(bits);
    float f;
    std::memcpy(&f, &b, sizeof f);
    ExpectTruncMatchesOracle<int8_t>(f);
    ExpectTruncMatchesOracle<int16_t>(f);
    ExpectTruncMatchesOracle<int32_t>(f);
    ExpectTruncMatchesOracle<uint32_t>(f);
    ExpectTruncMatchesOracle<int64_t>(f);
  }
  for (double edge : {127.0, 128.0, 32767.0, 32768.0, 2147483647.0, 2147483648.0, 4294967295.0,
                      4294967296.0, 9223372036854775807.0}) {
    for (double v : {edge, std::nextafter(edge, 0.0), std::nextafter(edge, 1e300)}) {
      for (double s : {v, -v, -v - 1.0}) {
        EXPECT_EQ(trunc_oracle<int8_t>(s), sp::trunc_sat<int8_t>(s)) << s;
        EXPECT_EQ(trunc_oracle<int16_t>(s), sp::trunc_sat<int16_t>(s)) << s;
        EXPECT_EQ(trunc_oracle<int32_t>(s), sp::trunc_sat<int32_t>(s)) << s;
        EXPECT_EQ(trunc_oracle<uint32_t>(s), sp::trunc_sat<uint32_t>(s)) << s;
        EXPECT_EQ(trunc_oracle<int64_t>(s), sp::trunc_sat<int64_t>(s)) << s;
        const float f = static_cast<float>(s);
        EXPECT_EQ(trunc_oracle<int32_t>(f), sp::trunc_sat<int32_t>(f)) << f;
        EXPECT_EQ(trunc_oracle<int64_t>(f), sp::trunc_sat<int64_t>(f)) << f;
      }
    }
  }
}

// Half away from zero, the half added in the argument's type.
TEST(Saturate, RoundingHalfAwayFromZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float v;
    int8_t q8;
    int16_t q16;
    int32_t q32;
  } cases[] = {
      {0.0f, 0, 0, 0},
      {-0.0f, 0, 0, 0},
      {0.5f, 1, 1, 1},
      {-0.5f, -1, -1, -1},
      {2.5f, 3, 3, 3},
      {-2.5f, -3, -3, -3},
      {0.49999997f, 1, 1, 1},  // 0.49999997f + 0.5f is 1.0f in float
      {126.6f, 127, 127, 127},
      {127.5f, 127, 128, 128},
      {-128.4f, -128, -128, -128},
      {-128.6f, -128, -129, -129},
      {40000.0f, 127, 32767, 40000},
      {-40000.0f, -128, -32768, -40000},
      {3e9f, 127, 32767, INT32_MAX},
      {-3e9f, -128, -32768, INT32_MIN},
      {inf, 127, 32767, INT32_MAX},
      {-inf, -128, -32768, INT32_MIN},
      {nan, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.q8, sp::round_sat<int8_t>(c.v)) << c.v;
    EXPECT_EQ(c.q16, sp::round_sat<int16_t>(c.v)) << c.v;
    EXPECT_EQ(c.q32, sp::round_sat<int32_t>(c.v)) << c.v;
  }
  // In double the same value is below one half.
  EXPECT_EQ(0, sp::round_sat<int32_t>(static_cast<double>(0.49999997f)));
}

}  // namespace
