// The tile loop behind the native x86_64 int8 -> int32 kernels, included only
// by their sources (each compiled with its own -m flags; everything here has
// internal linkage so no copy built for one instruction set is shared with
// another). B input vectors x R weight rows per tile: each weight load serves
// all B vectors, each input load all R rows. Lane sums are exact int32 sums
// added with wrap-around, the same bits as the scalar reference:
// - madd (SSE4.1, AVX2): int8 sign-extended to int16, adjacent products summed
//   into int32 (pmaddwd; exact, no pair reaches 2^31);
// - VNNI: vpdpbusd adds four u8 x s8 products to each int32 lane; the weights
//   go in as w + 128 (w xor 0x80, unsigned), so each sum carries 128 * sum(x)
//   extra, taken off once per vector (mod 2^32).
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernel_rounding.h"

namespace VELM_OXA {
namespace x86 {
namespace {

#if defined(__AVX2__)
inline int32_t sum_lanes(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}
#endif

inline int32_t sum_lanes(__m128i s) {
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

#if defined(__SSE4_1__)
struct MaddSse41 {
  using V = __m128i;
  static constexpr size_t kStep = 8;
  static constexpr bool kBiased = false;
  static V zero() { return _mm_setzero_si128(); }
  static V load_w(const int8_t* p) {
    return _mm_cvtepi8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  static V load_x(const int8_t* p) { return load_w(p); }
  static V mac(V acc, V w, V x) { return _mm_add_epi32(acc, _mm_madd_epi16(w, x)); }
};
#endif

#if defined(__AVX2__)
struct MaddAvx2 {
  using V = __m256i;
  static constexpr size_t kStep = 16;
  static constexpr bool kBiased = false;
  static V zero() { return _mm256_setzero_si256(); }
  static V load_w(const int8_t* p) {
    return _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static V load_x(const int8_t* p) { return load_w(p); }
  static V mac(V acc, V w, V x) { return _mm256_add_epi32(acc, _mm256_madd_epi16(w, x)); }
};

struct VnniBase {
  using V = __m256i;
  static constexpr size_t kStep = 32;
  static constexpr bool kBiased = true;
  static V zero() { return _mm256_setzero_si256(); }
  static V load_w(const int8_t* p) {
    return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                            _mm256_set1_epi8(static_cast<char>(0x80)));
  }
  static V load_x(const int8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
};
#endif

#if defined(__AVXVNNI__)
struct AvxVnni : VnniBase {
  static V mac(V acc, V w, V x) { return _mm256_dpbusd_avx_epi32(acc, w, x); }
};
#endif

#if defined(__AVX512VNNI__) && defined(__AVX512VL__)
struct Avx512Vnni : VnniBase {
  static V mac(V acc, V w, V x) { return _mm256_dpbusd_epi32(acc, w, x); }
};
#endif

// 128 * sum(x[0..K)) mod 2^32: what the offset weights add to a vector's sums.
inline int32_t offset_of(const int8_t* x, size_t K) {
  uint32_t t = 0;
  for (size_t j = 0; j < K; ++j) t += static_cast<uint32_t>(static_cast<int32_t>(x[j]));
  return static_cast<int32_t>(t << 7);
}

// w: row r0 (row stride K); x: vector v0 (stride K); off: the B vectors'
// offsets; y: &out[v0*stride + r0].
template <class Isa, int B, int R>
inline void tile(size_t K, const int8_t* w, const int8_t* x, const int32_t* off, int32_t* y,
                 size_t stride, float s, bool inc) {
  using V = typename Isa::V;
  V acc[B][R];
  for (int b = 0; b < B; ++b)
    for (int r = 0; r < R; ++r) acc[b][r] = Isa::zero();
  for (size_t j = 0; j < K; j += Isa::kStep) {
    V xv[B];
    for (int b = 0; b < B; ++b) xv[b] = Isa::load_x(x + b * K + j);
    for (int r = 0; r < R; ++r) {
      const V wv = Isa::load_w(w + r * K + j);
      for (int b = 0; b < B; ++b) acc[b][r] = Isa::mac(acc[b][r], wv, xv[b]);
    }
  }
  for (int b = 0; b < B; ++b)
    for (int r = 0; r < R; ++r) {
      int32_t a = sum_lanes(acc[b][r]);
      if (Isa::kBiased)
        a = static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(off[b]));
      int32_t* o = y + b * stride + r;
      *o = inc ? kern::round_scaled_inc(*o, a, s) : kern::round_scaled(a, s);
    }
}

// All n rows of B vectors: R rows per tile, the remaining rows one by one.
template <class Isa, int B, int R>
inline void rows(size_t n, size_t K, const int8_t* w, const int8_t* x, int32_t* y, size_t stride,
                 float s, bool inc) {
  int32_t off[B] = {};
  if (Isa::kBiased)
    for (int b = 0; b < B; ++b) off[b] = offset_of(x + b * K, K);
  size_t r = 0;
  for (; r + R <= n; r += R) tile<Isa, B, R>(K, w + r * K, x, off, y + r, stride, s, inc);
  for (; r < n; ++r) tile<Isa, B, 1>(K, w + r * K, x, off, y + r, stride, s, inc);
}

// The last `left` (< B) vectors, all in one pass over the weights.
template <class Isa, int B, int R>
inline void tail(size_t left, size_t n, size_t K, const int8_t* w, const int8_t* x, int32_t* y,
                 size_t stride, float s, bool inc) {
  if constexpr (B > 1) {
    if (left == B - 1)
      rows<Isa, B - 1, R>(n, K, w, x, y, stride, s, inc);
    else
      tail<Isa, B - 1, R>(left, n, K, w, x, y, stride, s, inc);
  }
}

// B x R tiles for groups of B vectors and the rest; a single vector runs
// with R1 rows per tile.
template <class Isa, int B, int R, int R1>
inline void gemm(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y, size_t m,
                 float s, size_t stride, bool inc) {
  const size_t K = kern::pad32(k);
  if (m == 1) return rows<Isa, 1, R1>(n, K, w, x, y, stride, s, inc);
  size_t v = 0;
  for (; v + B <= m; v += B) rows<Isa, B, R>(n, K, w, x + v * K, y + v * stride, stride, s, inc);
  if (v < m) tail<Isa, B, R>(m - v, n, K, w, x + v * K, y + v * stride, stride, s, inc);
}

}  // namespace
}  // namespace x86
}  // namespace VELM_OXA
