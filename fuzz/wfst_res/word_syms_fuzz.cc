// Fuzz target: the plain word-symbol section, with the split dictionary
// built; every word, pronunciation and unit is walked after a load.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "wfst/word_syms_res.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WordSymsRes t;
  t.buildSplitDictionary = true;
  if (t.loadMemRes(reinterpret_cast<const char*>(data), size) != 0) return 0;
  uint64_t sum = 0;
  for (int32_t i = 0; i < t.wordCount; ++i) {
    t.get(t.words[i], std::strlen(t.words[i]));
    const int16_t* p = t.pronunciations[i].phones;
    for (uint32_t k = 0; k < t.pronunciations[i].count; ++k)
      while (*p++ != kPronunciationEnd) {
      }
    if (!t.units.empty())
      for (int32_t j = 0; j < t.units[i].unitCount; ++j)
        for (int c = 0; c < t.units[i].sizes[j + 1]; ++c) sum += t.units[i].units[j][c];
  }
  for (const char* s : t.unitStrings) sum += std::strlen(s);
  static volatile uint64_t keep;
  keep = sum;
  return 0;
}
