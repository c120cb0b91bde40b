// DecRes_Parser: the process-wide map from a decoder resource type name
// ("RES_MAP", "WFST_NET", ...) to its kind (WDEC_RES_TYPE), used when a
// decoder binds or checks its start entries. Built complete on first use and
// only read afterwards. Look-up: O(name length).
#pragma once

#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace VELM_OXA {

// Kinds of start entries; a kind is the position of its name in res_str_table.
enum WDEC_RES_TYPE {
  WDEC_RES_MAP = 0,
  WDEC_RES_WFST_NET = 1,
  WDEC_RES_FSA_NET = 2,
  WDEC_RES_FSA_DIALECT_NET = 3,
  WDEC_RES_HOTWORD = 4,
  WDEC_RES_WORDSYMS = 5,
  WDEC_RES_WORDSYMS_MAIN = 6,
  WDEC_RES_WORDSYMS_DIALECT = 7,
  WDEC_RES_TRIPHONESYMS = 8,
  WDEC_RES_UNDEFINE = 9,
  WDEC_RES_COUNT = 10,
};

extern const char* const res_str_table[WDEC_RES_COUNT];

// h = h ^ ((h >> 2) + (h << 6) + byte + 0x9E3779B9) over the bytes, from 0.
struct charHash {
  size_t operator()(const char* s) const {
    uint64_t h = 0;
    for (; *s != '\0'; ++s) h ^= (h >> 2) + (h << 6) + static_cast<uint8_t>(*s) + 0x9E3779B9u;
    return static_cast<size_t>(h);
  }
};

struct charCmp {
  bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
};

class DecRes_Parser {
 public:
  static DecRes_Parser& get_inst();
  // Adds every name of res_str_table not yet present (the map is already
  // complete after construction, so this changes nothing).
  void init();
  // Kind of a type name, or -1 for a name outside the table (or null).
  int find(const char* name) const;

 private:
  DecRes_Parser();
  std::unordered_map<const char*, int, charHash, charCmp> map_;
};

}  // namespace VELM_OXA
