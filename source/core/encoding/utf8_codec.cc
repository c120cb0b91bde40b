// UTF-8 <-> UCS-2 codec: sequences of one to three bytes only.
#include <cstdint>

#include "util/text_encoding.h"

namespace {

// Converts between UTF-8 bytes and 16-bit units, one unit per sequence, through two primitives:
// one decodes a single sequence, the other encodes a single unit. The string functions loop over
// these, stop at a zero byte or unit, and put a terminator after the output. Surrogates get no
// pairing, so each half is encoded as three bytes of its own. The conv_new functions only forward
// to the sized overloads.
inline bool is_cont(uint8_t b) { return (b & 0xC0) == 0x80; }

// One sequence from at most `avail` bytes; stores the unit, returns 1 to 3.
inline int decode_one(const uint8_t* p, long avail, uint16_t* unit) {
  uint8_t b0 = p[0];
  uint16_t u = b0;
  int used = 1;
  // A lead byte whose continuation bytes are absent or malformed matches neither branch and comes
  // out as a unit of its own value, using one byte, so decoding always moves forward. Bytes C3 A9
  // give (3 << 6) | 0x29 = 0xE9.
  if (b0 >= 0xC0 && b0 <= 0xDF && avail >= 2 && is_cont(p[1])) {
    u = static_cast<uint16_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F));
    used = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF && avail >= 3 && is_cont(p[1]) && is_cont(p[2])) {
    u = static_cast<uint16_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
    used = 3;
  }
  if (unit != nullptr) *unit = u;
  return used;
}

inline int encode_one(uint16_t u, uint8_t* out) {
  if (u < 0x80) {
    out[0] = static_cast<uint8_t>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    return 2;
  }
  out[0] = static_cast<uint8_t>(0xE0 | (u >> 12));
  out[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
  return 3;
}

// Decodes until NUL, `in_len` bytes (when >= 0) or `out_len` units.
int decode_text(const char* in, long in_len, uint16_t* out, int out_len) {
  if (out == nullptr) return 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(in);
  int n = 0;
  if (p != nullptr && out_len > 0) {
    long i = 0;
    // An unbounded input is NUL-terminated: a sequence never reads past the
    // NUL, since NUL is no continuation byte.
    long avail_cap = in_len < 0 ? 3 : 0;
    while ((in_len < 0 || i < in_len) && p[i] != 0 && n < out_len) {
      long avail = in_len < 0 ? avail_cap : in_len - i;
      i += decode_one(p + i, avail, &out[n]);
      ++n;
    }
  }
  // n can equal out_len here, so out needs room for out_len units and one more for this
  // terminator.
  out[n] = 0;
  return n;
}

}  // namespace

int ucs2utf8(uint16_t unit, char* out) {
  int n = encode_one(unit, reinterpret_cast<uint8_t*>(out));
  out[n] = '\0';
  return n;
}

int utf8ucs2(const char* in, uint16_t* unit) {
  return decode_one(reinterpret_cast<const uint8_t*>(in), 3, unit);
}

int ucs2utf8s(const uint16_t* in, char* out) {
  if (out == nullptr) return 0;
  uint8_t* o = reinterpret_cast<uint8_t*>(out);
  int n = 0;
  if (in != nullptr) {
    for (; *in != 0; ++in) n += encode_one(*in, o + n);
  }
  o[n] = 0;
  return n;
}

int utf8ucs2s(const char* in, uint16_t* out, int out_len) {
  return decode_text(in, -1, out, out_len);
}

int ucs2utf8(const uint16_t* in, int in_len, char* out, int out_len) {
  if (out == nullptr || out_len < 1) return 0;
  uint8_t* o = reinterpret_cast<uint8_t*>(out);
  int n = 0;
  if (in != nullptr) {
    uint8_t seq[3];
    for (int i = 0; i < in_len && in[i] != 0; ++i) {
      int k = encode_one(in[i], seq);
      // Here out_len includes the terminator. A sequence that does not fit whole is dropped and
      // ends the output: with out_len 4, two 2-byte units yield just the first.
      if (n + k > out_len - 1) break;
      for (int j = 0; j < k; ++j) o[n + j] = seq[j];
      n += k;
    }
  }
  o[n] = 0;
  return n;
}

int utf8ucs2(const char* in, int in_len, uint16_t* out, int out_len) {
  return decode_text(in, in_len < 0 ? 0 : in_len, out, out_len);
}

namespace conv_new {

int wchar2char(const uint16_t* in, int in_len, char* out, int out_len) {
  return ucs2utf8(in, in_len, out, out_len);
}

int char2wchar(const char* in, int in_len, uint16_t* out, int out_len) {
  return utf8ucs2(in, in_len, out, out_len);
}

}  // namespace conv_new
