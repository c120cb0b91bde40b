// Fixed-point convolution stack.
#include "cldnn_conv_stack_fix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cldnn_stack_ops.h"
#include "float_matrix_kernels.h"
#include "log/logging.h"
#include "mlp/w_mlp.h"
#include "nn_templates.h"
#include "util/saturate.h"

namespace VELM_OXA {

// Turns an int16 window of rows by bands into int8 rows for an LSTM, through four convolutions
// with one pooling and one concatenation step. prepare must come first, since it makes the buffers
// that fits checks a geometry against; until then fits returns 0. In run, each convolution leaves
// floats in f_, and normalize turns them into int8 for the following step.
int CldnnConvStackFix::fits(const CldnnStackGeometry& geom, const char* who) const {
  return window_ ? geom.fits(window_size_, tensor_size_, column_size_, who) : 0;
}

// Allocates once: a later call with another geometry keeps the old buffers, and fits tells whether
// they are large enough.
void CldnnConvStackFix::prepare(const CldnnStackGeometry& geom) {
  if (window_) return;
  window_size_ = size_t(geom.max_rows()) * CldnnStackGeometry::kBands;
  tensor_size_ = geom.max_tensor();
  column_size_ = geom.max_columns();
  window_.reset(new int16_t[window_size_]());
  wide_.reset(new int16_t[window_size_]());
  columns_.reset(new int16_t[column_size_]());
  x_.reset(new int8_t[tensor_size_]());
  y_.reset(new int8_t[tensor_size_]());
  f_.reset(new float[tensor_size_]());
}

void CldnnConvStackFix::clear() {
  if (!window_) return;
  std::fill(window_.get(), window_.get() + window_size_, int16_t(0));
  std::fill(wide_.get(), wide_.get() + window_size_, int16_t(0));
  std::fill(columns_.get(), columns_.get() + column_size_, int16_t(0));
  std::fill(x_.get(), x_.get() + tensor_size_, int8_t(0));
  std::fill(y_.get(), y_.get() + tensor_size_, int8_t(0));
  std::fill(f_.get(), f_.get() + tensor_size_, 0.0f);
}

CldnnShape CldnnConvStackFix::ConvolutionForward(const MLPCldnnMemResFixpoint& m,
                                                 const CldnnStackGeometry& geom, int k,
                                                 const int8_t* in, const CldnnShape& s) {
  CldnnShape o;
  o.c = geom.out_channels(k);
  // Partial strides are dropped: width 40, padding 1, kernel 3 and stride 2 give 39 / 2 = 19, plus
  // 1, so 20.
  o.w = (s.w + 2 * geom.pad_w(k) - geom.kernel_w(k)) / geom.stride_w(k) + 1;
  o.h = (s.h + 2 * geom.pad_h(k) - geom.kernel_h(k)) / geom.stride_h(k) + 1;
  const size_t n = size_t(o.w) * o.h;
  const int kp = geom.padded_rows(k);
  float* out = f_.get();
  // The first convolution ignores `in` and reads the int16 data in wide_. Its factor is 2^-30 for
  // 15 + 15 fractional bits; the int8 ones use 2^-14 for 7 + 7.
  if (k == 0) {
    int16_t* col = columns_.get();
    im2col_cpu_ali<int16_t>(wide_.get(), s.c, s.w, s.h, geom.kernel_w(k), geom.kernel_h(k),
                            geom.pad_w(k), geom.pad_h(k), geom.stride_w(k), geom.stride_h(k), col);
    const float scale = m.fConvScale_[0][0] * m.fConvScale_[0][1] * std::ldexp(1.0f, -30);
    neon_mat_mat_weight_16bit_in_16bit_out_float_1x4(n, o.c, kp, m.pW16_, col, out, scale);
  } else {
    const int j = k == 4 ? 3 : k;  // range pair: conv2, conv3, then the last convolution
    // The int16 column buffer is reused as bytes, so only one convolution's columns exist at a
    // time.
    int8_t* col = reinterpret_cast<int8_t*>(columns_.get());
    im2col_cpu_ali<int8_t>(in, s.c, s.w, s.h, geom.kernel_w(k), geom.kernel_h(k), geom.pad_w(k),
                           geom.pad_h(k), geom.stride_w(k), geom.stride_h(k), col);
    const float scale = m.fConvScale_[j][0] * m.fConvScale_[j][1] * std::ldexp(1.0f, -14);
    neon_mat_mat_weight_8bit_in_8bit_out_float_1x4(
        n, o.c, kp, reinterpret_cast<const int8_t*>(m.conv_[k].pW_), col, out, scale);
  }
  const float* bias = m.conv_[k].pB_;
  for (int c = 0; c < o.c; ++c)
    for (size_t i = 0; i < n; ++i) out[size_t(c) * n + i] += bias[c];
  return o;
}

// Overwrites f_ in place, then quantises. The caller passes 128 / range of the step that will read
// `out`, so a value equal to that range reaches 128 and saturates at 127.
void CldnnConvStackFix::normalize(const MLPCldnnMemResFixpoint& m, int j, const CldnnShape& s,
                                  float scale, int8_t* out) {
  bn_work_.resize(2 * size_t(s.c));
  float* f = f_.get();
  cldnn::BatchNormalize(m.bn_[j].pBn_, s.c, size_t(s.w) * s.h, f, bn_work_.data());
  const float slope = m.fReluSlope_;
  for (size_t i = 0, n = s.size(); i < n; ++i)
    out[i] = sp::round_sat<int8_t>(cldnn::leaky(f[i], slope) * scale);
}

int CldnnConvStackFix::run(const MLPCldnnMemResFixpoint& m, const CldnnStackGeometry& geom,
                           int rows) {
  int8_t* x = x_.get();
  int8_t* y = y_.get();
  const int bands = CldnnStackGeometry::kBands;
  // After the transpose, the time steps of one band lie next to each other, matching the shape of
  // one channel, width bands and height rows.
  cldnn::transpose(window_.get(), rows, bands, wide_.get());
  CldnnShape s{1, bands, rows};
  s = ConvolutionForward(m, geom, 0, nullptr, s);
  normalize(m, 0, s, 128.0f / m.fConvScale_[1][0], x);
  // x and y take turns as source and target, so no step overwrites what it is still reading.
  s = cldnn::PoolForward<int8_t>(x, s, geom.pool_w(), geom.pool_h(), 1, y);
  s = ConvolutionForward(m, geom, 1, y, s);
  normalize(m, 1, s, 128.0f / m.fConvScale_[2][0], x);
  s = ConvolutionForward(m, geom, 2, x, s);
  normalize(m, 2, s, 128.0f / m.fConvScale_[3][0], y);
  s = cldnn::ConcatFrForward(y, s, x);
  s = ConvolutionForward(m, geom, 4, x, s);
  // The rows are the first LSTM layer's input, quantised with its range.
  normalize(m, 3, s, 128.0f / m.fScale_[0][0], y);
  // Puts the channels of each time step side by side. This covers the whole tensor when its width
  // has come down to 1.
  cldnn::transpose(y, s.c, s.h, x);
  // Points into x_, so the rows last only until the next run or clear.
  out_ = x;
  return s.h;
}

}  // namespace VELM_OXA
