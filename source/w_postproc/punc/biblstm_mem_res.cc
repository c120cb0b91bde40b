// Loading, checking and quantising a punctuation model (see biblstm_mem_res.h).
#include "biblstm_mem_res.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <new>
#include <sstream>

#include "log/logging.h"
#include "util/regular_file.h"
#include "util/saturate.h"
#include "util/ux_memalign.h"

// The loader compares its name argument with these strings as a whole. The match decides which
// checks run, which layers are bound and whether fixed-point copies are made.
const char BibLstmMemRes::kKindPunc[] = "BILSTM_PUNC";
const char BibLstmMemRes::kKindPuncEnglish[] = "BILSTM_PUNC_ENGLISH";
const char BibLstmMemRes::kKindPuncPd[] = "BILSTM_PUNC_PD";
const char BibLstmMemRes::kKindSmooth[] = "BILSTM_SMOOTH";
const char BibLstmMemRes::kKindPara[] = "BILSTM_16K_PARA";
const char BibLstmMemRes::kKindTatata[] = "BILSTM_16K_tatata";

// ---------------------------------------------------------------------------
// Aligned buffers and conversions.

template <class T>
void my_aligned_malloc(T** out, unsigned long count, int alignment) {
  *out = nullptr;
  // The alignment must be a power of two of at least 8. Every refusal leaves *out null, which is
  // the only sign of failure the caller gets.
  if (alignment < 8 || (alignment & (alignment - 1)) != 0) return;
  // Tests by division because the product itself could wrap: for a 4-byte type, a count above 2^62
  // - 1 is refused.
  if (count > std::numeric_limits<uint64_t>::max() / sizeof(T)) return;
  const uint64_t bytes = uint64_t(count) * sizeof(T);
  void* p = uxMemalign(bytes, alignment);
  if (p == nullptr) return;
  // The zero fill is part of the contract: CalcBiSum adds to what its output buffer already holds.
  std::memset(p, 0, bytes);
  *out = static_cast<T*>(p);
}

// The template body is in this source file, so each element type used from another one needs an
// instantiation here to link.
template void my_aligned_malloc<uint8_t>(uint8_t**, unsigned long, int);
template void my_aligned_malloc<int8_t>(int8_t**, unsigned long, int);
template void my_aligned_malloc<int16_t>(int16_t**, unsigned long, int);
template void my_aligned_malloc<int32_t>(int32_t**, unsigned long, int);
template void my_aligned_malloc<float>(float**, unsigned long, int);
template void my_aligned_malloc<WeiSumifo>(WeiSumifo**, unsigned long, int);

void my_aligned_free(void* p) { uxMemalignFree(p); }

namespace {

// Only the low five bits count, which keeps the shift within 0..31 even for a Q that reads as a
// negative signed char: -1 is 0xFF and gives 31.
int QShift(signed char Q) { return static_cast<uint8_t>(Q) & 31; }

// A Q table entry as the conversions take it.
signed char Qv(uint8_t q) { return static_cast<signed char>(q); }

}  // namespace

// Converts floats to fixed point with Q fraction bits: scale, round to int32_t, then clamp to the
// range of T. With Q 7 the scale is 128, so 0.5 becomes 64, while 1.0 becomes 128 and is clamped
// to 127 for int8_t.
template <class T>
void CalcFix(const float* src, int count, signed char Q, T* dst) {
  // src[i] * 2^shift and its rounding half away from zero are exact in double.
  const double scale = std::ldexp(1.0, QShift(Q));
  for (int i = 0; i < count; ++i) {
    int32_t v = sp::round_sat<int32_t>(double(src[i]) * scale);
    if (v > std::numeric_limits<T>::max()) v = std::numeric_limits<T>::max();
    if (v < std::numeric_limits<T>::min()) v = std::numeric_limits<T>::min();
    dst[i] = static_cast<T>(v);
  }
}

template void CalcFix<int8_t>(const float*, int, signed char, int8_t*);
template void CalcFix<int16_t>(const float*, int, signed char, int16_t*);

// Biases use the whole int32_t range, so the second clamp of CalcFix has no counterpart here. With
// Q 10, 1.5 becomes 1536.
void CalcFixBias(const float* src, int count, signed char Q, int32_t* dst) {
  const double scale = std::ldexp(1.0, QShift(Q));
  for (int i = 0; i < count; ++i) dst[i] = sp::round_sat<int32_t>(double(src[i]) * scale);
}

// Adds the sums of the left and right half of each row to `out`, which must therefore start at
// zero. A row {1, 2, 3, 4} gives first 3, second 7 and total 10. With an odd width the middle
// column goes to the second half, so a single column counts wholly there.
template <class T>
void CalcBiSum(const T* matrix, int cols, int rows, WeiSumifo* out) {
  if (rows <= 0 || cols < 0) return;
  const int half = cols / 2;
  for (int r = 0; r < rows; ++r) {
    // Widened before the multiplication, since the row offset of a large matrix can exceed 32
    // bits.
    const T* row = matrix + int64_t(r) * cols;
    int32_t first = 0, second = 0;
    if (cols > 1) {
      for (int j = 0; j < half; ++j) first += row[j];
    }
    for (int j = half; j < cols; ++j) second += row[j];
    out[r].first += first;
    out[r].second += second;
    out[r].total = out[r].first + out[r].second;
  }
}

template void CalcBiSum<int8_t>(const int8_t*, int, int, WeiSumifo*);

// ---------------------------------------------------------------------------
// Where the model's bytes come from.

class BibLstmMemRes::Source {
 public:
  virtual ~Source() = default;
  virtual uint64_t size() const = 0;
  // Reads n bytes at pos; false on a short read.
  virtual bool Read(uint64_t pos, void* dst, uint64_t n) const = 0;
};

// Borrows the descriptor and never closes it; whoever opened it does that after the load.
class BibLstmMemRes::FileSource : public BibLstmMemRes::Source {
 public:
  explicit FileSource(int fd) : fd_(fd) {
    struct stat st;
    // A failed fstat or an empty file gives size 0, which ReadImage then refuses.
    size_ = fstat(fd, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
  }
  uint64_t size() const override { return size_; }
  bool Read(uint64_t pos, void* dst, uint64_t n) const override {
    uint8_t* p = static_cast<uint8_t*>(dst);
    while (n > 0) {
      // pread may deliver less than asked, so the loop goes on until n bytes have arrived, asking
      // for at most 1 GiB at a time. The explicit position leaves the descriptor's own file offset
      // unchanged.
      size_t chunk = n > (uint64_t(1) << 30) ? size_t(1) << 30 : size_t(n);
      ssize_t got = pread(fd_, p, chunk, off_t(pos));
      // An interrupted call has read nothing and is repeated. A result of 0 means the file ended
      // before n bytes, which counts as a failure just like an error.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      p += got;
      pos += uint64_t(got);
      n -= uint64_t(got);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
};

// Borrows the caller's bytes, which need to stay valid only during the load, because ReadImage
// copies header and payload out of them.
class BibLstmMemRes::MemSource : public BibLstmMemRes::Source {
 public:
  MemSource(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  uint64_t size() const override { return size_; }
  bool Read(uint64_t pos, void* dst, uint64_t n) const override {
    // Compares with the room left instead of forming pos + n, which could wrap. With size 100 and
    // pos 90, a request for 20 bytes fails against the 10 that remain.
    if (pos > size_ || n > size_ - pos) return false;
    if (n > 0) std::memcpy(dst, data_ + pos, size_t(n));
    return true;
  }

 private:
  const uint8_t* data_;
  uint64_t size_;
};

// ---------------------------------------------------------------------------
// Checks of a header against its payload.

namespace {

enum class Kind { kPunc, kPuncEnglish, kPuncPd, kSmooth, kPara, kTatata, kOther };

// Names must match exactly. Any other name becomes kOther, which still loads, with all layers
// bound as floats and no fixed-point copies.
Kind KindOf(const std::string& name) {
  if (name == BibLstmMemRes::kKindPunc) return Kind::kPunc;
  if (name == BibLstmMemRes::kKindPuncEnglish) return Kind::kPuncEnglish;
  if (name == BibLstmMemRes::kKindPuncPd) return Kind::kPuncPd;
  if (name == BibLstmMemRes::kKindSmooth) return Kind::kSmooth;
  if (name == BibLstmMemRes::kKindPara) return Kind::kPara;
  if (name == BibLstmMemRes::kKindTatata) return Kind::kTatata;
  return Kind::kOther;
}

bool Quantised(Kind k) {
  return k == Kind::kPunc || k == Kind::kPuncEnglish || k == Kind::kPuncPd || k == Kind::kSmooth;
}

// Indexed by section kind: even entries are the forward direction, odd ones the backward. Used for
// error messages only.
const char* const kSecNames[kBibLstmSecKinds] = {
    "W_x",        "W_x",        "W_r",        "W_r",        "bias",       "bias",    "peephole i",
    "peephole i", "peephole f", "peephole f", "peephole o", "peephole o", "kind 12", "kind 13"};

// Widths of one layer: input width, recurrent width and cells per direction.
struct LayerGeom {
  uint64_t in = 0;
  uint64_t r = 0;
  uint64_t n = 0;
};

// rec_layer[L] must already be known to index layer_dim; cell_div non-zero
// when rec_layer[L] != L.
LayerGeom Geom(const BibLstmResHeader& h, uint32_t L) {
  LayerGeom g;
  g.in = h.layer_dim[L - 1];
  // A layer's width covers both directions, so half of it is the recurrent width. With
  // rec_layer[L] == L and layer_dim[L] 256, r and n are both 128. If the layer recurs through
  // another layer of width 256 and has layer_dim[L] 1024 with cell_div 2, r is 128 and n is 512.
  const uint32_t rec = h.rec_layer[L];
  g.r = h.layer_dim[rec] / 2;
  g.n = rec == L ? g.r : h.layer_dim[L] / h.cell_div;
  return g;
}

// Float counts of the twelve sections of a layer, by kind m.
uint64_t SectionBytes(const LayerGeom& g, int m, bool* overflow) {
  uint64_t floats = 0;
  // Halving m drops the direction, as both directions have equal sizes. The input, recurrent and
  // bias sections hold four blocks each, a peephole just n floats. With n 128 and in 64, W_x takes
  // 4 * 128 * 64 floats, or 131072 bytes. The overflow flag is only ever raised here, so the
  // caller must clear it first.
  switch (m / 2) {
    case 0:
      *overflow |= __builtin_mul_overflow(4 * g.n, g.in, &floats);
      break;
    case 1:
      *overflow |= __builtin_mul_overflow(4 * g.n, g.r, &floats);
      break;
    case 2:
      floats = 4 * g.n;
      break;
    default:
      floats = g.n;
      break;
  }
  uint64_t bytes = 0;
  *overflow |= __builtin_mul_overflow(floats, uint64_t(4), &bytes);
  return bytes;
}

// Checks header fields against the payload; the first failure logs one
// ERROR line and makes every later check a no-op.
class LayoutCheck {
 public:
  // Keeps a reference to the header and the plain `who` pointer, so both must outlive the check.
  LayoutCheck(const BibLstmResHeader& h, uint64_t plen, const char* who)
      : h_(h), plen_(plen), who_(who) {}

  bool ok() const { return ok_; }

  // Returns false in every case, so a check can report and leave in one statement.
  bool Fail(const std::string& field, const std::string& why) {
    if (ok_) {
      LOG(ERROR) << who_ << " | " << field << ": " << why << error_ret(-1);
    }
    ok_ = false;
    return false;
  }

  // `bytes` at header offset `off` must lie inside the payload; float
  // sections must start on a 4-byte boundary of it. An empty section passes.
  bool Section(const std::string& field, uint32_t off, uint64_t bytes, bool floats,
               bool overflow = false) {
    if (!ok_) return false;
    if (overflow) return Fail(field, "size overflows 64 bits");
    if (bytes == 0) return true;
    // The order of the tests matters: the first makes the subtraction valid, the second makes the
    // room left valid. With payload_begin 1000 and a payload of 400 bytes, offset 1300 leaves 100
    // bytes, so a section of 104 fails.
    if (off < h_.payload_begin || off - h_.payload_begin > plen_ ||
        bytes > plen_ - (off - h_.payload_begin)) {
      std::ostringstream s;
      s.imbue(std::locale::classic());
      s << bytes << " bytes at offset " << off << " lie outside the payload [" << h_.payload_begin
        << ", " << uint64_t(h_.payload_begin) + plen_ << ")";
      return Fail(field, s.str());
    }
    // Measured from the start of the payload, not of the file: the payload buffer is allocated on
    // a 64-byte boundary, so a multiple of 4 within it is a properly aligned float address.
    if (floats && (off - h_.payload_begin) % 4 != 0) {
      std::ostringstream s;
      s.imbue(std::locale::classic());
      s << "float section at offset " << off << " is not 4-byte aligned in the payload";
      return Fail(field, s.str());
    }
    return true;
  }

  bool LayerNum(uint32_t max_layers, const char* kind) {
    if (!ok_) return false;
    // Has to run before the other checks, because they use layer_num as an index into the header's
    // arrays. This limit protects the arrays; the next one is the narrower limit of the kind.
    if (h_.layer_num > uint32_t(kBibLstmMaxLayerNum)) {
      return Fail("layer_num", std::to_string(h_.layer_num) + " is above 30");
    }
    if (h_.layer_num > max_layers) {
      return Fail("layer_num", std::to_string(h_.layer_num) + " is above the " +
                                   std::to_string(max_layers) + " layers of kind " + kind);
    }
    return true;
  }

  // Layers lo..hi: rec_layer within layer_num, cell_div where it divides,
  // then the twelve sections of both directions inside the payload.
  bool Layers(uint32_t lo, uint32_t hi) {
    // A range with lo above hi is valid and checks nothing, which is how a kind with no layer to
    // bind passes.
    for (uint32_t L = lo; ok_ && L <= hi; ++L) {
      // Must come before Geom, which uses rec_layer[L] as an index into layer_dim.
      if (h_.rec_layer[L] > h_.layer_num) {
        return Fail("rec_layer[" + std::to_string(L) + "]", std::to_string(h_.rec_layer[L]) +
                                                                " is above layer_num " +
                                                                std::to_string(h_.layer_num));
      }
      // Geom divides by cell_div only for a layer that recurs through another one, so 0 is
      // accepted when rec_layer[L] is L itself.
      if (h_.rec_layer[L] != L && h_.cell_div == 0) return Fail("cell_div", "0 divides layer_dim");
      const LayerGeom g = Geom(h_, L);
      for (int m = 0; m < 12; ++m) {
        bool overflow = false;
        const uint64_t bytes = SectionBytes(g, m, &overflow);
        const std::string field = "sec_off[" + std::to_string(m) + "][" + std::to_string(L) +
                                  "] (" + kSecNames[m] + ", layer " + std::to_string(L) +
                                  (m % 2 == 0 ? ", forward)" : ", backward)");
        if (!Section(field, h_.sec_off[m][L], bytes, true, overflow)) return false;
      }
    }
    return ok_;
  }

  // Output weights (out_dim rows of layer_dim[layer_num]) and bias.
  bool Output() {
    if (!ok_) return false;
    const uint64_t D = h_.layer_dim[h_.layer_num];
    uint64_t bytes = 0;
    bool overflow = __builtin_mul_overflow(uint64_t(h_.out_dim) * 4, D, &bytes);
    // The result can be ignored: a failure stays in ok_, so the bias check below then returns
    // false without a second log line.
    Section("out_w_off (output weights)", h_.out_w_off, bytes, true, overflow);
    return Section("out_b_off (output bias)", h_.out_b_off, uint64_t(h_.out_dim) * 4, true);
  }

  // The widths the int8 and int16 kernels step through, and the sizes the
  // computation needs, for a kind that is quantised.
  bool KernelWidths() {
    if (!ok_) return false;
    const uint32_t in0 = h_.layer_dim[0];
    // Layer 1 is looser than the rest because Quantise keeps its input weights at 16 bits and the
    // embedding is int16 too. From layer 2 on the input rows are int8 and need multiples of 16.
    if (in0 % 4 != 0) {
      return Fail("layer_dim[0]",
                  std::to_string(in0) + " (layer-1 input width) is not a multiple of 4");
    }
    if (h_.fea_row_dim != in0) {
      return Fail("fea_row_dim", std::to_string(h_.fea_row_dim) +
                                     " differs from the layer-1 input width " +
                                     std::to_string(in0));
    }
    if (h_.out_dim == 0) return Fail("out_dim", "0 output classes");
    for (uint32_t L = 1; L <= h_.layer_num; ++L) {
      const LayerGeom g = Geom(h_, L);
      const std::string l = std::to_string(L);
      // The integer division in Geom can give 0 for a layer that is not empty, for example
      // layer_dim 3 with cell_div 4.
      if (g.n == 0) return Fail("layer_dim[" + l + "]", "layer " + l + " has no cells");
      if (L >= 2 && g.in % 16 != 0) {
        return Fail(
            "layer_dim[" + std::to_string(L - 1) + "]",
            std::to_string(g.in) + " (int8 input rows of layer " + l + ") is not a multiple of 16");
      }
      // The recurrent width is half a layer's width, so that width must in effect be a multiple of
      // 32: 32 gives 16 and passes, 48 gives 24 and fails. The message names the layer the width
      // comes from, which may differ from L.
      if (g.r % 16 != 0) {
        return Fail("layer_dim[" + std::to_string(h_.rec_layer[L]) + "]",
                    std::to_string(g.r) + " (int8 recurrent rows of layer " + l +
                        ") is not a multiple of 16");
      }
    }
    const uint32_t D = h_.layer_dim[h_.layer_num];
    if (D % 16 != 0) {
      return Fail("layer_dim[" + std::to_string(h_.layer_num) + "]",
                  std::to_string(D) + " (int8 output-layer rows) is not a multiple of 16");
    }
    return true;
  }

  // The Q values the fixed-point computation reads from the 8-bit sets:
  // each within 0..30, activation inputs at least 8, no negative shift
  // where the computation shifts right (requantisation, output layer), and
  // every exponent of an aligned addition or shift below 31 in magnitude.
  bool ComputationQ() {
    if (!ok_) return false;
    const uint32_t L = h_.layer_num;
    for (uint32_t k = 1; k <= L; ++k) {
      for (int d = 0; d < 2; ++d) {
        const BibLstmQSet& q = h_.q[d][0];
        const std::string at = std::string(d == 0 ? " (forward)" : " (backward)");
        auto name = [&](const char* t, uint32_t i) {
          return std::string(t) + "[" + std::to_string(i) + "]" + at;
        };
        // Q values are unsigned bytes, so only the upper bound needs a test.
        auto range = [&](const char* t, uint32_t i, int v) {
          return v <= 30 || Fail(name(t, i), std::to_string(v) + " is outside 0..30");
        };
        auto exp = [&](const char* t, uint32_t i, int e, const char* what) {
          return (e > -31 && e < 31) ||
                 Fail(name(t, i), std::string(what) + " exponent " + std::to_string(e) +
                                      " is not below 31 in magnitude");
        };
        // Used as an index into Q_out, so rec_layer[k] must already be known to lie within
        // layer_num.
        const uint32_t P = h_.rec_layer[k];
        const struct {
          const char* x;
          const char* r;
          const char* b;
          uint8_t qx, qr, qb;
        } blocks[4] = {{"Q_w_cx", "Q_w_cr", "Q_b_c", q.Q_w_cx[k], q.Q_w_cr[k], q.Q_b_c[k]},
                       {"Q_w_ix", "Q_w_ir", "Q_b_i", q.Q_w_ix[k], q.Q_w_ir[k], q.Q_b_i[k]},
                       {"Q_w_fx", "Q_w_fr", "Q_b_f", q.Q_w_fx[k], q.Q_w_fr[k], q.Q_b_f[k]},
                       {"Q_w_ox", "Q_w_or", "Q_b_o", q.Q_w_ox[k], q.Q_w_or[k], q.Q_b_o[k]}};
        if (!range("Q_out", k - 1, q.Q_out[k - 1]) || !range("Q_out", k, q.Q_out[k]) ||
            !range("Q_out", P, q.Q_out[P]) || !range("Q_w_ic", k, q.Q_w_ic[k]) ||
            !range("Q_w_fc", k, q.Q_w_fc[k]) || !range("Q_w_oc", k, q.Q_w_oc[k])) {
          return false;
        }
        for (const auto& b : blocks) {
          // A product carries the sum of the Q values of its factors, and the exponent is the
          // distance from there to the Q of the bias. With Q_out[k - 1] 7, weight Q 6 and bias Q
          // 10 it is 10 - 13 = -3, which is allowed, since these alignments may go either way.
          if (!range(b.x, k, b.qx) || !range(b.r, k, b.qr) || !range(b.b, k, b.qb) ||
              !exp(b.b, k, b.qb - (q.Q_out[k - 1] + b.qx), "input alignment") ||
              !exp(b.b, k, b.qb - (q.Q_out[P] + b.qr), "recurrent alignment")) {
            return false;
          }
        }
        const struct {
          const char* t;
          const uint8_t* pair;
        } acts[5] = {{"Q_act_c", q.Q_act_c[k]},
                     {"Q_act_i", q.Q_act_i[k]},
                     {"Q_act_f", q.Q_act_f[k]},
                     {"Q_act_o", q.Q_act_o[k]},
                     {"Q_act_cell", q.Q_act_cell[k]}};
        for (const auto& a : acts) {
          if (!range(a.t, k, a.pair[0]) || !range(a.t, k, a.pair[1])) return false;
          if (a.pair[0] < 8) {
            return Fail(name(a.t, k),
                        "activation input Q " + std::to_string(a.pair[0]) + " is below 8");
          }
        }
        // The second entry of each pair is the Q of the activation's output, the first that of its
        // input. For the cell both are needed: `ac` where it enters its activation and `qc` where
        // it is stored and meets the peepholes.
        const int qg = q.Q_act_c[k][1], qi = q.Q_act_i[k][1], qf = q.Q_act_f[k][1];
        const int qo = q.Q_act_o[k][1], ac = q.Q_act_cell[k][0], qc = q.Q_act_cell[k][1];
        if (!exp("Q_b_i", k, q.Q_b_i[k] - (qc + q.Q_w_ic[k]), "peephole i alignment") ||
            !exp("Q_b_f", k, q.Q_b_f[k] - (qc + q.Q_w_fc[k]), "peephole f alignment") ||
            !exp("Q_b_o", k, q.Q_b_o[k] - (qc + q.Q_w_oc[k]), "peephole o alignment") ||
            !exp("Q_act_cell", k, (qg + qi) - (qf + qc), "cell alignment") ||
            !exp("Q_act_cell", k, ac - qc, "cell shift")) {
          return false;
        }
        // The cell output times the output gate has Q qc + qo and must come down to Q_out. With
        // 10, 15 and 7 the shift is 18. Unlike the alignments above it cannot be negative.
        const int s = qc + qo - q.Q_out[k];
        if (s < 0 || s >= 31) {
          return Fail(name("Q_out", k), "requantisation shift " + std::to_string(s) +
                                            " (q_c + q_o - Q_out) is outside 0..30");
        }
      }
    }
    // The output layer has a single set of Q values, taken from the forward direction at index L +
    // 1, the same place Quantise reads. With Q_w_cls 7, Q_out[L] 7 and Q_b_cls 20 the exponent is
    // 6.
    const BibLstmQSet& q = h_.q[0][0];
    const std::string at = "[" + std::to_string(L + 1) + "] (forward)";
    if (q.Q_w_cls[L + 1] > 30) return Fail("Q_w_cls" + at, "is outside 0..30");
    if (q.Q_b_cls[L + 1] > 30) return Fail("Q_b_cls" + at, "is outside 0..30");
    const int e = q.Q_b_cls[L + 1] - (q.Q_w_cls[L + 1] + q.Q_out[L]);
    if (e < 0 || e >= 31) {
      return Fail("Q_b_cls" + at, "output exponent " + std::to_string(e) +
                                      " (Q_b_cls - Q_w_cls - Q_out[" + std::to_string(L) +
                                      "]) is outside 0..30");
    }
    return true;
  }

  // Records of one dictionary: count = size / dict_rec_size.
  bool Dict(const char* field, uint32_t size, uint32_t off, uint32_t* count) {
    *count = 0;
    if (!ok_) return false;
    // An empty dictionary passes before the record size is looked at, so a zero dict_rec_size
    // matters only when there is something to divide.
    if (size == 0) return true;
    if (h_.dict_rec_size == 0) {
      return Fail("dict_rec_size",
                  std::string("0 with ") + field + " of " + std::to_string(size) + " bytes");
    }
    *count = size / h_.dict_rec_size;
    // The division drops an incomplete record at the end: 100 bytes with records of 32 give 3
    // records, and only those 96 bytes must lie inside the payload.
    return Section(field, off, uint64_t(*count) * h_.dict_rec_size, false);
  }

 private:
  const BibLstmResHeader& h_;
  uint64_t plen_;
  const char* who_;
  bool ok_ = true;
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction and release.

BibLstmMemRes::BibLstmMemRes() {
  // Release hands every table entry to the free function, so the tables must hold null before the
  // first load.
  std::memset(&header, 0, sizeof header);
  std::memset(sec_f, 0, sizeof sec_f);
  std::memset(para_info, 0, sizeof para_info);
  std::memset(sec_q16, 0, sizeof sec_q16);
  std::memset(sec_q, 0, sizeof sec_q);
  std::memset(sec_sum, 0, sizeof sec_sum);
  std::memset(weightHistogram, 0, sizeof weightHistogram);
  std::memset(outWeightHistogram, 0, sizeof outWeightHistogram);
}

BibLstmMemRes::~BibLstmMemRes() { Release(); }

// Takes the pointer by reference and nulls it, so releasing twice does not free a block twice.
template <class T>
static void FreeAligned(T*& p) {
  my_aligned_free(p);
  p = nullptr;
}

void BibLstmMemRes::ReleaseParsed() {
  // The float pointers either own their blocks or point into the payload, and owns_floats_ tells
  // which. Borrowed ones lie in the middle of the payload block and must not be freed, so they are
  // only cleared further down.
  if (owns_floats_) {
    for (auto& kind : sec_f) {
      for (float*& p : kind) FreeAligned(p);
    }
    FreeAligned(out_w_f);
    FreeAligned(out_b_f);
    FreeAligned(para_mat0_f);
    FreeAligned(para_mat1_f);
    owns_floats_ = false;
  }
  for (int m = 0; m < kBibLstmSecKinds; ++m) {
    for (int L = 0; L < kBibLstmMaxLayers; ++L) {
      FreeAligned(sec_q16[m][L]);
      FreeAligned(sec_q[m][L]);
      sec_f[m][L] = nullptr;
    }
  }
  for (auto& row : sec_sum) {
    for (WeiSumifo*& p : row) FreeAligned(p);
  }
  FreeAligned(out_w_q16);
  FreeAligned(out_b_q16);
  FreeAligned(out_w_q);
  FreeAligned(out_b_q);
  FreeAligned(out_w_sum);
  FreeAligned(fea_norm);
  // Points at the second half of the fea_norm block, so it is cleared and not freed on its own.
  fea_norm_var = nullptr;
  FreeAligned(out_prior);
  FreeAligned(emb_q);
  out_w_f = out_b_f = para_mat0_f = para_mat1_f = nullptr;
  std::memset(para_info, 0, sizeof para_info);
  emb.Release();
  word_fea_f.clear();
  word_fea_q.clear();
  word_dict = WordClass();
  tag_dict = WordClass();
  tfidf_dict = WordClass();
}

void BibLstmMemRes::Release() {
  // Drops the pointers into the payload before the payload itself goes.
  ReleaseParsed();
  FreeAligned(payload);
  payload_size = 0;
  std::memset(&header, 0, sizeof header);
}

// ---------------------------------------------------------------------------
// Loading.

int BibLstmMemRes::Restore_bin(const char* path, std::string name, int offset) {
  // Runs before the path is looked at, so a null path or a failed open leaves the object empty
  // instead of holding the previous model.
  Release();
  if (path == nullptr) return -1;
  int fd = sp::open_regular(path, O_RDONLY);
  if (fd < 0) return -1;
  int rc = Restore_fd(fd, name, offset);
  close(fd);
  return rc;
}

// The descriptor stays open and belongs to the caller, on success and on failure.
int BibLstmMemRes::Restore_fd(int fd, const std::string& name, int64_t offset) {
  FileSource src(fd);
  return Load(src, name, offset);
}

int BibLstmMemRes::Restore_mem(const void* data, size_t size, const std::string& name,
                               int64_t offset) {
  // Null data counts as zero bytes whatever the size says, so the load fails in ReadImage without
  // touching the pointer.
  MemSource src(data, data != nullptr ? size : 0);
  return Load(src, name, offset);
}

// Reads the header at `offset` and the whole payload behind it.
int BibLstmMemRes::ReadImage(const Source& src, int64_t offset, const char* who) {
  // Callers must have run Release first, because `payload` is overwritten below without being
  // freed. On failure a header or a payload may stay behind, which the callers release.
  const uint64_t size = src.size();
  if (offset < 0 || uint64_t(offset) > size) {
    LOG(ERROR) << who << " | offset: " << offset << " lies outside the file of " << size << " bytes"
               << error_ret(-1);
    return -1;
  }
  const uint64_t pos = uint64_t(offset);
  // The offset test above keeps the subtraction from wrapping. The header is copied byte for byte,
  // so its layout in memory must equal the one in the file.
  if (size - pos < kBibLstmHeaderBytes || !src.Read(pos, &header, kBibLstmHeaderBytes)) {
    std::memset(&header, 0, sizeof header);
    LOG(ERROR) << who << " | header: " << size - pos << " bytes from offset " << offset
               << ", a whole header is " << kBibLstmHeaderBytes << error_ret(-1);
    return -1;
  }
  if (header.payload_end < header.payload_begin) {
    LOG(ERROR) << who << " | payload_end: " << header.payload_end << " is below payload_begin "
               << header.payload_begin << error_ret(-1);
    return -1;
  }
  // payload_begin is the origin of the header's section offsets, not a position to read from: the
  // bytes always come from directly behind the header. With payload_begin 1000 and payload_end
  // 5000, 4000 bytes are read, and a section at offset 1200 starts at payload + 200.
  const uint64_t plen = uint64_t(header.payload_end) - header.payload_begin;
  const uint64_t avail = size - pos - kBibLstmHeaderBytes;
  if (plen > avail) {
    LOG(ERROR) << who << " | payload_end: a payload of " << plen << " bytes, the file holds "
               << avail << error_ret(-1);
    return -1;
  }
  // Not zero-filled: every byte is read from the file (a short read fails).
  payload = static_cast<uint8_t*>(uxMemalign(plen, 64));
  if (payload == nullptr) {
    LOG(ERROR) << who << " | my_aligned_malloc error! BiLstm_res is NULL";
    return -1;
  }
  payload_size = plen;
  if (!src.Read(pos + kBibLstmHeaderBytes, payload, plen)) {
    LOG(ERROR) << who << " | payload: short read of " << plen << " bytes" << error_ret(-1);
    return -1;
  }
  return 0;
}

int BibLstmMemRes::Load(const Source& src, const std::string& name, int64_t offset) {
  // Shared by the path, descriptor and memory entry points, so the log lines of all three carry
  // the Restore_bin name.
  static const char who[] = "BibLstmMemRes::Restore_bin";
  Release();
  // Strings and dictionaries allocate and can throw. A returned error and an exception both end in
  // Release, so the object holds either a whole model or nothing.
  try {
    if (ReadImage(src, offset, who) != 0 || BinResParsing(name) != 0) {
      Release();
      return -1;
    }
  } catch (const std::exception& e) {
    LOG(ERROR) << who << " | " << e.what() << error_ret(-1);
    Release();
    return -1;
  }
  return 0;
}

int BibLstmMemRes::BinResParsing(std::string name) {
  static const char who[] = "BibLstmMemRes::BinResParsing";
  ReleaseParsed();
  BibLstmResHeader& h = header;
  // Replaces whatever the file holds in both fields, so a layer that recurs through another one
  // gets n = layer_dim[L] with this loader. BiLstmResParsing uses the file's values instead.
  h.frame_div = 1;
  h.cell_div = 1;
  const Kind kind = KindOf(name);
  const bool quantised = Quantised(kind);
  const bool tags = kind != Kind::kSmooth;

  // Which layers the kind binds: PARA layer 2 only, tatata layer 1 only.
  uint32_t max_layers = kBibLstmMaxLayerNum, lo = 1, hi = h.layer_num;
  // With fewer than two layers hi becomes 1, below lo, so both the check and the binding loop run
  // zero times. The tatata kind does the same with hi 0 when there are no layers.
  if (kind == Kind::kPara) max_layers = 2, lo = 2, hi = h.layer_num < 2 ? 1 : 2;
  if (kind == Kind::kTatata) max_layers = 3, hi = h.layer_num < 1 ? 0 : 1;

  LayoutCheck check(h, payload_size, who);
  // The results of these calls are not tested one by one: the first failure turns the later checks
  // into no-ops, and ok() is asked once before any pointer into the payload is formed. LayerNum
  // stays first because the others index with layer_num.
  check.LayerNum(max_layers, name.c_str());
  check.Layers(lo, hi);
  check.Output();
  if (quantised) check.KernelWidths();
  if (quantised) check.ComputationQ();
  if (check.ok() && h.fea_row_dim < h.emb_dim) {
    check.Fail("fea_row_dim",
               std::to_string(h.fea_row_dim) + " is below emb_dim " + std::to_string(h.emb_dim));
  }
  uint32_t words = 0, tag_count = 0, tfidf_count = 0;
  check.Dict("word_dict_off (word records)", h.word_dict_size, h.word_dict_off, &words);
  if (tags) check.Dict("tag_dict_off (tag records)", h.tag_dict_size, h.tag_dict_off, &tag_count);
  if (kind == Kind::kPara) {
    check.Dict("tfidf_dict_off (TF-IDF records)", h.tfidf_dict_size, h.tfidf_dict_off,
               &tfidf_count);
  }
  uint64_t emb_bytes = 0;
  // The embedding has one row per word record, so its size follows from the dictionary: 1000 words
  // with emb_dim 64 need 256000 bytes.
  bool overflow = __builtin_mul_overflow(uint64_t(words) * 4, uint64_t(h.emb_dim), &emb_bytes);
  check.Section("emb_off (embedding)", h.emb_off, emb_bytes, true, overflow);
  if (!check.ok()) return Release(), -1;

  // An empty section passed the check without a look at its offset, so it must become null and not
  // a computed address.
  auto at = [&](uint32_t off, uint64_t bytes) -> float* {
    return bytes == 0 ? nullptr : reinterpret_cast<float*>(payload + (off - h.payload_begin));
  };
  const uint64_t D = h.layer_dim[h.layer_num];
  out_w_f = at(h.out_w_off, uint64_t(h.out_dim) * D * 4);
  out_b_f = at(h.out_b_off, uint64_t(h.out_dim) * 4);
  emb.Borrow(at(h.emb_off, emb_bytes), words, h.emb_dim);
  for (uint32_t L = lo; L <= hi; ++L) {
    const LayerGeom g = Geom(h, L);
    for (int m = 0; m < 12; ++m) {
      bool unused = false;
      sec_f[m][L] = at(h.sec_off[m][L], SectionBytes(g, m, &unused));
    }
  }
  if (kind == Kind::kPara) {
    // Raised only after the checks, D and the binding loop have used the file's value; code that
    // reads header.layer_num from here on sees one layer more.
    h.layer_num += 1;
    const char* tf = reinterpret_cast<const char*>(payload) + (h.tfidf_dict_off - h.payload_begin);
    if (tfidf_count > 0) tfidf_dict.LoadTFIDFDict_mem(tf, tfidf_count, h.dict_rec_size);
    // The paragraph matrices have no size in the header: bound when their
    // offset lies on a float inside the payload; nothing here reads them.
    auto inside = [&](uint32_t off) -> float* {
      if (off < h.payload_begin || off - h.payload_begin >= payload_size ||
          (off - h.payload_begin) % 4 != 0) {
        return nullptr;
      }
      return reinterpret_cast<float*>(payload + (off - h.payload_begin));
    };
    para_mat0_f = inside(h.para_mat0_off);
    para_mat1_f = inside(h.para_mat1_off);
    std::memcpy(para_info, h.para_info, sizeof para_info);
  }
  if (words > 0) {
    const char* rec = reinterpret_cast<const char*>(payload) + (h.word_dict_off - h.payload_begin);
    word_dict.LoadDict_mem(rec, words, h.dict_rec_size);
  }
  // Word id i must be record i and embedding row i.
  const char* bad = nullptr;
  // The sizes of the two maps reveal bad records. A count other than `words` in id2word means ids
  // have shifted against the embedding rows, and a repeated word makes word2id smaller: three
  // records with one repeat leave two keys.
  if (word_dict.id2word.size() != words) {
    bad = "a word record that is empty or holds more than one field";
  } else if (word_dict.word2id.size() != words) {
    bad = "a word that repeats an earlier record";
  } else if (word_dict.word2id.count(std::string()) != 0) {
    bad = "an empty word";
  }
  if (bad != nullptr) {
    LOG(ERROR) << who << " | word_dict_off (word records): " << words << " records, "
               << word_dict.id2word.size() << " words: " << bad << error_ret(-1);
    return Release(), -1;
  }
  if (tags && tag_count > 0) {
    const char* rec = reinterpret_cast<const char*>(payload) + (h.tag_dict_off - h.payload_begin);
    tag_dict.LoadDict_mem(rec, tag_count, h.dict_rec_size);
  }
  // The other kinds end here with float pointers into the payload, which therefore has to stay
  // allocated as long as they are used.
  if (!quantised) return 0;
  if (Quantise(0, who) != 0 || QuantiseEmbedding(who) != 0) return Release(), -1;
  return 0;
}

// The int16 embedding at the input Q.
int BibLstmMemRes::QuantiseEmbedding(const char* who) {
  my_aligned_malloc(&emb_q, uint64_t(emb.rows) * emb.cols, 64);
  if (emb_q == nullptr) {
    LOG(ERROR) << who << " | emb_q: my_aligned_malloc error!" << error_ret(-1);
    return -1;
  }
  // Q_out[0] of the forward set is the Q that ComputationQ takes for the input of layer 1, so the
  // embedding must be converted with the same one.
  if (emb.size > 0) CalcFix(emb.data, int(emb.size), Qv(header.q[0][0].Q_out[0]), emb_q);
  return 0;
}

// What the kernels need of a quantised model's widths, as the binary loader
// checks them; 0, or -1 with one ERROR line.
int BibLstmMemRes::CheckKernelWidths(const char* who) const {
  // Works on the object as it stands. layer_num and rec_layer must already be in range, because
  // KernelWidths indexes with them untested. The embedding width comes from `emb`, not from the
  // header.
  LayoutCheck check(header, payload_size, who);
  check.KernelWidths();
  if (check.ok() && header.fea_row_dim < emb.cols) {
    check.Fail("fea_row_dim", std::to_string(header.fea_row_dim) + " is below emb_dim " +
                                  std::to_string(emb.cols));
  }
  return check.ok() ? 0 : -1;
}

// The conditions the fixed-point computation puts on a quantised model's Q
// values, as the binary loader checks them; 0, or -1 with one ERROR line.
int BibLstmMemRes::CheckComputationQ(const char* who) const {
  // Looks at Q values only; as with the widths, layer_num and rec_layer are used as indices and
  // must have been checked before.
  LayoutCheck check(header, payload_size, who);
  return check.ComputationQ() ? 0 : -1;
}

// Fixed-point copies of layers 1..layer_num and the output layer: set 0 the
// 8-bit weights with row sums, set 1 the 16-bit weights.
int BibLstmMemRes::Quantise(int set, const char* who) {
  const BibLstmResHeader& h = header;
  bool failed = false;
  // Records a failure in `failed` instead of returning, so several buffers can be requested and
  // tested together. Every buffer is stored in a member, where the caller's Release finds it after
  // a failure.
  auto alloc = [&](auto** p, uint64_t count) {
    my_aligned_malloc(p, count, 64);
    if (*p == nullptr) failed = true;
  };
  for (uint32_t L = 1; L <= h.layer_num && !failed; ++L) {
    const LayerGeom g = Geom(h, L);
    const uint64_t n = g.n, nr = g.n * g.r, nin = g.n * g.in;
    for (int d = 0; d < 2 && !failed; ++d) {
      const BibLstmQSet& q = h.q[d][set];
      // Each section holds its four blocks in the order c, i, f, o, and b selects both the Q table
      // and the block, so these lists must keep that order. Block 2 of the recurrent weights, for
      // example, starts at 2 * nr and is scaled with Q_w_fr.
      const uint8_t* qr[4] = {q.Q_w_cr, q.Q_w_ir, q.Q_w_fr, q.Q_w_or};
      const uint8_t* qx[4] = {q.Q_w_cx, q.Q_w_ix, q.Q_w_fx, q.Q_w_ox};
      const uint8_t* qb[4] = {q.Q_b_c, q.Q_b_i, q.Q_b_f, q.Q_b_o};
      const uint8_t* qp[3] = {q.Q_w_ic, q.Q_w_fc, q.Q_w_oc};
      // One name for whichever table this set fills, so the code below serves both the 8-bit and
      // the 16-bit copies.
      void*(&dst)[kBibLstmSecKinds][kBibLstmMaxLayers] = set == 0 ? sec_q : sec_q16;
      const float* wr = sec_f[kSecWr + d][L];
      const float* wx = sec_f[kSecWx + d][L];
      const float* bias = sec_f[kSecBias + d][L];
      if (set == 0) {
        int8_t* r8 = nullptr;
        alloc(&r8, 4 * nr);
        alloc(&sec_sum[2 * d + 1][L], 4 * n);
        // Stored before `failed` is tested, so the block is not lost when the allocation of its
        // sums has failed.
        dst[kSecWr + d][L] = r8;
        if (failed) break;
        for (int b = 0; b < 4; ++b) CalcFix(wr + b * nr, int(nr), Qv(qr[b][L]), r8 + b * nr);
        // Rows of sec_sum are 0 for forward input, 1 for forward recurrent, 2 for backward input
        // and 3 for backward recurrent. There is one entry for each of the 4 * n matrix rows.
        CalcBiSum(r8, int(g.r), int(4 * n), sec_sum[2 * d + 1][L]);
      } else {
        int16_t* r16 = nullptr;
        alloc(&r16, 4 * nr);
        dst[kSecWr + d][L] = r16;
        if (failed) break;
        for (int b = 0; b < 4; ++b) {
          CalcFix(wr + b * nr, int(nr), Qv(qr[b][L]), r16 + b * nr);
        }
      }
      // The input weights of layer 1 stay 16-bit even in set 0, to go with the int16 embedding.
      // They get no row sums, so sec_sum[0][1] and sec_sum[2][1] remain null, and readers of sec_q
      // must treat this entry as int16_t.
      if (set == 0 && L >= 2) {
        int8_t* x8 = nullptr;
        alloc(&x8, 4 * nin);
        alloc(&sec_sum[2 * d][L], 4 * n);
        dst[kSecWx + d][L] = x8;
        if (failed) break;
        for (int b = 0; b < 4; ++b) {
          CalcFix(wx + b * nin, int(nin), Qv(qx[b][L]), x8 + b * nin);
        }
        CalcBiSum(x8, int(g.in), int(4 * n), sec_sum[2 * d][L]);
      } else {
        int16_t* x16 = nullptr;
        alloc(&x16, 4 * nin);
        dst[kSecWx + d][L] = x16;
        if (failed) break;
        for (int b = 0; b < 4; ++b) {
          CalcFix(wx + b * nin, int(nin), Qv(qx[b][L]), x16 + b * nin);
        }
      }
      int32_t* b32 = nullptr;
      alloc(&b32, 4 * n);
      dst[kSecBias + d][L] = b32;
      if (failed) break;
      for (int b = 0; b < 4; ++b) CalcFixBias(bias + b * n, int(n), Qv(qb[b][L]), b32 + b * n);
      for (int k = 0; k < 3; ++k) {
        int16_t* p16 = nullptr;
        alloc(&p16, n);
        // Steps of 2 leave the lowest bit to the direction: k 1 and d 1 give kSecPeepI + 3, the
        // backward f peephole. Peepholes are 16-bit in both sets.
        dst[kSecPeepI + 2 * k + d][L] = p16;
        if (failed) break;
        CalcFix(sec_f[kSecPeepI + 2 * k + d][L], int(n), Qv(qp[k][L]), p16);
      }
    }
  }
  if (!failed) {
    const BibLstmQSet& q = h.q[0][set];
    const uint32_t D = h.layer_dim[h.layer_num];
    const uint64_t count = uint64_t(h.out_dim) * D;
    // The class weights and biases take their Q from index layer_num + 1, one past the last layer.
    const signed char qw = Qv(q.Q_w_cls[h.layer_num + 1]);
    const signed char qb = Qv(q.Q_b_cls[h.layer_num + 1]);
    if (set == 0) {
      alloc(&out_w_q, count);
      alloc(&out_b_q, h.out_dim);
      alloc(&out_w_sum, h.out_dim);
      if (!failed) {
        CalcFix(out_w_f, int(count), qw, out_w_q);
        CalcFixBias(out_b_f, int(h.out_dim), qb, out_b_q);
        CalcBiSum(out_w_q, int(D), int(h.out_dim), out_w_sum);
      }
    } else {
      alloc(&out_w_q16, count);
      alloc(&out_b_q16, h.out_dim);
      if (!failed) {
        CalcFix(out_w_f, int(count), qw, out_w_q16);
        CalcFixBias(out_b_f, int(h.out_dim), qb, out_b_q16);
      }
    }
  }
  if (failed) {
    LOG(ERROR) << who << " | my_aligned_malloc error! fixed-point buffers" << error_ret(-1);
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The alternative loader.

int BibLstmMemRes::BiLstmResAdd(const char* path, int variant) {
  // LoadAlternative does not release before it reads, so the old model has to go here. Failures of
  // this loader are reported as 1, not -1.
  Release();
  if (path == nullptr) return 1;
  int fd = sp::open_regular(path, O_RDONLY);
  if (fd < 0) return 1;
  FileSource src(fd);
  int rc = LoadAlternative(src, variant);
  close(fd);
  return rc;
}

int BibLstmMemRes::LoadAlternative(const Source& src, int variant) {
  static const char who[] = "BibLstmMemRes::BiLstmResAdd";
  try {
    if (ReadImage(src, 0, who) != 0 || BiLstmResParsing(variant) != 0) {
      Release();
      return 1;
    }
  } catch (const std::exception& e) {
    LOG(ERROR) << who << " | " << e.what() << error_ret(1);
    Release();
    return 1;
  }
  return 0;
}

int BibLstmMemRes::BiLstmResParsing(int variant) {
  static const char who[] = "BibLstmMemRes::BiLstmResParsing";
  ReleaseParsed();
  const BibLstmResHeader& h = header;
  LayoutCheck check(h, payload_size, who);
  check.LayerNum(kBibLstmMaxLayerNum, "alternative");
  check.Layers(1, h.layer_num);
  check.Output();
  if (check.ok() && h.frame_div == 0) check.Fail("frame_div", "0 divides out_dim");
  // Fail does not leave the function, so the division needs its own guard against 0. With out_dim
  // 3000 and frame_div 3 there are 1000 prior values.
  const uint64_t prior_count = h.frame_div != 0 ? h.out_dim / h.frame_div : 0;
  check.Section("fea_norm_off (feature normalisation)", h.fea_norm_off, uint64_t(h.fea_row_dim) * 8,
                true);
  check.Section("prior_off (output prior)", h.prior_off, prior_count * 4, true);
  if (!check.ok()) return Release(), 1;

  auto at = [&](uint32_t off, uint64_t bytes) -> float* {
    return bytes == 0 ? nullptr : reinterpret_cast<float*>(payload + (off - h.payload_begin));
  };
  out_w_f = at(h.out_w_off, uint64_t(h.out_dim) * h.layer_dim[h.layer_num] * 4);
  out_b_f = at(h.out_b_off, uint64_t(h.out_dim) * 4);
  for (uint32_t L = 1; L <= h.layer_num; ++L) {
    const LayerGeom g = Geom(h, L);
    for (int m = 0; m < kBibLstmSecKinds; ++m) {
      const uint32_t off = h.sec_off[m][L];
      if (m < 12) {
        bool unused = false;
        sec_f[m][L] = at(off, SectionBytes(g, m, &unused));
      } else if (off >= h.payload_begin && off - h.payload_begin < payload_size &&
                 (off - h.payload_begin) % 4 == 0) {
        // Kinds 12 and 13 have no size in the header; nothing here reads them.
        sec_f[m][L] = at(off, 1);
      }
    }
  }
  // Variant 1 makes the 8-bit set, 2 the 16-bit set, 3 both and 0 neither. This has to happen
  // while the float sections are still bound, since Quantise reads them and the payload may be
  // freed below.
  if ((variant == 1 || variant == 3) && Quantise(0, who) != 0) return Release(), 1;
  if ((variant == 2 || variant == 3) && Quantise(1, who) != 0) return Release(), 1;
  // Normalisation and prior are copied into buffers of their own, so they outlive the payload.
  my_aligned_malloc(&fea_norm, uint64_t(h.fea_row_dim) * 2, 64);
  my_aligned_malloc(&out_prior, prior_count, 64);
  if (fea_norm == nullptr || out_prior == nullptr) {
    LOG(ERROR) << who << " | my_aligned_malloc error! fea_norm, out_prior" << error_ret(1);
    return Release(), 1;
  }
  // The section is two runs of fea_row_dim floats, hence 8 bytes per column; this pointer marks
  // the second run.
  fea_norm_var = fea_norm + h.fea_row_dim;
  if (h.fea_row_dim > 0) {
    std::memcpy(fea_norm, payload + (h.fea_norm_off - h.payload_begin),
                uint64_t(h.fea_row_dim) * 8);
  }
  if (prior_count > 0) {
    std::memcpy(out_prior, payload + (h.prior_off - h.payload_begin), prior_count * 4);
  }
  // Variants 1 and 2 go on with the fixed-point copies alone. Once the payload is freed, every
  // float pointer into it has to be cleared as well, or it would dangle.
  if (variant != 0 && variant != 3) {
    FreeAligned(payload);
    payload_size = 0;
    std::memset(sec_f, 0, sizeof sec_f);
    out_w_f = out_b_f = nullptr;
  }
  return 0;
}
