// The descriptor of a loaded n-gram language model.
#include "res_loader/lm_res_parser.h"

#include <cstring>

namespace VELM_OXA {

LMResParser::LMResParser(int64_t sectionOffset)
    : nSectionOffset(sectionOffset), nLmType(255), pWordMap(nullptr), nWordMapSize(0) {
  std::memset(szPath, 0, sizeof szPath);
  std::strcpy(szPath, "undefined");
  std::memset(paramBlock, 0, sizeof paramBlock);
  for (int64_t& p : tablePos) p = -1;
}

LMResParser::~LMResParser() { delete[] pWordMap; }

}  // namespace VELM_OXA
