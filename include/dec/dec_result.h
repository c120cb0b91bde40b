// The decoder's one-best result as DecInst::wDecGetResult fills it: the
// utterance's scores and its words in time order. Read by the result
// assembler (final and partial results, result texts) and the composite
// decoders. Scores are in natural units (the search's integer scores / 256).
#pragma once

#include <cstdint>
#include <vector>

// One recognised word.
struct DecWord {
  static const int kTextSize = 256;

  int32_t wordId = 0;
  char text[kTextSize] = {};  // NUL-terminated, at most 255 bytes kept
  float lmScore = 0.0f;       // cumulative from the start of the utterance
  float acScore = 0.0f;       // cumulative from the start of the utterance
  int32_t endFrame = 0;
  const char* slotName = nullptr;  // grammar slot the word fills (owned by the grammar), or null
  DecWord* pNext = nullptr;        // always null; lets result builders treat all word kinds alike
  std::vector<int> wordIds;        // always empty, for the same reason
};

// One result; `words` points at `wordCount` words owned by the decoder, valid
// until its next wDecGetResult or its destruction.
struct DecResult {
  uint8_t flag = 0;  // 0 from a single decoder; a composite marks which member answered
  int32_t frameCount = 0;
  float acScore = 0.0f;
  float lmScore = 0.0f;
  int32_t wordCount = 0;
  int32_t score = 0;  // integer result score
  // The confidence of the final path against the decoder's free phone loop,
  // 0..1000 (higher: closer to the loop's best); -1 when not measured (a
  // partial result, no final path).
  int32_t confidence = -1;
  DecWord* words = nullptr;
};
