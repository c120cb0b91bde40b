// Lookups and padded copies over the neural model file header.
#include "res_loader/mlp_res_header_parser.h"

#include <cstring>

#include "log/logging.h"
#include "res/res_errors.h"

namespace {

// Answers questions about a model file's header: which variables and parameters it names, each
// variable's type and shape, and where its data lie in the payload. Variable data are stored back
// to back in header order, so a place is found by summing the sizes of the variables before it.
// Lookups by name turn the name into an index with find_var, and the index getters accept its -1
// for a missing name. validate is meant to run before any copying. register_value_typed then
// copies one variable into a caller's block, padding both dimensions, and returns where the next
// copy may start.
struct TypeRow {
  int code;
  const char* name;
  int size;
};
// Links the type string stored in the header, the code used in the program and the bytes per
// element. A type without a row here has size 0, and validate refuses a variable of that type.
const TypeRow kTypeTable[] = {{kMlpTypeDouble, "double", 8}, {kMlpTypeFloat, "float", 4},
                              {kMlpTypeInt, "int", 4},       {kMlpTypeShort, "short", 2},
                              {kMlpTypeUshort, "ushort", 2}, {kMlpTypeUchar, "uchar", 1},
                              {kMlpTypeChar, "char", 1}};

// Largest stored dimension the loaders accept; keeps every size product in
// 64 bits and far below any real model.
const int64_t kMaxStoredDim = int64_t(1) << 30;

// The header's text fields have a fixed length and may be filled to the last byte, so this has to
// pass before strlen or printing touches one.
bool terminated(const char* s, size_t n) { return std::memchr(s, 0, n) != nullptr; }

// Each dimension of a variable (rows, columns; not negative) is at most the
// elements of `size` bytes the payload holds, whatever the other is: an
// empty variable cannot claim a billion columns either.
bool dims_fit(int64_t rows, int64_t cols, int size, uint64_t payload) {
  // The division rounds down and needs a size above 0. A payload of 102 bytes with 4-byte elements
  // gives 25, so 25 x 0 passes and 26 x 0 does not. The product of both dimensions is left to the
  // caller: 25 x 25 passes here too.
  const uint64_t elems = payload / uint64_t(size);
  return uint64_t(rows) <= elems && uint64_t(cols) <= elems;
}

}  // namespace

// At most kTypeLen characters are compared, and an unlisted name gives kMlpTypeNone.
int mlp_type_code(const char* name) {
  for (const TypeRow& row : kTypeTable) {
    if (std::strncmp(name, row.name, MlpResFileHeaderV3::kTypeLen) == 0) return row.code;
  }
  return kMlpTypeNone;
}

// Returns 0 for a code without a row, which callers test before they divide or multiply by the
// size.
int mlp_type_size(int code) {
  for (const TypeRow& row : kTypeTable) {
    if (row.code == code) return row.size;
  }
  return 0;
}

const char* mlp_type_name(int code) {
  for (const TypeRow& row : kTypeTable) {
    if (row.code == code) return row.name;
  }
  return nullptr;
}

// Only the pointer to the payload is kept, so those bytes must outlive the parser. data is the
// first byte after the header, and all variable offsets count from it.
template <class H>
MlpResHeaderParserV3<H>::MlpResHeaderParserV3(const H& header, const char* data, uint64_t data_size)
    : header_(header), data_(data), data_size_(data_size) {}

// Stops at the first fault and returns kBadRes, or 0 when the header holds together. Loaders rely
// on it for terminated names, known types and data that stay inside the payload.
template <class H>
int MlpResHeaderParserV3<H>::validate() const {
  const H& h = header_;
  // The counts come first because they bound the loops over the header's fixed arrays below.
  if (h.nVars_ < 0 || h.nVars_ > H::kMaxVars || h.nParams_ < 0 || h.nParams_ > H::kMaxParams) {
    LOG(ERROR) << "MlpResHeaderParserV3::validate | variable or parameter count out of range"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  if (!terminated(h.szModelType_, sizeof(h.szModelType_))) {
    LOG(ERROR) << "MlpResHeaderParserV3::validate | model type not terminated"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  for (int i = 0; i < h.nParams_; ++i) {
    if (!terminated(h.szParamNames_[i], H::kParamLen) ||
        !terminated(h.szParamValues_[i], H::kParamLen)) {
      LOG(ERROR) << "MlpResHeaderParserV3::validate | parameter " << i << " not terminated"
                 << error_ret(res_err::kBadRes);
      return res_err::kBadRes;
    }
  }
  // End of the data of the variables seen so far, built up from the same sizes as get_var_offset.
  uint64_t end = 0;
  for (int i = 0; i < h.nVars_; ++i) {
    const char* bad = nullptr;
    int size = 0;
    // The order of this chain matters: the type text must be terminated before it is looked up,
    // and size must be above 0 before dims_fit divides by it.
    if (!terminated(h.szVarNames_[i], H::kNameLen)) {
      bad = "name not terminated";
    } else if (!terminated(h.szVarTypes_[i], H::kTypeLen) ||
               (size = mlp_type_size(mlp_type_code(h.szVarTypes_[i]))) == 0) {
      bad = "unknown element type";
    } else if (h.nRows_[i] < 0 || h.nCols_[i] < 0 || h.nRows_[i] > kMaxStoredDim ||
               h.nCols_[i] > kMaxStoredDim) {
      bad = "bad shape";
    } else if (!dims_fit(h.nRows_[i], h.nCols_[i], size, data_size_)) {
      // Rows 0 with a huge column count (or the reverse) holds no data, yet
      // every copy walks its columns.
      bad = "a dimension larger than the payload holds";
    } else {
      // Both dimensions are at most 2^30 and an element at most 8 bytes, so one product is at most
      // 2^63 and fits. A 10 x 4 float variable followed by a 3 x 5 short one gives 160, then 190;
      // a payload of 189 bytes is refused at the second. Bytes left over after the last variable
      // are accepted.
      end += uint64_t(h.nRows_[i]) * uint64_t(h.nCols_[i]) * uint64_t(size);
      if (end > data_size_) bad = "data runs past the payload";
    }
    if (bad != nullptr) {
      LOG(ERROR) << "MlpResHeaderParserV3::validate | variable " << i << ": " << bad
                 << error_ret(res_err::kBadRes);
      return res_err::kBadRes;
    }
  }
  return 0;
}

// Searches from the front, so the first of several equal names wins. Returns -1 when there is
// none.
template <class H>
int MlpResHeaderParserV3<H>::find_var(const char* name) const {
  for (int i = 0; i < var_count() && i < H::kMaxVars; ++i) {
    if (std::strncmp(name, header_.szVarNames_[i], H::kNameLen) == 0) return i;
  }
  return -1;
}

// The result points into the header and is not a copy. A missing parameter and an unterminated
// value both give nullptr.
template <class H>
const char* MlpResHeaderParserV3<H>::get_param(const char* name) const {
  // The count is clamped to the array, so the search stays inside it even if validate has not run.
  int n = header_.nParams_ < 0
              ? 0
              : (header_.nParams_ > H::kMaxParams ? H::kMaxParams : header_.nParams_);
  for (int i = 0; i < n; ++i) {
    if (std::strncmp(name, header_.szParamNames_[i], H::kParamLen) == 0) {
      if (!terminated(header_.szParamValues_[i], H::kParamLen)) return nullptr;
      return header_.szParamValues_[i];
    }
  }
  return nullptr;
}

template <class H>
bool MlpResHeaderParserV3<H>::is_model_type(const char* name) const {
  size_t n = std::strlen(name);
  // Comparing n + 1 bytes takes in the terminator, so a longer stored type that merely starts with
  // name does not match. The length test keeps those bytes within the field.
  return n < sizeof(header_.szModelType_) && std::memcmp(header_.szModelType_, name, n + 1) == 0;
}

// Counts the variables whose name fits the pattern, where the first '*' stands for exactly one
// digit. "fc*_bias_" counts fc1_bias_ and fc2_bias_ but not fc10_bias_. The result is a count, not
// the highest layer number.
template <class H>
int MlpResHeaderParserV3<H>::parse_nlayers(const char* pattern) const {
  if (header_.nVars_ < 1) return 0;
  const char* star = std::strchr(pattern, '*');
  size_t len = std::strlen(pattern);
  int count = 0;
  for (int i = 0; i < var_count() && i < H::kMaxVars; ++i) {
    const char* name = header_.szVarNames_[i];
    // Without a star the whole name must match, so the result tells whether the variable exists:
    // 0, or 1 when names are unique.
    if (star == nullptr) {
      if (std::strncmp(pattern, name, H::kNameLen) == 0) ++count;
      continue;
    }
    // Equal length is what lets the code below index name with positions taken from pattern.
    if (!terminated(name, H::kNameLen) || std::strlen(name) != len) continue;
    size_t at = size_t(star - pattern);
    bool match = name[at] >= '0' && name[at] <= '9';
    for (size_t k = 0; match && k < len; ++k) {
      if (k != at && name[k] != pattern[k]) match = false;
    }
    if (match) ++count;
  }
  return count;
}

// An index out of range, including the -1 of find_var, gives kMlpTypeNone, so get_var_datatype
// needs no check of its own.
template <class H>
int MlpResHeaderParserV3<H>::get_var_datatype_at(int index) const {
  if (index < 0 || index >= var_count() || index >= H::kMaxVars) return kMlpTypeNone;
  if (!terminated(header_.szVarTypes_[index], H::kTypeLen)) return kMlpTypeNone;
  return mlp_type_code(header_.szVarTypes_[index]);
}

template <class H>
int MlpResHeaderParserV3<H>::get_var_datatype(const char* name) const {
  return get_var_datatype_at(find_var(name));
}

// Bytes needed to hold a padded copy of every variable, or 0 if one of them has an unknown type.
template <class H>
uint64_t MlpResHeaderParserV3<H>::get_align_data_size() const {
  uint64_t total = 0;
  for (int i = 0; i < var_count() && i < H::kMaxVars; ++i) {
    // Looked up by name rather than by i, so a repeated name is counted with the shape of its
    // first variable, the one a copy by name reaches.
    int idx = find_var(header_.szVarNames_[i]);
    int size = mlp_type_size(get_var_datatype_at(idx));
    if (size == 0) {
      LOG(ERROR) << "get_var_datatype: do not support type" << error_ret(0);
      return 0;
    }
    int64_t rows = header_.nRows_[idx] < 0 ? 0 : header_.nRows_[idx];
    int64_t cols = header_.nCols_[idx] < 0 ? 0 : header_.nCols_[idx];
    total += uint64_t(mlp_align_dim(rows)) * uint64_t(mlp_align_dim(cols)) * uint64_t(size);
  }
  return total;
}

template <class H>
int MlpResHeaderParserV3<H>::get_var_nrows(int index) const {
  // A failed find_var is logged; other indexes outside the array give -1 without a message.
  if (index == -1) {
    LOG(ERROR) << "MlpResHeaderParserV3::get_var_nrows function | ivar_index == -1 err"
               << error_ret(-1);
    return -1;
  }
  if (index < 0 || index >= H::kMaxVars) return -1;
  return header_.nRows_[index];
}

template <class H>
int MlpResHeaderParserV3<H>::get_var_ncols(int index) const {
  if (index == -1) {
    LOG(ERROR) << "MlpResHeaderParserV3::get_var_ncols function | ivar_index == -1 err"
               << error_ret(-1);
    return -1;
  }
  if (index < 0 || index >= H::kMaxVars) return -1;
  return header_.nCols_[index];
}

// Sums the stored, unpadded sizes of the variables before index. After a 10 x 4 float and a 3 x 5
// short variable, index 2 starts at 160 + 30 = 190.
template <class H>
uint64_t MlpResHeaderParserV3<H>::get_var_offset(int index) const {
  if (index < 1) return 0;
  uint64_t off = 0;
  for (int i = 0; i < index && i < H::kMaxVars; ++i) {
    int size = mlp_type_size(get_var_datatype_at(i));
    if (size == 0) {
      LOG(ERROR) << "get_var_datatype: do not support type" << error_ret(0);
      return 0;
    }
    int64_t rows = header_.nRows_[i] < 0 ? 0 : header_.nRows_[i];
    int64_t cols = header_.nCols_[i] < 0 ? 0 : header_.nCols_[i];
    off += uint64_t(rows) * uint64_t(cols) * uint64_t(size);
  }
  return off;
}

template <class H>
int MlpResHeaderParserV3<H>::get_var_fixq(const char* name) const {
  int idx = find_var(name);
  if (idx < 0) {
    LOG(ERROR) << "MlpResHeaderParserV3::get_fixQmat_short function | ivar_index == -1, var_name ="
               << name << error_ret(-1);
    return 255;
  }
  // Keeps the low byte, so the result lies in 0..255; the 255 returned for a missing name is also
  // a possible stored value.
  return header_.nFixQ_[idx] & 0xff;
}

// Gives the padded shape, the one register_value_typed lays out, so readers of a copy must step by
// these rows.
template <class H>
void MlpResHeaderParserV3<H>::register_dim(const char* name, int& cols, int& rows) const {
  int idx = find_var(name);
  cols = int(mlp_align_dim(get_var_ncols(idx)));
  rows = int(mlp_align_dim(get_var_nrows(idx)));
}

// Gives the shape as stored; a missing name sets both to -1.
template <class H>
void MlpResHeaderParserV3<H>::register_noalign_dim(const char* name, int& cols, int& rows) const {
  int idx = find_var(name);
  cols = get_var_ncols(idx);
  rows = get_var_nrows(idx);
}

// Returns the byte after the padded copy, to be passed as dst of the next call, or nullptr on
// failure. The element size comes from T and the stored type is not compared with it, so the
// caller must choose a T that matches.
template <class H>
template <class T>
char* MlpResHeaderParserV3<H>::register_value_typed(const char* name, T*& out, char* dst,
                                                    const char* dst_end) const {
  if (dst == nullptr) {
    LOG(ERROR) << "register_value_typed: the p_dst_base is NULL" << error_ret(0);
    return nullptr;
  }
  // Set before the lookup, so a non-null out does not mean success; only the return value does.
  out = reinterpret_cast<T*>(dst);
  int idx = find_var(name);
  if (idx < 0) {
    LOG(ERROR) << "register_value_typed: can't find in resource " << name << error_ret(0);
    return nullptr;
  }
  int64_t cols = header_.nCols_[idx];
  int64_t rows = header_.nRows_[idx];
  if (cols < 0 || rows < 0 || cols > kMaxStoredDim || rows > kMaxStoredDim ||
      !dims_fit(rows, cols, int(sizeof(T)), data_size_)) {
    LOG(ERROR) << "register_value_typed: bad shape of " << name;
    return nullptr;
  }
  uint64_t off = get_var_offset(idx);
  uint64_t bytes = uint64_t(cols) * uint64_t(rows) * sizeof(T);
  // Subtracting after the first test avoids a sum that could wrap. With 100 bytes, an offset of 60
  // and 50 bytes to copy, 50 > 40 refuses it.
  if (off > data_size_ || bytes > data_size_ - off) {
    LOG(ERROR) << "register_value_typed: data of " << name << " runs past the resource";
    return nullptr;
  }
  int64_t arows = mlp_align_dim(rows);
  uint64_t elems = uint64_t(mlp_align_dim(cols)) * uint64_t(arows);
  // Wraps to a huge number if dst_end lies before dst, which the first half of the next test
  // catches. Dividing room keeps that test free of overflow.
  uint64_t room = uint64_t(dst_end - dst);
  if (dst_end < dst || elems > room / sizeof(T)) {
    LOG(ERROR) << "register_value_typed: no room for " << name;
    return nullptr;
  }
  // Clears the whole padded area first, so the loop need only write real data and the padding
  // stays zero.
  std::memset(dst, 0, elems * sizeof(T));
  const char* src = data_ + off;
  // Copies one column at a time, because columns lie closer together in the file than in the
  // block. If 3 rows were padded to 4, column 1 would move from element 3 to element 4.
  for (int64_t k = 0; k < cols; ++k) {
    std::memcpy(dst + uint64_t(k) * uint64_t(arows) * sizeof(T),
                src + uint64_t(k) * uint64_t(rows) * sizeof(T), size_t(rows) * sizeof(T));
  }
  return dst + elems * sizeof(T);
}

// The member templates are defined in this source file, so other files can link only against what
// is instantiated here. A copy with a new element type needs its own line below.
template class MlpResHeaderParserV3<MlpResFileHeaderV3>;
template char* MlpResHeaderParser::register_value_typed<signed char>(const char*, signed char*&,
                                                                     char*, const char*) const;
template char* MlpResHeaderParser::register_value_typed<unsigned char>(const char*, unsigned char*&,
                                                                       char*, const char*) const;
template char* MlpResHeaderParser::register_value_typed<short>(const char*, short*&, char*,
                                                               const char*) const;
template char* MlpResHeaderParser::register_value_typed<int>(const char*, int*&, char*,
                                                             const char*) const;
template char* MlpResHeaderParser::register_value_typed<float>(const char*, float*&, char*,
                                                               const char*) const;
