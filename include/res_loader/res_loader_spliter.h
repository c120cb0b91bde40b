// VELM_OXA::ResLoader_Spliter: the loader of "WORDS_TRIE" resources, a plain
// text list of words, into a word-split dictionary (WordSplitDict) that the
// grammar compiler's maximum-matching splitter consults.
#pragma once

#include <cstdint>
#include <vector>

#include "res_loader/res_loader.h"

namespace VELM_OXA {

class ResLoader_Spliter : public ResLoader {
 public:
  static const uint64_t kMaxWordLength = 63;

  explicit ResLoader_Spliter(Res_mgr* manager) : ResLoader(manager) {}
  void unload(Res* res) override;
  int load_imp(Res*& res, const char* data, uint64_t size, RES_SET const& key, Res const** deps,
               int nDeps, int payloadOffset, char* md5, SV_DIALECT dialect) override;

  // The words of a dictionary text as MurmurHash64A values (seed 0), in
  // text order, and the longest word's length. Lines end at a line feed or
  // a NUL; the text ends at its first NUL or after `size` bytes; a line's
  // word ends at its first blank or tab; lines with an empty word are
  // skipped.
  static void hash_words(const char* data, uint64_t size, std::vector<uint64_t>* hashes,
                         uint64_t* longest);
};

}  // namespace VELM_OXA
