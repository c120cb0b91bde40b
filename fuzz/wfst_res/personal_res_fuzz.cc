// Fuzz target: a personal word list read against a small word table (with
// its split dictionary), then sorted.
#include <cstdint>
#include <string>
#include <vector>

#include "personal/personal_res.h"
#include "wfst/word_syms_res.h"
#include "wfst_writer/wfst_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static WordSymsRes* words = [] {
    std::vector<wfst_writer::Word> w;
    for (const char* t :
         {"<eps>", "a", "ab", "hello", "world", "\xC4\xE3", "\xBA\xC3", "\xC4\xE3\xBA\xC3"})
      w.push_back({t, {}, {}});
    std::string plain, err;
    wfst_writer::WfstWriter::WordsPlain(w, false, {}, &plain, &err);
    WordSymsRes* t = new WordSymsRes();
    t->buildSplitDictionary = true;
    t->loadMemRes(plain.data(), plain.size());
    return t;
  }();
  PersonalRes p(words);
  if (p.loadPersonalWord(reinterpret_cast<const char*>(data), size) == 0) p.buildSortIndex();
  return 0;
}
