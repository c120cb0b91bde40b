// Filling a punctuation model from a matrix file and text dictionaries, and
// choosing its Q tables from the weights (see biblstm_mem_res.h).
#include <cstring>
#include <exception>
#include <string>

#include "biblstm_mem_res.h"
#include "log/logging.h"

namespace {

// Scratch matrices of one layer direction, in record order.
enum { kWx, kWr, kBias, kPeepI, kPeepF, kPeepO, kGroup };

// Indexed by the scratch enum, so both must keep the same order. RestoreLayer uses the names only
// to say which record has the wrong shape.
const char* const kRecordNames[kGroup] = {"W_x",        "W_r",        "bias",
                                          "peephole i", "peephole f", "peephole o"};

// Returns false so that bool callers can pass the result straight on. Callers that return int must
// not: false converts to 0, which there means success, so they return -1 themselves or through the
// comma operator.
bool Fail(const char* who, const std::string& what) {
  LOG(ERROR) << who << " | " << what << error_ret(-1);
  return false;
}

// Reads one record whole into m; false with one ERROR line naming `what`.
bool ReadWhole(MatFile& file, CPUMatrix& m, const char* who, const std::string& what) {
  std::string name;
  // The record's name is read but not compared with anything; a record is known by its position
  // alone, so the order of the reads has to match the order in the file.
  if (!file.ReadMatrix(name, m, false) || !file.complete()) {
    return Fail(who, what + ": record missing, cut short or malformed");
  }
  return true;
}

// CPUMatrix2Arr gives no result to test, so a failed allocation shows as a null array for a matrix
// that has values. An empty matrix may leave the array null.
bool Copied(const CPUMatrix& m, const float* p) { return m.size == 0 || p != nullptr; }

}  // namespace

bool BibLstmMemRes::Restore_LSTM(MatFile& file, CPUMatrix& W_x, CPUMatrix& W_r, CPUMatrix& bias,
                                 CPUMatrix& peepI, CPUMatrix& peepF, CPUMatrix& peepO) {
  CPUMatrix* const group[kGroup] = {&W_x, &W_r, &bias, &peepI, &peepF, &peepO};
  bool whole = true;
  std::string name;
  for (CPUMatrix* m : group) {
    // ReadMatrix stands first in the chain, so all six reads are attempted even after one has
    // failed; whole stays false once it has become false.
    whole = file.ReadMatrix(name, *m, false) && file.complete() && whole;
  }
  return whole;
}

// Reads the forward and the backward group of layer L into the scratch
// matrices, checks their shapes against each other and the layer below, and
// copies them into sec_f[..][L].
bool BibLstmMemRes::RestoreLayer(MatFile& file, uint32_t L, CPUMatrix* s, const char* who) {
  BibLstmResHeader& h = header;
  uint64_t width[2] = {0, 0};
  for (int d = 0; d < 2; ++d) {
    const std::string dir = "layer " + std::to_string(L) + (d == 0 ? " forward " : " backward ");
    if (!Restore_LSTM(file, s[kWx], s[kWr], s[kBias], s[kPeepI], s[kPeepF], s[kPeepO])) {
      return Fail(who, dir + "records: missing, cut short or malformed");
    }
    // W_r stacks four gate blocks of n rows each, so 1024 rows mean 256 cells. All other shapes
    // are checked against this n.
    const uint64_t n = s[kWr].rows / 4;
    // Layer 1 accepts whatever input width its own W_x has, since nothing below fixes it. Deeper
    // layers must take exactly the joined output of both directions of the layer below, for
    // example 512 columns over two directions of 256 cells.
    const uint64_t want[kGroup][2] = {{4 * n, L == 1 ? s[kWx].cols : h.layer_dim[L - 1]},
                                      {4 * n, n},
                                      {4 * n, 1},
                                      {n, 1},
                                      {n, 1},
                                      {n, 1}};
    for (int k = 0; k < kGroup; ++k) {
      // Only the value counts of the bias and peepholes matter.
      const bool ok =
          k < kBias ? s[k].rows == want[k][0] && s[k].cols == want[k][1] : s[k].size == want[k][0];
      if (!ok || s[kWr].rows % 4 != 0) {
        return Fail(who, dir + kRecordNames[k] + ": " + std::to_string(s[k].rows) + " x " +
                             std::to_string(s[k].cols) + " does not fit " + std::to_string(n) +
                             " cells over an input of " + std::to_string(want[kWx][1]));
      }
    }
    // Both directions need the same cell count because the header stores just their sum, and
    // CBLstmInst::Bind gets the width of one direction back by halving it.
    if (d == 1 && n != width[0]) {
      return Fail(who, dir + "records: " + std::to_string(n) + " cells, the forward direction " +
                           std::to_string(width[0]));
    }
    width[d] = n;
    CPUMatrix2Arr(s[kWx], s[kWr], s[kBias], s[kPeepI], s[kPeepF], s[kPeepO], sec_f[kSecWx + d],
                  sec_f[kSecWr + d], sec_f[kSecBias + d], sec_f[kSecPeepI + d],
                  sec_f[kSecPeepF + d], sec_f[kSecPeepO + d], int(L));
    // The scratch order follows the section kinds, which step by two with the backward direction
    // at the odd index. Record k of direction d therefore lies in section 2 * k + d: backward bias
    // is 2 * 2 + 1 = 5, which is kSecBias + 1.
    for (int k = 0; k < kGroup; ++k) {
      if (!Copied(s[k], sec_f[2 * k + d][L])) return Fail(who, dir + "my_aligned_malloc error!");
    }
  }
  // The sum is formed and tested in 64 bits before it is narrowed to the header's 32-bit field.
  if (width[0] + width[1] > UINT32_MAX / 8 || s[kWx].cols > UINT32_MAX / 8) {
    return Fail(who, "layer " + std::to_string(L) + ": widths too large");
  }
  // Raised only after both directions have been accepted, so layer_num counts complete layers.
  // RestoreMatrices later takes it as the index of the top layer.
  h.layer_num += 1;
  h.layer_dim[L] = uint32_t(width[0] + width[1]);
  // The layer recurs on its own output, which makes its recurrent width equal to its cell count.
  h.rec_layer[L] = L;
  // Layer 1's input width is also the row width of the feature builders. It may exceed the
  // embedding width, and the elements past the embedding then hold the extra values of a word.
  if (L == 1) h.fea_row_dim = h.layer_dim[0] = s[kWx].cols;
  return true;
}

// Reads the records of both restores; `pd` stops the model file after the
// three layers and reads the paragraph file (when given).
int BibLstmMemRes::RestoreMatrices(const char* modelPath, const char* paraPath, bool pd,
                                   const char* who) {
  BibLstmResHeader& h = header;
  owns_floats_ = true;
  std::memset(weightHistogram, 0, sizeof weightHistogram);
  std::memset(outWeightHistogram, 0, sizeof outWeightHistogram);
  // CBLstmInst::Bind refuses a model in which either divisor is not 1.
  h.frame_div = 1;
  h.cell_div = 1;
  MatFile file(modelPath, true);
  if (!file.is_open()) {
    Fail(who,
         std::string("model file: cannot open ") + (modelPath != nullptr ? modelPath : "(null)"));
    return -1;
  }
  CPUMatrix scratch[kGroup];
  // The embedding goes straight into the member instead of a scratch matrix, because feature rows
  // are later copied out of it by word id.
  if (!ReadWhole(file, emb, who, "embedding")) return -1;
  h.emb_dim = emb.cols;
  for (uint32_t L = 1; L <= 3; ++L) {
    if (!RestoreLayer(file, L, scratch, who)) return -1;
  }
  MatFile para(pd ? paraPath : nullptr, true);
  MatFile* out = &file;
  if (pd) {
    // Without a paragraph file the restore ends here with success: three layers are loaded, but no
    // output layer, and out_dim is not set.
    if (paraPath == nullptr) return 0;
    if (!para.is_open()) {
      Fail(who, std::string("paragraph file: cannot open ") + paraPath);
      return -1;
    }
    if (!ReadWhole(para, scratch[0], who, "paragraph matrix 0") ||
        !ReadWhole(para, scratch[1], who, "paragraph matrix 1")) {
      return -1;
    }
    CPUMatrix2Arr(scratch[0], para_mat0_f);
    CPUMatrix2Arr(scratch[1], para_mat1_f);
    if (!Copied(scratch[0], para_mat0_f) || !Copied(scratch[1], para_mat1_f)) {
      // The comma matters: returning the false from Fail directly would convert to 0 and report
      // success.
      return Fail(who, "paragraph matrices: my_aligned_malloc error!"), -1;
    }
    para_info[3] = scratch[0].rows;
    h.para_info[3] = scratch[0].rows;
    // The paragraph layer is number 4, so its input width must equal the output width of layer 3
    // from the model file. The output layer is then read from the paragraph file too.
    if (!RestoreLayer(para, 4, scratch, who)) return -1;
    out = &para;
  }
  const uint32_t top = h.layer_num;
  if (!ReadWhole(*out, scratch[0], who, "output weights") ||
      !ReadWhole(*out, scratch[1], who, "output bias")) {
    return -1;
  }
  // One row of weights and one bias belong to each class, and the columns match the top layer's
  // joined width. With 5 classes over a width of 512 the weights are 5 x 512 with 5 biases.
  if (scratch[0].cols != h.layer_dim[top] || scratch[1].size != scratch[0].rows) {
    Fail(who, "output layer: " + std::to_string(scratch[0].rows) + " x " +
                  std::to_string(scratch[0].cols) + " weights and " +
                  std::to_string(scratch[1].size) + " biases over a layer of " +
                  std::to_string(h.layer_dim[top]));
    return -1;
  }
  CPUMatrix2Arr(scratch[0], out_w_f);
  CPUMatrix2Arr(scratch[1], out_b_f);
  if (!Copied(scratch[0], out_w_f) || !Copied(scratch[1], out_b_f)) {
    return Fail(who, "output layer: my_aligned_malloc error!"), -1;
  }
  h.out_dim = h.layer_dim[top + 1] = scratch[0].rows;
  return 0;
}

// Both restores: the records, the dictionaries, and unless `pd` the Q
// choice and the fixed-point copy; the object is empty after a failure.
int BibLstmMemRes::RestoreAll(const char* modelPath, const char* paraPath, bool pd,
                              const char* wordDictPath, const char* tagDictPath, const char* who) {
  // RestoreLayer counts layer_num upwards, so a repeated restore has to begin from an emptied
  // object.
  Release();
  try {
    if (RestoreMatrices(modelPath, paraPath, pd, who) != 0) return Release(), -1;
    word_dict.LoadDict(wordDictPath);
    tag_dict.LoadDict(tagDictPath);
    // A paragraph model skips this step and gets neither Q tables nor a fixed-point copy from
    // here.
    if (!pd && fix_res() != 0) return Release(), -1;
  } catch (const std::exception& e) {
    LOG(ERROR) << who << " | " << e.what() << error_ret(-1);
    Release();
    return -1;
  }
  return 0;
}

int BibLstmMemRes::Restore_punc(const char* modelPath, const char* wordDictPath,
                                const char* tagDictPath) {
  return RestoreAll(modelPath, nullptr, false, wordDictPath, tagDictPath,
                    "BibLstmMemRes::Restore_punc");
}

int BibLstmMemRes::Restore_punc_PD(const char* modelPath, const char* paraPath,
                                   const char* wordDictPath, const char* tagDictPath) {
  return RestoreAll(modelPath, paraPath, true, wordDictPath, tagDictPath,
                    "BibLstmMemRes::Restore_punc_PD");
}

// The order is fixed: defaults first, then the choice from the weights, then the checks, and the
// conversion last, because it shifts by the chosen Q values.
int BibLstmMemRes::fix_res() {
  static const char who[] = "BibLstmMemRes::fix_res";
  get_Q();
  // Replaces only part of the defaults. Peephole, bias, activation and output Q values, and the
  // input weight Q of layer 1, stay as get_Q set them.
  auto_Q();
  if (CheckKernelWidths(who) != 0) return -1;
  // The conversions shift by Q bits: every Q the fixed-point copy uses must
  // lie in 0..30 (a block with more than 50 magnitudes above 128 gets a
  // negative Q from the rule).
  const BibLstmResHeader& h = header;
  for (int d = 0; d < 2; ++d) {
    const BibLstmQSet& q = h.q[d][0];
    const uint8_t* tables[] = {q.Q_w_ix, q.Q_w_ir, q.Q_w_ic, q.Q_w_fx, q.Q_w_fr,
                               q.Q_w_fc, q.Q_w_ox, q.Q_w_or, q.Q_w_oc, q.Q_w_cx,
                               q.Q_w_cr, q.Q_b_i,  q.Q_b_f,  q.Q_b_o,  q.Q_b_c};
    const char* const names[] = {"Q_w_ix", "Q_w_ir", "Q_w_ic", "Q_w_fx", "Q_w_fr",
                                 "Q_w_fc", "Q_w_ox", "Q_w_or", "Q_w_oc", "Q_w_cx",
                                 "Q_w_cr", "Q_b_i",  "Q_b_f",  "Q_b_o",  "Q_b_c"};
    for (uint32_t L = 1; L <= h.layer_num; ++L) {
      for (int t = 0; t < 15; ++t) {
        // The tables are unsigned bytes, so a negative Q fails this test as well: -1 is stored as
        // 255.
        if (tables[t][L] > 30) {
          Fail(who, std::string(d == 0 ? "forward " : "backward ") + names[t] + "[" +
                        std::to_string(L) + "]: " + std::to_string(tables[t][L]) +
                        " lies outside 0..30");
          return -1;
        }
      }
    }
  }
  const uint32_t top = h.layer_num + 1;
  if (h.q[0][0].Q_w_cls[top] > 30 || h.q[0][0].Q_b_cls[top] > 30 || h.q[0][0].Q_out[0] > 30) {
    Fail(who, "Q_w_cls[" + std::to_string(top) + "]: " + std::to_string(h.q[0][0].Q_w_cls[top]) +
                  " lies outside 0..30");
    return -1;
  }
  if (CheckComputationQ(who) != 0) return -1;
  if (Quantise(0, who) != 0 || QuantiseEmbedding(who) != 0) return -1;
  return 0;
}

void BibLstmMemRes::get_Q() { BibLstmDefaultQ(&header, header.layer_num); }

// Fills the histograms from which auto_Q reads its Q values. Tables 0 to 7 belong to the forward
// and 8 to 15 to the backward direction, each by layer.
void BibLstmMemRes::CalcRan_w() {
  const BibLstmResHeader& h = header;
  // Histogram tables of the gate blocks c, i, f, o of W_x and W_r, forward.
  static const int kX[4] = {6, 0, 1, 2};
  // Slot order is c, i, f, o as the blocks lie in the weights, so g = 0 of W_r goes to table 7,
  // which auto_Q reads for Q_w_cr.
  static const int kR[4] = {7, 3, 4, 5};
  for (uint32_t L = 1; L <= h.layer_num; ++L) {
    const uint64_t w = h.layer_dim[L], in = h.layer_dim[L - 1];
    // Size of one gate block. A direction has w / 2 cells, so a block of W_x holds w / 2 * in
    // values and one of W_r (w / 2)^2. With w = 512 and in = 200 these are 51200 and 65536.
    const uint64_t xq = w * in / 2, rq = w * w / 4;
    for (int d = 0; d < 2; ++d) {
      const float* wx = sec_f[kSecWx + d][L];
      const float* wr = sec_f[kSecWr + d][L];
      for (int g = 0; g < 4; ++g) {
        if (wx != nullptr) ResRange(wx + g * xq, xq, weightHistogram[kX[g] + 8 * d][L]);
        if (wr != nullptr) ResRange(wr + g * rq, rq, weightHistogram[kR[g] + 8 * d][L]);
      }
    }
  }
  if (out_w_f != nullptr) {
    ResRange(out_w_f, uint64_t(h.out_dim) * h.layer_dim[h.layer_num], outWeightHistogram);
  }
}

// Gives each gate block its own Q, so a block with small weights can keep more fractional bits
// than one with large weights.
void BibLstmMemRes::auto_Q() {
  CalcRan_w();
  BibLstmResHeader& h = header;
  for (int d = 0; d < 2; ++d) {
    BibLstmQSet& q = h.q[d][0];
    const int k = 8 * d;
    for (uint32_t L = 1; L <= h.layer_num; ++L) {
      q.Q_w_ir[L] = ResRangeQ(weightHistogram[k + 3][L]);
      q.Q_w_fr[L] = ResRangeQ(weightHistogram[k + 4][L]);
      q.Q_w_or[L] = ResRangeQ(weightHistogram[k + 5][L]);
      q.Q_w_cr[L] = ResRangeQ(weightHistogram[k + 7][L]);
    }
    // Starts at layer 2 because layer 1's input weights are held in 16 bits and keep their default
    // Q of 10.
    for (uint32_t L = 2; L <= h.layer_num; ++L) {
      q.Q_w_ix[L] = ResRangeQ(weightHistogram[k + 0][L]);
      q.Q_w_fx[L] = ResRangeQ(weightHistogram[k + 1][L]);
      q.Q_w_ox[L] = ResRangeQ(weightHistogram[k + 2][L]);
      q.Q_w_cx[L] = ResRangeQ(weightHistogram[k + 6][L]);
    }
  }
  // The output layer's Q values live in the forward set alone, one entry past the last layer; the
  // bias Q there stays at its default.
  h.q[0][0].Q_w_cls[h.layer_num + 1] = ResRangeQ(outWeightHistogram);
}
