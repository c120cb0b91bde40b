#include <algorithm>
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

// The low 32 bits of a product, as unsigned (wrap-around) values.
uint32_t product_bits(int16_t a, int16_t b) {
  return static_cast<uint32_t>(static_cast<int32_t>(a) * static_cast<int32_t>(b));
}
uint32_t product_bits(int32_t a, int16_t b) {
  return static_cast<uint32_t>(a) * static_cast<uint32_t>(static_cast<int32_t>(b));
}

// When no lane can saturate, every lane is its exact sum and the result is
// the wrap-around sum of all n4 products in any order, which the compiler
// can vectorise.
template <class T>
int32_t plain_row(const T* vec, const int16_t* w, int n4) {
  uint32_t s = 0;
  for (int j = 0; j < n4; ++j) s += product_bits(vec[j], w[j]);
  return static_cast<int32_t>(s) / 2048;
}

template <class T>
int64_t max_abs(const T* v, int64_t n) {
  int64_t m = 0;
  for (int64_t j = 0; j < n; ++j) {
    const int64_t x = v[j];
    m = std::max(m, x < 0 ? -x : x);
  }
  return m;
}

// A lane adds n / 4 products of magnitude at most vmax · wmax: when these
// cannot exceed INT32_MAX together, no lane saturates (and, with vmax · wmax
// within int32, every product is exact).
bool lanes_cannot_saturate(int64_t vmax, int64_t wmax, int n) {
  const int64_t steps = n / 4;
  return steps == 0 || vmax * wmax <= std::numeric_limits<int32_t>::max() / steps;
}

int32_t valid_bound(int32_t wmax) { return wmax >= 0 && wmax <= 32768 ? wmax : 32768; }

template <class T>
void vec_x_mat(const T* vec, const int16_t* mat, int32_t wmax, int n, int m, int stride,
               int32_t* out) {
  const int n4 = n - n % 4;
  if (lanes_cannot_saturate(max_abs(vec, n4), valid_bound(wmax), n)) {
    for (int r = 0; r < m; ++r) out[r] = plain_row(vec, mat + static_cast<int64_t>(r) * stride, n4);
    return;
  }
  for (int r = 0; r < m; ++r) out[r] = row(vec, mat + static_cast<int64_t>(r) * stride, n);
}

}  // namespace

void rlm_vec_x_mat_16_in_16_out_32(const int16_t* vec, const int16_t* mat, int n, int m, int stride,
                                   int32_t* out) {
  vec_x_mat(vec, mat, 32768, n, m, stride, out);
}

void rlm_vec_x_mat_32_in_16_out_32(const int32_t* vec, const int16_t* mat, int n, int m, int stride,
                                   int32_t* out) {
  vec_x_mat(vec, mat, 32768, n, m, stride, out);
}

void rlm_vec_x_mat_16_in_16_out_32_bounded(const int16_t* vec, const int16_t* mat, int32_t wmax,
                                           int n, int m, int stride, int32_t* out) {
  vec_x_mat(vec, mat, wmax, n, m, stride, out);
}

void rlm_vec_x_mat_32_in_16_out_32_bounded(const int32_t* vec, const int16_t* mat, int32_t wmax,
                                           int n, int m, int stride, int32_t* out) {
  vec_x_mat(vec, mat, wmax, n, m, stride, out);
}

int32_t rlm_dot_16(const int16_t* a, const int16_t* b, int n) {
  const int n4 = n - n % 4;
  if (lanes_cannot_saturate(max_abs(a, n4), max_abs(b, n4), n)) return plain_row(a, b, n4);
  return row(a, b, n);
}

}  // namespace ref

int32_t weight_bound(const int16_t* w, int64_t n) {
  return static_cast<int32_t>(ref::max_abs(w, n));
}

}  // namespace rlm_kern
}  // namespace VELM_OXA
