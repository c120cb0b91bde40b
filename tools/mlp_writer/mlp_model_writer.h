// Writes neural model resource sections: the 128-byte section header, the
// scrambled 13400-byte model header with its variable table and parameters,
// and the variables' data. The low-level half of the model writer; the
// kind builders (mlp_model_kinds.h) and the command-line front end use it,
// and tests use it to write exact (also damaged) files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "res_loader/mlp_res_header_parser.h"

namespace mlp_writer {

// A float matrix in the stored layout: `cols` runs of `rows` values,
// v[c * rows + r]. Column c is output unit c; its run is the unit's weights
// over the inputs. A vector is cols = n, rows = 1.
struct FloatMat {
  int32_t cols = 0;
  int32_t rows = 0;
  std::vector<float> v;

  FloatMat() = default;
  FloatMat(int32_t c, int32_t r) : cols(c), rows(r), v(size_t(c) * size_t(r), 0.0f) {}
  static FloatMat vec(const std::vector<float>& x) {
    FloatMat m(int32_t(x.size()), 1);
    m.v = x;
    return m;
  }
  float& at(int c, int r) { return v[size_t(c) * size_t(rows) + size_t(r)]; }
  float at(int c, int r) const { return v[size_t(c) * size_t(rows) + size_t(r)]; }
};

class MlpModelWriter {
 public:
  explicit MlpModelWriter(const std::string& model_type);

  // Adds a variable whose `data` holds cols runs of rows elements of `type`
  // ("float", "char", "short", "int", ...). `fixq` goes to the fraction-bit list.
  void add_raw(const std::string& name, const std::string& type, int32_t cols, int32_t rows,
               const void* data, size_t bytes, int fixq = 0);
  void add_float(const std::string& name, const FloatMat& m);
  void add_int8(const std::string& name, int32_t cols, int32_t rows, const std::vector<int8_t>& q);
  void add_int16(const std::string& name, int32_t cols, int32_t rows, const std::vector<int16_t>& q,
                 int fixq);
  void add_int32(const std::string& name, int32_t cols, int32_t rows, const std::vector<int32_t>& q,
                 int fixq);
  void set_param(const std::string& name, const std::string& value);

  // The plain (unscrambled) model header and the data that follows it.
  MlpResFileHeaderV3 header() const;
  std::vector<uint8_t> data() const;
  // The whole section: section header, scrambled model header, data.
  std::vector<uint8_t> section() const;
  int var_count() const { return int(vars_.size()); }

 private:
  struct Var {
    std::string name;
    std::string type;
    int32_t cols;
    int32_t rows;
    int fixq;
    std::vector<uint8_t> bytes;
  };
  std::string type_;
  std::vector<Var> vars_;
  std::vector<std::pair<std::string, std::string>> params_;
};

// A section from a plain model header and its data (for damaged headers).
std::vector<uint8_t> mlp_section_bytes(const MlpResFileHeaderV3& header,
                                       const std::vector<uint8_t>& data);

// Copies `s` into a NUL-padded field of `room` bytes; throws
// std::invalid_argument naming `what` when it does not fit with its NUL.
void mlp_put_text(char* dst, size_t room, const std::string& s, const char* what);

// Offset of the model header within a section written here.
const size_t kMlpSectionHeaderLen = 128;

}  // namespace mlp_writer
