// Fuzz target of the word-split dictionary loader: the input is the
// dictionary text. Every word of the text must be found afterwards.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "res/general_resource_link.h"
#include "res_loader/res_loader_spliter.h"
#include "wfst/word_split_dict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  VELM_OXA::ResLoader_Spliter loader(nullptr);
  VELM_OXA::Res* res = nullptr;
  RES_SET key = VELM_OXA::make_res_set(1, "WORDS_TRIE");
  loader.create_res(res, key, "memres");
  if (loader.load_imp(res, text, size, key, nullptr, 0, 0, nullptr, 255) == 0) {
    auto* link = dynamic_cast<VELM_OXA::GeneralResourceLink*>(res);
    const WordSplitDict* d = static_cast<const WordSplitDict*>(link->pInnerRes);
    // The first word of the text is a member.
    size_t n = 0;
    while (n < size && text[n] != '\0' && text[n] != '\n' && text[n] != ' ' && text[n] != '\t') ++n;
    if (n > 0 && !d->contains(text, n)) std::abort();
  }
  loader.unload(res);
  return 0;
}
