// Writes voice activity model sections: the 128-byte section header (maker
// field, MD5 text of the payload, sizes), the model header in the V3 (DNN) or
// V5 (FSMN, LSTM) layout with its variable table, fixed-point Q table or
// scales and the embedded settings, then the variables' values. Nothing is
// scrambled; the whole section is enciphered afterwards with
// mlp_encrypt_section under the model key. Used by the command-line writer
// (kinds vad-dnn, vad-fsmn, vad-lstm), the tests and the fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mlp_writer/mlp_model_writer.h"

namespace mlp_writer {

class VadModelWriter {
 public:
  VadModelWriter() = default;
  // `v5`: the FSMN/LSTM header layout; else the DNN one.
  VadModelWriter(const std::string& type_name, bool v5);

  // `data` holds cols runs of rows elements of `dtype`; `q` goes to the Q
  // table (V3 only).
  void add_raw(const std::string& name, const std::string& dtype, int32_t cols, int32_t rows,
               const void* data, size_t bytes, int q = 0);
  void add_float(const std::string& name, const FloatMat& m);
  void add_int8(const std::string& name, int32_t cols, int32_t rows, const std::vector<int8_t>& v,
                int q = 0);
  void add_int16(const std::string& name, int32_t cols, int32_t rows, const std::vector<int16_t>& v,
                 int q = 0);
  void add_int32(const std::string& name, int32_t cols, int32_t rows, const std::vector<int32_t>& v,
                 int q = 0);
  void set_scale(int i, float v);  // V5 only
  void set_param(const std::string& name, const std::string& value);

  bool v5() const { return v5_; }
  // The model header (13400 or 11416 bytes) and the values after it.
  std::vector<uint8_t> model_header() const;
  std::vector<uint8_t> values() const;
  // Section header + model header + values (not enciphered).
  std::vector<uint8_t> section() const;

 private:
  struct Var {
    std::string name, dtype;
    int32_t cols, rows, q;
    std::vector<uint8_t> bytes;
  };
  std::string type_;
  bool v5_ = false;
  std::vector<Var> vars_;
  float scale_[16] = {};
  std::vector<std::pair<std::string, std::string>> params_;
};

// A section around any payload (model header and values), with a correct
// section header: for writing damaged models.
std::vector<uint8_t> vad_section_bytes(const std::vector<uint8_t>& payload);

}  // namespace mlp_writer
