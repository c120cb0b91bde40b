// Model kinds of the writer: stored types, quantisation and rearrangements.
#include "mlp_writer/mlp_model_kinds.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

namespace mlp_writer {

namespace {

// Turns float matrices into the stored variables of one model kind. mlp_build_model picks a build
// function, which quantises the matrices it knows through a shared Builder; that object remembers
// the names written, the ranges and the first failure. Ranges collect in max_w_ in call order, so
// reordering the calls reorders the stored max_w, and write_scales must follow the last of them.
// rest() then writes the variables no build function took, which is how the float and sparse kinds
// get their contents.
std::string fmt(const char* f, int a) {
  char buf[80];
  std::snprintf(buf, sizeof(buf), f, a);
  return buf;
}
std::string fmt(const char* f, int a, int b) {
  char buf[80];
  std::snprintf(buf, sizeof(buf), f, a, b);
  return buf;
}

// Counts names as the loaders do: a '*' stands for exactly one digit.
int count_pattern(const MlpFloatModel& in, const std::string& pattern) {
  size_t star = pattern.find('*');
  int n = 0;
  for (const auto& kv : in.vars) {
    const std::string& name = kv.first;
    if (star == std::string::npos) {
      n += name == pattern;
      continue;
    }
    // The length test comes first so that name[star] is in bounds. "lstmp*_bias_" matches
    // "lstmp3_bias_" but not "lstmp10_bias_".
    if (name.size() != pattern.size() || !std::isdigit(static_cast<unsigned char>(name[star])))
      continue;
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k) same = k == star || name[k] == pattern[k];
    n += same;
  }
  return n;
}

// Rounds up to a multiple of 32 but leaves 1 alone: 20 gives 51 / 32 * 32 = 32, and 33 gives 64.
int64_t align32(int64_t d) { return (d == 1 || d % 32 == 0) ? d : (d + 31) / 32 * 32; }

float range_of(const FloatMat& m) {
  float r = 0.0f;
  for (float v : m.v) r = std::max(r, std::fabs(v));
  // An all-zero matrix gets range 1, because the quantisers divide by it.
  return r > 0.0f ? r : 1.0f;
}

class Builder {
 public:
  Builder(const MlpFloatModel& in, MlpModelWriter* out, std::string* err)
      : in_(in), out_(out), err_(err) {}

  // A missing name records a failure and gives null, so callers must test the pointer. A found
  // pointer refers into the input model and must not outlive it.
  const FloatMat* get(const std::string& name) {
    auto it = in_.vars.find(name);
    if (it == in_.vars.end()) {
      fail("missing variable " + name);
      return nullptr;
    }
    return &it->second;
  }
  bool has(const std::string& name) const { return in_.vars.count(name) != 0; }
  void fail(const std::string& why) {
    // Keeps the first reason. Building may go on after a missing matrix, and the range count that
    // then falls short must not hide the real cause.
    if (ok_) *err_ = why;
    ok_ = false;
  }
  bool ok() const { return ok_; }

  // An int8 weight matrix whose range goes to max_w; returns the range.
  void int8_ranged(const std::string& name) {
    const FloatMat* m = get(name);
    if (m == nullptr) return;
    float r = range_of(*m);
    std::vector<int8_t> q(m->v.size());
    for (size_t i = 0; i < q.size(); ++i) q[i] = mlp_quant8(m->v[i], r);
    out_->add_int8(name, m->cols, m->rows, q);
    // Without this mark rest() would write the matrix a second time, as float.
    done_.insert(name);
    max_w_.push_back(r);
  }
  void int16_ranged(const std::string& name) {
    const FloatMat* m = get(name);
    if (m == nullptr) return;
    float r = range_of(*m);
    std::vector<int16_t> q(m->v.size());
    for (size_t i = 0; i < q.size(); ++i) q[i] = mlp_quant16(m->v[i], r);
    // The scale travels in max_w here, so the last argument is 0, where build_dnn_fix passes
    // fraction bits.
    out_->add_int16(name, m->cols, m->rows, q, 0);
    done_.insert(name);
    max_w_.push_back(r);
  }
  // For matrices that build_intent quantises itself: it pushes their ranges at the place the
  // stored order needs, whatever order they were written in.
  void push_range(float r) { max_w_.push_back(r); }
  void mark(const std::string& name) { done_.insert(name); }

  // The scales the layers read: max_d as given (it must hold `need` values)
  // and max_w as computed.
  void write_scales(size_t need) {
    const FloatMat* d = get("max_d");
    if (d == nullptr) return;
    // max_d may be longer than needed, but the computed ranges must match the count exactly; a
    // mismatch means a build function and its formula disagree.
    if (d->v.size() < need || max_w_.size() != need) {
      fail("max_d holds " + std::to_string(d->v.size()) + " ranges, the model needs " +
           std::to_string(need));
      return;
    }
    out_->add_float("max_d", FloatMat::vec(d->v));
    std::vector<float> w = max_w_;
    // Pads with 1 so that both scale arrays have equal length: 14 ranges beside a max_d of 16 get
    // two extra ones.
    w.resize(d->v.size(), 1.0f);
    out_->add_float("max_w", FloatMat::vec(w));
    done_.insert("max_d");
    done_.insert("max_w");
  }

  // Everything not written yet: int for the channel lists, bytes for
  // "xlite_resource", float otherwise.
  void rest() {
    for (const auto& kv : in_.vars) {
      const std::string& name = kv.first;
      const FloatMat& m = kv.second;
      // A max_w in the input is skipped by name, so it cannot clash with the computed one.
      if (done_.count(name) != 0 || name == "max_w") continue;
      if (name == "fea_in" || name == "fea_out") {
        std::vector<int32_t> q(m.v.size());
        for (size_t i = 0; i < q.size(); ++i) q[i] = int32_t(std::lround(m.v[i]));
        out_->add_int32(name, m.cols, m.rows, q, 0);
      } else if (name == "xlite_resource") {
        std::vector<uint8_t> q(m.v.size());
        for (size_t i = 0; i < q.size(); ++i)
          q[i] = uint8_t(std::min(255L, std::max(0L, std::lround(m.v[i]))));
        out_->add_raw(name, "uchar", m.cols, m.rows, q.data(), q.size());
      } else {
        out_->add_float(name, m);
      }
    }
  }

  // Recurrent layer records in order: uni layers 1..n, then fwd and bwd.
  void rnn_weights(int n, bool with_bidir) {
    std::vector<std::string> bases;
    for (int i = 1; i <= n; ++i) bases.push_back(fmt("lstmp%d_", i));
    if (with_bidir) {
      bases.push_back("ublstmp_fwd_");
      bases.push_back("ublstmp_bwd_");
    }
    // Each layer adds three ranges in this order: projection, input, recurrent. With n = 2 and
    // both directions that makes 3 * 4 = 12.
    for (const std::string& b : bases) {
      int8_ranged(b + "w_projection_");
      int8_ranged(b + "w_gifo_x_");
      int8_ranged(b + "w_gifo_r_");
    }
  }

  const MlpFloatModel& in_;
  MlpModelWriter* out_;
  std::string* err_;
  bool ok_ = true;
  std::set<std::string> done_;
  std::vector<float> max_w_;
};

// Output layer weight name of a recurrent model, as the loader chooses it.
std::string ubrnn_output(const MlpFloatModel& in, bool allow_convout) {
  // The bias that is present decides the weight name, and the first match wins. If the chosen
  // weight is absent, int8_ranged reports it.
  if (count_pattern(in, "out_trans_bias_") != 0) return "out_trans_weight_";
  if (count_pattern(in, "softmax_bias_") != 0) return "softmax_weight_";
  if (count_pattern(in, "output_cemulti_bias_") != 0 || !allow_convout) {
    return "output_cemulti_weight_";
  }
  return "convout_weight_";
}

void build_ubrnn_fix(Builder* b) {
  const MlpFloatModel& in = b->in_;
  int n = count_pattern(in, "lstmp*_bias_");
  int f = count_pattern(in, "fc*_bias_");
  const char* fc = "fc%d_weight_";
  // The "feedforward" names count only when no "fc" bias exists; the two styles are not mixed.
  if (f == 0) {
    f = count_pattern(in, "feedforward*_bias_");
    fc = "feedforward%d_weight_";
  }
  b->rnn_weights(n, true);
  for (int i = 1; i <= f; ++i) b->int8_ranged(fmt(fc, i));
  b->int8_ranged(ubrnn_output(in, false));
  // Three per recurrent layer, one per feed-forward layer and one for the output: n = 2 and f = 1
  // need 12 + 1 + 1 = 14.
  b->write_scales(size_t(3 * (n + 2) + f + 1));
}

void build_cldnn_fix(Builder* b) {
  const MlpFloatModel& in = b->in_;
  int nconv = count_pattern(in, "conv*_bias");
  int n = count_pattern(in, "lstmp*_bias_");
  int ndnn = count_pattern(in, "dnn*_bias");
  for (int i = 1; i <= nconv; ++i) {
    // Only the first convolution is stored as int16; its range still takes the first slot of
    // max_w, ahead of the int8 ones.
    if (i == 1) {
      b->int16_ranged("conv1_weight");
    } else {
      b->int8_ranged(fmt("conv%d_weight", i));
    }
  }
  b->int8_ranged("conv_low_weight");
  b->rnn_weights(n, true);
  for (int i = 1; i <= ndnn; ++i) b->int8_ranged(fmt("dnn%d_weight", i));
  b->int8_ranged("convout_weight");
  // With nconv = 3, n = 2 and ndnn = 1 this is 3 + 1 + 12 + 1 + 1 = 18, in the order of the calls
  // above.
  b->write_scales(size_t(nconv + 1 + 3 * (n + 2) + ndnn + 1));
}

void build_intent(Builder* b) {
  const MlpFloatModel& in = b->in_;
  MlpModelWriter* out = b->out_;
  int nconv = count_pattern(in, "conv*KWS_bias");
  int n = count_pattern(in, "lstmp*_bias_");
  std::vector<float> ranges;
  // Convolutions: 64 channels of 320 values in window order (5 frames of
  // 64); stored as 64 groups of 5 (value 64k + g at 5g + k).
  float conv_range = 1.0f;
  // These layers are numbered from 0, unlike the recurrent ones, which start at 1.
  for (int i = 0; i < nconv; ++i) {
    std::string name = fmt("conv%dKWS_weight", i);
    const FloatMat* m = b->get(name);
    if (m == nullptr) return;
    // The loops below use fixed bounds, so another shape would index outside the matrix.
    if (m->cols != 64 || m->rows != 320) {
      b->fail(name + " must be 64 x 320");
      return;
    }
    float r = range_of(*m);
    if (i == 0) conv_range = r;
    std::vector<int8_t> q(m->v.size());
    // For c = 1, g = 2, k = 3 the value at input 194 goes to 320 + 10 + 3 = 333.
    for (int c = 0; c < 64; ++c) {
      for (int g = 0; g < 64; ++g) {
        for (int k = 0; k < 5; ++k)
          q[size_t(c) * 320 + 5 * g + k] = mlp_quant8(m->at(c, 64 * k + g), r);
      }
    }
    out->add_int8(name, 64, 320, q);
    b->mark(name);
  }
  // fc1: M1 outputs over the 640 history bytes (5 outputs of 128, oldest
  // first). Stored as 640 columns (history byte 128k + g in column 5g + k)
  // of M1 rows; the loader transposes and regroups it back.
  const FloatMat* fc1 = b->get("fc1_weight");
  if (fc1 == nullptr) return;
  if (fc1->rows != 640) {
    b->fail("fc1_weight must have 640 inputs");
    return;
  }
  float r1 = range_of(*fc1);
  {
    int m1 = fc1->cols;
    std::vector<int8_t> q(size_t(640) * m1);
    for (int m = 0; m < m1; ++m) {
      for (int g = 0; g < 128; ++g) {
        // With m1 = 32, output 3 at g = 2, k = 1 reads input 130 and lands in column 11, at 11 *
        // 32 + 3 = 355.
        for (int k = 0; k < 5; ++k) {
          q[size_t(5 * g + k) * m1 + m] = mlp_quant8(fc1->at(m, 128 * k + g), r1);
        }
      }
    }
    out->add_int8("fc1_weight", 640, m1, q);
    b->mark("fc1_weight");
  }
  // softmax and fc2: stored with inputs as columns and the outputs, padded to
  // 32, as rows; the loader transposes them to one run per output.
  float rs = 1.0f, r2 = 1.0f;
  for (const char* name : {"softmax_weight", "fc2_weight"}) {
    const FloatMat* m = b->get(name);
    if (m == nullptr) return;
    float r = range_of(*m);
    // The buffer starts as zeros, so the padding outputs have zero weights: 5 outputs become 32
    // rows, 27 of them zero.
    int outs = int(align32(m->cols));
    std::vector<int8_t> q(size_t(m->rows) * outs, 0);
    for (int o = 0; o < m->cols; ++o) {
      for (int k = 0; k < m->rows; ++k) q[size_t(k) * outs + o] = mlp_quant8(m->at(o, k), r);
    }
    out->add_int8(name, m->rows, outs, q);
    b->mark(name);
    (std::strcmp(name, "fc2_weight") == 0 ? r2 : rs) = r;
  }
  // LSTM layers: int8 weights with ranges, int8 peepholes taken as plain numbers.
  b->push_range(conv_range);
  b->push_range(r1);
  b->push_range(r2);
  b->rnn_weights(n, false);
  b->push_range(rs);
  for (int i = 1; i <= n; ++i) {
    for (const char* p : {"peephole_i_c_", "peephole_f_c_", "peephole_o_c_"}) {
      std::string name = fmt("lstmp%d_", i) + p;
      const FloatMat* m = b->get(name);
      if (m == nullptr) return;
      std::vector<int8_t> q(m->v.size());
      for (size_t j = 0; j < q.size(); ++j) {
        // No range is kept for these, so the input must already be in int8 units: 2.5 becomes 3
        // and 130.6 is cut to 127.
        q[j] = int8_t(std::min(127L, std::max(-128L, std::lround(m->v[j]))));
      }
      out->add_int8(name, m->cols, m->rows, q);
      b->mark(name);
    }
  }
  b->write_scales(size_t(3 * n + 4));
}

void build_dnn_fix(Builder* b) {
  const MlpFloatModel& in = b->in_;
  int n = count_pattern(in, "bias*");
  // Fraction bits of the current layer's input; the end of the loop sets the value for the
  // following layers.
  int in_q = 11;
  for (int k = 1; k <= n; ++k) {
    // Layer k joins weights and the bias of the next index: k = 1 uses "weights12" and "bias2".
    std::string wn = fmt("weights%d%d", k, k + 1), bn = fmt("bias%d", k + 1);
    const FloatMat* w = b->get(wn);
    const FloatMat* bias = b->get(bn);
    if (w == nullptr || bias == nullptr) return;
    float r = 0.0f;
    for (float v : w->v) r = std::max(r, std::fabs(v));
    // Finds the most fraction bits at which the largest weight still fits int16. For r = 3, 14
    // bits give 49152, too large, and 13 give 24576. At 0 bits the search stops and the clamp
    // below takes over.
    int qw = 15;
    while (qw > 0 && r * float(1 << qw) > 32767.0f) --qw;
    // A product of input and weight has the fraction bits of both, and the bias must share that
    // scale to be added: 11 + 13 = 24.
    int qb = in_q + qw;
    std::vector<int16_t> wq(w->v.size());
    for (size_t i = 0; i < wq.size(); ++i) {
      wq[i] = int16_t(std::min(32767L, std::max(-32768L, std::lround(w->v[i] * float(1 << qw)))));
    }
    std::vector<int32_t> bq(bias->v.size());
    for (size_t i = 0; i < bq.size(); ++i) {
      // Computed in double because float cannot hold every 32-bit integer exactly; the clamp comes
      // before the cast, which is undefined out of range.
      double v = std::round(double(bias->v[i]) * std::ldexp(1.0, qb));
      bq[i] = int32_t(std::min(2147483647.0, std::max(-2147483648.0, v)));
    }
    b->out_->add_int16(wn, w->cols, w->rows, wq, qw);
    b->out_->add_int32(bn, bias->cols, bias->rows, bq, qb);
    b->mark(wn);
    b->mark(bn);
    in_q = in.dnn_fix_hidden_q;
  }
}

}  // namespace

// Both round with std::round, exactly half away from zero, where the
// engine's sp::round_sat adds 0.5 in float; kept so written models stay the same.
int8_t mlp_quant8(float v, float range) {
  float x = std::round(v * 128.0f / range);
  // The clamp matters at the top end: with range 2, v = 2 gives 128, stored as 127, while v = -2
  // gives -128, which fits.
  return int8_t(std::min(127.0f, std::max(-128.0f, x)));
}

int16_t mlp_quant16(float v, float range) {
  // With range 2, v = 0.5 gives 8192.
  float x = std::round(v * 32768.0f / range);
  return int16_t(std::min(32767.0f, std::max(-32768.0f, x)));
}

bool mlp_kind_from_name(const std::string& name, MlpKind* kind) {
  static const std::pair<const char*, MlpKind> kNames[] = {
      {"ubrnn-float", MlpKind::kUbrnnFloat}, {"ubrnn-fix", MlpKind::kUbrnnFix},
      {"cldnn-float", MlpKind::kCldnnFloat}, {"cldnn-fix", MlpKind::kCldnnFix},
      {"intent", MlpKind::kIntent},          {"dnn-sparse", MlpKind::kDnnSparse},
      {"dnn-fix", MlpKind::kDnnFix}};
  for (const auto& kv : kNames) {
    if (name == kv.first) {
      *kind = kv.second;
      return true;
    }
  }
  // An unknown name leaves *kind untouched.
  return false;
}

const char* mlp_kind_type(MlpKind kind) {
  switch (kind) {
    case MlpKind::kUbrnnFloat:
    case MlpKind::kUbrnnFix:
      return "MLP_RES_UBRNN";
    case MlpKind::kCldnnFloat:
    case MlpKind::kCldnnFix:
      return "MLP_RES_CLDNN";
    case MlpKind::kIntent:
      return "MLP_RES_INTENT";
    case MlpKind::kDnnSparse:
      return "MLP_DNN_SPARSE";
    case MlpKind::kDnnFix:
      return "MLP_VAD";
  }
  return "";
}

// Replaces whatever out held before. After a failure out may be partly filled, so use it only when
// the result is true.
bool mlp_build_model(MlpKind kind, const MlpFloatModel& in, MlpModelWriter* out, std::string* err) {
  *out = MlpModelWriter(mlp_kind_type(kind));
  Builder b(in, out, err);
  try {
    switch (kind) {
      case MlpKind::kUbrnnFix:
        build_ubrnn_fix(&b);
        break;
      case MlpKind::kCldnnFix:
        build_cldnn_fix(&b);
        break;
      case MlpKind::kIntent:
        build_intent(&b);
        break;
      case MlpKind::kDnnFix:
        build_dnn_fix(&b);
        break;
      // The float and sparse kinds have no build step; rest() writes their variables.
      default:
        break;
    }
    if (b.ok()) b.rest();
    for (const auto& p : in.params) out->set_param(p.first, p.second);
  } catch (const std::exception& e) {
    // Exceptions end as a false result, and fail() keeps an earlier reason if there is one.
    b.fail(e.what());
  }
  return b.ok();
}

}  // namespace mlp_writer
