// Test fixture of the rescoring pass: start entries, a word table filled in
// memory, and a started instance bound to a converted model (lm_fixture.h)
// and that table.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cfg_rescore.h"
#include "lm_fixture.h"
#include "rescore/w_rescore_api.h"
#include "rescore_inst.h"
#include "wfst/word_syms_res.h"

namespace rescore_test {

inline RescoreResSet entry(void* res, const char* type) {
  RescoreResSet e;
  e.pRes = res;
  std::memset(e.szResType, 0, sizeof e.szResType);
  std::strncpy(e.szResType, type, sizeof e.szResType - 1);
  return e;
}

// A word table of the given texts (id = index); the last one is the
// hot-word marker of rescoring.
inline void fill_words(const std::vector<std::string>& texts, WordSymsRes* syms) {
  syms->wordCount = static_cast<int32_t>(texts.size());
  syms->wordTextBlock.clear();
  for (const std::string& t : texts)
    syms->wordTextBlock.insert(syms->wordTextBlock.end(), t.c_str(), t.c_str() + t.size() + 1);
  syms->words.clear();
  size_t at = 0;
  for (const std::string& t : texts) {
    syms->words.push_back(syms->wordTextBlock.data() + at);
    at += t.size() + 1;
  }
}

// An instance started on `lm` (null: no model, order 3) and a word table of
// `texts`, with the engine-wide configuration at its defaults unless the
// caller changed it before.
class PassInstance {
 public:
  PassInstance(const VELM_OXA::LMResParser* lm, const std::vector<std::string>& texts,
               bool higherOrder = false) {
    fill_words(texts, &words);
    if (higherOrder) inst.config().use_higher_ngram = true;
    std::vector<RescoreResSet> set{entry(&words, "WORDSYMS")};
    if (lm != nullptr) set.push_back(entry(const_cast<VELM_OXA::LMResParser*>(lm), "LM"));
    startCode = inst.start(set.data(), static_cast<int>(set.size()));
    EXPECT_EQ(0, startCode);
  }

  WordSymsRes words;
  VELM_OXA::RescoreInst inst;
  int startCode = -1;
};

}  // namespace rescore_test
