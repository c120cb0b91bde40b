/*
 * Stateless conversions between the fixed-point and float values of the networks; each function
 * stands alone.
 */
#include "vad_fixpoint.h"

#include <cmath>

#include "fixpoint_activations.h"
#include "util/saturate.h"

namespace Kestrum {

int16_t vad_normalise(int16_t x, float mean, float var, float s) {
  // Saturates at 32 bits only, then keeps the low 16: a difference of 40000 becomes -25536 before
  // var is applied.
  const int16_t t = (int16_t)(uint16_t)(uint32_t)sp::trunc_sat<int32_t>((float)x - mean * s);
  return (int16_t)(uint16_t)(uint32_t)sp::trunc_sat<int32_t>((float)t * var);
}

int8_t vad_table_sigmoid(int32_t v, int p, int t) {
  // Index with 8 fractional bits, offset by 16.0: p = 10, v = 1024 (1.0) gives (1024 + 16384) >> 2
  // = 4352, 256 above the midpoint 4096.
  const int64_t a = ((int64_t)v + ((int64_t)1 << (p + 4))) >> (p - 8);
  int32_t r;
  if (a >= 8192) {
    r = (int32_t)((uint32_t)1 << t);
  } else if (a > 0) {
    r = (int32_t)((((int64_t)1 << (29 - t)) + VELM_OXA::g_sigmod[(size_t)a]) >> (30 - t));
  } else {
    r = 0;
  }
  return (int8_t)(uint8_t)(uint32_t)r;
}

double vad_round(double v) { return v > 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5); }

int8_t vad_clamp_fsmn(double v) {
  if (std::isnan(v)) return 0;
  const double r = vad_round(v);
  if (r >= 126.0) return 126;
  if (r <= -127.0) return -127;
  return (int8_t)(int)r;
}

float vad_sigmoid(float x) { return 1.0f / (std::exp(-x) + 1.0f); }

float vad_tanh(float x) { return (float)(2.0 / (std::exp(-2.0 * (double)x) + 1.0) - 1.0); }

float vad_q_factor(int from, int to) {
  return to - from >= 1 ? std::ldexp(1.0f, to - from) : 1.0f / std::ldexp(1.0f, from - to);
}

}  // namespace Kestrum
