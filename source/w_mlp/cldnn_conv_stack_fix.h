// The convolution stack of the fixed-point convolutional executor: the same
// steps as the float stack with quantised operands. Frames come in as int16
// (value * 32768 / input range); the first convolution multiplies int16
// columns with int16 weights, the others int8 columns with int8 weights,
// each product giving floats (the two ranges times 2^-30 or 2^-14); bias and
// batch normalisation in float; the leaky rectifier requantises to int8 with
// the range of the next step's input (the LSTM input range after the last
// convolution). Max pooling on int8 starts from 1.
// Cost per window: O(sum over convolutions of positions * kernel rows * channels).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cldnn_stack_geometry.h"

namespace VELM_OXA {

class CldnnConvStackFix {
 public:
  // As CldnnConvStackFloat::fits and prepare.
  int fits(const CldnnStackGeometry& geom, const char* who) const;
  void prepare(const CldnnStackGeometry& geom);
  bool ready() const { return window_ != nullptr; }

  // Room for the window: geometry max_rows rows of 40 int16.
  int16_t* window() { return window_.get(); }
  // Runs the stack over the first `rows` rows of window(). Returns the number
  // T of output rows, which rows() then holds as T rows of row_dim() int8.
  int run(const MLPCldnnMemResFixpoint& m, const CldnnStackGeometry& geom, int rows);
  const int8_t* rows() const { return out_; }

  void clear();

 private:
  // Convolution at position k of the int8 tensor `in` (shape s) into f_,
  // bias added; position 0 reads the int16 window through wide_.
  CldnnShape ConvolutionForward(const MLPCldnnMemResFixpoint& m, const CldnnStackGeometry& geom,
                                int k, const int8_t* in, const CldnnShape& s);
  // Batch normalisation j of f_, then the rectifier requantised with `scale`
  // into `out`.
  void normalize(const MLPCldnnMemResFixpoint& m, int j, const CldnnShape& s, float scale,
                 int8_t* out);

  std::unique_ptr<int16_t[]> window_, wide_, columns_;  // columns: int16 or int8 rows
  std::unique_ptr<int8_t[]> x_, y_;
  std::unique_ptr<float[]> f_;
  std::vector<float> bn_work_;
  size_t window_size_ = 0, tensor_size_ = 0, column_size_ = 0;
  const int8_t* out_ = nullptr;
};

}  // namespace VELM_OXA
