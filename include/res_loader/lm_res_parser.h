// LMResParser: the inner object of a loaded "LM" resource. The n-gram model
// stays in its file; this descriptor holds the file's path, the model's
// parameter block, its n-gram counts, the optional word-id map and the
// absolute file positions of the model's tables, which rescoring reads.
#pragma once

#include <cstdint>
#include <vector>

namespace VELM_OXA {

const int kLmPathSize = 256;
const int kLmParamBlockSize = 76;

class LMResParser {
 public:
  enum TablePos { kVocab = 0, kQuant = 1, kUnigram = 2, kMiddle = 3, kHighest = 4, kPosCount = 5 };

  explicit LMResParser(int64_t sectionOffset);
  ~LMResParser();

  // The model order N (the number of counts).
  int order() const { return static_cast<int>(counts.size()); }

  int64_t nSectionOffset;                 // the section offset the loader was given
  char szPath[kLmPathSize];               // the model file; "undefined" until set
  uint8_t nLmType;                        // 1 or 2; 255 until read
  uint8_t paramBlock[kLmParamBlockSize];  // byte 0 is the order N
  std::vector<uint64_t> counts;           // n-gram counts of orders 1..N
  uint32_t* pWordMap;                     // type 2: model id per word id, owned
  uint32_t nWordMapSize;                  // number of entries of pWordMap
  int64_t tablePos[kPosCount];            // absolute positions; -1 until computed

 private:
  LMResParser(const LMResParser&) = delete;
  LMResParser& operator=(const LMResParser&) = delete;
};

}  // namespace VELM_OXA
