// Float LSTM executor.
#include "mlp_inst_executor_ublstm_float.h"

#include <algorithm>
#include <cstring>

#include "float_activations.h"
#include "float_matrix_kernels.h"
#include "res_loader/mlp_res_ubrnn_parser.h"

namespace VELM_OXA {

namespace {

// The cell update over U cells; g holds the gate sums in blocks g, i, f, o;
// the cell outputs replace block g.
void cell_update(float* g, const RnnLayer<float, float>& r, float* c, int U) {
  const float* bg = r.pBias_[0];
  const float* bi = r.pBias_[1];
  const float* bf = r.pBias_[2];
  const float* bo = r.pBias_[3];
  for (int j = 0; j < U; ++j) {
    // The input and forget gates peep at the squashed old cell value, while the output gate below
    // peeps at the new one, so the order of these lines matters.
    const float tc = tansion(c[j]);
    const float i = sigmoid(g[U + j] + tc * r.pPeepI_[j] + bi[j]);
    const float f = sigmoid(bf[j] + (g[2 * U + j] + tc * r.pPeepF_[j]));
    const float cn = c[j] * f + i * tansion(g[j] + bg[j]);
    const float tcn = tansion(cn);
    const float o = sigmoid(bo[j] + (g[3 * U + j] + r.pPeepO_[j] * tcn));
    // Writing in place works because g[j] of the first block was last read for cn, and the other
    // gates' sums lie at U+j, 2U+j and 3U+j, which this loop never writes.
    g[j] = tcn * o;
    c[j] = cn;
  }
}

}  // namespace

MlpInstExecutorUblstmFloat::MlpInstExecutorUblstmFloat(CFG_OXA_MLP* cfg)
    : MlpInstExecutorUblstm(cfg, "MlpInstExecutorUblstmFloat", "float") {}

MlpInstExecutorUblstmFloat::~MlpInstExecutorUblstmFloat() = default;

bool MlpInstExecutorUblstmFloat::try_delay_init(const UblstmShape& s) {
  const size_t S = size_t(window_.step());
  const size_t W = size_t(window_.window());
  const UblstmShape::Layer& b = s.layer[s.N + 1];
  // Floats of each work buffer: a layer's input and output, the backward
  // layer's state, S vectors of every fully connected layer.
  size_t n = size_t(b.Kr);
  // All four gate sums of one vector sit side by side, hence 4 U floats, sized for the widest
  // layer, the backward one included.
  size_t ngates = 4 * size_t(b.U);
  for (int l = 0; l <= s.N; ++l) {
    n = std::max(n, size_t(std::max(s.layer[l].Kx, s.layer[l].P)));
    ngates = std::max(ngates, 4 * size_t(s.layer[l].U));
  }
  // The fully connected layers run on S vectors at once, so their outputs need S rows; with S = 4
  // and 512 units that is 2048 floats.
  for (int j = 0; j < s.F; ++j) n = std::max(n, S * size_t(s.fc_out[j]));
  return buf_a_.reserve(n) && buf_b_.reserve(n) && gates_.reserve(ngates) &&
         reserve_shared(s, 2 * s.P0, W + S);
}

void MlpInstExecutorUblstmFloat::norm_fea(float* out, const float* in, int n) const {
  const float* mean = model_->pMean_;
  const float* inv = model_->pVar_;
  const int D = shape_.D;
  // The input may be several vectors of D values laid end to end, and the statistics repeat for
  // each: with D = 40, element 85 uses entry 5. pVar_ is a multiplier here, not a divisor.
  for (int i = 0; i < n; ++i) {
    const int d = i % D;
    out[i] = (in[i] - mean[d]) * inv[d];
  }
}

void MlpInstExecutorUblstmFloat::Relu(unsigned long rows, unsigned long cols, float* data,
                                      float slope) {
  const unsigned long n = rows * cols;
  for (unsigned long i = 0; i < n; ++i)
    if (data[i] < 0.0f) data[i] *= slope;
}

void MlpInstExecutorUblstmFloat::lstm_recur(float* g, float* out, float* h, float* c, int layer) {
  const RnnLayer<float, float>& r = model_->layers_[layer];
  const UblstmShape::Layer& d = shape_.layer[layer];
  // Adds to g, so the caller must have put the input projection there first. h still holds the
  // previous vector's output at this point and is replaced only at the end.
  calc_mat2mat_inc_mat_float(4 * d.U, d.Kr, h, r.pWr_[0], g, 1);
  cell_update(g, r, c, d.U);
  // cell_update left the U cell outputs at the start of g, which is why g is the input of the
  // projection.
  calc_mat2mat_float(d.P, d.U, g, r.pWproj_, out, 1);
  std::memcpy(h, out, sizeof(float) * size_t(d.P));
}

// Goes layer by layer rather than vector by vector: a layer finishes all c vectors before the next
// starts, which lets each input projection be one product. t0 is passed on only to store_outputs.
void MlpInstExecutorUblstmFloat::run_held_vectors(int t0, int c) {
  const UblstmShape& s = shape_;
  const int N = s.N;
  const float* in = held_.get();
  for (int l = 0; l <= N; ++l) {
    const RnnLayer<float, float>& r = model_->layers_[l];
    const UblstmShape::Layer& d = s.layer[l];
    const size_t G = 4 * size_t(d.U);
    // The input projections of all c vectors at once, then the recurrence.
    float* gates = chunk_gates_.get();
    // One product from pWx_[0] with 4 U output rows fills all four gate blocks, so the four gates'
    // weights must be contiguous in the order g, i, f, o.
    calc_mat2mat_float(G, d.Kx, in, r.pWx_[0], gates, c);
    // Two buffers take turns so that a layer never overwrites its own input: layer 0 writes buffer
    // 0, layer 1 reads it and writes buffer 1, layer 2 reads that and writes buffer 0 again.
    float* y = chunk_out_[l & 1].get();
    float* g = gates_.get();
    // Must go in input order, since hidden_ and cell_ carry the state from vector f to f + 1.
    for (int f = 0; f < c; ++f) {
      std::memcpy(g, gates + size_t(f) * G, sizeof(float) * G);
      lstm_recur(g, y + size_t(f) * size_t(d.P), hidden_[l].get(), cell_[l].get(), l);
    }
    store_outputs(l, t0, c, y);
    in = y;
  }
}

// The backward top layer takes the output of layer N-1, the same input as the forward top layer;
// UblstmShape::read checks that the lengths agree.
void MlpInstExecutorUblstmFloat::project_backward(const float* x, int m, float* out) {
  const UblstmShape::Layer& b = shape_.layer[shape_.N + 1];
  calc_mat2mat_float(4 * b.U, b.Kx, x, model_->layers_[shape_.N + 1].pWx_[0], out, m);
}

int MlpInstExecutorUblstmFloat::win_bwd_without_x_lstm(int t, bool flush) {
  const UblstmWindow::Span sp = window_.backward_span(t, flush);
  // A flush can have nothing left to output, for example W = S = 4 and t = 7, where the span has n
  // = 0 and k0 = -1.
  if (sp.k0 < 0) return sp.n;
  const int L = shape_.N + 1;
  const RnnLayer<float, float>& r = model_->layers_[L];
  const UblstmShape::Layer& d = shape_.layer[L];
  const int U = d.U;
  const int P0 = shape_.P0;
  float* hb = buf_a_.get();
  float* cb = cell_[L].get();
  float* g = gates_.get();
  // Every pass starts from a zero state; buf_a_ serves as the recurrent output here and is reused
  // by fc_batch, so nothing in it survives between passes.
  std::fill(hb, hb + d.Kr, 0.0f);
  std::fill(cb, cb + U, 0.0f);
  for (int k = sp.k0; k >= 0; --k) {
    // Walks back in time: with W = 8, S = 4 and t = 11, k runs 7 to 0 and f runs 11 to 4.
    const int f = t - sp.k0 + k;
    calc_mat2mat_float(4 * U, P0, hb, r.pWr_[0], g, 1);
    // The input product of each vector is read back from the ring instead of being computed again
    // for every window that covers it. W rows are enough because a pass spans at most W vectors.
    const float* x = proj_ring_.get() + size_t(window_.proj_row(f)) * 4 * size_t(U);
    for (int i = 0; i < 4 * U; ++i) g[i] = g[i] + x[i];
    cell_update(g, r, cb, U);
    calc_mat2mat_float(P0, U, g, r.pWproj_, hb, 1);
    // Later vectors only build up the state; in the example above just vectors 7 to 4 are stored.
    // The backward half goes P0 floats into the row, behind the forward half.
    if (k < sp.n)
      std::memcpy(out_ring_.get() + size_t(window_.ring_row(f)) * size_t(ring_row_len_) + P0, hb,
                  sizeof(float) * size_t(P0));
  }
  return sp.n;
}

void MlpInstExecutorUblstmFloat::fc_batch(int first_row, int n_out) {
  const UblstmShape& s = shape_;
  const int S = window_.step();
  // The S rows are read as one block without wrapping, because batches start at multiples of S and
  // the ring length is a multiple of S.
  const float* x = out_ring_.get() + size_t(first_row) * size_t(ring_row_len_);
  int k = ring_row_len_;
  float* bufs[2] = {buf_a_.get(), buf_b_.get()};
  int next = 0;
  // The output layer is left out because it takes no Relu and the head must run before it. With F
  // = 1 the loop is skipped and the output layer reads the ring rows directly.
  for (int j = 0; j < s.F - 1; ++j) {
    float* out = bufs[next];
    next ^= 1;
    calc_mat2mat_add_bias_float(s.fc_out[j], k, x, model_->dnn_[j].pW_, model_->dnn_[j].pB_, out,
                                S);
    if (j < relu_layers_) Relu(S, s.fc_out[j], out, relu_slope_);
    x = out;
    k = s.fc_out[j];
  }
  if (s.head) run_head(x);
  const int F = s.F - 1;
  const int cols = s.fc_out[F];
  // The buffer that does not hold x, so the last hidden output stays intact as input. All S rows
  // are computed even when n_out is smaller.
  float* y = bufs[next];
  calc_mat2mat_add_bias_float(cols, k, x, model_->dnn_[F].pW_, model_->dnn_[F].pB_, y, S);
  queue_scores(y, cols, n_out);
}

}  // namespace VELM_OXA
