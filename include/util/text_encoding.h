// Text encodings: GBK, UTF-8 (one- to three-byte sequences only), UCS-2
// (16-bit units) and wide strings. Used by result formatting, the session's
// result encoding, post-processing and number normalisation.
//
// No function reports an error: unknown codes and units are dropped, a full
// output stops the conversion with what was written so far, invalid UTF-8 bytes
// become units of their own value. Counted outputs are always NUL-terminated
// when their length is at least 1. All functions are reentrant.
#pragma once

#include <cstdint>
#include <string>

// GBK through the tables GBK2UC / UC2GBK (result texts).
// Decodes `in_len` GBK bytes into at most out_len - 1 units plus a 0 unit;
// returns the units written. A lone last lead byte is dropped; a lead byte
// takes the next byte with it whatever it is.
int gbk2wchar(const char* in, int in_len, uint16_t* out, int out_len);
// Encodes `in_len` units into at most out_len - 1 bytes plus a NUL; returns
// the bytes written. Units without a GBK code are skipped.
int wchar2gbk(const uint16_t* in, int in_len, char* out, int out_len);

// GBK through the number normaliser's tables: full-width digits and Latin
// letters decode to ASCII; kana, Cyrillic, bopomofo, box drawing and the
// compatibility ideographs are not decoded. Same contracts as above.
namespace gbk2unicode {
int gbk2wchar(const char* in, int in_len, uint16_t* out, int out_len);
int wchar2gbk(const uint16_t* in, int in_len, char* out, int out_len);
}  // namespace gbk2unicode

// UTF-8 form of one unit (1 to 3 bytes, surrogates encoded one by one) and a
// NUL after it; returns the byte count. `out` holds 4 bytes.
int ucs2utf8(uint16_t unit, char* out);
// Reads one sequence of a NUL-terminated text; stores the unit when `unit` is
// not null; returns the bytes consumed (1 to 3). Anything but a complete two-
// or three-byte sequence is taken as one unit of the first byte's value.
int utf8ucs2(const char* in, uint16_t* unit);
// Converts the 0-terminated units; returns the byte count. The output is
// NUL-terminated and must hold three bytes per unit plus one.
int ucs2utf8s(const uint16_t* in, char* out);
// Converts the NUL-terminated text until its end or until `out_len` units are
// written, then writes a 0 unit: `out` holds out_len + 1 units. Returns the
// units written.
int utf8ucs2s(const char* in, uint16_t* out, int out_len);
// Counted forms: at most `in_len` units (up to a 0 unit) into at most
// out_len - 1 bytes plus a NUL; returns the bytes written.
int ucs2utf8(const uint16_t* in, int in_len, char* out, int out_len);
// At most `in_len` bytes (up to a NUL) into at most `out_len` units plus a 0
// unit (room: out_len + 1 units); returns the units written.
int utf8ucs2(const char* in, int in_len, uint16_t* out, int out_len);

namespace conv_new {
// Second names of ucs2utf8 / utf8ucs2 (counted forms).
int wchar2char(const uint16_t* in, int in_len, char* out, int out_len);
int char2wchar(const char* in, int in_len, uint16_t* out, int out_len);
}  // namespace conv_new

// Whole-text converters; an empty input gives an empty result.
std::string gbk2utf8(const char* gbk);
std::string utf8gbk(const char* utf8);
// GBK through gbk2unicode::gbk2wchar, one wchar_t per unit.
std::wstring Gbk2Wcs(const std::string& gbk);
// UTF-8 through utf8ucs2s (up to the first NUL), one wchar_t per unit.
std::wstring Utf82Wcs(const std::string& utf8);
// Each wchar_t cut to its low 16 bits, then ucs2utf8s.
std::string Wcs2Utf8(const std::wstring& wcs);
