/*
 * Maps resource type names to their kinds through a single shared table. The keys are the table's
 * own string pointers, but hashing and comparison go by content, so a name in any buffer is found.
 */
#include "dec_res_parser.h"

namespace VELM_OXA {

const char* const res_str_table[WDEC_RES_COUNT] = {
    "RES_MAP",  "WFST_NET",      "FSA_NET",          "FSA_DIALECT_NET", "RES_HOTWORD",
    "WORDSYMS", "WORDSYMS_MAIN", "WORDSYMS_DIALECT", "TRIPHONESYMS",    "RES_UNDEDEFINE",
};

DecRes_Parser::DecRes_Parser() { init(); }

DecRes_Parser& DecRes_Parser::get_inst() {
  static DecRes_Parser inst;
  return inst;
}

void DecRes_Parser::init() {
  for (int k = 0; k < WDEC_RES_COUNT; ++k)
    if (find(res_str_table[k]) < 0) map_.emplace(res_str_table[k], k);
}

int DecRes_Parser::find(const char* name) const {
  if (name == nullptr) return -1;
  auto it = map_.find(name);
  return it == map_.end() ? -1 : it->second;
}

}  // namespace VELM_OXA
