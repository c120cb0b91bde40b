/*
 * Turns the variables of a parsed voice activity model into a model object for one of three
 * networks. Each load_8bit checks names and dimensions first, then copies the variables through a
 * BlockFiller into one aligned block, and attaches the object to the link as its last step, so an
 * earlier failure return leaves link->inner unchanged. The DNN and FSMN weights are copied as
 * integers. The LSTM weights arrive as floats, and several matrices are converted in place after
 * the copy. vad_free_model undoes a load according to the object's kind.
 */
#include "vad_mlp_resloader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "util/ux_memalign.h"
#include "vad/vad_res_errors.h"
#include "vad_log.h"

namespace Kestrum {

namespace {

// Carves the copies out of one aligned block; every failure is sticky.
template <class H>
class BlockFiller {
 public:
  BlockFiller(const MlpResHeaderParserV3<H>& p, uint64_t size)
      : p_(p), base_(static_cast<char*>(uxMemalign(size, 32))), at_(base_), end_(base_) {
    if (base_ == nullptr) {
      rc_ = vad_res_err::kInvParaVal;
    } else {
      end_ += size;
    }
  }
  template <class T>
  T* copy(const char* name) {
    // After one failure the later copies do nothing, so a caller can request a whole series and
    // test rc() once at the end.
    if (rc_ != 0) return nullptr;
    T* out = nullptr;
    bool missing = false;
    char* next = p_.template register_value_typed<T>(name, out, at_, end_, &missing);
    if (next == nullptr) {
      rc_ = missing ? vad_res_err::kInvParaVal : vad_res_err::kDamaged;
      return nullptr;
    }
    at_ = next;
    return out;
  }
  // Uninitialised room for n values of T.
  template <class T>
  T* room(uint64_t n) {
    if (rc_ != 0) return nullptr;
    uint64_t need = (n * sizeof(T) + 31) / 32 * 32;
    if (need > (uint64_t)(end_ - at_)) {
      rc_ = vad_res_err::kDamaged;
      return nullptr;
    }
    T* out = reinterpret_cast<T*>(at_);
    at_ += need;
    return out;
  }
  int rc() const { return rc_; }
  // Hands the block over (null after a failure, which frees it).
  void* release() {
    if (rc_ != 0) {
      uxMemalignFree(base_);
      base_ = nullptr;
    }
    // Clearing base_ passes ownership to the caller; otherwise the destructor would free the block
    // while the model still uses it.
    void* b = base_;
    base_ = nullptr;
    return b;
  }
  ~BlockFiller() { uxMemalignFree(base_); }

 private:
  const MlpResHeaderParserV3<H>& p_;
  char* base_;
  char* at_;
  char* end_;
  int rc_ = 0;
};

template <class H>
uint64_t block_size(const MlpResHeaderParserV3<H>& p) {
  return p.get_align_data_size() + 32ull * (uint64_t)(p.header().c.nvars + 4);
}

// Dimensions of a variable; false (and a missing flag) when absent.
template <class H>
bool dims(const MlpResHeaderParserV3<H>& p, const char* name, int& rows, int& cols, int& rc) {
  int i = p.get_var_index(name);
  if (i < 0) {
    VAD_LOGE("register_value_typed: can't find in resource %s", name);
    vad_log_error_code("NULL", 0);
    rc = vad_res_err::kInvParaVal;
    return false;
  }
  rows = p.get_var_nrows(i);
  cols = p.get_var_ncols(i);
  return true;
}

int refuse(const char* what, const char* name) {
  VAD_LOGE("load_8bit | %s: %s unusable by the network", what, name);
  vad_log_error_code("RES_MGR_ERROR_RES_DAMAGED", vad_res_err::kDamaged);
  return vad_res_err::kDamaged;
}

// "mean" and "var": one row of 40 features each.
template <class H>
int check_norm(const MlpResHeaderParserV3<H>& p, const char* loader) {
  int r = 0, c = 0, rc = 0;
  for (const char* n : {"mean", "var"}) {
    if (!dims(p, n, r, c, rc)) return rc;
    if (r != 1 || c != 40) return refuse(loader, n);
  }
  return 0;
}

// Accepts a row or a column, so 1 x 64 and 64 x 1 both give 64. A return of -1 means rc already
// holds the error.
template <class H>
int vec_len(const MlpResHeaderParserV3<H>& p, const char* name, int& rc) {
  int r = 0, c = 0;
  if (!dims(p, name, r, c, rc)) return -1;
  if (r != 1 && c != 1) {
    rc = refuse("vector", name);
    return -1;
  }
  return r * c;
}

}  // namespace

void vad_free_model(void* model) {
  if (model == nullptr) return;
  VadModelBase* b = static_cast<VadModelBase*>(model);
  // The kind tag picks the concrete type for the delete. The block is freed first because its
  // address is kept in the object; the weight and bias pointers lie inside that block and need no
  // free of their own.
  switch (b->kind) {
    case VadModelKind::kDnn: {
      MlpDnnMemRes* m = static_cast<MlpDnnMemRes*>(b);
      uxMemalignFree(m->mem);
      delete m;
      break;
    }
    case VadModelKind::kFsmn: {
      MlpFsmnMemRes* m = static_cast<MlpFsmnMemRes*>(b);
      uxMemalignFree(m->mem);
      delete m;
      break;
    }
    case VadModelKind::kLstm: {
      MlpLstmMemRes* m = static_cast<MlpLstmMemRes*>(b);
      uxMemalignFree(m->mem);
      delete m;
      break;
    }
  }
}

void MlpDnn_resloader::unload(void* model) { vad_free_model(model); }
void MlpFsmn_resloader::unload(void* model) { vad_free_model(model); }
void MlpLstm_resloader::unload(void* model) { vad_free_model(model); }

int MlpDnn_resloader::load_8bit(const MlpResHeaderParserV3<MlpResFileHeaderV3>& p,
                                GeneralResourceLink* link) {
  const char* who = "MlpDnn_resloader::load";
  int rc = check_norm(p, who);
  if (rc != 0) return rc;
  std::unique_ptr<MlpDnnMemRes> m(new MlpDnnMemRes);
  m->feature_dim = 40;
  m->layer_num = p.parse_nlayers("bias*");
  const int L = m->layer_num;
  // The limit of eight must be tested before the loop, which fills arrays of eight names.
  if (L < 2 || L > 8) return refuse(who, "bias*");
  char wn[8][32], bn[8][32];
  for (int i = 0; i < L; ++i) {
    // Layer 0 reads weights12 and bias2, layer 1 reads weights23 and bias3.
    std::snprintf(wn[i], sizeof wn[i], "weights%d%d", i + 1, i + 2);
    std::snprintf(bn[i], sizeof bn[i], "bias%d", i + 2);
    int r = 0, c = 0;
    if (!dims(p, wn[i], r, c, rc)) return rc;
    m->layer_cols[i] = (int32_t)vad_align8(c);
    m->layer_rows[i] = (int32_t)vad_align8(r);
    int nb = vec_len(p, bn[i], rc);
    if (nb < 0) return rc;
    if (nb != c) return refuse(who, bn[i]);
    if (i == 0 && m->layer_rows[0] != kInputDim) return refuse(who, wn[i]);
    if (i > 0 && m->layer_rows[i] != m->layer_cols[i - 1]) return refuse(who, wn[i]);
    // The last layer is exempt from the multiple of 32; its width must instead equal the
    // output_dim the new object starts with.
    if (i < L - 1 && m->layer_cols[i] % 32 != 0) return refuse(who, wn[i]);
    if (i == L - 1 && c != m->output_dim) return refuse(who, wn[i]);
  }
  m->input_dim = m->layer_rows[0];

  // Fixed-point bookkeeping (8-bit arithmetic).
  uint8_t qb[8], qw[8], qa[8] = {};
  for (int i = 0; i < L; ++i) {
    qb[i] = (uint8_t)(p.header().q[p.get_var_index(bn[i])] & 0xFF);
    qw[i] = (uint8_t)(p.header().q[p.get_var_index(wn[i])] & 0xFF);
  }
  // Each activation must deliver the format that, added to the next layer's weight format, gives
  // that layer's bias format. With qb[1] = 13 and qw[1] = 6, qa[0] is 7, and 7 + 6 is 13 again. If
  // the weight format is the larger one, as in 10 - 12, the byte wraps to 254 and the limit of 29
  // below refuses it.
  for (int i = 1; i < L; ++i) qa[i - 1] = (uint8_t)(qb[i] - qw[i]);
  uint8_t q = (uint8_t)m->feature_q;
  for (int i = 0; i < L; ++i) {
    m->q_bias[i].q_from = (uint8_t)(q + qw[i]);
    m->q_bias[i].q_to = qb[i];
    m->q_act[i].q_from = qb[i];
    m->q_act[i].q_to = qa[i];
    // The next layer starts from this activation's format, so only layer 0 can have differing
    // q_from and q_to in q_bias. The upper limit of 26 keeps the added 2^(q_from + 4) at 2^30 or
    // less, which fits a signed 32-bit value.
    q = qa[i];
    // The table activation shifts by q_from - 8 and adds 2^(q_from + 4).
    if (i < L - 1 && (qb[i] < 8 || qb[i] > 26 || qa[i] > 29)) return refuse(who, bn[i]);
  }

  BlockFiller<MlpResFileHeaderV3> f(p, block_size(p));
  m->mean = f.copy<float>("mean");
  m->var = f.copy<float>("var");
  for (int i = 0; i < L; ++i) {
    if (i == 0) {
      m->bias[0] = f.copy<int32_t>(bn[0]);
      m->weights[0] = f.copy<int16_t>(wn[0]);
    } else {
      m->bias[i] = f.copy<int16_t>(bn[i]);
      m->weights[i] = f.copy<int8_t>(wn[i]);
    }
  }
  // One test covers the copies above. On this return the destructors of f and m free the block and
  // the object.
  if (f.rc() != 0) {
    VAD_LOGE("MlpDnn_resloader::load function | pCur is NULL err");
    vad_log_error_code("RES_MGR_ERROR_INVALID_PARA_VALUE", f.rc());
    return f.rc();
  }
  m->mem = f.release();
  link->inner = m.release();
  link->inner_loaded = 1;
  return 0;
}

int MlpFsmn_resloader::load_8bit(const MlpResHeaderParserV3<MlpResFileHeaderV5>& p,
                                 GeneralResourceLink* link) {
  const char* who = "MlpFsmn_resloader::load";
  static const char* const kW[5] = {"dnn1_weight", "dnn2_weight", "fsmn2_weight", "dnn3_weight",
                                    "softmax_weight_"};
  static const char* const kB[5] = {"dnn1_bias", "dnn2_bias", "fsmn2_bias", "dnn3_bias",
                                    "softmax_bias_"};
  int rc = check_norm(p, who);
  if (rc != 0) return rc;
  std::unique_ptr<MlpFsmnMemRes> m(new MlpFsmnMemRes);
  m->feature_dim = 40;
  m->layer_num = p.parse_nlayers("dnn*_weight") + p.parse_nlayers("fsmn*_weight") +
                 p.parse_nlayers("softmax_weight_");
  int R[5], C[5];
  for (int i = 0; i < 5; ++i) {
    if (!dims(p, kW[i], R[i], C[i], rc)) return rc;
    if (vec_len(p, kB[i], rc) < 0) return rc;
    m->layer_rows[i] = R[i];
    m->layer_cols[i] = C[i];
  }
  m->input_dim = R[0];
  // Kernel shapes: int16 products over 120 inputs, int8 products over
  // multiples of 32, output pairs; each layer reads the one before.
  if (R[0] != kInputDim || C[0] % 2 != 0) return refuse(who, kW[0]);
  if (R[1] != C[0] || R[1] % 32 != 0 || C[1] % 8 != 0) return refuse(who, kW[1]);
  // The columns of fsmn2_weight count taps, from 1 to 22, not outputs. Its rows are the width,
  // which passes through unchanged: the next check therefore compares R[3] with R[2] instead of
  // C[2].
  if (R[2] != C[1] || C[2] < 1 || C[2] > kMaxTaps) return refuse(who, kW[2]);
  if (R[3] != R[2] || R[3] % 32 != 0 || C[3] % 2 != 0) return refuse(who, kW[3]);
  if (R[4] != C[3] || R[4] % 32 != 0 || C[4] != m->output_dim) return refuse(who, kW[4]);
  // The -1 leaves the length of fsmn2_bias uncompared; vec_len still requires it to be a vector.
  const int need_bias[5] = {C[0], C[1], -1, C[3], C[4]};
  for (int i = 0; i < 5; ++i) {
    int n = vec_len(p, kB[i], rc);
    if (n < 0) return rc;
    if (need_bias[i] >= 0 && n != need_bias[i]) return refuse(who, kB[i]);
  }

  BlockFiller<MlpResFileHeaderV5> f(p, block_size(p));
  m->mean = f.copy<float>("mean");
  m->var = f.copy<float>("var");
  m->weights[0] = f.copy<int16_t>(kW[0]);
  m->bias[0] = f.copy<int32_t>(kB[0]);
  for (int i = 1; i < 5; ++i) {
    m->weights[i] = f.copy<int8_t>(kW[i]);
    m->bias[i] = f.copy<int16_t>(kB[i]);
  }
  if (f.rc() != 0) return f.rc();
  // The scale array is split into two runs: layer 2 takes s[2] and s[7]. The sixth entry gets 0
  // for a, with s[10] as its b.
  const float* s = p.header().scale;
  for (int i = 0; i < 6; ++i) {
    m->layer_scale[i].a = i < 5 ? s[i] : 0.0f;
    m->layer_scale[i].b = s[5 + i];
  }
  m->mem = f.release();
  link->inner = m.release();
  link->inner_loaded = 1;
  return 0;
}

namespace {

// W'[j][k] = sum over m of W[j][m] * L(m, k), L stored as column blocks of n
// rows (L(m, k) at k * n + m); fused multiply-adds in ascending m.
void fold_adaptation(float* w, int cells, int n, const float* adapt, std::vector<float>& tmp) {
  tmp.assign((size_t)n, 0.0f);
  for (int j = 0; j < cells; ++j) {
    float* row = w + (size_t)j * (size_t)n;
    // Each new value needs the whole old row, so results gather in tmp and replace the row only
    // after the last k. With n = 2, row {1, 2} and adapt {3, 4, 5, 6}, the new row is {11, 17}: 1
    // * 3 + 2 * 4 and 1 * 5 + 2 * 6.
    for (int k = 0; k < n; ++k) {
      float acc = 0.0f;
      for (int mm = 0; mm < n; ++mm) acc = std::fmaf(row[mm], adapt[(size_t)k * n + mm], acc);
      tmp[(size_t)k] = acc;
    }
    std::memcpy(row, tmp.data(), sizeof(float) * (size_t)n);
  }
}

}  // namespace

int MlpLstm_resloader::load_8bit(const MlpResHeaderParserV3<MlpResFileHeaderV5>& p,
                                 GeneralResourceLink* link) {
  const char* who = "MlpLstm_resloader::load";
  int rc = check_norm(p, who);
  if (rc != 0) return rc;
  std::unique_ptr<MlpLstmMemRes> m(new MlpLstmMemRes);
  m->feature_dim = 40;
  m->lstm_layer_num = p.parse_nlayers("lstmp*_bias_");
  // Only one recurrent layer is computed: its float output cannot feed the
  // int16 input products of a second one.
  if (m->lstm_layer_num != 1) return refuse(who, "lstmp*_bias_");
  m->fc_layer_num = p.parse_nlayers("fc*_bias_") + p.parse_nlayers("softmax_bias_");
  int pi = p.get_param_index("is_ctc");
  // Without the parameter is_ctc is false. The comparison takes in the terminator, so only the
  // exact text "true" switches it on.
  m->is_ctc = pi >= 0 && std::strncmp(p.header().param_values[pi], "true", 16) == 0;

  int r = 0, c = 0, rp = 0, cp = 0, rr = 0, cr = 0;
  if (!dims(p, "lstmp1_w_gifo_x_", r, c, rc)) return rc;
  // The columns cover four gate blocks, so 2048 columns mean 512 cells. The multiple of 32 makes
  // the cell count a multiple of 8.
  const int cells = c / 4;
  if (r != kInputDim || c % 32 != 0 || cells < 8 || cells > kMaxCells)
    return refuse(who, "lstmp1_w_gifo_x_");
  if (!dims(p, "lstmp1_w_projection_", rp, cp, rc)) return rc;
  if (rp != cells || cp % 8 != 0 || cp < 8 || cp > kMaxCells)
    return refuse(who, "lstmp1_w_projection_");
  if (!dims(p, "lstmp1_w_gifo_r_", rr, cr, rc)) return rc;
  if (cr != c || rr != cp) return refuse(who, "lstmp1_w_gifo_r_");
  int br = 0, bc = 0;
  if (!dims(p, "lstmp1_bias_", br, bc, rc)) return rc;
  if (br != 1 || bc != c) return refuse(who, "lstmp1_bias_");
  for (const char* n : {"lstmp1_peephole_i_c_", "lstmp1_peephole_f_c_", "lstmp1_peephole_o_c_"}) {
    int len = vec_len(p, n, rc);
    if (len < 0) return rc;
    if (len != cells) return refuse(who, n);
  }
  int fr = 0, fc = 0, sr = 0, sc = 0;
  if (!dims(p, "fc2_weight_", fr, fc, rc)) return rc;
  // The fully connected layer reads a stack of projected outputs, so its rows are a whole number
  // of steps: 480 rows over a projection of 160 are 3 steps. As fr is at least cp, the limit of
  // 480 also bounds the projection.
  if (fr < cp || fr % cp != 0 || fr > kMaxHistory || fc % 8 != 0 || fc < 8)
    return refuse(who, "fc2_weight_");
  int len = vec_len(p, "fc2_bias_", rc);
  if (len < 0) return rc;
  if (len != fc) return refuse(who, "fc2_bias_");
  if (!dims(p, "softmax_weight_", sr, sc, rc)) return rc;
  if (sr != fc || sc < 8) return refuse(who, "softmax_weight_");
  len = vec_len(p, "softmax_bias_", rc);
  if (len < 0) return rc;
  if (len != sc) return refuse(who, "softmax_bias_");
  int pr = 0, pc = 0;
  if (!dims(p, "pri", pr, pc, rc)) return rc;
  // Adaptation needs both matrices; one alone is ignored and the weights stay unadapted.
  const bool adapt =
      p.get_var_index("lstmp1_w_g_x_L_") >= 0 && p.get_var_index("lstmp1_w_o_x_L_") >= 0;
  if (adapt) {
    for (const char* n : {"lstmp1_w_g_x_L_", "lstmp1_w_o_x_L_"}) {
      int ar = 0, ac = 0;
      dims(p, n, ar, ac, rc);
      if (ar != kInputDim || ac != kInputDim) return refuse(who, n);
    }
  }

  BlockFiller<MlpResFileHeaderV5> f(p, block_size(p));
  m->mean = f.copy<float>("mean");
  m->var = f.copy<float>("var");
  m->pri = f.copy<float>("pri");
  RnnLayer& L = m->layers[0];
  float* bias = f.copy<float>("lstmp1_bias_");
  float* wr = f.copy<float>("lstmp1_w_gifo_r_");
  float* wx = f.copy<float>("lstmp1_w_gifo_x_");
  // r is 160 here, which gives 4 frames a step. With is_ctc a step has one output, otherwise one
  // per frame, so a pri of 8 columns gives an output_dim of 8 or 2.
  m->frames_per_step = r / m->feature_dim;
  m->outputs_per_step = m->is_ctc ? 1 : m->frames_per_step;
  m->output_dim = m->outputs_per_step ? pc / m->outputs_per_step : 0;
  float* wp = f.copy<float>("lstmp1_w_projection_");
  L.peephole_i = f.copy<float>("lstmp1_peephole_i_c_");
  L.peephole_f = f.copy<float>("lstmp1_peephole_f_c_");
  L.peephole_o = f.copy<float>("lstmp1_peephole_o_c_");
  float* ag = adapt ? f.copy<float>("lstmp1_w_g_x_L_") : nullptr;
  float* ao = adapt ? f.copy<float>("lstmp1_w_o_x_L_") : nullptr;
  float* fw = f.copy<float>("fc2_weight_");
  m->fc_bias = f.copy<float>("fc2_bias_");
  m->softmax_weight = f.copy<float>("softmax_weight_");
  m->softmax_bias = f.copy<float>("softmax_bias_");
  // This test has to precede the pointer arithmetic and conversions below, because a failed copy
  // leaves null pointers.
  if (f.rc() != 0) return f.rc();

  const float* s = p.header().scale;
  L.x_block_cols = cells;
  L.x_rows = kInputDim;
  L.r_block_cols = cells;
  L.r_rows = cp;
  L.bias_block_cols = cells;
  L.p_cols = cp;
  L.p_rows = cells;
  // Entries 0 and 1 are crossed against the order of the fields: s[0] belongs to the recurrent
  // weights, s[1] to the input weights. The conversions below use the same entries, and the two
  // places must stay matched.
  L.scale_x = s[1];
  L.scale_r = s[0];
  L.scale_p = s[2];
  L.scale_5 = s[5];
  L.scale_6 = s[6];
  L.scale_7 = s[7];
  L.bias_g = bias;
  L.bias_i = bias + cells;
  L.bias_f = bias + 2 * cells;
  L.bias_o = bias + 3 * cells;
  const size_t qx = (size_t)cells * (size_t)L.x_rows;  // elements of one gate block
  const size_t qr = (size_t)cells * (size_t)L.r_rows;
  if (adapt) {
    std::vector<float> tmp;
    // Folding works on floats, so it must come before the input weights are converted in place. It
    // changes blocks 0 and 3, the ones handed out as w_x_g and w_x_o.
    fold_adaptation(wx, cells, L.x_rows, ag, tmp);
    fold_adaptation(wx + 3 * qx, cells, L.x_rows, ao, tmp);
    L.adapt_g = ag;
    L.adapt_o = ao;
  }
  for (int k = 0; k < 4; ++k) {
    Mat_float_to_int8_MaxFixPoint(wr + k * qr, (int)qr, s[0]);
    Mat_float_to_int16_MaxFixPoint(wx + k * qx, (int)qx, s[1]);
  }
  // The block starts are counted in floats even though the contents are now narrower. With qr = 64
  // the second int8 block begins 256 bytes after the first, not 64.
  int8_t* const r8[4] = {reinterpret_cast<int8_t*>(wr), reinterpret_cast<int8_t*>(wr + qr),
                         reinterpret_cast<int8_t*>(wr + 2 * qr),
                         reinterpret_cast<int8_t*>(wr + 3 * qr)};
  int16_t* const x16[4] = {reinterpret_cast<int16_t*>(wx), reinterpret_cast<int16_t*>(wx + qx),
                           reinterpret_cast<int16_t*>(wx + 2 * qx),
                           reinterpret_cast<int16_t*>(wx + 3 * qx)};
  L.w_r_g = r8[0];
  L.w_r_i = r8[1];
  L.w_r_f = r8[2];
  L.w_r_o = r8[3];
  L.w_x_g = x16[0];
  L.w_x_i = x16[1];
  L.w_x_f = x16[2];
  L.w_x_o = x16[3];
  Mat_float_to_int8_MaxFixPoint(wp, cells * cp, s[2]);
  L.w_p = reinterpret_cast<int8_t*>(wp);
  m->layer_kind[0] = 1;
  m->layer_kind[1] = 5;
  m->fc_cols = fc;
  m->fc_rows = fr;
  m->fc_scale = s[3];
  m->fc_scale2 = s[8];
  Mat_float_to_int8_MaxFixPoint(fw, fr * fc, s[3]);
  m->fc_weight = reinterpret_cast<int8_t*>(fw);
  m->softmax_cols = sc;
  m->softmax_rows = sr;
  m->mem = f.release();
  link->inner = m.release();
  link->inner_loaded = 1;
  return 0;
}

}  // namespace Kestrum
