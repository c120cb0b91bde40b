// Case folding of grammar words for the lexicon lookup of the grammar
// compiler (FsaNet): a word's lower-case form, character by character in the
// grammar's text encoding, so that a word written "Turn" or "STOP" finds the
// lexicon's "turn" or "stop" (lexicons keep their words in lower case).
// Time: O(length of the word).
#pragma once

#include <string>

namespace fsa_case {

// `word` with its capitals in lower case: the ASCII letters A-Z, and in
// UTF-8 text (`utf8`) also the Cyrillic capitals U+0400..U+042F (to
// U+0450..U+045F and U+0430..U+044F). Every other character is kept byte for
// byte: in GBK text a two-byte character (a lead byte 0x81 to 0xFE and the
// byte after it, which may lie in the range of the ASCII capitals) is never
// changed; in UTF-8 text a character of several bytes is not read as ASCII.
std::string lower(const std::string& word, bool utf8);

}  // namespace fsa_case
