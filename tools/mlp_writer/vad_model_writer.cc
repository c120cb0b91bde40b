/*
 * Collects variables, scales and settings in memory and turns them into the byte image of one
 * model section. The typed add methods pass raw bytes and their length to add_raw, which checks
 * them and appends an entry, so the order of the calls becomes the order of the variables.
 * model_header and values walk that same list, which keeps the table in the header in step with
 * the data behind it. section joins the two and hands them to vad_section_bytes, which puts the
 * section header in front.
 */
#include "mlp_writer/vad_model_writer.h"

#include <cstring>
#include <stdexcept>

#include "res/res_header_v2.h"
#include "vad_mlp_header.h"

namespace mlp_writer {

namespace {

// Both layouts keep these fields in a member c, so one template serves them. V is a parameter too
// because Var is private to the writer and can't be named here. The caller has to clear h first.
template <class H, class V>
void fill_common(H& h, const std::string& type, const V& vars) {
  mlp_put_text(h.c.type_name, sizeof h.c.type_name, type, "type name");
  h.c.nvars = (int32_t)vars.size();
  for (size_t i = 0; i < vars.size(); ++i) {
    h.c.nrows[i] = vars[i].rows;
    h.c.ncols[i] = vars[i].cols;
    mlp_put_text(h.c.names[i], sizeof h.c.names[i], vars[i].name, "variable name");
    mlp_put_text(h.c.dtypes[i], sizeof h.c.dtypes[i], vars[i].dtype, "type name");
  }
}

}  // namespace

VadModelWriter::VadModelWriter(const std::string& type_name, bool v5) : type_(type_name), v5_(v5) {}

void VadModelWriter::add_raw(const std::string& name, const std::string& dtype, int32_t cols,
                             int32_t rows, const void* data, size_t bytes, int q) {
  if (vars_.size() >= 128) throw std::invalid_argument("more than 128 variables");
  int size = mlp_type_size(mlp_type_code(dtype.c_str()));
  // The signs are tested before the casts, since a negative count would turn into a huge size_t.
  // Three columns of two rows of "short" need 3 * 2 * 2 = 12 bytes.
  if (size == 0 || cols < 0 || rows < 0 || (size_t)cols * (size_t)rows * (size_t)size != bytes)
    throw std::invalid_argument("bad variable " + name);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  vars_.push_back(Var{name, dtype, cols, rows, q, std::vector<uint8_t>(p, p + bytes)});
}

void VadModelWriter::add_float(const std::string& name, const FloatMat& m) {
  add_raw(name, "float", m.cols, m.rows, m.v.data(), m.v.size() * 4);
}
void VadModelWriter::add_int8(const std::string& name, int32_t cols, int32_t rows,
                              const std::vector<int8_t>& v, int q) {
  add_raw(name, "char", cols, rows, v.data(), v.size(), q);
}
void VadModelWriter::add_int16(const std::string& name, int32_t cols, int32_t rows,
                               const std::vector<int16_t>& v, int q) {
  add_raw(name, "short", cols, rows, v.data(), v.size() * 2, q);
}
void VadModelWriter::add_int32(const std::string& name, int32_t cols, int32_t rows,
                               const std::vector<int32_t>& v, int q) {
  add_raw(name, "int", cols, rows, v.data(), v.size() * 4, q);
}

void VadModelWriter::set_scale(int i, float v) {
  if (i < 0 || i >= 16) throw std::invalid_argument("scale index");
  scale_[i] = v;
}

void VadModelWriter::set_param(const std::string& name, const std::string& value) {
  // A name that is already held keeps its place and gets the new value, so this works even when 32
  // settings are stored.
  for (auto& p : params_) {
    if (p.first == name) {
      p.second = value;
      return;
    }
  }
  if (params_.size() >= 32) throw std::invalid_argument("more than 32 parameters");
  params_.emplace_back(name, value);
}

std::vector<uint8_t> VadModelWriter::model_header() const {
  if (v5_) {
    std::vector<uint8_t> out(sizeof(Kestrum::MlpResFileHeaderV5), 0);
    Kestrum::MlpResFileHeaderV5 h;
    // The tables are filled up to the current counts; clearing first makes the remaining slots
    // zero.
    std::memset(&h, 0, sizeof h);
    fill_common(h, type_, vars_);
    std::memcpy(h.scale, scale_, sizeof h.scale);
    h.param_count = (int32_t)params_.size();
    for (size_t i = 0; i < params_.size(); ++i) {
      mlp_put_text(h.param_names[i], 16, params_[i].first, "parameter");
      mlp_put_text(h.param_values[i], 16, params_[i].second, "value");
    }
    std::memcpy(out.data(), &h, sizeof h);
    return out;
  }
  std::vector<uint8_t> out(sizeof(Kestrum::MlpResFileHeaderV3), 0);
  Kestrum::MlpResFileHeaderV3 h;
  std::memset(&h, 0, sizeof h);
  fill_common(h, type_, vars_);
  // This layout takes the Q values; the scales go out in the V5 branch alone.
  for (size_t i = 0; i < vars_.size(); ++i) h.q[i] = vars_[i].q;
  for (size_t i = 0; i < params_.size(); ++i) {
    mlp_put_text(h.param_names[i], 16, params_[i].first, "parameter");
    mlp_put_text(h.param_values[i], 16, params_[i].second, "value");
  }
  std::memcpy(out.data(), &h, sizeof h);
  return out;
}

std::vector<uint8_t> VadModelWriter::values() const {
  std::vector<uint8_t> out;
  for (const Var& v : vars_) out.insert(out.end(), v.bytes.begin(), v.bytes.end());
  return out;
}

std::vector<uint8_t> VadModelWriter::section() const {
  std::vector<uint8_t> payload = model_header();
  std::vector<uint8_t> v = values();
  payload.insert(payload.end(), v.begin(), v.end());
  return vad_section_bytes(payload);
}

std::vector<uint8_t> vad_section_bytes(const std::vector<uint8_t>& payload) {
  // The payload is copied behind room for the header. An empty vector may return a null data
  // pointer, which memcpy must not be given even for zero bytes.
  std::vector<uint8_t> out(Res_Header_V2::kSize + payload.size(), 0);
  if (!payload.empty())
    std::memcpy(out.data() + Res_Header_V2::kSize, payload.data(), payload.size());
  Res_Header_V2 sh;
  sh.init("MLP_VAD");
  sh.set_payload(payload.size(), payload.size(), payload.data(), payload.size());
  sh.write(out.data());
  return out;
}

}  // namespace mlp_writer
