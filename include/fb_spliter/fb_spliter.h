// FBSpliter: forward and backward maximum-match splitting of a text into
// words of a word-split dictionary (GBK or UTF-8 character steps). A plain
// record made on the stack by each user; the dictionary is read only.
// Time: O(text length x longest word) membership tests per pass.
#pragma once

#include <cstdint>

struct WordSplitDict;

struct FBSpliter {
  const WordSplitDict* dict;  // must not be null
  char* workBuffer;           // 1024 bytes given by the caller
  int32_t language;           // 0: GBK steps, otherwise UTF-8 steps

  // Forward split of the NUL-terminated text: words in text order separated
  // by '/', NUL-terminated. Returns the length the split needs (without the
  // NUL); nothing is written at or past outLen - 1 besides the NUL.
  int ForMaxSplit(const char* text, char* out, int outLen) const;
  // Backward split: words found from the end of the text, written last word
  // first, separated by '/'. Same length and room rules.
  int BacMaxSplit(const char* text, char* out, int outLen) const;
  // Both passes into the two 512-byte halves of the work buffer, merged span
  // by span: where they disagree the words of the higher length score win
  // (the backward words on a tie). 1 when `out` holds the merged split
  // (empty for an empty text), 0 when a pass or the merge does not fit.
  int BuildSpliter(const char* text, char* out, int outLen) const;
  // Byte length of the character at `pos` of a text of `length` bytes.
  int charStep(const char* text, uint64_t pos, uint64_t length) const;
};
