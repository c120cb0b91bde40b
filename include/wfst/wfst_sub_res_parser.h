// WfstSubResParser: turns the stored bytes of one table section of a network
// container into its table: decompresses and unscrambles them, checks the
// MD5 text when asked, and parses. The section loaders of the resource
// manager call these; tests and fuzz targets call them alone.
#pragma once

#include <cstdint>
#include <memory>

#include "wfst/tri_phone2_state_id_map.h"
#include "wfst/triphone_syms_base.h"
#include "wfst/vowel2_pinyin_table.h"
#include "wfst/word_syms_res.h"

struct WfstSubResInput {
  const char* stored = nullptr;  // "COMMON" section bytes
  uint64_t storedSize = 0;
  const char* md5 = nullptr;  // header's MD5 text (32 characters) or null
  bool checkMd5 = false;
};

class WfstSubResParser {
 public:
  // Dialect 0: binary table (TriphsymsChineseRes), else the text list
  // (TriphoneSyms). 0, 15008 (bad data or digest) or 15014 (unknown phone).
  static int triphones(const WfstSubResInput& in, uint32_t dialect,
                       std::unique_ptr<TriphoneSymsBase>* out);
  static int words(const WfstSubResInput& in, bool buildSplitDictionary,
                   std::unique_ptr<WordSymsRes>* out);
  static int stateMap(const WfstSubResInput& in, std::unique_ptr<TriPhone2StateIdMap>* out);
  static int pinyin(const WfstSubResInput& in, std::unique_ptr<Vowel2PinyinTable>* out);
};
