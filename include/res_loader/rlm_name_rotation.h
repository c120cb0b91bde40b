// The letter rotation under which recurrent LM files store their variable
// names. Shared by the loader and the file writer; stored files depend on
// it, so it never changes.
#pragma once

#include <string>

namespace VELM_OXA {

const int kRlmNameRotation = 11;

// Each Latin letter moves kRlmNameRotation places on in the alphabet of its
// own case, wrapping from z to a; other characters stay.
inline std::string rotate_rlm_name(const char* plain) {
  std::string s = plain != nullptr ? plain : "";
  for (char& c : s) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>('a' + (c - 'a' + kRlmNameRotation) % 26);
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>('A' + (c - 'A' + kRlmNameRotation) % 26);
  }
  return s;
}

}  // namespace VELM_OXA
