/*
 * Reads pronunciations and syllable texts out of the word symbols and prices how far two syllables
 * differ. Ids outside the data give a count of 0, an empty run or an empty text, so callers can
 * loop without checks. Runs and texts point into the WordSymsRes, which must outlive them.
 */
#include "pinyin_syllables.h"

#include <cstring>

namespace VELM_OXA {

namespace {

bool has(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// One text contains `longer`, the other `shorter` but not `longer`.
bool confused(const char* a, const char* b, const char* longer, const char* shorter) {
  // The longer part contains the shorter, so without the negated test two "eng" syllables would
  // count as confused.
  return (has(a, longer) && has(b, shorter) && !has(b, longer)) ||
         (has(b, longer) && has(a, shorter) && !has(a, longer));
}

}  // namespace

int word_pronunciation_count(const WordSymsRes& syms, int wordId) {
  if (wordId < 0 || static_cast<size_t>(wordId) >= syms.units.size()) return 0;
  const WordUnits& u = syms.units[static_cast<size_t>(wordId)];
  return u.sizes == nullptr || u.units == nullptr || u.unitCount < 0 ? 0 : u.unitCount;
}

SyllableRun word_syllables(const WordSymsRes& syms, int wordId, int index) {
  SyllableRun run;
  if (index < 0 || index >= word_pronunciation_count(syms, wordId)) return run;
  const WordUnits& u = syms.units[static_cast<size_t>(wordId)];
  run.entries = u.units[index];
  // Counts start at sizes[1], so pronunciation 0 reads sizes[1].
  run.count = run.entries == nullptr ? 0u : u.sizes[index + 1];
  return run;
}

const char* syllable_text(const WordSymsRes& syms, uint32_t id) {
  if (id >= syms.unitStrings.size() || syms.unitStrings[id] == nullptr) return "";
  return syms.unitStrings[id];
}

// "zheng1" (entry tone 1) against "zen4" costs 40 for the tone, 60 for zh/z and 60 for eng/en:
// 160.
int syllable_price(uint32_t x, const char* xText, const char* yText) {
  if (xText == nullptr) xText = "";
  if (yText == nullptr) yText = "";
  int price = 0;
  const size_t yLen = std::strlen(yText), xLen = std::strlen(xText);
  // -1 equals no tone, so a tree syllable without text costs 40.
  const int yTone = yLen == 0 ? -1 : yText[yLen - 1] - '0';
  if (static_cast<int>(syllable_tone(x)) != yTone) price += 40;
  if ((xText[0] == 'l' && yText[0] == 'n') || (xText[0] == 'n' && yText[0] == 'l')) price += 60;
  if (xLen >= 2 && yLen >= 2 && xText[0] == yText[0] && xText[1] != yText[1] &&
      (xText[1] == 'h' || yText[1] == 'h'))
    price += 60;
  if (confused(xText, yText, "eng", "en")) {
    price += 60;
  } else if (confused(xText, yText, "ing", "in")) {
    price += 60;
  }
  return price;
}

}  // namespace VELM_OXA
