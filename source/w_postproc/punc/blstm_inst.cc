// The BiLSTM punctuation instance and its fixed-point computation.
//
// Layer outputs are unsigned bytes with a per-frame zero point (byte u
// stands for u + z, z from -128 to 0); gate sums are 32-bit, gate outputs
// and the cell 16-bit, each in its own power-of-two scale (Q) from the
// model's tables. The loader refuses models whose Q values would make a
// shift negative or too wide, so every shift below is within 0..30.
#include "blstm_inst.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernels/blstm_act_tables.h"
#include "kernels/punc_kernels.h"
#include "log/logging.h"
#include "postproc/b_lstm_resource_mgr.h"
#include "util/c_number.h"
#include "util/saturate.h"
#include "util/string_util.h"

namespace VELM_OXA {

namespace blstm_fix {

namespace {

inline int32_t Saturate(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

}  // namespace

// Brings v from scale qFrom to qTo, adds w, which is already in qTo, and saturates to 32 bits.
// With v = 100, w = 10 and Q 7 to 10 the result is 100 * 8 + 10 = 810.
int32_t AlignAdd(int32_t v, int qFrom, int qTo, int32_t w) {
  // Valid models keep |d| below 31; wider exponents are clamped so the
  // arithmetic stays defined.
  const int d = std::max(-31, std::min(31, qTo - qFrom));
  if (d >= 0) return Saturate(int64_t(v) * (int64_t(1) << d) + w);
  // v / 2^k + w = (v + w * 2^k) / 2^k, divided with truncation toward zero.
  const int64_t k = int64_t(1) << -d;
  // The division comes after the addition, so truncation happens once, on the sum. For v = -3, w =
  // 1 and k = 4 this gives (4 - 3) / 4 = 0, whereas truncating v first would give 1.
  return Saturate((int64_t(w) * k + v) / k);
}

namespace {

inline int32_t SatAdd(int32_t v, int64_t w) { return Saturate(int64_t(v) + w); }

// (v + 2^(a + 4)) >> (a - 8) with a 32-bit wrapping addition.
inline int32_t ActIndex(int32_t v, int a) {
  // Maps a value in Q a to a table index with 256 steps per unit and zero at 4096, so indices 0 to
  // 8191 span inputs from -16 up to 16. For a = 20, v = 1048576 (1.0) gives (2^20 + 2^24) >> 12 =
  // 4352. The sum is unsigned because signed overflow would be undefined.
  const uint32_t sum = uint32_t(v) + uint32_t(uint64_t(1) << (a + 4));
  return int32_t(sum) >> (a - 8);
}

inline int16_t Pow2(int o) { return int16_t(uint16_t(uint32_t(1) << o)); }

}  // namespace

// Looks up the sigmoid of v, given in Q a, and returns it in Q o. Inputs past the table's ends
// give exactly 1 or 0; inside, the shift by 30 - o treats the entries as Q30.
int16_t Sig(int32_t v, int a, int o) {
  const int32_t i = ActIndex(v, a);
  if (i > 8191) return Pow2(o);
  if (i <= 0) return 0;
  return int16_t(punc_kern::g_sigmod[i] >> (30 - o));
}

// Works like Sig, but its lower end saturates at -1 instead of 0; in Q 11 the limits are 2048 and
// -2048.
int16_t Tanh(int32_t v, int a, int o) {
  const int32_t i = ActIndex(v, a);
  if (i > 8191) return Pow2(o);
  if (i <= 0) return int16_t(-Pow2(o));
  return int16_t(punc_kern::g_tanh[i] >> (30 - o));
}

// Reduces 32-bit values to bytes with one common zero point. After shift and clamp, values -3, 5
// and 200 become -3, 5 and 127; the minimum -3 is the zero point and the bytes are 0, 8 and 130.
// The minimum starts at 0, so the zero point is not positive and the differences fit 0 to 255.
void calc_Q_switch_unsi(unsigned long count, signed char qFrom, signed char qTo, const int32_t* src,
                        uint8_t* dst, signed char& zeroPoint) {
  zeroPoint = 0;
  if (count == 0) return;
  if (count > unsigned(CBLstmInst::kMaxCells)) count = CBLstmInst::kMaxCells;
  // 0 to 30 in every valid model; kept within a defined shift otherwise.
  const int s = std::max(0, std::min(31, int(static_cast<signed char>(qFrom - qTo))));
  // The minimum is known only after a full pass, so the clamped values wait here. This also lets
  // dst overlay src, as Step does with its output buffer.
  int8_t work[CBLstmInst::kMaxCells];
  int m = 0;
  for (unsigned long j = 0; j < count; ++j) {
    const int32_t v = src[j] >> s;
    const int c = v > 127 ? 127 : v < -128 ? -128 : int(v);
    work[j] = int8_t(c);
    m = std::min(m, c);
  }
  for (unsigned long j = 0; j < count; ++j) dst[j] = uint8_t(work[j] - m);
  zeroPoint = static_cast<signed char>(m);
}

// Moves a cell value from Q ac to Q qc and clamps it to 16 bits. From Q 22 to Q 11, 1.0 goes from
// 4194304 to 2048, and values of 16 or more end at 32767.
int16_t CellTo16(int32_t c, int ac, int qc) {
  const int32_t v = qc < ac ? c >> (ac - qc) : int32_t(uint32_t(c) << (qc - ac));
  return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

}  // namespace blstm_fix

using blstm_fix::AlignAdd;
using blstm_fix::SatAdd;

namespace {

// The output stage reads zero points in groups of four frames, so it can look up to three entries
// past the last one.
const int kZeroPoints = CBLstmInst::kMaxFrames + 3;
// Rows of a layer buffer: the frames, rounded up to 4 for the output stage.
const uint64_t kLayerRows = CBLstmInst::kMaxFrames + 4;

}  // namespace

CBLstmInst::CBLstmInst() = default;

CBLstmInst::~CBLstmInst() { FreeBuffers(); }

// The name selects the model and is kept, because Process_bilstm_punc later decides by it whether
// extra values are used.
int CBLstmInst::Initialize(std::string name) {
  if (name.empty()) {
    LOG(ERROR) << "Initialize failed, invalid res type: " << name << error_ret(-1);
    return -1;
  }
  name_ = name;
  return Bind(BLstmResourceMgr::GetInstance()->GetRes(name_.c_str()));
}

// Attaches a model and sizes all buffers for it. The instance shares ownership, so the header and
// Q pointers taken from the model stay valid while it is held. After a failure no model is
// attached, and processing returns -1.
int CBLstmInst::Bind(std::shared_ptr<const BibLstmMemRes> model) {
  static const char who[] = "CBLstmInst::Initialize";
  FreeBuffers();
  model_ = std::move(model);
  header_ = nullptr;
  qFwd_ = qBwd_ = nullptr;
  L_ = K_ = 0;
  if (model_ == nullptr) {
    LOG(WARNING) << "CBLstmInst::Initialize | can't find resource";
    return -1;
  }
  const BibLstmMemRes& m = *model_;
  const BibLstmResHeader& h = m.header;
  auto refuse = [&](const std::string& why) {
    LOG(ERROR) << who << " | model " << name_ << ": " << why << error_ret(-1);
    model_.reset();
    return -1;
  };
  if (m.emb_q == nullptr || m.out_w_q == nullptr) {
    return refuse("no fixed-point network (kind not computed)");
  }
  if (h.layer_num < uint32_t(kMinLayers) || h.layer_num > uint32_t(kMaxLayers)) {
    return refuse("layer_num " + std::to_string(h.layer_num) + " is outside 2..16");
  }
  if (h.out_dim < 1 || h.out_dim > uint32_t(kMaxClasses)) {
    return refuse("out_dim " + std::to_string(h.out_dim) + " is outside 1..20480");
  }
  Geometry g{};
  g.W[0] = h.layer_dim[0];
  for (uint32_t k = 1; k <= h.layer_num; ++k) {
    const uint32_t P = h.rec_layer[k];
    if (P < 1 || P > h.layer_num) {
      return refuse("rec_layer[" + std::to_string(k) + "] " + std::to_string(P) +
                    " is outside 1.." + std::to_string(h.layer_num));
    }
    g.W[k] = h.layer_dim[k];
    g.P[k] = P;
    // layer_dim covers both directions, so half the width of the layer recurred on is what one
    // direction feeds back.
    g.R[k] = h.layer_dim[P] / 2;
    // A zero cell_div must not divide here; it gives zero cells and is refused by the divisor
    // check after the loop.
    g.H[k] = P == k ? g.R[k] : h.cell_div == 0 ? 0 : h.layer_dim[k] / h.cell_div;
    // kMaxCells is also the size of the stack buffer in calc_Q_switch_unsi, so wider layers cannot
    // be allowed through.
    if (g.H[k] > uint32_t(kMaxCells) || g.R[k] > uint32_t(kMaxCells)) {
      return refuse("layer " + std::to_string(k) + " has " + std::to_string(g.H[k]) +
                    " cells and recurrent width " + std::to_string(g.R[k]) +
                    " (at most 2048 each)");
    }
  }
  if (h.frame_div != 1 || h.cell_div != 1) return refuse("frame_div and cell_div must be 1");
  header_ = &h;
  qFwd_ = &h.q[0][0];
  qBwd_ = &h.q[1][0];
  L_ = h.layer_num;
  K_ = h.out_dim;
  geo_ = g;
  if (!MakeBuffers()) {
    FreeBuffers();
    LOG(ERROR) << who << " | out of memory" << error_ret(-1);
    model_.reset();
    header_ = nullptr;
    qFwd_ = qBwd_ = nullptr;
    L_ = K_ = 0;
    return -1;
  }
  return 0;
}

// Attempts all allocations and reports at the end whether one failed; Bind then frees whatever was
// obtained.
bool CBLstmInst::MakeBuffers() {
  bool ok = true;
  auto make = [&](auto** p, uint64_t count) {
    my_aligned_malloc(p, count, 64);
    ok = ok && *p != nullptr;
  };
  uint32_t wmax = 0, hmax = 0;
  for (uint32_t k = 1; k <= L_; ++k) {
    const uint64_t H = geo_.H[k];
    // The same buffers hold 32-bit values per cell and are read as rows of R bytes by a layer that
    // recurs on this one, so they take the largest of the widths, and at least one element.
    const uint64_t wide = std::max<uint64_t>({geo_.W[k], H, geo_.R[k], 1});
    for (int d = 0; d < 2; ++d) {
      DirState& s = state_[k][d];
      make(&s.zp, kZeroPoints);
      make(&s.h, wide);
      make(&s.gate, 4 * H);
      make(&s.cell, wide);
      make(&s.tanh, std::max<uint64_t>(H, 1));
      s.z = 0;
    }
    // Both layer buffers are shared by all layers, so they are sized for the widest one.
    wmax = std::max({wmax, geo_.W[k], geo_.W[k - 1]});
    hmax = std::max(hmax, geo_.H[k]);
  }
  // A row of R bytes may start half a row in; the slack keeps the last
  // frame's copy inside the buffer whatever the widths.
  for (uint8_t*& b : layerBuf_) make(&b, kLayerRows * wmax + 2 * kMaxCells + 64);
  // Holds the four blocks of recurrent sums and later, within the same step, the 32-bit cell.
  // Being null is also the sign that the instance has no buffers.
  make(&recScratch_, 4 * uint64_t(std::max<uint32_t>(hmax, 1)));
  return ok;
}

// Pointers are reset after they are freed, so Bind, UnInitialize and the destructor may each call
// this, also one after another.
void CBLstmInst::FreeBuffers() {
  for (auto& layer : state_) {
    for (DirState& s : layer) {
      my_aligned_free(s.zp);
      my_aligned_free(s.h);
      my_aligned_free(s.gate);
      my_aligned_free(s.cell);
      my_aligned_free(s.tanh);
      s = DirState();
    }
  }
  for (uint8_t*& b : layerBuf_) {
    my_aligned_free(b);
    b = nullptr;
  }
  my_aligned_free(recScratch_);
  recScratch_ = nullptr;
}

// The model stays attached but the buffers are gone, so processing returns -1 until Initialize has
// run again.
int CBLstmInst::UnInitialize() {
  FreeBuffers();
  return 0;
}

// Clears outputs, cells and zero points of the last step, so that no state passes from one word
// sequence to the next. The per-frame zero points stay, since Step rewrites a frame's entry before
// the layer above reads it.
void CBLstmInst::InitGate() {
  for (uint32_t k = 1; k <= L_; ++k) {
    const uint64_t wide = std::max<uint64_t>({geo_.W[k], geo_.H[k], geo_.R[k], 1});
    for (DirState& s : state_[k]) {
      if (s.h == nullptr) continue;
      std::memset(s.h, 0, wide * 4);
      std::memset(s.cell, 0, wide * 4);
      std::memset(s.tanh, 0, std::max<uint64_t>(geo_.H[k], 1) * 2);
      s.z = 0;
    }
  }
}

// Types other than the handled ones are accepted and ignored. For the number settings a null value
// means zero; the priors need a list and return an error without one.
int CBLstmInst::SetParam(const char* value, tagLstmParaType type) {
  switch (type) {
    case LSTM_PARA_CALC_TYPE:
      // Base 0 lets the text choose its notation: 0x10 is 16 and 010 is 8.
      calcType_ = value == nullptr ? 0 : int(std::strtol(value, nullptr, 0));
      return 0;
    case LSTM_PARA_PRIOR_RATE:
      priorRate_ = value == nullptr ? 0.0f : float(sp::c_strtod(value, nullptr));
      return 0;
    case LSTM_PARA_SETTING_8:
      setting8_ = value == nullptr ? 0 : int(std::strtol(value, nullptr, 0));
      return 0;
    case LSTM_PARA_SETTING_9:
      setting9_ = value == nullptr ? 0 : int(std::strtol(value, nullptr, 0));
      return 0;
    case LSTM_PARA_PRIOR_VALUE:
      break;
    default:
      return 0;
  }
  if (value == nullptr) {
    LOG(ERROR) << "Invalid value, paratype is: " << int(type) << error_ret(pp_err::kPuncPriors);
    return pp_err::kPuncPriors;
  }
  std::vector<std::string> pieces;
  sp::split_str(value, pieces, ",", true, true, true, true, false);
  if (pieces.size() != size_t(kPriors)) {
    LOG(ERROR) << "prior_value: " << value << ", not equal to punc dim"
               << error_ret(pp_err::kPuncPriors);
    return pp_err::kPuncPriors;
  }
  // Reached only with the right number of pieces, so a list of the wrong length leaves the earlier
  // priors in place.
  for (int i = 0; i < kPriors; ++i) prior_[i] = float(sp::c_strtod(pieces[i].c_str(), nullptr));
  return 0;
}

std::string CBLstmInst::get_tag_string(unsigned long index) const {
  return model_ == nullptr ? std::string() : model_->get_tag_string(index);
}

// Splits the flat row-major values into n vectors of K. Rows past n, from added frames or
// rounding, are left out.
int transProb(std::vector<std::vector<float>>& probs, const float* values, unsigned int K,
              unsigned int n) {
  probs.clear();
  probs.reserve(n);
  for (unsigned int t = 0; t < n; ++t) {
    probs.emplace_back(values + uint64_t(t) * K, values + uint64_t(t + 1) * K);
  }
  return 0;
}

int CBLstmInst::Process_bilstm_punc(const std::vector<std::string>& words,
                                    std::vector<float>& extras,
                                    std::vector<std::vector<float>>& probs) {
  static const char who[] = "CBLstmInst::Process_bilstm_punc";
  probs.clear();
  if (model_ == nullptr || recScratch_ == nullptr) {
    LOG(ERROR) << who << " | the instance holds no model" << error_ret(-1);
    return -1;
  }
  const uint64_t n = words.size();
  // frame_add frames follow the words. Their feature rows are requested as padding and stay zero,
  // and they count towards the frame limit.
  const uint64_t frames = n + header_->frame_add;  // frame_div is 1
  if (frames > uint64_t(kMaxFrames)) {
    LOG(ERROR) << who << " | " << frames << " frames (" << n << " words) are above " << kMaxFrames
               << error_ret(-1);
    return -1;
  }
  if (priorRate_ != 0.0f && K_ > uint32_t(kPriors)) {
    LOG(ERROR) << who << " | " << K_ << " classes with a prior rate need more than " << kPriors
               << " priors" << error_ret(-1);
    return -1;
  }
  // These two kinds take no extra value per word. The caller's own vector is emptied, and the
  // feature builder then writes nothing behind the embedding.
  if (name_ == BibLstmMemRes::kKindPunc || name_ == BibLstmMemRes::kKindPuncEnglish) {
    extras.clear();
  }
  if (n == 0) return 0;
  // The output stage writes four rows at a time, so 5 frames need room for 8.
  const uint64_t rows = (frames + 3) & ~uint64_t(3);
  float* values = nullptr;
  my_aligned_malloc(&values, rows * K_, 64);
  if (values == nullptr) {
    LOG(ERROR) << who << " | out of memory" << error_ret(-1);
    return -1;
  }
  // The network runs for calculation type 1 alone; with other types probs is still filled with n
  // rows, taken from the buffer as it was allocated.
  if (calcType_ == 1) {
    int16_t* features = model_->MallocWrodFeture_fix(words, extras, size_t(frames - n));
    if (features == nullptr) {
      my_aligned_free(values);
      LOG(ERROR) << who << " | out of memory" << error_ret(-1);
      return -1;
    }
    // RunNetwork overwrites its count with the number of frames, so it gets a copy and n remains
    // the word count.
    unsigned int count = unsigned(n);
    Process_bilstm_fix_neon(count, features, values);
    BibLstmMemRes::FreeWrodFeture(features);
  }
  transProb(probs, values, K_, unsigned(n));
  my_aligned_free(values);
  return 0;
}

// Runs the layers and the softmax over one buffer; count goes in as words and comes back as
// frames, which is the row count the softmax works on.
int CBLstmInst::Process_bilstm_fix_neon(unsigned int& count, short* features, float* out) {
  // The output stage leaves each class value's integer in its float cell.
  const int rc = RunNetwork(count, features, reinterpret_cast<int32_t*>(out));
  if (rc == 0) SoftMax_fix(out, int(count));
  return rc;
}

int CBLstmInst::RunNetwork(unsigned int& count, const short* features, int32_t* out) {
  if (model_ == nullptr || recScratch_ == nullptr) return -1;
  InitGate();
  const uint64_t frames = uint64_t(count) + header_->frame_add;
  if (frames > uint64_t(kMaxFrames)) {
    count = 0;
    return -1;
  }
  const int T = int(frames);
  count = unsigned(T);
  if (T <= 0) return 0;
  const uint32_t W0 = geo_.W[0], W1 = geo_.W[1];
  uint8_t* buf = layerBuf_[0];
  // Forward walks up from frame 0 while backward walks down from T - 1, each carrying its own
  // state. Both write into the row of the frame they read: with W1 = 512, forward fills bytes 0 to
  // 255 and backward starts at byte 256.
  for (int s = 0; s < T; ++s) {
    const int tb = T - 1 - s;
    Step(1, 0, features + uint64_t(s) * W0, nullptr, buf + uint64_t(s) * W1, s);
    Step(1, 1, features + uint64_t(tb) * W0, nullptr, buf + uint64_t(tb) * W1 + (W1 - W1 / 2), tb);
  }
  for (uint32_t k = 2; k <= L_; ++k) {
    // The two buffers swap roles: layer 2 reads buffer 0 and writes 1, layer 3 reads 1 and writes
    // 0. A layer has to finish all frames before the next one starts, because the backward
    // direction begins at the last frame.
    const uint8_t* in = layerBuf_[k % 2];
    uint8_t* outb = layerBuf_[(k + 1) % 2];
    const uint32_t Win = geo_.W[k - 1], W = geo_.W[k];
    for (int s = 0; s < T; ++s) {
      const int tb = T - 1 - s;
      Step(int(k), 0, nullptr, in + uint64_t(s) * Win, outb + uint64_t(s) * W, s);
      Step(int(k), 1, nullptr, in + uint64_t(tb) * Win, outb + uint64_t(tb) * W + (W - W / 2), tb);
    }
  }
  OutputStage(layerBuf_[(L_ + 1) % 2], T, out);
  return 0;
}

// Advances direction d of layer k by one frame: gate sums, then activations, cell, output gate and
// output bytes. Gate blocks lie in the order c, i, f, o. Calls must follow the direction's time
// order, because the output, cell and zero point of the previous call are read here.
void CBLstmInst::Step(int k, int d, const int16_t* x16, const uint8_t* in8, uint8_t* outRow,
                      int t) {
  const BibLstmQSet& q = d == 0 ? *qFwd_ : *qBwd_;
  const BibLstmMemRes& m = *model_;
  DirState& st = state_[k][d];
  const uint32_t H = geo_.H[k], R = geo_.R[k], P = geo_.P[k];
  const uint64_t rows = 4 * uint64_t(H);
  int32_t* G = st.gate;

  // Input product, with the zero points of the layer below for frame t.
  if (k == 1) {
    punc_kern::calc_neon_vec_mat_weight_16bit_in_16bit_out_32bit(
        rows, geo_.W[0], m.q_section<int16_t>(kSecWx + d, 1), x16, G);
  } else {
    punc_kern::neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4(
        rows, geo_.W[k - 1], m.q_section<int8_t>(kSecWx + d, k), in8, G);
    // Input bytes u stand for u + z, so the true product is W * u plus z times the sum of the
    // row's weights. The row has two zero points, one per direction of the layer below, hence the
    // two partial sums.
    const WeiSumifo* sx = m.sec_sum[2 * d][k];
    const int64_t zf = state_[k - 1][0].zp[t], zb = state_[k - 1][1].zp[t];
    for (uint64_t r = 0; r < rows; ++r) {
      G[r] = SatAdd(SatAdd(G[r], int64_t(int32_t(uint32_t(sx[r].first) * uint32_t(zf)))),
                    int64_t(int32_t(uint32_t(sx[r].second) * uint32_t(zb))));
    }
  }
  const int qx[4] = {q.Q_w_cx[k], q.Q_w_ix[k], q.Q_w_fx[k], q.Q_w_ox[k]};
  const int qr[4] = {q.Q_w_cr[k], q.Q_w_ir[k], q.Q_w_fr[k], q.Q_w_or[k]};
  const int qb[4] = {q.Q_b_c[k], q.Q_b_i[k], q.Q_b_f[k], q.Q_b_o[k]};
  const int32_t* bias = m.q_section<int32_t>(kSecBias + d, k);
  const int qin = q.Q_out[k - 1];
  for (int X = 0; X < 4; ++X) {
    for (uint64_t r = X * uint64_t(H); r < (X + 1) * uint64_t(H); ++r) {
      // Moves the product into the bias scale while adding the bias. With the default tables,
      // layer 2 goes from Q 7 + 7 = 14 to Q 20, a factor of 64; layer 1 has 10 + 10 = 20 and needs
      // no shift.
      G[r] = AlignAdd(G[r], qin + qx[X], qb[X], bias[r]);
    }
  }

  // Recurrent product over the previous step of layer P in this direction.
  const DirState& prev = state_[P][d];
  int32_t* Rc = recScratch_;
  punc_kern::neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_1x4(
      rows, R, m.q_section<int8_t>(kSecWr + d, k), reinterpret_cast<const uint8_t*>(prev.h), Rc);
  const WeiSumifo* sr = m.sec_sum[2 * d + 1][k];
  const int32_t zprev = prev.z;
  for (uint64_t r = 0; r < rows; ++r) {
    // The fed-back vector comes from a single direction and has one zero point, so the sum over
    // the whole weight row is enough.
    Rc[r] = SatAdd(Rc[r], int64_t(int32_t(uint32_t(sr[r].total) * uint32_t(zprev))));
  }
  const int qp = q.Q_out[P];
  for (int X = 0; X < 4; ++X) {
    for (uint64_t r = X * uint64_t(H); r < (X + 1) * uint64_t(H); ++r) {
      G[r] = AlignAdd(Rc[r], qp + qr[X], qb[X], G[r]);
    }
  }

  // Peepholes of i and f on the previous 16-bit cell.
  int16_t* cell = reinterpret_cast<int16_t*>(st.cell);
  const int ac = q.Q_act_cell[k][0], qc = q.Q_act_cell[k][1];
  const int16_t* pi = m.q_section<int16_t>(kSecPeepI + d, k);
  const int16_t* pf = m.q_section<int16_t>(kSecPeepF + d, k);
  const int16_t* po = m.q_section<int16_t>(kSecPeepO + d, k);
  int32_t* Gc = G;
  int32_t* Gi = G + H;
  int32_t* Gf = G + 2 * uint64_t(H);
  int32_t* Go = G + 3 * uint64_t(H);
  for (uint32_t j = 0; j < H; ++j) {
    // With the defaults the product is in Q 11 + 12 = 23 and is divided by 8 for Q 20: a cell of
    // 2048 times a weight of 4096, both 1.0, gives 8388608 / 8 = 1048576, again 1.0.
    Gi[j] = AlignAdd(int32_t(cell[j]) * pi[j], qc + q.Q_w_ic[k], q.Q_b_i[k], Gi[j]);
    Gf[j] = AlignAdd(int32_t(cell[j]) * pf[j], qc + q.Q_w_fc[k], q.Q_b_f[k], Gf[j]);
  }

  // Activations, each block's 16-bit values in place of its 32-bit sums.
  int16_t* g16 = reinterpret_cast<int16_t*>(Gc);
  int16_t* i16 = reinterpret_cast<int16_t*>(Gi);
  int16_t* f16 = reinterpret_cast<int16_t*>(Gf);
  // Ascending order makes the overlay work: 16-bit entry j ends at byte 2j + 1, so writing it does
  // not touch 32-bit sums that are still to be read.
  for (uint32_t j = 0; j < H; ++j) {
    i16[j] = blstm_fix::Sig(Gi[j], q.Q_act_i[k][0], q.Q_act_i[k][1]);
    f16[j] = blstm_fix::Sig(Gf[j], q.Q_act_f[k][0], q.Q_act_f[k][1]);
    g16[j] = blstm_fix::Tanh(Gc[j], q.Q_act_c[k][0], q.Q_act_c[k][1]);
  }
  const int qi = q.Q_act_i[k][1], qf = q.Q_act_f[k][1], qg = q.Q_act_c[k][1];

  // Cell: g*i + f*c' in Q qg + qi (the 32-bit cell goes to the recurrence
  // scratch, free again), its tanh, then the 16-bit cell for the next step.
  int32_t* c32 = Rc;
  for (uint32_t j = 0; j < H; ++j) {
    // Both products are brought to the same scale before the sum. The result is then read with ac
    // as its scale, so qg + qi has to equal ac, as 11 + 11 = 22 does in the defaults.
    c32[j] = AlignAdd(int32_t(f16[j]) * cell[j], qf + qc, qg + qi, int32_t(g16[j]) * i16[j]);
  }
  for (uint32_t j = 0; j < H; ++j) {
    // The tanh is taken from the full 32-bit cell, before the next line reduces it to the 16 bits
    // kept for later steps.
    st.tanh[j] = blstm_fix::Tanh(c32[j], ac, qc);
    cell[j] = blstm_fix::CellTo16(c32[j], ac, qc);
  }

  // Output gate with its peephole on the new cell, then h = tanh(c) * o.
  int16_t* o16 = reinterpret_cast<int16_t*>(Go);
  for (uint32_t j = 0; j < H; ++j) {
    const int32_t go = AlignAdd(int32_t(cell[j]) * po[j], qc + q.Q_w_oc[k], q.Q_b_o[k], Go[j]);
    o16[j] = blstm_fix::Sig(go, q.Q_act_o[k][0], q.Q_act_o[k][1]);
  }
  const int qo = q.Q_act_o[k][1];
  for (uint32_t j = 0; j < H; ++j) st.h[j] = int32_t(st.tanh[j]) * o16[j];
  signed char z = 0;
  uint8_t* hb = reinterpret_cast<uint8_t*>(st.h);
  // The product tanh * o is in Q 11 + 11 = 22 by default and goes down to Q 7, a shift of 15. The
  // bytes overwrite the start of the 32-bit values in the same buffer, which is where the next
  // step reads them as its recurrent input.
  blstm_fix::calc_Q_switch_unsi(H, static_cast<signed char>(qc + qo),
                                static_cast<signed char>(q.Q_out[k]), st.h, hb, z);
  st.z = z;
  // The zero point is kept twice: z serves the next step's recurrence, zp[t] serves the layer
  // above or the output stage, which run after later frames have replaced z.
  st.zp[t] = z;
  std::memcpy(outRow, hb, R);
}

void CBLstmInst::OutputStage(const uint8_t* last, int frames, int32_t* out) {
  const BibLstmMemRes& m = *model_;
  const uint32_t WL = geo_.W[L_], K = K_;
  // Left shift from the product's scale to that of the output bias, 20 - (5 + 7) = 8 with the
  // defaults.
  const int e = (qFwd_->Q_b_cls[L_ + 1] - (qFwd_->Q_w_cls[L_ + 1] + qFwd_->Q_out[L_])) & 31;
  const int8_t* zf = state_[L_][0].zp;
  const int8_t* zb = state_[L_][1].zp;
  // The last group may reach past frames. Its surplus rows are computed too, which is why the
  // layer buffers and out are rounded up to four rows.
  for (int b = 0; b < frames; b += 4) {
    int32_t* O = out + uint64_t(b) * K;
    punc_kern::neon_rnn_mat_vec_weight_8bit_in_8bit_out_32bit_4x1(K, WL, m.out_w_q,
                                                                  last + uint64_t(b) * WL, O);
    for (int f = 0; f < 4; ++f) {
      for (uint32_t c = 0; c < K; ++c) {
        int32_t& v = O[uint64_t(f) * K + c];
        // The same zero point correction as for the layer inputs: first goes with the forward half
        // of the row and second with the backward half.
        const WeiSumifo& s = m.out_w_sum[c];
        v = SatAdd(v, int64_t(int32_t(uint32_t(s.first) * uint32_t(int32_t(zf[b + f])))));
        v = SatAdd(v, int64_t(int32_t(uint32_t(s.second) * uint32_t(int32_t(zb[b + f])))));
        const int32_t sum = int32_t(uint32_t(m.out_b_q[c]) + (uint32_t(v) << e));
        // The float of an int32 is an integer of at most 24 significant
        // bits; 2^31 itself is kept at the top of the range.
        v = sp::trunc_sat<int32_t>(float(sum));
      }
    }
  }
}

// Turns the integers left in the float cells into probabilities, or into log probabilities less
// the weighted log prior when a prior rate is set.
void CBLstmInst::SoftMax_fix(float* values, int frames) {
  const float scale = float(1.0 / double(uint64_t(1) << (qFwd_->Q_b_cls[L_ + 1] & 31)));
  const uint32_t K = K_;
  for (int t = 0; t < frames; ++t) {
    float* cells = values + uint64_t(t) * K;
    float M = -1e10f;
    for (uint32_t c = 0; c < K; ++c) {
      int32_t iv;
      // The cell holds the bits of an int32, so they are copied out; reading the cell as a float
      // would give an unrelated number.
      std::memcpy(&iv, &cells[c], 4);
      cells[c] = float(double(iv) * double(scale));
      M = std::max(M, cells[c]);
    }
    float sum = 0.0f;
    for (uint32_t c = 0; c < K; ++c) {
      // With the maximum subtracted, the largest term is exp(0) = 1. The exponentials cannot
      // overflow, and the sum is at least 1, so its reciprocal is finite.
      cells[c] = std::exp(cells[c] - M);
      sum += cells[c];
    }
    const float r = 1.0f / sum;
    // Sequences of up to four frames are special: all frames but the last get 1 for class 0 and
    // plain probabilities for the rest. With 3 frames this applies to frames 0 and 1, and priors
    // can act on frame 2 alone.
    const bool logs = priorRate_ != 0.0f && (frames > 4 || t == frames - 1);
    for (uint32_t c = 0; c < K; ++c) {
      if (logs) {
        // Computes log(p) - rate * log(prior); classes from index 4 upwards share the prior at
        // index 4.
        cells[c] = std::fma(-priorRate_, std::log(prior_[c < 5 ? c : 4]), std::log(cells[c] * r));
      } else if (frames <= 4 && t < frames - 1 && c == 0) {
        cells[c] = 1.0f;
      } else {
        cells[c] = cells[c] * r;
      }
    }
  }
}

}  // namespace VELM_OXA
