// Neural model section writer.
#include "mlp_writer/mlp_model_writer.h"

#include <cstring>
#include <stdexcept>

#include "mlp_writer/mlp_header_cipher.h"
#include "res/res_header_v2.h"

namespace mlp_writer {

// Collects named variables and parameters in memory and lays them out on request as one resource
// section. Counts, types and byte sizes are checked on entry, but text lengths only when header()
// copies the strings into fixed fields, so header() and section() can throw after every add
// succeeded. The header's table and the data run both follow the order of the add calls. section()
// hands the two to mlp_section_bytes, which scrambles the header and leaves the data plain.
void mlp_put_text(char* dst, size_t room, const std::string& s, const char* what) {
  if (s.size() >= room) throw std::invalid_argument(std::string(what) + " too long: " + s);
  std::memset(dst, 0, room);
  std::memcpy(dst, s.data(), s.size());
}

MlpModelWriter::MlpModelWriter(const std::string& model_type) : type_(model_type) {}

void MlpModelWriter::add_raw(const std::string& name, const std::string& type, int32_t cols,
                             int32_t rows, const void* data, size_t bytes, int fixq) {
  if (vars_.size() >= size_t(MlpResFileHeaderV3::kMaxVars)) {
    throw std::invalid_argument("more than 128 variables");
  }
  int size = mlp_type_size(mlp_type_code(type.c_str()));
  // The signs are tested before the casts, since a negative count would become a huge size_t. A
  // float variable of 3 columns and 2 rows must bring exactly 3 * 2 * 4 = 24 bytes; a zero
  // dimension passes only with no bytes.
  if (size == 0 || cols < 0 || rows < 0 || size_t(cols) * size_t(rows) * size_t(size) != bytes) {
    throw std::invalid_argument("bad variable " + name);
  }
  Var v{name, type, cols, rows, fixq, {}};
  const uint8_t* p = static_cast<const uint8_t*>(data);
  v.bytes.assign(p, p + bytes);
  vars_.push_back(std::move(v));
}

void MlpModelWriter::add_float(const std::string& name, const FloatMat& m) {
  add_raw(name, "float", m.cols, m.rows, m.v.data(), m.v.size() * sizeof(float));
}

void MlpModelWriter::add_int8(const std::string& name, int32_t cols, int32_t rows,
                              const std::vector<int8_t>& q) {
  add_raw(name, "char", cols, rows, q.data(), q.size());
}

void MlpModelWriter::add_int16(const std::string& name, int32_t cols, int32_t rows,
                               const std::vector<int16_t>& q, int fixq) {
  // fixq is only recorded, so the values must already be scaled by it.
  add_raw(name, "short", cols, rows, q.data(), q.size() * 2, fixq);
}

void MlpModelWriter::add_int32(const std::string& name, int32_t cols, int32_t rows,
                               const std::vector<int32_t>& q, int fixq) {
  add_raw(name, "int", cols, rows, q.data(), q.size() * 4, fixq);
}

void MlpModelWriter::set_param(const std::string& name, const std::string& value) {
  // Replacing a value keeps the parameter's place in the table and works even when the table is
  // full.
  for (auto& p : params_) {
    if (p.first == name) {
      p.second = value;
      return;
    }
  }
  if (params_.size() >= size_t(MlpResFileHeaderV3::kMaxParams)) {
    throw std::invalid_argument("more than 32 parameters");
  }
  params_.emplace_back(name, value);
}

MlpResFileHeaderV3 MlpModelWriter::header() const {
  MlpResFileHeaderV3 h;
  // The struct is later scrambled as raw bytes, so unused table slots must hold zeros rather than
  // stack contents.
  std::memset(&h, 0, sizeof(h));
  mlp_put_text(h.szModelType_, sizeof(h.szModelType_), type_, "model type");
  h.nVars_ = int32_t(vars_.size());
  for (size_t i = 0; i < vars_.size(); ++i) {
    const Var& v = vars_[i];
    h.nRows_[i] = v.rows;
    h.nCols_[i] = v.cols;
    mlp_put_text(h.szVarNames_[i], MlpResFileHeaderV3::kNameLen, v.name, "variable name");
    mlp_put_text(h.szVarTypes_[i], MlpResFileHeaderV3::kTypeLen, v.type, "type name");
    h.nFixQ_[i] = v.fixq;
  }
  h.nParams_ = int32_t(params_.size());
  for (size_t i = 0; i < params_.size(); ++i) {
    mlp_put_text(h.szParamNames_[i], MlpResFileHeaderV3::kParamLen, params_[i].first, "parameter");
    mlp_put_text(h.szParamValues_[i], MlpResFileHeaderV3::kParamLen, params_[i].second, "value");
  }
  return h;
}

std::vector<uint8_t> MlpModelWriter::data() const {
  std::vector<uint8_t> out;
  // Nothing separates the variables: each one starts where the sizes of those before it add up to.
  for (const Var& v : vars_) out.insert(out.end(), v.bytes.begin(), v.bytes.end());
  return out;
}

std::vector<uint8_t> MlpModelWriter::section() const { return mlp_section_bytes(header(), data()); }

std::vector<uint8_t> mlp_section_bytes(const MlpResFileHeaderV3& header,
                                       const std::vector<uint8_t>& data) {
  const size_t hlen = sizeof(MlpResFileHeaderV3);
  std::vector<uint8_t> out(kMlpSectionHeaderLen + hlen + data.size(), 0);
  uint8_t* payload = out.data() + kMlpSectionHeaderLen;
  mlp_scramble_header(reinterpret_cast<const uint8_t*>(&header), payload, hlen);
  // An empty vector may have a null data(), which memcpy must not be given.
  if (!data.empty()) std::memcpy(payload + hlen, data.data(), data.size());
  Res_Header_V2 sh;
  sh.init("MLP");
  uint64_t size = hlen + data.size();
  // The payload pointer covers the scrambled header and the data, so both must be in place first.
  // With 24 data bytes the size is 13400 + 24 = 13424, and the section is 128 longer.
  sh.set_payload(size, size, payload, size);
  sh.write(out.data());
  return out;
}

}  // namespace mlp_writer
