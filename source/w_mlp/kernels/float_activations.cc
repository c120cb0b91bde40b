// Float activations.
#include "float_activations.h"

#include <cmath>

namespace VELM_OXA {

// Computes each value directly; when exp overflows to infinity the quotient becomes 0, so the
// results settle at their limits.
float sigmoid(float x) { return 1.0f / (std::exp(-x) + 1.0f); }

float tansion(float x) { return 2.0f / (std::exp(-2.0f * x) + 1.0f) - 1.0f; }

void sigmoid(unsigned rows, unsigned cols, const float* in, float* out) {
  // Widened before multiplying, so the product is formed in unsigned long.
  const unsigned long total = static_cast<unsigned long>(rows) * cols;
  for (unsigned long i = 0; i < total; ++i) out[i] = sigmoid(in[i]);
}

}  // namespace VELM_OXA
