// How the module's configuration records read parameter values from text and
// write them back as text (CFG_VAD, CFG_AQC, CFG_RES): decimal integers,
// "0"/"1" booleans, floats as a stream writes them, and the copy of a text
// into a caller's buffer that either fits with its terminator or is not made.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>

#include "util/c_number.h"

namespace Kestrum {

// Decimal integer of a parameter value, held to the int32 range; text that
// does not read gives 0.
inline int32_t vad_param_int(const char* v) {
  long long x = std::strtoll(v, nullptr, 10);
  if (x > INT32_MAX) return INT32_MAX;
  if (x < INT32_MIN) return INT32_MIN;
  return (int32_t)x;
}

// "1" is on, every other text off.
inline bool vad_param_bool(const char* v) { return std::strcmp(v, "1") == 0; }

// Floating-point number in the C locale; text that does not begin with one
// gives 0.
inline float vad_param_float(const char* v) { return (float)sp::c_strtod(v, nullptr); }

// The first blank-separated word of the text ("" when there is none).
inline std::string vad_param_word(const char* v) {
  std::istringstream in(v);
  std::string w;
  in >> w;
  return w;
}

// A float as a default-formatted stream writes it (six significant digits:
// 0.7f gives "0.7").
inline std::string vad_float_text(float f) {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  os << f;
  return os.str();
}

// Copies `text` and its terminator into buf when they fit in len bytes
// (an empty text is one NUL); false, and nothing written, otherwise.
inline bool vad_copy_param_text(const std::string& text, char* buf, int len) {
  if (len < 1 || text.size() + 1 > (size_t)len) return false;
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace Kestrum
