// Shapes and checks of the convolution stack.
#include "cldnn_stack_geometry.h"

#include <algorithm>

#include "log/logging.h"
#include "mlp/w_mlp.h"

namespace VELM_OXA {

namespace {

// Upper bound for kernels, strides and pool sizes alike; paddings are held below their kernel
// instead.
const int kMaxKernel = 16;
const int kMaxChannels = 4096;
// Counted in elements, not bytes: 67108864, or 256 MiB for a float buffer.
const size_t kMaxElements = size_t(1) << 26;

int refuse(const char* who, const char* why) {
  LOG(ERROR) << who << " | model geometry: " << why << error_ret(OxaErr_Mlp_ResMissing);
  return OxaErr_Mlp_ResMissing;
}

bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

// A padded input smaller than the kernel gives 0 positions. The explicit test is needed because
// integer division truncates towards zero: -1 / 2 + 1 would report one position.
CldnnShape CldnnStackGeometry::conv_out(int k, const CldnnShape& in) const {
  CldnnShape o;
  o.c = cout_[k];
  const int nw = in.w + 2 * pw_[k] - kw_[k];
  const int nh = in.h + 2 * ph_[k] - kh_[k];
  o.w = nw < 0 ? 0 : nw / sw_[k] + 1;
  o.h = nh < 0 ? 0 : nh / sh_[k] + 1;
  return o;
}

void CldnnStackGeometry::shapes(int rows, CldnnStackShapes* s) const {
  *s = CldnnStackShapes();
  s->window.c = 1;
  s->window.w = kBands;
  s->window.h = rows;
  s->conv[0] = conv_out(0, s->window);
  s->pooled.c = s->conv[0].c;
  // Rounds up because PoolForward also keeps a partial block at the edge: 39 positions with pool 2
  // give 20.
  s->pooled.w = (s->conv[0].w + pool_w_ - 1) / pool_w_;
  s->pooled.h = (s->conv[0].h + pool_h_ - 1) / pool_h_;
  s->conv[1] = conv_out(1, s->pooled);
  s->conv[2] = conv_out(2, s->conv[1]);
  // Even and odd times become separate channels, hence the factor 2 and the halved height: 32
  // channels, width 5 and 21 times give 320 channels and 10 times, the last time being dropped.
  s->stacked.c = 2 * s->conv[2].c * s->conv[2].w;
  s->stacked.w = 1;
  s->stacked.h = s->conv[2].h / 2;
  s->conv[4] = conv_out(4, s->stacked);
}

// Relies on the channel counts and kernel rows that init stored, so init must have succeeded
// first.
int CldnnStackGeometry::check_room(const MlpCldnnGeometry& g, const char* who) const {
  const int convs[4] = {0, 1, 2, 4};
  for (int j = 0; j < 4; ++j) {
    const int k = convs[j];
    if (g.nConvRows_[k] < cout_[k] || g.nConvRowLen_[k] < padded_rows(k) ||
        g.nConvBias_[k] < cout_[k])
      return refuse(who, "convolution weights smaller than the channel counts");
    // Normalisation vectors are indexed by j, without the gap at position 3. The factor needs one
    // value because BatchNormalize reads its first element.
    if (g.nBnLen_[j] < cout_[k] || g.nBnFactor_[j] < 1)
      return refuse(who, "batch normalisation vectors shorter than the channel counts");
  }
  return 0;
}

// Fields are filled step by step, each check guarding the arithmetic after it. The smallest window
// decides whether a tensor is empty, the largest one the buffer sizes.
int CldnnStackGeometry::init(const MlpCldnnGeometry& g, int lstm_input, int min_rows, int max_rows,
                             const char* who) {
  if (g.nConvLayers_ != 3 || g.nCnnStages_ != kPositions)
    return refuse(who, "the stack needs three convolutions");
  for (int k = 0; k < kPositions; ++k) {
    if (k == kStackPosition) continue;
    kw_[k] = g.nKernelD0_[k];
    kh_[k] = g.nKernelD1_[k];
    sw_[k] = g.nStrideD0_[k];
    sh_[k] = g.nStrideD1_[k];
    pw_[k] = g.nPadD0_[k];
    ph_[k] = g.nPadD1_[k];
    // Strides of at least 1 keep conv_out from dividing by zero, and padding below the kernel size
    // makes the first kernel placement touch real input.
    if (!in_range(kw_[k], 1, kMaxKernel) || !in_range(kh_[k], 1, kMaxKernel) ||
        !in_range(sw_[k], 1, kMaxKernel) || !in_range(sh_[k], 1, kMaxKernel) ||
        !in_range(pw_[k], 0, kw_[k] - 1) || !in_range(ph_[k], 0, kh_[k] - 1))
      return refuse(who, "kernel, stride or padding out of range");
  }
  pool_w_ = g.nPool_[0];
  pool_h_ = g.nPool_[2];
  if (!in_range(pool_w_, 1, kMaxKernel) || !in_range(pool_h_, 1, kMaxKernel))
    return refuse(who, "pooling size out of range");
  for (int k : {0, 1, 2, 4}) {
    cout_[k] = g.nFeaOut_[k];
    if (!in_range(cout_[k], 1, kMaxChannels)) return refuse(who, "channel count out of range");
  }
  if (g.nFeaIn_[0] != 1 || g.nFeaIn_[1] != cout_[0] || g.nFeaIn_[2] != cout_[1])
    return refuse(who, "channel counts of the convolutions do not chain");
  k_[0] = kw_[0] * kh_[0];
  k_[1] = cout_[0] * kw_[1] * kh_[1];
  k_[2] = cout_[1] * kw_[2] * kh_[2];

  CldnnStackShapes s;
  // Output positions never decrease as rows are added, so checking the smallest window covers the
  // larger ones.
  shapes(min_rows, &s);
  if (s.conv[0].w < 1 || s.conv[0].h < 1 || s.conv[1].w < 1 || s.conv[1].h < 1 || s.conv[2].w < 1 ||
      s.conv[2].h < 1)
    return refuse(who, "a window gives an empty tensor");
  if (g.nFeaIn_[4] != s.stacked.c)
    return refuse(who, "stacked channels differ from the input of the last convolution");
  // Computed only now because the stacked channel count comes from the shapes; it does not depend
  // on the number of rows.
  k_[4] = s.stacked.c * kw_[4] * kh_[4];
  // With width 1, the float stack can transpose the last tensor as a plain channels x rows matrix.
  if (s.conv[4].w != 1) return refuse(who, "the last convolution must leave one position");
  // lstm_input is the first LSTM layer's input padded to 32.
  if (cout_[4] > lstm_input || cout_[4] <= lstm_input - 32)
    return refuse(who, "output rows do not match the input of the first LSTM layer");

  shapes(max_rows, &s);
  max_rows_ = max_rows;
  max_tensor_ = std::max({s.window.size(), s.conv[0].size(), s.pooled.size(), s.conv[1].size(),
                          s.conv[2].size(), s.stacked.size(), s.conv[4].size()});
  max_columns_ = 0;
  for (int k : {0, 1, 2, 4}) {
    // One column row per output position: 20 x 30 positions with 64 padded kernel rows need 38400
    // elements.
    const size_t n = size_t(s.conv[k].w) * size_t(s.conv[k].h);
    max_columns_ = std::max(max_columns_, n * size_t(padded_rows(k)));
  }
  if (max_tensor_ > kMaxElements || max_columns_ > kMaxElements)
    return refuse(who, "tensors beyond the executor's limits");
  return 0;
}

// Equal sizes pass, so a model with smaller tensors can reuse the buffers of a larger one.
int CldnnStackGeometry::fits(size_t window_size, size_t tensor_size, size_t column_size,
                             const char* who) const {
  if (size_t(max_rows()) * kBands > window_size || max_tensor_ > tensor_size ||
      max_columns_ > column_size) {
    LOG(ERROR) << who << " | the model needs larger tensors than the first model bound"
               << error_ret(OxaErr_Mlp_ResMissing);
    return OxaErr_Mlp_ResMissing;
  }
  return 0;
}

}  // namespace VELM_OXA
