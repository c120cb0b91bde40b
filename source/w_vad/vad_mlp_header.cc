/*
 * Reads the variable table of a model header and turns the packed values behind it into padded
 * blocks. validate() belongs first, because the offset and size sums multiply the table's
 * dimensions without checking them. After that a loader looks variables up by name, sizes its
 * memory, and passes the position returned by one register_value_typed() call to the next. The
 * parser keeps its own header but only a pointer to the values, which must outlive it. The
 * conversions at the end shrink float weights in place to int8 or int16.
 */
#include "vad_mlp_header.h"

#include <cmath>
#include <cstring>

#include "res_loader/mlp_res_header_parser.h"
#include "vad/vad_res_errors.h"
#include "vad_log.h"

namespace Kestrum {

namespace {

// Looks for the zero only inside the fixed array, so a field without one is noticed before string
// functions run past its end.
bool terminated(const char* s, size_t n) { return std::memchr(s, 0, n) != nullptr; }

int elem_size(const char* dtype) { return mlp_type_size(mlp_type_code(dtype)); }

// Each dimension of a variable (rows, columns; not negative) is at most the
// elements of `size` bytes the payload holds, whatever the other is: a
// variable of no rows cannot claim 65,536 columns that every copy walks.
bool dims_fit(int64_t rows, int64_t cols, int size, uint64_t payload) {
  // `size` must not be 0. A payload of 4,000 bytes holds 2,000 int16 elements, so a 0 x 65,536
  // variable is refused although it has no values.
  const uint64_t elems = payload / (uint64_t)size;
  return (uint64_t)rows <= elems && (uint64_t)cols <= elems;
}

}  // namespace

template <class H>
MlpResHeaderParserV3<H>::MlpResHeaderParserV3(const H& header, const char* values,
                                              uint64_t values_size)
    : h_(header), values_(values), values_size_(values_size) {}

template <class H>
int MlpResHeaderParserV3<H>::validate() const {
  const MlpResFileHeaderCommon& c = h_.c;
  if (c.nvars < 0 || c.nvars > MlpResFileHeaderCommon::kMaxVars) {
    VAD_LOGE("MlpResHeaderParserV3::validate | variable count %d out of range", c.nvars);
    return vad_res_err::kDamaged;
  }
  uint64_t end = 0;
  for (int i = 0; i < c.nvars; ++i) {
    const char* bad = nullptr;
    int size = 0;
    // The order of these tests matters: the type name must be terminated before its size is looked
    // up, and the size must be nonzero before dims_fit() divides by it.
    if (!terminated(c.names[i], MlpResFileHeaderCommon::kNameLen)) {
      bad = "name not terminated";
    } else if (!terminated(c.dtypes[i], MlpResFileHeaderCommon::kTypeLen) ||
               (size = elem_size(c.dtypes[i])) == 0) {
      bad = "get_var_datatype: do not support type";
    } else if (c.nrows[i] < 0 || c.ncols[i] < 0 || c.nrows[i] > kVadMaxDim ||
               c.ncols[i] > kVadMaxDim) {
      bad = "bad dimensions";
    } else if (!dims_fit(c.nrows[i], c.ncols[i], size, values_size_)) {
      bad = "a dimension larger than the payload holds";
    } else {
      // Variables lie back to back, so `end` is also the offset of the next one. Two dimensions of
      // 65,536 give 2^32 elements, which is why the factors are widened before multiplying.
      end += (uint64_t)c.nrows[i] * (uint64_t)c.ncols[i] * (uint64_t)size;
      if (end > values_size_) bad = "values run past the payload";
    }
    if (bad != nullptr) {
      VAD_LOGE("MlpResHeaderParserV3::validate | variable %d: %s", i, bad);
      return vad_res_err::kDamaged;
    }
  }
  return 0;
}

template <class H>
bool MlpResHeaderParserV3<H>::verifyType(const char* name) const {
  return std::strncmp(h_.c.type_name, name, sizeof h_.c.type_name) == 0;
}

template <class H>
int MlpResHeaderParserV3<H>::get_var_index(const char* name) const {
  for (int i = 0; i < h_.c.nvars && i < MlpResFileHeaderCommon::kMaxVars; ++i) {
    // When a name occurs twice, the first entry wins.
    if (std::strncmp(name, h_.c.names[i], MlpResFileHeaderCommon::kNameLen) == 0) return i;
  }
  return -1;
}

template <class H>
int MlpResHeaderParserV3<H>::get_var_nrows(int i) const {
  // -1 is what get_var_index() returns for an absent name, so a lookup can be passed straight in;
  // only that case is logged.
  if (i == -1) {
    VAD_LOGE("MlpResHeaderParserV3::get_var_nrows function | ivar_index == -1 err");
    return -1;
  }
  return (i < 0 || i >= MlpResFileHeaderCommon::kMaxVars) ? -1 : h_.c.nrows[i];
}

template <class H>
int MlpResHeaderParserV3<H>::get_var_ncols(int i) const {
  if (i == -1) {
    VAD_LOGE("MlpResHeaderParserV3::get_var_ncols function | ivar_index == -1 err");
    return -1;
  }
  return (i < 0 || i >= MlpResFileHeaderCommon::kMaxVars) ? -1 : h_.c.ncols[i];
}

template <class H>
int MlpResHeaderParserV3<H>::get_var_datatype(const char* name) const {
  int i = get_var_index(name);
  if (i < 0 || !terminated(h_.c.dtypes[i], MlpResFileHeaderCommon::kTypeLen)) return kMlpTypeNone;
  return mlp_type_code(h_.c.dtypes[i]);
}

template <class H>
uint64_t MlpResHeaderParserV3<H>::get_var_offset(int i) const {
  uint64_t off = 0;
  // Sums the unpadded sizes of the variables before `i`. A 3 x 4 float variable and a 2 x 5 int16
  // one put the third at 48 + 20 = 68. An index of -1 gives 0, so the caller must check it first.
  for (int k = 0; k < i && k < h_.c.nvars && k < MlpResFileHeaderCommon::kMaxVars; ++k) {
    off += (uint64_t)h_.c.nrows[k] * (uint64_t)h_.c.ncols[k] * (uint64_t)elem_size(h_.c.dtypes[k]);
  }
  return off;
}

template <class H>
uint64_t MlpResHeaderParserV3<H>::get_align_data_size() const {
  // A 3 x 4 float variable counts as 8 x 8 x 4 = 256 bytes here, against 48 stored. The rounding
  // of each copy to 32 bytes in register_value_typed() is not included, so a block needs up to 31
  // further bytes per variable.
  uint64_t total = 0;
  for (int k = 0; k < h_.c.nvars && k < MlpResFileHeaderCommon::kMaxVars; ++k) {
    total += (uint64_t)vad_align8(h_.c.nrows[k]) * (uint64_t)vad_align8(h_.c.ncols[k]) *
             (uint64_t)elem_size(h_.c.dtypes[k]);
  }
  return total;
}

template <class H>
int MlpResHeaderParserV3<H>::parse_nlayers(const char* pattern) const {
  // The first '*' stands for exactly one digit: "fc*_w" counts "fc1_w" but not "fc10_w", whose
  // length differs. Without a '*' the name must be equal. The result is a number of matches; gaps
  // in the numbering are not noticed.
  const char* star = std::strchr(pattern, '*');
  size_t len = std::strlen(pattern);
  int count = 0;
  for (int i = 0; i < h_.c.nvars && i < MlpResFileHeaderCommon::kMaxVars; ++i) {
    const char* name = h_.c.names[i];
    if (!terminated(name, MlpResFileHeaderCommon::kNameLen)) continue;
    if (star == nullptr) {
      if (std::strcmp(name, pattern) == 0) ++count;
      continue;
    }
    if (std::strlen(name) != len) continue;
    size_t at = (size_t)(star - pattern);
    bool match = name[at] >= '0' && name[at] <= '9';
    for (size_t k = 0; match && k < len; ++k) {
      if (k != at && name[k] != pattern[k]) match = false;
    }
    if (match) ++count;
  }
  return count;
}

template <>
int MlpResHeaderParserV3<MlpResFileHeaderV3>::get_param_index(const char* name) const {
  // This layout stores no parameter count, so all 32 slots are compared.
  for (int i = 0; i < MlpResFileHeaderCommon::kParams; ++i) {
    if (std::strncmp(name, h_.param_names[i], MlpResFileHeaderCommon::kParamLen) == 0) return i;
  }
  return -1;
}

template <>
int MlpResHeaderParserV3<MlpResFileHeaderV5>::get_param_index(const char* name) const {
  // validate() does not look at this count, so it is limited to 0..32 here before it bounds the
  // loop.
  int n = h_.param_count < 0 ? 0 : h_.param_count;
  if (n > MlpResFileHeaderCommon::kParams) n = MlpResFileHeaderCommon::kParams;
  for (int i = 0; i < n; ++i) {
    if (std::strncmp(name, h_.param_names[i], MlpResFileHeaderCommon::kParamLen) == 0) return i;
  }
  return -1;
}

template <class H>
void MlpResHeaderParserV3<H>::register_dim(const char* name, int& cols, int& rows) const {
  // These sizes match the blocks that register_value_typed() lays out; dimensions of 0 and 1 stay
  // as they are.
  int i = get_var_index(name);
  cols = i < 0 ? -1 : (int)vad_align8(h_.c.ncols[i]);
  rows = i < 0 ? -1 : (int)vad_align8(h_.c.nrows[i]);
}

template <class H>
void MlpResHeaderParserV3<H>::register_noalign_dim(const char* name, int& cols, int& rows) const {
  int i = get_var_index(name);
  cols = i < 0 ? -1 : h_.c.ncols[i];
  rows = i < 0 ? -1 : h_.c.nrows[i];
}

template <class H>
template <class T>
char* MlpResHeaderParserV3<H>::register_value_typed(const char* name, T*& out, char* at,
                                                    const char* end, bool* missing) const {
  // On failure `out` is left unchanged and null is returned. A null `at` fails in turn, so a chain
  // of calls stays null after its first failure. `*missing` is only ever set, so the caller must
  // clear it beforehand.
  int i = get_var_index(name);
  if (i < 0) {
    if (missing) *missing = true;
    VAD_LOGE("register_value_typed: can't find in resource %s", name);
    vad_log_error_code("NULL", 0);
    return nullptr;
  }
  const int64_t rows = h_.c.nrows[i], cols = h_.c.ncols[i];
  // Only the width is compared: a variable stored as int32 also passes for float.
  if (elem_size(h_.c.dtypes[i]) != (int)sizeof(T)) {
    VAD_LOGE("register_value_typed: %s is not stored with %d-byte elements", name, (int)sizeof(T));
    return nullptr;
  }
  if (rows < 0 || cols < 0 || rows > kVadMaxDim || cols > kVadMaxDim ||
      !dims_fit(rows, cols, (int)sizeof(T), values_size_)) {
    VAD_LOGE("register_value_typed: bad shape of %s", name);
    return nullptr;
  }
  const uint64_t off = get_var_offset(i);
  const uint64_t bytes = (uint64_t)rows * (uint64_t)cols * sizeof(T);
  // Subtracting after the first test avoids the wraparound that off + bytes could have.
  if (off > values_size_ || bytes > values_size_ - off) {
    VAD_LOGE("register_value_typed: values of %s run past the resource", name);
    return nullptr;
  }
  const uint64_t arows = (uint64_t)vad_align8(rows);
  const uint64_t elems = (uint64_t)vad_align8(cols) * arows;
  // Rounded up to 32 so that an aligned `at` leads to an aligned next position. One row by 3
  // columns of int16 pads to 1 x 8 elements, 16 bytes, and takes 32.
  const uint64_t need = (elems * sizeof(T) + 31) / 32 * 32;
  if (at == nullptr || end < at || need > (uint64_t)(end - at)) {
    VAD_LOGE("register_value_typed: no room for %s", name);
    return nullptr;
  }
  // Clears the padding as well, so code that walks the aligned sizes reads zeros there.
  std::memset(at, 0, (size_t)need);
  const char* src = values_ + off;
  // Source runs are `rows` apart and copies `arows` apart: with 10 rows of int16, run 1 moves from
  // byte 20 to byte 32.
  for (int64_t k = 0; k < cols; ++k) {
    std::memcpy(at + (uint64_t)k * arows * sizeof(T),
                src + (uint64_t)k * (uint64_t)rows * sizeof(T), (size_t)rows * sizeof(T));
  }
  out = reinterpret_cast<T*>(at);
  return at + need;
}

// The member bodies exist only in this .cc, so a new header type must be listed here to link. The
// get_param_index() specializations have to stand before these lines.
template class MlpResHeaderParserV3<MlpResFileHeaderV3>;
template class MlpResHeaderParserV3<MlpResFileHeaderV5>;
// Instantiating the class does not instantiate its member templates, so each element type needs
// its own line below.
#define VAD_COPY_INST(H, T)                                                                \
  template char* MlpResHeaderParserV3<H>::register_value_typed<T>(const char*, T*&, char*, \
                                                                  const char*, bool*) const;
VAD_COPY_INST(MlpResFileHeaderV3, float)
VAD_COPY_INST(MlpResFileHeaderV3, int32_t)
VAD_COPY_INST(MlpResFileHeaderV3, int16_t)
VAD_COPY_INST(MlpResFileHeaderV3, int8_t)
VAD_COPY_INST(MlpResFileHeaderV5, float)
VAD_COPY_INST(MlpResFileHeaderV5, int32_t)
VAD_COPY_INST(MlpResFileHeaderV5, int16_t)
VAD_COPY_INST(MlpResFileHeaderV5, int8_t)
#undef VAD_COPY_INST

int8_t vad_float_to_int8(float x, float mul) {
  // Adding the half before truncating gives 3 for a product of 2.7, but -2 for -2.7. NaN and large
  // values are handled before the cast, which is undefined for them.
  float v = x * mul + 0.500001f;
  if (std::isnan(v)) return 0;
  if (v >= 127.0f) return 127;
  if (v <= -127.0f) return -127;
  return (int8_t)(int)v;
}

int16_t vad_float_to_int16(float x, float mul) {
  float v = x * mul + 0.500001f;
  if (std::isnan(v)) return 0;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return (int16_t)(int)v;
}

void Mat_float_to_int8_MaxFixPoint(float* m, int count, float max) {
  // `max` is the magnitude mapped to full scale and must not be 0. With max 2 the factor is 64:
  // 1.0 gives 64, and 2.0 reaches 128.5 and is clamped to 127.
  const float mul = 128.0f / max;
  int8_t* out = reinterpret_cast<int8_t*>(m);
  for (int i = 0; i < count; ++i) {
    float x;
    std::memcpy(&x, reinterpret_cast<char*>(m) + (size_t)i * 4, 4);
    int8_t q = vad_float_to_int8(x, mul);
    std::memcpy(out + i, &q, 1);
  }
}

void Mat_float_to_int16_MaxFixPoint(float* m, int count, float max) {
  const float mul = 32768.0f / max;
  char* base = reinterpret_cast<char*>(m);
  // Going upward is what makes the shared memory work: result i fills bytes 2i and 2i + 1, which
  // belong to floats already read. A downward loop would overwrite values still to be converted.
  for (int i = 0; i < count; ++i) {
    float x;
    std::memcpy(&x, base + (size_t)i * 4, 4);
    int16_t q = vad_float_to_int16(x, mul);
    std::memcpy(base + (size_t)i * 2, &q, 2);
  }
}

}  // namespace Kestrum
