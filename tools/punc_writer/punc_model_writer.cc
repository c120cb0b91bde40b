// Punctuation model writer (see punc_model_writer.h).
#include "punc_writer/punc_model_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "punc_writer/punc_matrix_writer.h"

namespace punc_writer {

namespace {

// Same order as the parts array in Build: one index picks the name, the matrix and the header row.
const char* const kParts[6] = {"wx", "wr", "bias", "peep_i", "peep_f", "peep_o"};

// A section whose place is not yet known. Its offset is written through off_field only at layout
// time, which lets Build reorder sections freely. The pointers lead into header_, so they hold for
// the current build only.
struct Pending {
  std::string name;
  std::vector<uint8_t> bytes;  // without the padding to 4
  uint32_t* off_field;         // header word that receives the offset (may be null)
};

// Copies the floats in the host's byte order. An empty matrix gives an empty section.
std::vector<uint8_t> FloatBytes(const Mat& m) {
  std::vector<uint8_t> b(m.v.size() * 4);
  if (!b.empty()) std::memcpy(b.data(), m.v.data(), b.size());
  return b;
}

bool Fail(std::string* err, const std::string& why) {
  *err = why;
  return false;
}

}  // namespace

// Checks the shapes while filling the header, collects the sections, puts them in order and then
// assigns offsets. The state is reset first, so a writer can be built again; after a false return
// it may be half filled and must not be written out.
bool PuncModelWriter::Build(const PuncModel& m, const Options& o, std::string* err) {
  header_ = BibLstmResHeader{};
  payload_.clear();
  places_.clear();
  offset_ = o.offset;
  BibLstmResHeader& h = header_;
  if (m.fwd.size() != m.bwd.size()) return Fail(err, "forward and backward layer counts differ");
  const uint32_t layers = uint32_t(m.fwd.size());
  if (layers > uint32_t(kBibLstmMaxLayerNum)) return Fail(err, "more than 30 layers");
  h.layer_num = layers;
  // Entry 0 is the input width. Without layers the output weights read the input directly, so
  // their column count supplies it.
  h.layer_dim[0] = layers > 0 ? uint32_t(m.fwd[0].wx.cols) : uint32_t(m.out_w.cols);
  for (uint32_t L = 1; L <= layers; ++L) {
    const std::string l = "layer " + std::to_string(L);
    int32_t cells[2];
    for (int d = 0; d < 2; ++d) {
      const LstmDir& x = d == 0 ? m.fwd[L - 1] : m.bwd[L - 1];
      // The matrix stacks four blocks of n rows, one row per cell: 64 x 16 means 16 cells. The
      // division rounds down, so the remainder is tested separately below.
      const int32_t n = x.wr.rows / 4;
      cells[d] = n;
      if (x.wr.rows % 4 != 0 || x.wr.cols != n) return Fail(err, l + ": W_r is not 4n x n");
      // The width compared here was stored by the previous pass of the loop, or before it for
      // layer 1, so layers must be checked in ascending order.
      if (x.wx.rows != 4 * n || uint32_t(x.wx.cols) != h.layer_dim[L - 1]) {
        return Fail(err, l + ": W_x is not 4n rows of the input width");
      }
      if (x.bias.v.size() != size_t(4 * n)) return Fail(err, l + ": bias is not 4n values");
      for (const Mat* p : {&x.peep_i, &x.peep_f, &x.peep_o}) {
        if (p->v.size() != size_t(n)) return Fail(err, l + ": a peephole is not n values");
      }
    }
    if (cells[0] != cells[1]) return Fail(err, l + ": the directions have different cell counts");
    // A layer hands on the outputs of both directions side by side: 16 cells each way make the
    // next input 32 wide.
    h.layer_dim[L] = uint32_t(2 * cells[0]);
    h.rec_layer[L] = L;
  }
  const uint32_t D = h.layer_dim[layers];
  if (uint32_t(m.out_w.cols) != D && !m.out_w.v.empty()) {
    return Fail(err, "output weights are not rows of the last layer's width");
  }
  if (m.out_b.v.size() != size_t(m.out_w.rows))
    return Fail(err, "output bias is not out_dim values");
  if (size_t(m.emb.rows) != m.words.size())
    return Fail(err, "embedding rows differ from the words");
  h.out_dim = uint32_t(m.out_w.rows);
  h.emb_dim = uint32_t(m.emb.cols);
  // A negative option means the input width; zero is taken as a real value.
  h.fea_row_dim = o.fea_row_dim >= 0 ? uint32_t(o.fea_row_dim) : h.layer_dim[0];
  h.frame_div = 1;
  h.cell_div = 1;
  h.frame_add = o.frame_add;
  // Guards the fixed array in the header that the copy below fills. Fewer words leave the rest as
  // the reset set them.
  if (m.para_info.size() > 32) return Fail(err, "para_info holds 32 words");
  std::copy(m.para_info.begin(), m.para_info.end(), h.para_info);
  if (o.payload_begin < 0 || o.payload_begin > int64_t(UINT32_MAX)) {
    return Fail(err, "payload_begin outside 32 bits");
  }

  // Dictionary records.
  size_t longest = 0;
  for (const auto* list : {&m.words, &m.tags, &m.tfidf}) {
    for (const std::string& s : *list) longest = std::max(longest, s.size());
  }
  uint32_t rec = o.dict_rec_size;
  const bool any_dict = !m.words.empty() || !m.tags.empty() || !m.tfidf.empty();
  // Room for the longest text and a NUL, rounded up to 4: a longest text of 5 bytes gives (5 + 1 +
  // 3) / 4 * 4 = 8. An explicit size is used unrounded.
  if (rec == 0 && any_dict) rec = uint32_t((longest + 1 + 3) / 4 * 4);
  if (any_dict && longest > rec) return Fail(err, "a record text is longer than dict_rec_size");
  h.dict_rec_size = rec;
  // Fixed-size slots, record i at i * rec, with zeros after shorter texts. The length check above
  // keeps each copy inside its slot.
  auto records = [&](const std::vector<std::string>& list) {
    std::vector<uint8_t> b(list.size() * rec, 0);
    for (size_t i = 0; i < list.size(); ++i) {
      std::memcpy(b.data() + i * rec, list[i].data(), list[i].size());
    }
    return b;
  };

  // Sections in the default order.
  std::vector<Pending> secs;
  secs.push_back({"emb", FloatBytes(m.emb), &h.emb_off});
  for (uint32_t L = 1; L <= layers; ++L) {
    for (int d = 0; d < 2; ++d) {
      const LstmDir& x = d == 0 ? m.fwd[L - 1] : m.bwd[L - 1];
      const Mat* parts[6] = {&x.wx, &x.wr, &x.bias, &x.peep_i, &x.peep_f, &x.peep_o};
      for (int k = 0; k < 6; ++k) {
        // Forward and backward rows alternate in sec_off: part 2 (bias) backward is row 2 * 2 + 1
        // = 5. The column is the layer number from 1, so column 0 is not written here.
        secs.push_back({"l" + std::to_string(L) + (d == 0 ? ".fwd." : ".bwd.") + kParts[k],
                        FloatBytes(*parts[k]), &h.sec_off[2 * k + d][L]});
      }
    }
  }
  secs.push_back({"out_w", FloatBytes(m.out_w), &h.out_w_off});
  secs.push_back({"out_b", FloatBytes(m.out_b), &h.out_b_off});
  secs.push_back({"words", records(m.words), &h.word_dict_off});
  secs.push_back({"tags", records(m.tags), &h.tag_dict_off});
  secs.push_back({"tfidf", records(m.tfidf), &h.tfidf_dict_off});
  h.word_dict_size = uint32_t(m.words.size() * rec);
  h.tag_dict_size = uint32_t(m.tags.size() * rec);
  h.tfidf_dict_size = uint32_t(m.tfidf.size() * rec);
  // From here on a section exists only when its matrix has values. Otherwise its offset field
  // keeps its reset value, and naming it in the order option is an error. The sections above are
  // listed even when empty.
  if (!m.fea_norm.v.empty()) secs.push_back({"fea_norm", FloatBytes(m.fea_norm), &h.fea_norm_off});
  if (!m.prior.v.empty()) secs.push_back({"prior", FloatBytes(m.prior), &h.prior_off});
  if (!m.para_mat0.v.empty()) {
    secs.push_back({"para_mat0", FloatBytes(m.para_mat0), &h.para_mat0_off});
  }
  if (!m.para_mat1.v.empty()) {
    secs.push_back({"para_mat1", FloatBytes(m.para_mat1), &h.para_mat1_off});
  }
  // Reversal comes before the named sections are picked, so it affects only those the order option
  // does not name.
  if (o.reverse) std::reverse(secs.begin(), secs.end());
  // Named sections first, in the order given.
  std::vector<Pending> ordered;
  for (const std::string& name : o.order) {
    auto it =
        std::find_if(secs.begin(), secs.end(), [&](const Pending& p) { return p.name == name; });
    if (it == secs.end()) return Fail(err, "no section named " + name);
    // A picked section leaves the list, so naming it twice fails as unknown the second time.
    ordered.push_back(std::move(*it));
    secs.erase(it);
  }
  for (Pending& p : secs) ordered.push_back(std::move(p));

  const uint64_t begin = uint64_t(o.payload_begin);
  for (const Pending& p : ordered) {
    // payload_begin shifts the recorded offsets but adds no bytes: with 100, the first section is
    // recorded at 100 yet still sits first in payload_.
    const uint64_t at = begin + payload_.size();
    // Tested in 64 bits before the offset is narrowed to the header's 32.
    if (at + p.bytes.size() > UINT32_MAX) return Fail(err, "the payload outgrows 32-bit offsets");
    if (p.off_field != nullptr) *p.off_field = uint32_t(at);
    places_.push_back({p.name, uint32_t(at), uint32_t(p.bytes.size())});
    payload_.insert(payload_.end(), p.bytes.begin(), p.bytes.end());
    // Padding follows after the placement is recorded, so the recorded size excludes it: a 9-byte
    // section keeps size 9 but takes up 12.
    payload_.resize((payload_.size() + 3) / 4 * 4, 0);
  }
  h.payload_begin = uint32_t(begin);
  h.payload_end = uint32_t(begin + payload_.size());
  // Build resets the header, so values set with SetQ last only when applied after it.
  if (o.default_q) BibLstmDefaultQ(&h, layers);
  return true;
}

// Points into places_, so the result is valid until the next Build. Null when the section was not
// laid out.
const Placement* PuncModelWriter::find(const std::string& name) const {
  for (const Placement& p : places_) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// The filler bytes come before the header and are not counted in the recorded section offsets. The
// header goes out as its raw memory image, in the host's layout.
std::vector<uint8_t> PuncModelWriter::Bytes() const {
  std::vector<uint8_t> out(offset_, 0xEE);
  const uint8_t* h = reinterpret_cast<const uint8_t*>(&header_);
  out.insert(out.end(), h, h + sizeof header_);
  out.insert(out.end(), payload_.begin(), payload_.end());
  return out;
}

bool PuncModelWriter::WriteFile(const std::string& path, std::string* err) const {
  const std::vector<uint8_t> b = Bytes();
  return WriteBytes(path, b.data(), b.size(), err);
}

// Parses one line such as "fwd Q_w_ix 1 7", or "bwd16 Q_act_c 2 5 6" for a table of pairs. The
// header is written only after the checks pass, so a refused line changes nothing.
bool SetQ(BibLstmResHeader* header, const std::string& line, std::string* err) {
  std::istringstream in(line);
  std::string set, table;
  long index = -1, v0 = -1, v1 = -1;
  in >> set >> table >> index >> v0;
  // Tested before the second value is read, since that one is optional here. If the line ends
  // early v1 stays -1, which a pair table refuses and a single table ignores.
  if (!in) return Fail(err, "expected SET TABLE INDEX VALUE: " + line);
  in >> v1;
  // The two indices into the header's q array: "bwd16" selects q[1][1].
  static const std::map<std::string, std::pair<int, int>> kSets = {
      {"fwd", {0, 0}}, {"bwd", {1, 0}}, {"fwd16", {0, 1}}, {"bwd16", {1, 1}}};
  auto s = kSets.find(set);
  if (s == kSets.end()) return Fail(err, "unknown set " + set);
  BibLstmQSet& q = header->q[s->second.first][s->second.second];
  // Byte offsets within the set, so one store below serves all these tables. An entry is one byte
  // per index.
  static const std::map<std::string, size_t> kSingles = {
      {"Q_w_cls", offsetof(BibLstmQSet, Q_w_cls)}, {"Q_b_cls", offsetof(BibLstmQSet, Q_b_cls)},
      {"Q_w_ix", offsetof(BibLstmQSet, Q_w_ix)},   {"Q_w_ir", offsetof(BibLstmQSet, Q_w_ir)},
      {"Q_w_ic", offsetof(BibLstmQSet, Q_w_ic)},   {"Q_w_fx", offsetof(BibLstmQSet, Q_w_fx)},
      {"Q_w_fr", offsetof(BibLstmQSet, Q_w_fr)},   {"Q_w_fc", offsetof(BibLstmQSet, Q_w_fc)},
      {"Q_w_ox", offsetof(BibLstmQSet, Q_w_ox)},   {"Q_w_or", offsetof(BibLstmQSet, Q_w_or)},
      {"Q_w_oc", offsetof(BibLstmQSet, Q_w_oc)},   {"Q_w_cx", offsetof(BibLstmQSet, Q_w_cx)},
      {"Q_w_cr", offsetof(BibLstmQSet, Q_w_cr)},   {"Q_b_i", offsetof(BibLstmQSet, Q_b_i)},
      {"Q_b_f", offsetof(BibLstmQSet, Q_b_f)},     {"Q_b_o", offsetof(BibLstmQSet, Q_b_o)},
      {"Q_b_c", offsetof(BibLstmQSet, Q_b_c)},     {"Q_out", offsetof(BibLstmQSet, Q_out)}};
  // These tables hold two adjacent bytes per index: index 3 fills bytes 6 and 7.
  static const std::map<std::string, size_t> kPairs = {
      {"Q_act_i", offsetof(BibLstmQSet, Q_act_i)},
      {"Q_act_f", offsetof(BibLstmQSet, Q_act_f)},
      {"Q_act_o", offsetof(BibLstmQSet, Q_act_o)},
      {"Q_act_c", offsetof(BibLstmQSet, Q_act_c)},
      {"Q_act_cell", offsetof(BibLstmQSet, Q_act_cell)}};
  // The stores below go through a raw byte pointer, so this check is what keeps them inside the
  // chosen table.
  if (index < 0 || index >= kBibLstmMaxLayers) return Fail(err, "index outside 0..31: " + line);
  auto byte = [](long v) { return v >= 0 && v <= 255; };
  uint8_t* base = reinterpret_cast<uint8_t*>(&q);
  auto single = kSingles.find(table);
  if (single != kSingles.end()) {
    if (!byte(v0)) return Fail(err, "a Q value is a byte: " + line);
    base[single->second + size_t(index)] = uint8_t(v0);
    return true;
  }
  auto pair = kPairs.find(table);
  if (pair == kPairs.end()) return Fail(err, "unknown table " + table);
  if (!byte(v0) || !byte(v1)) return Fail(err, "a pair table takes two byte values: " + line);
  base[pair->second + 2 * size_t(index)] = uint8_t(v0);
  base[pair->second + 2 * size_t(index) + 1] = uint8_t(v1);
  return true;
}

}  // namespace punc_writer
