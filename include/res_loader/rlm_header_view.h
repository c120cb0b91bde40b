// RlmHeaderView: a read-only view of a recurrent LM's neural model header
// (13400 bytes: variable names, shapes and element types) and of the
// variables' data after it, with every shape and offset checked against the
// data actually present. Used by RlmModelRes::parse for one load.
#pragma once

#include <cstdint>
#include <cstring>

namespace VELM_OXA {

class RlmHeaderView {
 public:
  static const int kHeaderSize = 13400;
  static const int kMaxVars = 128;
  static const int kNameSize = 64;

  // `header` holds kHeaderSize bytes; `data` the dataSize bytes after it.
  RlmHeaderView(const char* header, const char* data, uint64_t dataSize)
      : header_(header), data_(data), dataSize_(dataSize) {}

  // The variable count, or -1 when it is outside 0..128.
  int var_count() const;
  // Index of the first variable whose stored name equals `name` over at
  // most 64 bytes, or -1.
  int find(const char* name) const;
  int32_t rows(int i) const { return i32(84 + 4 * i); }
  int32_t cols(int i) const { return i32(596 + 4 * i); }
  // Element size of the stored type (8, 4, 2 or 1), 0 for an unknown type.
  int elem_size(int i) const;
  // Offset of variable i's data from the first data byte: the dense sizes
  // of the variables before it. False when a shape or type before it is
  // invalid or the sum leaves the data.
  bool offset(int i, uint64_t* out) const;
  // A dimension padded to 32 elements (1 and multiples of 32 stay).
  static int64_t aligned(int64_t d) { return (d == 1 || d % 32 == 0) ? d : (d / 32 + 1) * 32; }
  // Bytes of variable i in the padded layout with elements of `elem` bytes.
  uint64_t padded_bytes(int i, uint64_t elem) const {
    return static_cast<uint64_t>(aligned(cols(i))) * static_cast<uint64_t>(aligned(rows(i))) * elem;
  }
  // True when variable i has a valid shape and cols x rows elements of
  // `elem` bytes lie within the data.
  bool data_fits(int i, uint64_t elem) const;
  // Copies variable i (elements of sizeof(T)) into `dst` in the padded
  // layout, zero-filling the padding; returns the byte after the block.
  // The caller has checked data_fits and the room at dst.
  template <class T>
  char* copy(int i, T*& out, char* dst) const {
    const int64_t nc = cols(i), nr = rows(i), ar = aligned(nr);
    const uint64_t bytes = padded_bytes(i, sizeof(T));
    std::memset(dst, 0, bytes);
    uint64_t off = 0;
    offset(i, &off);
    for (int64_t k = 0; k < nc; ++k) {
      std::memcpy(dst + k * ar * sizeof(T), data_ + off + k * nr * sizeof(T), nr * sizeof(T));
    }
    out = reinterpret_cast<T*>(dst);
    return dst + bytes;
  }

 private:
  int32_t i32(int at) const {
    uint32_t v = 0;
    for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<uint8_t>(header_[at + b]);
    return static_cast<int32_t>(v);
  }
  const char* header_;
  const char* data_;
  uint64_t dataSize_;
};

}  // namespace VELM_OXA
