// Float convolution stack.
#include "cldnn_conv_stack_float.h"

#include <algorithm>
#include <cstring>

#include "cldnn_stack_ops.h"
#include "float_matrix_kernels.h"
#include "log/logging.h"
#include "mlp/w_mlp.h"
#include "nn_templates.h"

namespace VELM_OXA {

// Before prepare there is nothing to compare with, so the geometry passes; afterwards it is
// measured against the element counts that prepare recorded.
int CldnnConvStackFloat::fits(const CldnnStackGeometry& geom, const char* who) const {
  return window_ ? geom.fits(window_size_, tensor_size_, column_size_, who) : 0;
}

// Buffers never grow: a later geometry runs in those of the first, so fits must have accepted it.
void CldnnConvStackFloat::prepare(const CldnnStackGeometry& geom) {
  if (window_) return;
  window_size_ = size_t(geom.max_rows()) * CldnnStackGeometry::kBands;
  tensor_size_ = geom.max_tensor();
  column_size_ = geom.max_columns();
  window_.reset(new float[window_size_]());
  a_.reset(new float[tensor_size_]());
  b_.reset(new float[tensor_size_]());
  columns_.reset(new float[column_size_]());
}

void CldnnConvStackFloat::clear() {
  if (!window_) return;
  std::fill(window_.get(), window_.get() + window_size_, 0.0f);
  std::fill(a_.get(), a_.get() + tensor_size_, 0.0f);
  std::fill(b_.get(), b_.get() + tensor_size_, 0.0f);
  std::fill(columns_.get(), columns_.get() + column_size_, 0.0f);
}

CldnnShape CldnnConvStackFloat::ConvolutionForward(const MLPCldnnMemResFloat& m,
                                                   const CldnnStackGeometry& geom, int k,
                                                   const float* in, const CldnnShape& s,
                                                   float* out) {
  // The bands are the column builder's rows and the times its columns, so
  // each column row runs over (channel, band offset, time offset), time fastest.
  float* col = columns_.get();
  im2col_cpu_ali<float>(in, s.c, s.w, s.h, geom.kernel_w(k), geom.kernel_h(k), geom.pad_w(k),
                        geom.pad_h(k), geom.stride_w(k), geom.stride_h(k), col);
  CldnnShape o;
  o.c = geom.out_channels(k);
  // For 40 bands, kernel 5, padding 2 and stride 2 this gives (40 + 4 - 5) / 2 + 1 = 20.
  o.w = (s.w + 2 * geom.pad_w(k) - geom.kernel_w(k)) / geom.stride_w(k) + 1;
  o.h = (s.h + 2 * geom.pad_h(k) - geom.kernel_h(k)) / geom.stride_h(k) + 1;
  const size_t n = size_t(o.w) * o.h;
  calc_mat2mat_cldnn(n, geom.padded_rows(k), col, m.conv_[k].pW_, out, o.c);
  const float* bias = m.conv_[k].pB_;
  // The product is channel-major, so channel c fills the n values from c * n and takes one bias.
  for (int c = 0; c < o.c; ++c)
    for (size_t i = 0; i < n; ++i) out[size_t(c) * n + i] += bias[c];
  return o;
}

// j counts normalisations, not positions: the convolution at position 4 uses j = 3.
void CldnnConvStackFloat::normalize(const MLPCldnnMemResFloat& m, int j, const CldnnShape& s,
                                    float* data) {
  bn_work_.resize(2 * size_t(s.c));
  cldnn::BatchNormalize(m.bn_[j].pBn_, s.c, size_t(s.w) * s.h, data, bn_work_.data());
  const float slope = m.fReluSlope_;
  for (size_t i = 0, n = s.size(); i < n; ++i) data[i] = cldnn::leaky(data[i], slope);
}

// The tensors a and b swap roles from step to step, so each step reads one and writes the other.
// The result stays in b, where rows() finds it until the next run or clear.
int CldnnConvStackFloat::run(const MLPCldnnMemResFloat& m, const CldnnStackGeometry& geom,
                             int rows) {
  float* a = a_.get();
  float* b = b_.get();
  const int bands = CldnnStackGeometry::kBands;
  // Puts time fastest, as the stack's tensors need: with 10 rows, row 2 band 3 moves from index 83
  // to 32.
  cldnn::transpose(window_.get(), rows, bands, a);
  CldnnShape s{1, bands, rows};
  s = ConvolutionForward(m, geom, 0, a, s, b);
  normalize(m, 0, s, b);
  s = cldnn::PoolForward(b, s, geom.pool_w(), geom.pool_h(), -2147483648.0f, a);
  // No pooling follows this convolution, so its output in b feeds the next one directly.
  s = ConvolutionForward(m, geom, 1, a, s, b);
  normalize(m, 1, s, b);
  s = ConvolutionForward(m, geom, 2, b, s, a);
  normalize(m, 2, s, a);
  // Stacking takes position 3, hence the jump from convolution 2 to 4.
  s = cldnn::ConcatFrForward(a, s, b);
  s = ConvolutionForward(m, geom, 4, b, s, a);
  normalize(m, 3, s, a);
  // Channels x rows to rows of channels.
  cldnn::transpose(a, s.c, s.h, b);
  out_ = b;
  return s.h;
}

}  // namespace VELM_OXA
