// The neural model file header (MlpResFileHeaderV3) and its read-only view
// MlpResHeaderParserV3, through which the model loaders find variables by
// name, learn their shapes and element types, count layers and copy each
// matrix into a model's memory in the padded layout the network executors
// read. Used by the model parsers of source/w_res/mlp_res and by the model
// writer in tools/mlp_writer.
//
// Matrix layout: a variable is stored as `cols` runs of `rows` elements. The
// column index is the output unit; a column's run holds that unit's weights
// over the inputs (the rows). In memory every run starts on a 32-element
// boundary (see mlp_align_dim).
#pragma once

#include <cstddef>
#include <cstdint>

// Stored model header: 13400 bytes, little-endian, after the 128-byte
// section header. Only the first nVars_ (nParams_) entries are meaningful.
struct MlpResFileHeaderV3 {
  static const int kMaxVars = 128;
  static const int kMaxParams = 32;
  static const int kNameLen = 64;
  static const int kTypeLen = 8;
  static const int kParamLen = 16;

  char reserved0_[16];
  char szModelType_[32];
  int32_t nVars_;
  char reserved1_[32];
  int32_t nRows_[kMaxVars];
  int32_t nCols_[kMaxVars];
  char szVarNames_[kMaxVars][kNameLen];
  char szVarTypes_[kMaxVars][kTypeLen];
  int32_t nFixQ_[kMaxVars];  // low byte: fraction bits of a fixed-point variable
  int32_t nAux_[kMaxVars];   // not read by the loaders
  char reserved2_[1024];
  int32_t nParams_;
  char szParamNames_[kMaxParams][kParamLen];
  char szParamValues_[kMaxParams][kParamLen];
};
static_assert(sizeof(MlpResFileHeaderV3) == 13400, "model header is 13400 bytes");

// Element type codes of mat_res_info_table.
enum MlpVarType : int {
  kMlpTypeDouble = 0,
  kMlpTypeFloat = 10,
  kMlpTypeInt = 20,
  kMlpTypeShort = 30,
  kMlpTypeUshort = 40,
  kMlpTypeUchar = 50,
  kMlpTypeChar = 60,
  kMlpTypeNone = 61,  // no such variable, or a type name not in the table
};

// Type code of a stored type name (at most 8 bytes), kMlpTypeNone if unknown.
int mlp_type_code(const char* name);
// Element size in bytes of a type code, 0 for kMlpTypeNone.
int mlp_type_size(int code);
// Name of a type code ("float", ...), NULL for an unknown code.
const char* mlp_type_name(int code);

// Aligned dimension: 1 and multiples of 32 stay, others round up to 32k; the
// -1 of a missing variable becomes 32.
inline int64_t mlp_align_dim(int64_t d) {
  if (d < 0) return 32;
  if (d == 1 || d % 32 == 0) return d;
  return (d + 31) / 32 * 32;
}

template <class H>
class MlpResHeaderParserV3 {
 public:
  // `header` is the unscrambled model header (copied); `data` and `data_size`
  // are the variable data that follows it in the resource.
  MlpResHeaderParserV3(const H& header, const char* data, uint64_t data_size);

  // Checks everything the lookups rely on: counts within the tables, names
  // terminated, known element types, non-negative shapes, each dimension
  // at most the elements the payload holds (an empty variable included) and
  // every variable's data inside the payload. 0 or 15008 (one log line).
  int validate() const;

  const H& header() const { return header_; }
  const char* data() const { return data_; }
  uint64_t data_size() const { return data_size_; }
  int var_count() const { return header_.nVars_ < 0 ? 0 : header_.nVars_; }

  // Index of the first variable with this name, -1 if none.
  int find_var(const char* name) const;
  // Value text of a model parameter, NULL if absent.
  const char* get_param(const char* name) const;
  // True when the model type field holds exactly this name.
  bool is_model_type(const char* name) const;

  int parse_nlayers(const char* pattern) const;
  uint64_t get_align_data_size() const;
  int get_var_datatype(const char* name) const;
  int get_var_datatype_at(int index) const;
  int get_var_nrows(int index) const;
  int get_var_ncols(int index) const;
  uint64_t get_var_offset(int index) const;
  // Fraction bits (low byte) of a fixed-point variable, 255 if absent.
  int get_var_fixq(const char* name) const;
  void register_dim(const char* name, int& cols, int& rows) const;
  void register_noalign_dim(const char* name, int& cols, int& rows) const;

  // Copies the named variable into [dst, dst_end) in the padded layout, sets
  // `out` to dst and returns the first byte after the padded block. NULL
  // (and one log line) when dst is NULL, the name is absent, a dimension is
  // larger than the payload holds, the variable's data would be read past
  // the payload or the block does not fit.
  template <class T>
  char* register_value_typed(const char* name, T*& out, char* dst, const char* dst_end) const;

 private:
  H header_;
  const char* data_;
  uint64_t data_size_;
};

using MlpResHeaderParser = MlpResHeaderParserV3<MlpResFileHeaderV3>;
