// Escaping of texts placed inside JSON strings, used by the result texts that
// the engine builds as JSON (post-processing output, result formatting).
#pragma once

#include <cstddef>
#include <string>

namespace sp {

// Appends the `len` bytes at `text` to `out` as the inside of a JSON string:
// '"' and '\' get a backslash, bytes below 0x20 become \b, \f, \n, \r, \t or
// \u00XX; every other byte is copied as it is, so a text without those bytes
// comes out unchanged (multi-byte characters included). Time: O(len).
void append_json_escaped(std::string& out, const char* text, size_t len);

inline void append_json_escaped(std::string& out, const std::string& text) {
  append_json_escaped(out, text.data(), text.size());
}

}  // namespace sp
