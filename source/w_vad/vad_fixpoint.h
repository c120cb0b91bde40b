// Scalar arithmetic shared by the voice activity executors: input
// normalisation with 16-bit wrap, the table sigmoid into int8, the rounding
// and clamping of the FSMN layers and the float activations. Defined once so
// the kernel paths and the tests see the same values.
#pragma once

#include <cstdint>

namespace Kestrum {

// (x - mean * s) to int32 and its low 16 bits, then (t * var) to int32 and
// its low 16 bits: values outside the 16-bit range wrap.
int16_t vad_normalise(int16_t x, float mean, float var, float s);
// v with p fractional bits (8 <= p <= 26) -> sigmoid with t bits (t <= 29),
// from the shared Q30 table; the low 8 bits of the result.
int8_t vad_table_sigmoid(int32_t v, int p, int t);
// Half away from zero, in double precision.
double vad_round(double v);
// round(v) clamped to -127..126 (not 127); 0 for a value that is not a number.
// Not sp::round_sat: the range is not int8's and the rounding is in double.
int8_t vad_clamp_fsmn(double v);
float vad_sigmoid(float x);
float vad_tanh(float x);
// 2^(to - from) as the DNN's bias step uses it.
float vad_q_factor(int from, int to);

}  // namespace Kestrum
