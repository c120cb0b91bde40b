// Loader of word-split dictionaries.
#include "res_loader/res_loader_spliter.h"

#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "res/res_errors.h"
#include "util/murmur_hash.h"
#include "wfst/word_split_dict.h"

namespace VELM_OXA {

// Builds a word-split dictionary from text with one word per line. hash_words takes the first
// field of a line, hashes it and keeps track of the longest word; load_imp hands both results to
// WordSplitDict::build and attaches the dictionary to the link. A zero byte ends the text early,
// and null data yields an empty list.
void ResLoader_Spliter::hash_words(const char* data, uint64_t size, std::vector<uint64_t>* hashes,
                                   uint64_t* longest) {
  hashes->clear();
  *longest = 0;
  if (data == nullptr) return;
  uint64_t i = 0;
  while (i < size && data[i] != '\0') {
    const uint64_t start = i;
    uint64_t word_end = start;
    bool in_word = true;
    while (i < size && data[i] != '\0' && data[i] != '\n') {
      // The first blank or tab closes the word for good, and the rest of the line is only skipped.
      // For "abc def" word_end stops at 3 and the hash covers "abc".
      if (in_word && (data[i] == ' ' || data[i] == '\t')) in_word = false;
      if (in_word) word_end = i + 1;
      ++i;
    }
    const uint64_t len = word_end - start;
    // Empty lines and lines that begin with a blank have length 0 and add no hash.
    if (len > 0) {
      // The seed 0 is part of the stored form: a lookup finds a word only if it uses the same hash
      // and seed. Repeated words are pushed again, not merged.
      hashes->push_back(MurmurHash::MurmurHash64A(data + start, len, 0));
      if (len > *longest) *longest = len;
    }
    if (i < size && data[i] == '\n') ++i;
  }
}

int ResLoader_Spliter::load_imp(Res*& res, const char* data, uint64_t size, RES_SET const&,
                                Res const**, int, int, char*, SV_DIALECT) {
  PerfLogRpt perf("load_imp");
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr) {
    LOG(ERROR) << "load_imp | ResLoader_Spliter::load | ResLoader_Spliter link should not be NULL"
               << error_ret(-1);
    return -1;
  }
  std::vector<uint64_t> hashes;
  // hash_words clears the vector first, but clear keeps the capacity reserved here.
  hashes.reserve(32768);
  uint64_t longest = 0;
  hash_words(data, size, &hashes, &longest);
  WordSplitDict* dict = new WordSplitDict;
  // A bucket of more than 255 hashes or more than 16,777,215 words would
  // corrupt the packed bucket entries: such a dictionary is refused.
  if (!dict->build(hashes, longest)) {
    delete dict;
    LOG(ERROR)
        << "load_imp | ResLoader_Spliter::load | dictionary exceeds its bucket limits, words = "
        << hashes.size() << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  link->pInnerRes = dict;
  return 0;
}

void ResLoader_Spliter::unload(Res* res) {
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr) return;
  delete static_cast<WordSplitDict*>(link->pInnerRes);
  link->pInnerRes = nullptr;
  delete link;
}

}  // namespace VELM_OXA
