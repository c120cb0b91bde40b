// Syllables of the word symbols as the pinyin hot-word step reads them, and
// the price of two syllables of one class.
//
// A syllable entry (one u32): bits 0-2 the tone, bits 3-16 the syllable id
// (an index into WordSymsRes::unitStrings, whose texts are lower-case pinyin
// followed by the tone digit, e.g. "zhang1"), bits 17-31 the class (syllables
// of one class count as the same sound). A word's pronunciations are its
// WordSymsRes::units entry: sizes[1..unitCount] syllables each.
#pragma once

#include <cstdint>

#include "wfst/word_syms_res.h"

namespace VELM_OXA {

inline uint32_t syllable_tone(uint32_t entry) { return entry & 7u; }
inline uint32_t syllable_id(uint32_t entry) { return (entry >> 3) & 0x3FFFu; }
inline uint32_t syllable_class(uint32_t entry) { return entry >> 17; }

// One pronunciation: `count` syllable entries (count 0: none).
struct SyllableRun {
  const uint32_t* entries = nullptr;
  uint32_t count = 0;
};

// Pronunciation `index` (0 = first) of `wordId`; an id or index outside the
// syllable data gives an empty run.
SyllableRun word_syllables(const WordSymsRes& syms, int wordId, int index);

// Number of pronunciations with syllable data of `wordId` (0 outside the data).
int word_pronunciation_count(const WordSymsRes& syms, int wordId);

// Text of a syllable id, or "" when the id has none.
const char* syllable_text(const WordSymsRes& syms, uint32_t id);

// Price in points of a lattice syllable `x` (entry, with its text) against a
// tree syllable with text `y`: 40 when x's tone differs from y's tone digit;
// 60 for l against n; 60 for z/zh, c/ch, s/sh; 60 for eng against en, or
// else 60 for ing against in. Identical syllables cost 0, at most 160.
int syllable_price(uint32_t x, const char* xText, const char* yText);

}  // namespace VELM_OXA
