// GBK decoders and encoders over the two pairs of lookup tables.
#include <cstdint>

#include "encoding/gbk_tables.h"
#include "util/text_encoding.h"

namespace {

// Returns the number of units without the terminator, which is written whenever out has room for
// at least one unit.
template <size_t N>
int decode_gbk(const GbkPair (&table)[N], const char* in, int in_len, uint16_t* out, int out_len) {
  if (out == nullptr || out_len < 1) return 0;
  int n = 0;
  if (in != nullptr && in_len >= 1) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(in);
    int i = 0;
    while (i < in_len) {
      uint8_t b = p[i];
      // Keeps one slot for the terminator: out_len 5 takes at most 4 units.
      if (n >= out_len - 1) break;
      if (b < 0x80) {
        out[n++] = b;
        ++i;
        continue;
      }
      if (i + 1 >= in_len) break;  // lone last lead byte
      uint16_t code = static_cast<uint16_t>((b << 8) | p[i + 1]);
      uint16_t unit = gbk_table_lookup(table, N, code);
      // A pair without a table entry is dropped, but both its bytes are still consumed, so the
      // next character starts at the right byte.
      if (unit != 0) out[n++] = unit;
      i += 2;
    }
  }
  out[n] = 0;
  return n;
}

// Counterpart of decode_gbk with the same rules for the terminator and for units the table lacks.
template <size_t N>
int encode_gbk(const GbkPair (&table)[N], const uint16_t* in, int in_len, char* out, int out_len) {
  if (out == nullptr || out_len < 1) return 0;
  int n = 0;
  if (in != nullptr && in_len >= 1) {
    for (int i = 0; i < in_len; ++i) {
      uint16_t u = in[i];
      if (u <= 0x7F) {
        if (n >= out_len - 1) break;
        out[n++] = static_cast<char>(u);
        continue;
      }
      // A pair is written whole or not at all. This is tested before the lookup, so encoding ends
      // here even if the unit would have been dropped.
      if (n >= out_len - 2) break;
      uint16_t code = gbk_table_lookup(table, N, u);
      if (code == 0) continue;
      out[n++] = static_cast<char>(code >> 8);
      out[n++] = static_cast<char>(code & 0xFF);
    }
  }
  out[n] = '\0';
  return n;
}

}  // namespace

int gbk2wchar(const char* in, int in_len, uint16_t* out, int out_len) {
  return decode_gbk(GBK2UC, in, in_len, out, out_len);
}

int wchar2gbk(const uint16_t* in, int in_len, char* out, int out_len) {
  return encode_gbk(UC2GBK, in, in_len, out, out_len);
}

namespace gbk2unicode {

// Same table and behaviour as the global function of this name.
int gbk2wchar(const char* in, int in_len, uint16_t* out, int out_len) {
  return decode_gbk(GBK2UC, in, in_len, out, out_len);
}

int wchar2gbk(const uint16_t* in, int in_len, char* out, int out_len) {
  return encode_gbk(UC2GBK, in, in_len, out, out_len);
}

}  // namespace gbk2unicode
