// Native x86_64 versions of the int8 x int8 -> int32 product (see
// ref::qs8_gemm_s32), one source per instruction set, each compiled with its
// own -m flags and called only when the CPU has those instructions
// (kernel_select.cc). Results equal the scalar reference bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VELM_OXA {
namespace x86 {

// SSE4.1: sign-extended int16 pairs summed into int32 lanes (pmaddwd).
void qs8_gemm_s32_sse41(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y, size_t m,
                        float s, size_t stride, bool inc);
// AVX2: the same, 256 bits wide.
void qs8_gemm_s32_avx2(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y, size_t m,
                       float s, size_t stride, bool inc);
// AVX-VNNI (VEX) and AVX-512 VNNI (256-bit, 32 registers): four-byte dot
// products (vpdpbusd) of weights offset by 128 with the inputs, the offset
// removed once per vector.
void qs8_gemm_s32_avxvnni(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y,
                          size_t m, float s, size_t stride, bool inc);
void qs8_gemm_s32_avx512vnni(size_t n, size_t k, const int8_t* w, const int8_t* x, int32_t* y,
                             size_t m, float s, size_t stride, bool inc);

}  // namespace x86
}  // namespace VELM_OXA
