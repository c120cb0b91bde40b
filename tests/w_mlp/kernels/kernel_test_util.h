// Helpers of the kernel tests: seeded random operands and output buffers with
// guard words after the end.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace kernel_test {

constexpr size_t kGuard = 16;

inline size_t pad32(size_t k) { return (k + 31) & ~size_t{31}; }

// rows x Kp int8 (or int16) with zeros past k; extremes appear often.
template <typename T>
std::vector<T> random_rows(std::mt19937& rng, size_t rows, size_t k, size_t Kp) {
  std::uniform_int_distribution<int> pick(0, 9);
  std::vector<T> v(rows * Kp, 0);
  const int lo = sizeof(T) == 1 ? -128 : -32768, hi = sizeof(T) == 1 ? 127 : 32767;
  std::uniform_int_distribution<int> val(lo, hi);
  for (size_t r = 0; r < rows; ++r)
    for (size_t j = 0; j < k; ++j) {
      const int p = pick(rng);
      v[r * Kp + j] = static_cast<T>(p == 0 ? lo : p == 1 ? hi : val(rng));
    }
  return v;
}

inline std::vector<float> random_floats(std::mt19937& rng, size_t n) {
  std::uniform_real_distribution<float> d(-2.0f, 2.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

// An output buffer of `size` values followed by guard words.
template <typename T>
struct Guarded {
  std::vector<T> buf;
  size_t size;
  Guarded(size_t n, T fill) : buf(n + kGuard, fill), size(n) {
    for (size_t i = 0; i < kGuard; ++i) std::memset(&buf[n + i], 0xA5, sizeof(T));
  }
  T* data() { return buf.data(); }
  bool guard_intact() const {
    T g;
    std::memset(&g, 0xA5, sizeof(T));
    for (size_t i = 0; i < kGuard; ++i)
      if (std::memcmp(&buf[size + i], &g, sizeof(T)) != 0) return false;
    return true;
  }
};

}  // namespace kernel_test
