// Numbers read from text and written as text in the C locale, whatever
// locale the host application has set (a decimal comma, digit grouping):
// the configuration readers, the parameter calls and the model thresholds of
// every module go through these. All functions are reentrant.
#pragma once

#include <cstdint>
#include <string>

namespace sp {

// strtod and strtof in the C locale: the longest number at the start of
// `text` (leading blanks skipped), *end after it when `end` is not null.
double c_strtod(const char* text, char** end);
float c_strtof(const char* text, char** end);

// Whole-text conversions with the rules of boost::lexical_cast; each returns
// false and leaves *out as it was for a null or refused text.
// An optional sign and decimal digits that fit 32 bits, nothing else.
bool parse_int32(const char* text, int32_t* out);
// "0", "1", "+0", "+1" or "-0".
bool parse_bool(const char* text, bool* out);
// A decimal number with optional exponent, "inf", "infinity" or "nan" (any
// case, optional sign), the whole text without blanks; a value beyond the
// float range is refused.
bool parse_float(const char* text, float* out);

// `value` as printf's "%.*g" with `precision` prints it in the C locale.
std::string c_format_g(double value, int precision);

}  // namespace sp
