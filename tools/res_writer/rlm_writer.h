// Writer of "RLM" resource files in the layout Resloader_Rlm reads: the
// first 104 bytes of a section header ("RLM", maker magic), a 13400-byte
// neural model header with letter-rotated variable names, and the
// variables' data, each stored densely, column after column.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "lm_writer.h"
#include "res_loader/rlm_name_rotation.h"

namespace res_writer {

struct RlmVar {
  std::string name;  // plain name (rotated when written)
  int32_t rows = 1;
  int32_t cols = 1;
  std::string type = "short";  // element type name
  std::string data;            // rows x cols elements, column after column
};

struct RlmSpec {
  std::string name = "RLM";       // section name field (4 bytes compared)
  std::string magic = "velmora";  // maker field
  std::vector<RlmVar> vars;
  int64_t data_size = -1;  // the header's data size; -1: the real one
};

inline int rlm_type_size(const std::string& t) {
  if (t == "double") return 8;
  if (t == "float" || t == "int") return 4;
  if (t == "short" || t == "ushort") return 2;
  return 1;
}

// A variable whose element k (in stored order) is `first + k` (as T).
template <class T>
RlmVar rlm_var(const std::string& name, int32_t rows, int32_t cols, const std::string& type,
               T first = T(0)) {
  RlmVar v;
  v.name = name;
  v.rows = rows;
  v.cols = cols;
  v.type = type;
  const int64_t n = static_cast<int64_t>(rows) * cols;
  v.data.resize(static_cast<size_t>(n) * sizeof(T));
  for (int64_t k = 0; k < n; ++k) {
    T x = static_cast<T>(first + static_cast<T>(k));
    std::memcpy(&v.data[static_cast<size_t>(k) * sizeof(T)], &x, sizeof(T));
  }
  return v;
}

// A complete model: embedding E x V, recurrent K x H, output O x V, word
// id table of W rows; "nce_" holds `nce`.
inline std::vector<RlmVar> rlm_model_vars(int32_t E, int32_t K, int32_t H, int32_t O, int32_t W,
                                          int32_t V, float nce) {
  return {
      rlm_var<int16_t>("rnn_w_gifo_x_", K, E, "short", 1),
      rlm_var<int16_t>("input_weight_embedding_", E, V, "short", 2),
      rlm_var<int16_t>("rnn_w_gifo_r_", H, K, "short", 3),
      rlm_var<int16_t>("rnn_w_projection_", K, H, "short", 4),
      rlm_var<float>("rnn_bias_", K, 1, "float", 0.5f),
      rlm_var<int16_t>("app-nn_weight_", O, H, "short", 6),
      rlm_var<float>("app-nn_bias_", O, 1, "float", 0.25f),
      rlm_var<int32_t>("wordsID_table", W, 1, "int", 8),
      rlm_var<float>("nce_", 1, 1, "float", nce),
      rlm_var<int16_t>("output_weight_", O, V, "short", 9),
  };
}

inline void put_i32(std::string& s, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i)
    s[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}

inline std::string rlm_bytes(const RlmSpec& spec) {
  std::string part = section_header("", 1, 0, "NULL", 0).substr(0, 104);
  std::memset(&part[4], 0, 32);
  std::memcpy(&part[4], spec.name.data(), spec.name.size() < 32 ? spec.name.size() : 32);
  std::memset(&part[44], 0, 8);
  std::memcpy(&part[44], spec.magic.data(), spec.magic.size() < 8 ? spec.magic.size() : 8);
  std::string header(13400, '\0');
  std::string data;
  for (const RlmVar& v : spec.vars) data += v.data;
  put_u64(header, 8, spec.data_size >= 0 ? static_cast<uint64_t>(spec.data_size) : data.size());
  std::memcpy(&header[16], "MLP_RES_RLM", 11);
  put_i32(header, 48, static_cast<int32_t>(spec.vars.size()));
  for (size_t i = 0; i < spec.vars.size() && i < 128; ++i) {
    const RlmVar& v = spec.vars[i];
    put_i32(header, 84 + 4 * i, v.rows);
    put_i32(header, 596 + 4 * i, v.cols);
    const std::string stored = VELM_OXA::rotate_rlm_name(v.name.c_str());
    std::memcpy(&header[1108 + 64 * i], stored.data(), stored.size() < 63 ? stored.size() : 63);
    std::memcpy(&header[9300 + 8 * i], v.type.data(), v.type.size() < 7 ? v.type.size() : 7);
  }
  return part + header + data;
}

inline bool write_rlm_file(const std::string& path, const RlmSpec& spec, uint64_t lead = 0) {
  std::ofstream f(path, std::ios::binary);
  std::string bytes(lead, '\x22');
  bytes += rlm_bytes(spec);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace res_writer
