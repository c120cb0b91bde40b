// Fixed-point activation tables and the table activations, log-add and
// integer log-softmax built on them. The tables are process-wide constants
// made once at load time (do not read them from other static initialisers).
#pragma once

#include <array>
#include <cstdint>

namespace VELM_OXA {

// Entry i: trunc(2^30 / (1 + exp(-x))), x = i/256 - 16, every step in single
// precision. Entry 4096 is 2^29.
extern const std::array<int32_t, 8192> g_sigmod;
// Entry i: trunc(2^30 * tanh(i/256 - 16)) in double precision; entries 0, 4096
// and 8192 are -1073741823, 0 and 1073741823.
extern const std::array<int32_t, 8193> g_tanh;
// Log-add corrections for differences in steps of 64 (10 fractional bits).
extern const int32_t g_fLaddTab_DNN[16];

// x with q_in fractional bits (q_in >= 8 for the table step of 1/256) ->
// result with q_out fractional bits (as int16; 2^15 wraps to -32768).
int16_t sigmoid_fixpoint_16bit(int q_in, int q_out, int x);
int16_t tanh_fixpoint_16bit(int q_in, int q_out, int x);

// max(a, b) plus the correction for |a - b| < 1024.
int LAdd_DNN(int a, int b);
// Log-softmax of n values with q fractional bits (q >= 10); out has 8 bits.
void vec_softmax_int(const int* in, int q, int* out, int n);

}  // namespace VELM_OXA
