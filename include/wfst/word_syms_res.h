// WordSymsRes: the vocabulary of a decoding network: word id <-> text, each
// word's pronunciations, the optional per-word units and unit strings, and
// the optional word-split dictionary. Word texts, pronunciations and ids are
// flat arrays indexed by word id; get() is a binary search over sorted
// 40-bit text hashes and allocates nothing. Every offset and count of the
// stored section is checked when it is loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "wfst/word_split_dict.h"

// The pronunciations of one word: `count` runs of int16 phone ids, each
// ended by kPronunciationEnd (an empty pronunciation is the end mark alone).
struct PhnPhoneID {
  const int16_t* phones;
  uint32_t count;
};
const int16_t kPronunciationEnd = 512;

// The units of one word (kind-3 tables): sizes[0] is kept but not
// interpreted, sizes[1..k] the number of ids of each unit; units[j - 1]
// points at unit j's ids.
struct WordUnits {
  const uint8_t* sizes;
  const uint32_t* const* units;
  int32_t unitCount;
};

class WordSymsRes {
 public:
  WordSymsRes();
  ~WordSymsRes();

  // Builds the table from plain section data. 0, or 15008 when an offset,
  // count or length of the data does not fit, a word text lacks its NUL, a
  // pronunciation lacks its end mark, an index entry names no word, or the
  // split dictionary's limits are exceeded.
  int loadMemRes(const char* data, uint64_t size);

  // Word id of `length` bytes of text, or -1.
  int get(const char* word, uint64_t length) const;
  // Appends `in` (GBK text) to `out`; digits become GBK numerals (first
  // flag), else capitals become small letters (second flag). A GBK pair is
  // copied as it is, its second byte included.
  static int convertShuZi2HanZi(const std::string& in, std::string& out, bool convertDigits,
                                bool lowerCase);
  // 40-bit key of a text: h = h * 257 + byte over its bytes, modulo 2^40.
  static uint64_t textKey(const char* word, uint64_t length);

  std::unique_ptr<WordSplitDict> splitDictionary;
  int32_t wordCount;
  std::vector<char> wordTextBlock;
  std::vector<const char*> words;
  std::vector<uint64_t> hashIndex;
  int32_t hashIndexCount;
  std::vector<int16_t> phoneBlock;
  std::vector<PhnPhoneID> pronunciations;
  std::vector<char> unitStringBlock;
  std::vector<const char*> unitStrings;
  std::vector<WordUnits> units;
  bool buildSplitDictionary;

 private:
  WordSymsRes(const WordSymsRes&) = delete;
  WordSymsRes& operator=(const WordSymsRes&) = delete;

  void clear();
  int parse(const char* data, uint64_t size);
  int loadUnits(const char* data, uint64_t size, int64_t unitData, int64_t unitCounts);

  std::vector<uint8_t> unitSizeBytes_;
  std::vector<const uint32_t*> unitPointers_;
  std::vector<uint32_t> unitIds_;
};
