/*
 * Converts numbers to and from text by the C locale where it can be made, so that the decimal
 * point does not follow the process locale. Each parser takes the whole text or fails, and on
 * failure leaves the output untouched.
 */
#include "util/c_number.h"

#include <locale.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sp {

namespace {

// The C locale, made once; null when the system cannot make it (the calls
// then fall back to the global locale's functions).
locale_t c_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

double c_strtod(const char* text, char** end) {
  const locale_t loc = c_locale();
  return loc != static_cast<locale_t>(0) ? strtod_l(text, end, loc) : std::strtod(text, end);
}

float c_strtof(const char* text, char** end) {
  const locale_t loc = c_locale();
  return loc != static_cast<locale_t>(0) ? strtof_l(text, end, loc) : std::strtof(text, end);
}

bool parse_int32(const char* text, int32_t* out) {
  if (text == nullptr) return false;
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p == '\0') return false;
  int64_t v = 0;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // Checked at each digit, so v cannot overflow. One above INT32_MAX is let through for
    // "-2147483648"; the same digits without the minus are refused after the loop.
    if (v > static_cast<int64_t>(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool parse_bool(const char* text, bool* out) {
  if (text == nullptr) return false;
  if (std::strcmp(text, "1") == 0 || std::strcmp(text, "+1") == 0) {
    *out = true;
    return true;
  }
  if (std::strcmp(text, "0") == 0 || std::strcmp(text, "+0") == 0 || std::strcmp(text, "-0") == 0) {
    *out = false;
    return true;
  }
  return false;
}

bool parse_float(const char* text, float* out) {
  // strtof would skip leading blanks, so they are refused here.
  if (text == nullptr || *text == '\0' || std::isspace(static_cast<unsigned char>(*text)))
    return false;
  // No hexadecimal form.
  if (std::strpbrk(text, "xX") != nullptr) return false;
  char* end = nullptr;
  // strtof sets errno only on an error, so an old ERANGE must be cleared first.
  errno = 0;
  const float v = c_strtof(text, &end);
  if (end == text || *end != '\0') return false;
  // ERANGE also reports underflow: "1e50" is refused as infinite, while "1e-50" is accepted as a
  // value near zero.
  if (errno == ERANGE && std::isinf(v)) return false;
  *out = v;
  return true;
}

std::string c_format_g(double value, int precision) {
  char buf[64];
  const locale_t loc = c_locale();
  // uselocale switches the calling thread alone; the old locale must be put back before returning.
  const locale_t old = loc != static_cast<locale_t>(0) ? uselocale(loc) : static_cast<locale_t>(0);
  std::snprintf(buf, sizeof buf, "%.*g", precision, value);
  if (old != static_cast<locale_t>(0)) uselocale(old);
  return buf;
}

}  // namespace sp
