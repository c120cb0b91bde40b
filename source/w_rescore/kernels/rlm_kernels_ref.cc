#include <cstdint>
#include <limits>

#include "rlm_kernels.h"

namespace VELM_OXA {
namespace rlm_kern {
namespace ref {

namespace {

// Branch-free, so that the compiler can keep the four lanes in vectors.
int32_t sat_add(int32_t a, int32_t b) {
  const int64_t s = static_cast<int64_t>(a) + b;
  const int64_t hi = std::numeric_limits<int32_t>::max(), lo = std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(s > hi ? hi : (s < lo ? lo : s));
}

// Sum of the four lanes with wrap-around, divided by 2048 toward zero.
int32_t lane_result(const int32_t lane[4]) {
  uint32_t s = 0;
  for (int l = 0; l < 4; ++l) s += static_cast<uint32_t>(lane[l]);
  return static_cast<int32_t>(s) / 2048;
}

// Low 32 bits of a product.
int32_t low32(int64_t p) { return static_cast<int32_t>(static_cast<uint32_t>(p)); }

// When the magnitudes of a lane's products add up to no more than INT32_MAX,
// none of its partial sums can saturate and the plain sum is the result;
// otherwise the lane is added again with saturation, step by step.
template <class T>
int32_t row(const T* vec, const int16_t* w, int n) {
  int64_t sum[4] = {0, 0, 0, 0}, mag[4] = {0, 0, 0, 0};
  for (int j = 0; j + 4 <= n; j += 4)
    for (int l = 0; l < 4; ++l) {
      const int64_t p = low32(static_cast<int64_t>(vec[j + l]) * w[j + l]);
      sum[l] += p;
      mag[l] += p < 0 ? -p : p;
    }
  int32_t lane[4];
  for (int l = 0; l < 4; ++l) {
    if (mag[l] <= std::numeric_limits<int32_t>::max()) {
      lane[l] = static_cast<int32_t>(sum[l]);
      continue;
    }
    lane[l] = 0;
    for (int j = l; j + 4 - l <= n; j += 4)
      lane[l] = sat_add(lane[l], low32(static_cast<int64_t>(vec[j]) * w[j]));
  }
  return lane_result(lane);
}

}  // namespace

void rlm_vec_x_mat_16_in_16_out_32(const int16_t* vec, const int16_t* mat, int n, int m, int stride,
                                   int32_t* out) {
  for (int r = 0; r < m; ++r) out[r] = row(vec, mat + static_cast<int64_t>(r) * stride, n);
}

void rlm_vec_x_mat_32_in_16_out_32(const int32_t* vec, const int16_t* mat, int n, int m, int stride,
                                   int32_t* out) {
  for (int r = 0; r < m; ++r) out[r] = row(vec, mat + static_cast<int64_t>(r) * stride, n);
}

int32_t rlm_dot_16(const int16_t* a, const int16_t* b, int n) { return row(a, b, n); }

}  // namespace ref
}  // namespace rlm_kern
}  // namespace VELM_OXA
