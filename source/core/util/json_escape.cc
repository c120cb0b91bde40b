/*
 * Appends text as the inside of a JSON string, without the enclosing quotes. Bytes from 0x80 up
 * pass unchanged, so multi-byte text keeps its encoding.
 */
#include "util/json_escape.h"

namespace sp {

void append_json_escaped(std::string& out, const char* text, size_t len) {
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < len; ++i) {
    // Unsigned, because a negative char would pass the c < 0x20 test below.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

}  // namespace sp
