// The wake/intent classifier network.
#include "mlp/ac_speech_noise_builder_cldnn.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "int8_matrix_kernels.h"
#include "kernel_rounding.h"
#include "log/logging.h"
#include "util/saturate.h"

namespace VELM_OXA {

// Turns a stream of 256-byte int8 frames into four windows of class probabilities, with int8 dot
// products and float biases. start must accept a model first; pre_build can then make frames from
// wide integer features, build_ac takes one frame per step, and get_result copies the
// probabilities once build_ac has returned true. build_ac joins half of the previous frame, the
// current frame and half of the next, and forward takes that window through convolution, LSTM
// layers, a history of outputs and two full layers. These stages share acc_ and work_f_ as
// scratch, so each must finish with its values before the next overwrites them.
int32_t NDIM_OUTPUT_NOALIGN = 11;

namespace {

// Activations and weights are int8 in steps of range / 128, so a dot product times both ranges has
// 7 + 7 = 14 fractional bits. This factor turns it back into a real value.
const float kQ14 = 1.0f / 16384.0f;
const float kQ15 = 32768.0f;
const int kConvRows = 64;   // output channels
const int kConvCols = 320;  // five frames of 64
const int kConvSteps = 4;   // outputs per window
const int kHistoryStep = 128;
const int kHalf = 128;
const int kFc1Inputs = 640;
const int kForm9004 = 9004;
const int kForm15004 = 15004;

// trunc(acc * s +/- 0.5) with the sign of acc, one fused multiply-add.
inline int32_t near_prod(int32_t acc, float s) {
  // Halves round away from zero: acc 5 with s 0.5 gives 2.5 + 0.5 and so 3, acc -5 gives -3. A
  // zero acc takes the -0.5 and still truncates to 0.
  return sp::trunc_sat<int32_t>(std::fmaf(float(acc), s, acc > 0 ? 0.5f : -0.5f));
}

// trunc(x * s +/- 0.5) with the sign of x, one fused multiply-add.
inline int32_t near_f(float x, float s) {
  return sp::trunc_sat<int32_t>(std::fmaf(x, s, x > 0.0f ? 0.5f : -0.5f));
}

inline signed char clamp8(int32_t v) {
  return static_cast<signed char>(std::min(127, std::max(-128, v)));
}

// The float form of an output value: the extremes beyond the int32 range,
// otherwise v offset by 0.5 away from zero (not rounded).
inline float offset_half(float v) {
  if (v >= 2147483648.0f) return 2147483648.0f;
  if (v <= -2147483648.0f) return -2147483648.0f;
  return v >= 0.0f ? v + 0.5f : v - 0.5f;
}

// b = sat(2a + bias * 2^15): the product with its bias in 15 fractional bits.
inline int32_t with_bias_q15(int32_t a, float bias) {
  // The input has 14 fractional bits, so doubling it gives 15. With a = 16384 (1.0) and bias 0.5
  // the result is 32768 + 16384 = 49152, which is 1.5.
  return sp::round_sat<int32_t>(std::fmaf(bias, kQ15, 2.0f * float(a)));
}

// For a very negative x the exponential becomes infinite, the quotient 0 and the result -1, so no
// NaN arises at the ends.
inline float tanh_f(float x) { return 2.0f / (std::exp(-2.0f * x) + 1.0f) - 1.0f; }
inline float sigmoid_f(float x) { return 1.0f / (std::exp(-x) + 1.0f); }

int64_t align32(int64_t d) { return mlp_align_dim(d); }

}  // namespace

// Buffers get their full size here and are not resized later, which is why model_fits compares a
// model's dimensions with kMaxCells and kWorkValues.
AcSpeechNoiseBuilderCldnn::AcSpeechNoiseBuilderCldnn()
    : window_(kWindow, 0),
      work_f_(kWorkValues, 0.0f),
      work_q_(kWorkValues, 0),
      acc_(kWorkValues, 0),
      conv_q_(kConvSteps * kConvRows, 0),
      cell_q_(kMaxCells, 0),
      fc1_q_(kWorkValues, 0),
      history_(kHistory, 0),
      saved_half_(kHalf, 0),
      bn_mean_(kConvRows, 0.0f),
      bn_den_(kConvRows, 1.0f) {
  for (int l = 0; l < MAX_LSTM_LAYER; ++l) {
    out_[l].assign(kMaxCells, 0);
    c_[l].assign(kMaxCells, 0.0f);
    h_[l].assign(kMaxCells, 0);
  }
  running_ = true;
}

// Checks the pointers and dimensions that the kernels later rely on without testing them again.
// The first mismatch is logged and ends the check; nothing in the object changes.
bool AcSpeechNoiseBuilderCldnn::model_fits(const MlpCldnnIntentMemRes* m, int n) const {
  const char* who = "AcSpeechNoiseBuilderCldnn::start";
  auto refuse = [who](const char* why) {
    LOG(ERROR) << who << " | " << why << error_ret(OxaErr_Mlp_ResInvalid);
    return false;
  };
  if (m == nullptr) return refuse("no model");
  if (n != 8 && n != 9 && n != 11)
    return refuse("the output window size is not one the decision handles (8, 9 or 11)");
  if (m->nRnnFwdLayers_ < 1 || m->nRnnFwdLayers_ > MAX_LSTM_LAYER)
    return refuse("the model needs 1 or 2 LSTM layers");
  if (m->nConvLayers_ < 1 || m->nBnLayers_ < 1) return refuse("the model has no convolution");
  const MlpCldnnIntentMemRes::Conv& cv = m->conv_[0];
  if (cv.pW_ == nullptr || cv.pB_ == nullptr || cv.nCols_ != kConvRows || cv.nRows_ != kConvCols)
    return refuse("the convolution is not 64 x 320");
  for (const float* p : m->bn_[0].pBn_) {
    if (p == nullptr) return refuse("the batch normalisation is incomplete");
  }
  const MlpCldnnIntentMemRes::Fc& f2 = m->fc2_;
  // Both shapes yield 256 bytes per step: four frames of 64 outputs from 9004 inputs each, or one
  // frame of 256 outputs from 15004.
  if (f2.pW_ == nullptr || f2.pB_ == nullptr ||
      !((f2.nCols_ == kForm9004 && f2.nRows_ == kFrame / 4) ||
        (f2.nCols_ == kForm15004 && f2.nRows_ == kFrame)))
    return refuse("the bottleneck is neither 9004 x 64 nor 15004 x 256");
  // Width available to the next layer: 4 * 64 = 256 convolution outputs for the first, then the
  // projection width of the layer before. A layer may read fewer values than that, but not more.
  int in_width = kConvSteps * kConvRows;
  for (int l = 0; l < m->nRnnFwdLayers_; ++l) {
    const MlpCldnnIntentMemRes::Lstm& L = m->lstm_[l];
    for (int b = 0; b < 4; ++b) {
      if (L.pWx_[b] == nullptr || L.pWr_[b] == nullptr || L.pBias_[b] == nullptr)
        return refuse("an LSTM layer is incomplete");
    }
    if (L.pPeepI_ == nullptr || L.pPeepF_ == nullptr || L.pPeepO_ == nullptr ||
        L.pWproj_ == nullptr)
      return refuse("an LSTM layer is incomplete");
    const int U = L.nCellX_, P = L.nDimProj_;
    if (U < 1 || U > kMaxCells || L.nCellR_ != U || L.nCellB_ != U || L.nDimProjIn_ < U)
      return refuse("an LSTM layer's cell counts disagree or exceed 2048");
    // At least 128 outputs are needed because forward copies that many into the history. The
    // recurrent width may exceed P: lstm_op writes only the first P values of h, and the rest stay
    // zero.
    if (P < kHistoryStep || P > kMaxCells || L.nDimR_ < P || L.nDimR_ > kMaxCells)
      return refuse("an LSTM layer's projection is not 128 to 2048 wide");
    if (L.nDimX_ < 1 || L.nDimX_ > in_width) return refuse("an LSTM layer's input is too wide");
    in_width = P;
  }
  const MlpCldnnIntentMemRes::Fc& f1 = m->fc1_;
  if (f1.pW_ == nullptr || f1.pB_ == nullptr || f1.nCols_ != kFc1Inputs || f1.nRows_ < 1 ||
      f1.nRows_ > kWorkValues)
    return refuse("fc1 does not read the 640 history values");
  const MlpCldnnIntentMemRes::Fc& so = m->softmax_;
  if (so.pW_ == nullptr || so.pB_ == nullptr || so.nCols_ < 1 || so.nCols_ > f1.nRows_)
    return refuse("the output layer does not read fc1's outputs");
  // forward normalises four windows of n values in place, so n = 11 needs at least 44 outputs.
  if (so.nRows_ < 4 * n || so.nRows_ > kWorkValues)
    return refuse("the output layer does not hold four windows of posteriors");
  return true;
}

int AcSpeechNoiseBuilderCldnn::start(const void* model) {
  const auto* m = static_cast<const MlpCldnnIntentMemRes*>(model);
  const int n = NDIM_OUTPUT_NOALIGN;
  // Dropping the old model first means that a refused start leaves none behind: build_ac then
  // returns false and get_result reports a count of 0.
  model_ = nullptr;
  n_ = 0;
  if (!model_fits(m, n)) {
    clear();
    return OxaErr_Mlp_ResInvalid;
  }
  // Only the pointer is kept and the weights are read at every step, so the model must outlive its
  // use here.
  model_ = m;
  n_ = n;
  k0_ = m->fc2_.nCols_;
  m0_ = m->fc2_.nRows_;
  k0_stride_ = int(align32(k0_));
  m1_ = m->fc1_.nRows_;
  k2_ = m->softmax_.nCols_;
  k2_stride_ = int(align32(k2_));
  m2_ = m->softmax_.nRows_;
  for (int l = 0; l < m->nRnnFwdLayers_; ++l) {
    in_width_[l] = m->lstm_[l].nDimX_;
    cells_[l] = m->lstm_[l].nCellX_;
    proj_[l] = m->lstm_[l].nDimProj_;
  }
  const MlpCldnnIntentMemRes::Bn& bn = m->bn_[0];
  // The stored means and variances are sums that share one divisor, the single value in pBn_[4].
  // With a divisor of 4, a stored 10 means 2.5.
  const float recip = 1.0f / bn.pBn_[4][0];
  for (int c = 0; c < kConvRows; ++c) {
    bn_mean_[c] = bn.pBn_[2][c] * recip;
    const float var = bn.pBn_[3][c] * recip * 1.0068f;
    // The small addend keeps the divisor above zero for a channel whose variance is 0.
    bn_den_[c] = std::sqrt(var + 1e-9f);
  }
  std::fill(work_f_.begin(), work_f_.end(), 0.0f);
  clear();
  return 0;
}

// Full restart: after this, build_ac returns false for two steps, and the first step runs with
// running_ off. work_f_ is left as it is, so start zeroes it separately.
void AcSpeechNoiseBuilderCldnn::clear() {
  for (int l = 0; l < MAX_LSTM_LAYER; ++l) {
    std::fill(c_[l].begin(), c_[l].end(), 0.0f);
    std::fill(h_[l].begin(), h_[l].end(), 0);
  }
  std::fill(saved_half_.begin(), saved_half_.end(), 0);
  std::fill(history_.begin(), history_.end(), 0);
  ready_ = false;
  steps_ = 0;
  running_ = false;
}

// Lighter than clear: ready_, steps_ and running_ stay, so the next step can still give a result.
// Of the five history slots only the two oldest are zeroed, the same layout that a third step
// after clear leaves.
void AcSpeechNoiseBuilderCldnn::reset_state() {
  for (int l = 0; l < MAX_LSTM_LAYER; ++l) {
    std::fill(c_[l].begin(), c_[l].end(), 0.0f);
    std::fill(h_[l].begin(), h_[l].end(), 0);
  }
  std::fill(saved_half_.begin(), saved_half_.end(), 0);
  std::fill(history_.begin(), history_.begin() + 2 * kHistoryStep, 0);
}

// Converts fixed point with ibits fractional bits to a signed value where `range` maps to 2^obits.
// With ibits 15, obits 7 and range 4 the factor is 1/1024: 65536 (2.0) becomes 64, and 131072
// (4.0) becomes 128 and is cut to 127.
void AcSpeechNoiseBuilderCldnn::quant(const int* in, signed char* out, int n, float range,
                                      int ibits, int obits) {
  const float f = float(1 << obits) / (float(1 << ibits) * range);
  const int32_t lo = -(1 << obits), hi = (1 << obits) - 1;
  for (int i = 0; i < n; ++i) {
    const int32_t q = near_prod(in[i], f);
    out[i] = static_cast<signed char>(std::min(hi, std::max(lo, q)));
  }
}

// Multiplies n rows of b by the vector a and leaves results with 14 fractional bits in c. With
// both ranges 1, 64 * 64 = 4096 stands for 0.5 * 0.5 = 0.25. The raw sums pass through acc_.
void AcSpeechNoiseBuilderCldnn::cal_neon_mat_x_mat(const signed char* a, float sa,
                                                   const signed char* b, size_t stride, float sb,
                                                   int* c, int n, int k) {
  int8_rows_dot_32bit_1x4(size_t(n), size_t(k), reinterpret_cast<const int8_t*>(b), stride,
                          reinterpret_cast<const int8_t*>(a), acc_.data());
  const float s = sa * sb;
  for (int r = 0; r < n; ++r) c[r] = near_prod(acc_[r], s);
}

int AcSpeechNoiseBuilderCldnn::pre_build(int* in, signed char* out, int n) {
  const char* who = "AcSpeechNoiseBuilderCldnn::pre_build";
  // Any n other than 9004 counts as the 15004 form, so the test below in effect compares the
  // loaded model with one of two forms.
  const int want = n == kForm9004 ? kForm9004 : kForm15004;
  if (model_ == nullptr || k0_ != want || in == nullptr || out == nullptr) {
    LOG(ERROR) << who << " | row_size is not the same as weight_col" << error_ret(-1);
    return -1;
  }
  const MlpCldnnIntentMemRes::Fc& fc = model_->fc2_;
  const float r_in = model_->fFc2Scale_[0], r_w = model_->fFc2Scale_[1];
  const float r_dc = model_->fConvScale_[0];
  const int frames = n == kForm9004 ? 4 : 1;
  // The whole input is quantised into work_q_ before the loop, because the loop writes its
  // products over the start of `in`.
  quant(in, work_q_.data(), frames * k0_, r_in, 15, 7);
  // Goes from 15 fractional bits to int8 in the range of the convolution's input, so the bytes can
  // be passed to build_ac directly.
  const float f_out = 128.0f / (r_dc * kQ15);
  for (int s = 0; s < frames; ++s) {
    int* a = in + s * m0_;
    cal_neon_mat_x_mat(work_q_.data() + size_t(s) * k0_, r_in, fc.pW_, size_t(k0_stride_), r_w, a,
                       m0_, k0_);
    // a[m] holds the product; the frame's int8 values go to out. out may be
    // `in` itself: byte s*M0 + m lies in words that were already consumed.
    for (int m = 0; m < m0_; ++m) {
      const int32_t b = with_bias_q15(a[m], fc.pB_[m]);
      if (frames == 1) a[m] = b;
      out[s * m0_ + m] = clamp8(near_prod(b, f_out));
    }
  }
  return 0;
}

// A null cur or next stands for zeros. A wrong size changes no state and returns the present
// ready_, so an earlier result remains readable.
bool AcSpeechNoiseBuilderCldnn::build_ac(const signed char* cur, int size, bool /*flag*/,
                                         const signed char* next) {
  if (model_ == nullptr) return false;
  if (size != kFrame) {
    LOG(ERROR) << "AcSpeechNoiseBuilderCldnn::build_ac | frame size " << size << " is not 256"
               << error_ret(-1);
    return ready_;
  }
  signed char* w = window_.data();
  // The window is 128 + 256 + 128 = 512 bytes. The second half of cur is saved for the next call,
  // so neighbouring windows overlap by 256 bytes.
  std::memcpy(w, saved_half_.data(), kHalf);
  if (cur != nullptr) {
    std::memcpy(w + kHalf, cur, kFrame);
    std::memcpy(saved_half_.data(), cur + kHalf, kHalf);
  } else {
    std::memset(w + kHalf, 0, kFrame);
    std::fill(saved_half_.begin(), saved_half_.end(), 0);
  }
  if (next != nullptr) {
    std::memcpy(w + kHalf + kFrame, next, kHalf);
  } else {
    std::memset(w + kHalf + kFrame, 0, kHalf);
  }
  forward();
  return ready_;
}

// Copies whatever work_f_ holds without testing ready_; before the third step those are not
// probabilities. A null out only asks for the count, which is 44 for n = 11.
int AcSpeechNoiseBuilderCldnn::get_result(float* out, int& count) const {
  count = 4 * n_;
  if (out != nullptr) std::memcpy(out, work_f_.data(), sizeof(float) * size_t(count));
  return 0;
}

// Works per channel and accepts in == out. The means and divisors were prepared from bn_[0] in
// start, so layer has to be 0.
void AcSpeechNoiseBuilderCldnn::BatchNormalize(int layer, int C, int W, int H, const float* in,
                                               float* out) const {
  const MlpCldnnIntentMemRes::Bn& bn = model_->bn_[layer];
  const float* gamma = bn.pBn_[0];
  const float* beta = bn.pBn_[1];
  for (int c = 0; c < C; ++c) {
    for (int i = 0; i < W * H; ++i) {
      const int at = c * W * H + i;
      out[at] = std::fmaf(gamma[c], (in[at] - bn_mean_[c]) / bn_den_[c], beta[c]);
    }
  }
}

// One time step of a projected LSTM with peepholes. The cell state c stays in float between steps,
// while the projected output h is int8 and feeds the next step's recurrent product.
void AcSpeechNoiseBuilderCldnn::lstm_op(const signed char* in, signed char* out, signed char* h,
                                        float* c, int layer) {
  const MlpCldnnIntentMemRes::Lstm& L = model_->lstm_[layer];
  const float* sc = model_->fLstmScale_[layer];
  const float d_x = sc[0], d_c = sc[1], d_h = sc[2], w_x = sc[3], w_r = sc[4], w_p = sc[5];
  const int U = cells_[layer], P = proj_[layer];
  int32_t* z = acc_.data();
  // acc_ holds 8 * U sums here: four blocks of input products, then four of recurrent ones. The
  // blocks are input gate, forget gate, output gate and candidate, in that order.
  int32_t* zr = acc_.data() + 4 * U;
  for (int b = 0; b < 4; ++b) {
    int8_rows_dot_32bit_1x4(size_t(U), size_t(in_width_[layer]),
                            reinterpret_cast<const int8_t*>(L.pWx_[b]), size_t(L.nDimX_),
                            reinterpret_cast<const int8_t*>(in), z + b * U);
    int8_rows_dot_32bit_1x4(size_t(U), size_t(L.nDimR_), reinterpret_cast<const int8_t*>(L.pWr_[b]),
                            size_t(L.nDimR_), reinterpret_cast<const int8_t*>(h), zr + b * U);
  }
  const float s_x = d_x * w_x, s_r = d_h * w_r;
  for (int r = 0; r < 4 * U; ++r) {
    const int32_t zx = near_prod(z[r], s_x);
    // Truncation acts on the sum, and the half follows the sign of the recurrent part alone. Parts
    // of 10 and -2.3 give 10 - 2.8 = 7.2 and so 7, where rounding each part first would give 8.
    const float t = float(zx) + std::fmaf(float(zr[r]), s_r, zr[r] < 0 ? -0.5f : 0.5f);
    z[r] = sp::trunc_sat<int32_t>(t);
  }
  const float f_c = 128.0f / d_c;
  for (int j = 0; j < U; ++j) {
    const float g0 = std::fmaf(float(z[j]), kQ14, L.pBias_[0][j]);
    const float g1 = std::fmaf(float(z[U + j]), kQ14, L.pBias_[1][j]);
    const float g2 = std::fmaf(float(z[2 * U + j]), kQ14, L.pBias_[2][j]);
    const float g3 = std::fmaf(float(z[3 * U + j]), kQ14, L.pBias_[3][j]);
    // The input and forget gates look at the old cell value, the output gate at the new one, so
    // c[j] may be replaced only at the end of the pass.
    const float tc = tanh_f(c[j]);
    const float i = sigmoid_f(g0 + float(L.pPeepI_[j]) * tc);
    const float f = sigmoid_f(g1 + float(L.pPeepF_[j]) * tc);
    const float c2 = std::fmaf(c[j], f, tanh_f(g3) * i);
    const float tc2 = tanh_f(c2);
    const float o = sigmoid_f(g2 + float(L.pPeepO_[j]) * tc2);
    const float m = o * tc2;
    cell_q_[j] = clamp8(near_f(m, f_c));
    c[j] = c2;
  }
  // The projection reuses z, which is possible because the gate sums are spent once cell_q_ is
  // filled.
  int8_rows_dot_32bit_1x4(size_t(P), size_t(U), reinterpret_cast<const int8_t*>(L.pWproj_),
                          size_t(L.nDimProjIn_), reinterpret_cast<const int8_t*>(cell_q_.data()),
                          z);
  const float s_p = d_c * w_p, f_h = 128.0f / (d_h * 16384.0f);
  for (int p = 0; p < P; ++p) {
    // Two roundings in a row, first to 14 fractional bits and then to int8 in the range of h;
    // merging them into one factor could change the last bit.
    out[p] = clamp8(near_prod(near_prod(z[p], s_p), f_h));
    h[p] = out[p];
  }
}

void AcSpeechNoiseBuilderCldnn::forward() {
  if (model_ == nullptr) return;
  const MlpCldnnIntentMemRes& m = *model_;
  // Convolution: output step t reads window bytes 64t .. 64t + 319.
  const MlpCldnnIntentMemRes::Conv& cv = m.conv_[0];
  const float s_c = m.fConvScale_[0] * m.fConvScale_[1];
  for (int t = 0; t < kConvSteps; ++t) {
    int8_rows_dot_32bit_1x4(
        kConvRows, kConvCols, reinterpret_cast<const int8_t*>(cv.pW_), size_t(cv.nRows_),
        reinterpret_cast<const int8_t*>(window_.data() + kConvRows * t), acc_.data());
    // Each step stores its 64 channels together, so the first LSTM layer sees the steps in time
    // order.
    float* o = work_f_.data() + kConvRows * t;
    for (int c = 0; c < kConvRows; ++c) {
      const int32_t a = near_prod(acc_[c], s_c);
      o[c] = offset_half(std::fmaf(float(a), kQ14, cv.pB_[c]));
    }
    BatchNormalize(0, kConvRows, 1, 1, o, o);
  }
  // Leaky rectifier and quantisation for the first LSTM layer.
  const float f_x = 128.0f / m.fLstmScale_[0][0];
  // Negative values are scaled by the slope before quantising to the first LSTM layer's input
  // range; values outside that range saturate.
  for (int i = 0; i < kConvSteps * kConvRows; ++i) {
    const float x = work_f_[i];
    const float y = x > 0.0f ? x : x * m.fReluSlope_;
    conv_q_[i] = clamp8(near_f(y, f_x));
  }
  const signed char* in = conv_q_.data();
  for (int l = 0; l < m.nRnnFwdLayers_; ++l) {
    lstm_op(in, out_[l].data(), h_[l].data(), c_[l].data(), l);
    // With two layers, the second still runs on the zeroed output of the first, and its own output
    // enters the history. With one layer the history gets zeros.
    if (!running_) {
      // A step with the running flag off ends with zero states; the first
      // layer's output (kept with the float values) reads as zero too.
      std::fill(h_[l].begin(), h_[l].end(), 0);
      std::fill(c_[l].begin(), c_[l].end(), 0.0f);
      std::fill(work_f_.begin(), work_f_.begin() + kWorkValues / 4, 0.0f);
      std::fill(out_[0].begin(), out_[0].end(), 0);
    }
    in = out_[l].data();
  }
  ++steps_;
  running_ = true;
  // The oldest 128 values drop off the front and the newest go to the end. Only the first 128
  // outputs of the last layer are kept, even if its projection is wider.
  std::memmove(history_.data(), history_.data() + kHistoryStep, kHistory - kHistoryStep);
  std::memcpy(history_.data() + kHistory - kHistoryStep, in, kHistoryStep);
  // Steps one and two after clear only fill the history. At the third, the two oldest slots are
  // still zero.
  if (steps_ < 3) return;
  ready_ = true;
  // fc1 on the five history outputs, rectified.
  const MlpCldnnIntentMemRes::Fc& f1 = m.fc1_;
  const float r_in2 = m.fSoftmaxScale_[0], r_w2 = m.fSoftmaxScale_[1];
  int8_rows_dot_32bit_1x4(size_t(m1_), kFc1Inputs, reinterpret_cast<const int8_t*>(f1.pW_),
                          kFc1Inputs, reinterpret_cast<const int8_t*>(history_.data()),
                          acc_.data());
  const float s_1 = m.fFc1Scale_[0] * m.fFc1Scale_[1], f_2 = 128.0f / (r_in2 * kQ15);
  for (int i = 0; i < m1_; ++i) {
    const int32_t b = with_bias_q15(near_prod(acc_[i], s_1), f1.pB_[i]);
    // Rectifying after the clamp leaves 0 to 127.
    fc1_q_[i] = std::max<signed char>(0, clamp8(near_prod(b, f_2)));
  }
  // Output layer.
  const MlpCldnnIntentMemRes::Fc& so = m.softmax_;
  int8_rows_dot_32bit_1x4(size_t(m2_), size_t(k2_), reinterpret_cast<const int8_t*>(so.pW_),
                          size_t(k2_stride_), reinterpret_cast<const int8_t*>(fc1_q_.data()),
                          acc_.data());
  const float s_2 = r_in2 * r_w2;
  // From here the posteriors replace the convolution values in work_f_, in the layout that
  // get_result copies.
  for (int i = 0; i < m2_; ++i)
    work_f_[i] = offset_half(std::fmaf(float(near_prod(acc_[i], s_2)), kQ14, so.pB_[i]));
  // Four posterior windows of N values.
  for (int w = 0; w < 4; ++w) {
    float* x = work_f_.data() + w * n_;
    // Subtracting the maximum makes the largest exponential 1, so nothing overflows and sum is at
    // least 1. Scores 90 and 89 become 1 and 0.37, then 0.73 and 0.27.
    float mx = -1e10f;
    for (int i = 0; i < n_; ++i) mx = std::max(mx, x[i]);
    float sum = 0.0f;
    for (int i = 0; i < n_; ++i) {
      x[i] = std::exp(x[i] - mx);
      sum += x[i];
    }
    for (int i = 0; i < n_; ++i) x[i] /= sum;
  }
}

}  // namespace VELM_OXA
