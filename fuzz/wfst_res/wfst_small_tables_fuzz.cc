// Fuzz target: decompression of a stored section and the two small tables
// (state map, vowel-to-pinyin) parsed from whatever it yields.
#include <cstdint>

#include "wfst/wfst_sub_res_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WfstSubResInput in;
  in.stored = reinterpret_cast<const char*>(data);
  in.storedSize = size;
  std::unique_ptr<TriPhone2StateIdMap> m;
  if (WfstSubResParser::stateMap(in, &m) == 0) m->unit(3, 1, 3);
  std::unique_ptr<Vowel2PinyinTable> p;
  WfstSubResParser::pinyin(in, &p);
  TriPhone2StateIdMap direct;
  direct.load(in.stored, size);
  Vowel2PinyinTable table;
  table.load(in.stored, size);
  return 0;
}
