// The model header of voice activity model files in its two layouts
// (MlpResFileHeaderV3 for DNN models, MlpResFileHeaderV5 for FSMN and LSTM
// models) and MlpResHeaderParserV3<H>, the read-only view through which the
// model loaders check the variable table against the payload, find variables
// and copy them into a model's memory block. Shared by the loaders and the
// model writer (tools/mlp_writer). All numbers little-endian.
// Not res_loader's MlpResFileHeaderV3: fraction bits at 10324 there, 11348 here; V5 is VAD-only.
//
// A variable is stored as ncols runs of nrows values (run c is column c: in a
// weight matrix the weights of output unit c over the inputs). Copies into a
// model block pad every run to align8(nrows) values and the run count to
// align8(ncols) ("column blocks").
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kestrum {

struct MlpResFileHeaderCommon {
  static constexpr int kMaxVars = 128;
  static constexpr int kNameLen = 64;
  static constexpr int kTypeLen = 8;
  static constexpr int kParams = 32;
  static constexpr int kParamLen = 16;

  char reserved0[16];
  char type_name[32];
  int32_t nvars;
  char reserved1[32];
  int32_t nrows[kMaxVars];
  int32_t ncols[kMaxVars];
  char names[kMaxVars][kNameLen];
  char dtypes[kMaxVars][kTypeLen];
};
static_assert(sizeof(MlpResFileHeaderCommon) == 10324, "common model header part");

struct MlpResFileHeaderV3 {
  static constexpr int kMaxVars = MlpResFileHeaderCommon::kMaxVars;
  static constexpr int kParams = MlpResFileHeaderCommon::kParams;
  static constexpr int kParamLen = MlpResFileHeaderCommon::kParamLen;
  MlpResFileHeaderCommon c;
  int32_t table1[kMaxVars];
  int32_t table2[kMaxVars];
  int32_t q[kMaxVars];  // fractional bits of each variable's stored integers
  int32_t table4[kMaxVars];
  char reserved2[4];
  char param_names[kParams][kParamLen];
  char param_values[kParams][kParamLen];
};
static_assert(sizeof(MlpResFileHeaderV3) == 13400, "V3 model header");
static_assert(offsetof(MlpResFileHeaderV3, param_names) == 12376, "V3 layout");

struct MlpResFileHeaderV5 {
  static constexpr int kParams = MlpResFileHeaderCommon::kParams;
  static constexpr int kParamLen = MlpResFileHeaderCommon::kParamLen;
  MlpResFileHeaderCommon c;
  float scale[16];
  int32_t param_count;
  char param_names[kParams][kParamLen];
  char param_values[kParams][kParamLen];
};
static_assert(sizeof(MlpResFileHeaderV5) == 11416, "V5 model header");
static_assert(offsetof(MlpResFileHeaderV5, param_names) == 10392, "V5 layout");

// align8(n): n when n is 1 or a multiple of 8, else the next multiple of 8.
inline int64_t vad_align8(int64_t n) { return (n == 1 || n % 8 == 0) ? n : (n + 7) / 8 * 8; }

// Largest dimension a variable may declare; keeps every size product small.
const int32_t kVadMaxDim = 1 << 16;

template <class H>
class MlpResHeaderParserV3 {
 public:
  // `header` is copied; `values` and `values_size` are the bytes after it.
  MlpResHeaderParserV3(const H& header, const char* values, uint64_t values_size);

  // Variable count within 0..128, names and type names terminated, known
  // element types, dimensions within 0..kVadMaxDim and each at most the
  // elements the payload holds (an empty variable included), and every
  // variable's values inside the payload. 0, or 20016 with one log line.
  int validate() const;

  const H& header() const { return h_; }
  bool verifyType(const char* name) const;  // type name, strncmp over 32
  int get_var_index(const char* name) const;
  int get_var_nrows(int i) const;
  int get_var_ncols(int i) const;
  // Element type id of the named variable (61 when absent or unknown).
  int get_var_datatype(const char* name) const;
  uint64_t get_var_offset(int i) const;
  // Sum over all variables of align8(nrows) x align8(ncols) x element size.
  uint64_t get_align_data_size() const;
  int parse_nlayers(const char* pattern) const;
  // Index of a parameter name among the first `param_count` entries (V5).
  int get_param_index(const char* name) const;
  // The named variable's dimensions, aligned or as stored; -1 when absent.
  void register_dim(const char* name, int& cols, int& rows) const;
  void register_noalign_dim(const char* name, int& cols, int& rows) const;

  // Copies the named variable as column blocks of T at `at` (which must leave
  // room up to `end`), sets `out` and returns the next free position (aligned
  // to 32 bytes). Null, with one log line, when the variable is absent
  // (`*missing` set) or its element size is not sizeof(T) or it does not fit.
  template <class T>
  char* register_value_typed(const char* name, T*& out, char* at, const char* end,
                             bool* missing) const;

 private:
  H h_;
  const char* values_;
  uint64_t values_size_;
};

// In-place float to int8: trunc(x * 128 / max + 0.500001), clamped to
// -127..127 (a value that is not a number gives 0); the bytes are written from
// the start of the same memory.
void Mat_float_to_int8_MaxFixPoint(float* m, int count, float max);
// The same to int16 with 32768 / max and the clamp -32768..32767.
void Mat_float_to_int16_MaxFixPoint(float* m, int count, float max);
// One value of each: not sp::round_sat, since 0.500001 is added whatever the
// sign (negative values round toward zero) and int8 stops at -127.
int8_t vad_float_to_int8(float x, float mul);
int16_t vad_float_to_int16(float x, float mul);

}  // namespace Kestrum
