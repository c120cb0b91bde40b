// The int8 x int8 -> int32 product paths (see kernels_ref.h, qs8_gemm_s32)
// this build has, and the one the exported kernel names use, chosen once at
// run time from the CPU's features (kernel_select.cc). Every path gives the
// bits of the scalar reference.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VELM_OXA {
namespace kern {

// n rows, k inputs (rows and vectors padded to pad32(k)), m vectors, output
// of vector v and row r at y[v * stride + r]; `inc` adds to the old output.
using Qs8GemmFn = void (*)(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y,
                           size_t m, float s, size_t stride, bool inc);

struct Qs8GemmPath {
  const char* name;  // "avx512vnni", "avxvnni", "avx2", "sse41", "neon_dot", "neon", "scalar"
  Qs8GemmFn gemm;
};

// The paths this CPU can run, fastest first, the scalar reference last.
// `*count` receives their number.
const Qs8GemmPath* qs8_gemm_paths(size_t* count);

// The path the exported names use: the first of qs8_gemm_paths() (the
// scalar reference in an OXA_SIMD=SCALAR build) unless a test forced one.
const Qs8GemmPath& qs8_gemm_active();

// Tests and benchmarks: makes the path called `name` the active one (false,
// and nothing changes, when this CPU cannot run it); nullptr restores the
// run-time choice.
bool qs8_gemm_force(const char* name);

}  // namespace kern
}  // namespace VELM_OXA
