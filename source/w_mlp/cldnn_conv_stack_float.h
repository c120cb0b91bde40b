// The convolution stack of the float convolutional executor: turns a window
// of normalised 40-band frames into output rows for the LSTM part. Each
// convolution builds its column matrix (one row of padded kernel length per
// output position), multiplies it with the weights and adds the bias, then
// batch normalisation and the leaky rectifier; max pooling after the first
// convolution; frequency positions stacked into channels before the last.
// Buffers are made once for the largest window of the geometry.
// Cost per window: O(sum over convolutions of positions * kernel rows * channels).
#pragma once

#include <memory>
#include <vector>

#include "cldnn_stack_geometry.h"

namespace VELM_OXA {

class CldnnConvStackFloat {
 public:
  // 0 when no buffer is made yet or `geom` fits the buffers made, else
  // 14008 (logged with `who`).
  int fits(const CldnnStackGeometry& geom, const char* who) const;
  // Makes the buffers for `geom` when none are made yet.
  void prepare(const CldnnStackGeometry& geom);
  bool ready() const { return window_ != nullptr; }

  // Room for the window: geometry max_rows rows of 40 floats.
  float* window() { return window_.get(); }
  // Runs the stack over the first `rows` rows of window() (time-major, 40
  // normalised values each; the buffer is used up). Returns the number T of
  // output rows, which rows() then holds as T rows of row_dim() values.
  int run(const MLPCldnnMemResFloat& m, const CldnnStackGeometry& geom, int rows);
  const float* rows() const { return out_; }

  void clear();

 private:
  // Convolution at position k of `in` (shape s) into `out`, bias added.
  CldnnShape ConvolutionForward(const MLPCldnnMemResFloat& m, const CldnnStackGeometry& geom, int k,
                                const float* in, const CldnnShape& s, float* out);
  // Batch normalisation j and the leaky rectifier, in place.
  void normalize(const MLPCldnnMemResFloat& m, int j, const CldnnShape& s, float* data);

  std::unique_ptr<float[]> window_, a_, b_, columns_;
  std::vector<float> bn_work_;
  size_t window_size_ = 0, tensor_size_ = 0, column_size_ = 0;
  const float* out_ = nullptr;
};

}  // namespace VELM_OXA
