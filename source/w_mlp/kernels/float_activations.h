// Float activations of the network executors, in single precision.
#pragma once

namespace VELM_OXA {

// 1 / (expf(-x) + 1)
float sigmoid(float x);
// 2 / (expf(-2x) + 1) - 1 (hyperbolic tangent)
float tansion(float x);
// The sigmoid over rows * cols values.
void sigmoid(unsigned rows, unsigned cols, const float* in, float* out);

}  // namespace VELM_OXA
