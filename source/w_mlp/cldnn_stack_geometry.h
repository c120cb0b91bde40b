// Shapes of the convolution stack of the convolutional executors, taken from
// the model's geometry and checked once at start: three convolutions (the
// first followed by max pooling), the stacking of frequency positions into
// channels, and a 1 x 1 convolution whose output rows feed the LSTM part.
// Tensors are channel-major, then width (frequency), then height (time).
// Gives the buffer sizes a window of up to max_rows rows needs.
// Cost: O(1) per query.
#pragma once

#include <cstddef>

#include "res_loader/mlp_res_cldnn_parser.h"

namespace VELM_OXA {

struct CldnnShape {
  int c = 0;  // channels
  int w = 0;  // width (frequency)
  int h = 0;  // height (time)
  size_t size() const { return size_t(c) * size_t(w) * size_t(h); }
};

// Every tensor of the stack for one window.
struct CldnnStackShapes {
  CldnnShape window;   // 1 x 40 x rows
  CldnnShape conv[5];  // output of the convolution at positions 0, 1, 2, 4
  CldnnShape pooled;   // position 0 after pooling
  CldnnShape stacked;  // position 3: 2*C*W channels, width 1, half the height
};

class CldnnStackGeometry {
 public:
  static const int kPositions = 5;
  static const int kStackPosition = 3;
  static const int kBands = 40;

  // Takes the geometry of `g` for windows of min_rows .. max_rows rows whose
  // output rows feed an LSTM layer of `lstm_input` inputs (padded to 32). 0, or 14008 with a log
  // line naming `who` when the model is not the stack these executors run: not three convolutions,
  // kernels, strides, paddings or pools out of range, channel counts that do not chain or do not
  // give lstm_input values per row, an empty tensor, or tensors beyond any sane size.
  int init(const MlpCldnnGeometry& g, int lstm_input, int min_rows, int max_rows, const char* who);

  // After init: 0 when the model's convolution weights, biases and batch
  // normalisation vectors as loaded hold what the channel counts make the
  // stack read, else 14008 (logged with `who`).
  int check_room(const MlpCldnnGeometry& g, const char* who) const;

  void shapes(int rows, CldnnStackShapes* s) const;

  int kernel_w(int k) const { return kw_[k]; }
  int kernel_h(int k) const { return kh_[k]; }
  int stride_w(int k) const { return sw_[k]; }
  int stride_h(int k) const { return sh_[k]; }
  int pad_w(int k) const { return pw_[k]; }
  int pad_h(int k) const { return ph_[k]; }
  int pool_w() const { return pool_w_; }
  int pool_h() const { return pool_h_; }
  // Kernel rows of the convolution at position k: input channels x kernel
  // width x kernel height, and that rounded up to 32 (the stored row length).
  int kernel_rows(int k) const { return k_[k]; }
  int padded_rows(int k) const { return (k_[k] + 31) & ~31; }
  int out_channels(int k) const { return cout_[k]; }
  // Values of one output row (the last convolution's channels).
  int row_dim() const { return cout_[4]; }

  // Largest tensor and largest column matrix (output positions x padded
  // kernel rows) over every window up to max_rows, in elements.
  size_t max_tensor() const { return max_tensor_; }
  size_t max_columns() const { return max_columns_; }
  // 0 when buffers of these sizes, in elements, hold every window of this
  // geometry; otherwise logs under `who` and returns the invalid-model code.
  int fits(size_t window_size, size_t tensor_size, size_t column_size, const char* who) const;
  int max_rows() const { return max_rows_; }

 private:
  CldnnShape conv_out(int k, const CldnnShape& in) const;

  int kw_[kPositions] = {}, kh_[kPositions] = {};
  int sw_[kPositions] = {}, sh_[kPositions] = {};
  int pw_[kPositions] = {}, ph_[kPositions] = {};
  int cout_[kPositions] = {};
  int k_[kPositions] = {};
  int pool_w_ = 0, pool_h_ = 0;
  size_t max_tensor_ = 0, max_columns_ = 0;
  int max_rows_ = 0;
};

}  // namespace VELM_OXA
