// Result records and word tables for the result assembler's final-pass
// tests: hypotheses of the three result kinds built from word lists, a word
// table with pronunciations, a phone table and a pinyin table, published as
// the sub-resources of a network resource of the fake resource manager.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dec/dec_result.h"
#include "oxa_flush_imp.h"
#include "rescore/w_rescore_api.h"
#include "w_oxa/fake_modules.h"
#include "wfst/triphone_syms_base.h"
#include "wfst/vowel2_pinyin_table.h"
#include "wfst/word_syms_res.h"

namespace oxa_flush_test {

// One word: id and text.
typedef std::pair<int, std::string> Word;

// A one-best result that owns its words.
struct OneBest {
  std::vector<DecWord> words;
  DecResult result;
  OneBest(const std::vector<Word>& list, int score = 0, uint8_t flag = 0) {
    words.resize(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      words[i].wordId = list[i].first;
      std::strncpy(words[i].text, list[i].second.c_str(), DecWord::kTextSize - 1);
    }
    result.flag = flag;
    result.score = score;
    result.wordCount = static_cast<int32_t>(words.size());
    result.words = words.empty() ? nullptr : words.data();
  }
};

// Rescoring hypotheses that own their words.
struct Rescored {
  std::vector<std::vector<wRecWord>> words;
  std::vector<wRecResult> hyps;
  explicit Rescored(const std::vector<std::vector<Word>>& lists,
                    const std::vector<float>& scores = {}) {
    words.resize(lists.size());
    hyps.resize(lists.size());
    for (size_t h = 0; h < lists.size(); ++h) {
      words[h].resize(lists[h].size());
      for (size_t i = 0; i < lists[h].size(); ++i) {
        wRecWord& w = words[h][i];
        w.nWordId = lists[h][i].first;
        std::memset(w.szWord, 0, sizeof w.szWord);
        std::strncpy(w.szWord, lists[h][i].second.c_str(), sizeof w.szWord - 1);
        w.fLmScore = w.fAmScore = 0.0f;
        w.slotName = nullptr;
        w.pNext = nullptr;
      }
      wRecResult& r = hyps[h];
      r.bFsa = 0;
      r.nWordNum = static_cast<int16_t>(lists[h].size());
      r.fScore = h < scores.size() ? scores[h] : -1.0f;
      r.fAmScore = r.fLmScore = 0.0f;
      r.nConfidence = 0;
      r.pWords = words[h].data();
    }
  }
};

// Phone names by id.
class PhoneTable : public TriphoneSymsBase {
 public:
  explicit PhoneTable(std::vector<std::string> names) : names_(std::move(names)) {}
  int load_mem_res(const char*, uint64_t) override { return 0; }
  int get_triphoneID(int, int, int) const override { return 0; }
  int get_siltriphoneID() const override { return 0; }
  int get_blanktriphoneID() const override { return 0; }
  int get_phone(const char* name, uint64_t length) const override {
    for (size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == std::string(name, length)) return static_cast<int>(i);
    return -1;
  }
  const char* get_phone(int id) const override {
    return id >= 0 && static_cast<size_t>(id) < names_.size() ? names_[id].c_str() : nullptr;
  }

 private:
  std::vector<std::string> names_;
};

// A word table: texts by id and, per word, its pronunciations (phone ids).
struct Lexicon {
  WordSymsRes table;
  std::vector<std::string> texts;
  std::vector<std::vector<std::vector<int16_t>>> prons;

  explicit Lexicon(const std::vector<std::string>& words,
                   const std::vector<std::vector<std::vector<int16_t>>>& pronunciations = {})
      : texts(words), prons(pronunciations) {
    prons.resize(words.size());
    table.wordCount = static_cast<int32_t>(words.size());
    for (const std::string& t : texts) table.words.push_back(t.c_str());
    std::vector<size_t> starts;
    for (const auto& word : prons) {
      starts.push_back(table.phoneBlock.size());
      for (const auto& p : word) {
        table.phoneBlock.insert(table.phoneBlock.end(), p.begin(), p.end());
        table.phoneBlock.push_back(kPronunciationEnd);
      }
    }
    for (size_t i = 0; i < prons.size(); ++i)
      table.pronunciations.push_back(
          PhnPhoneID{table.phoneBlock.data() + starts[i], static_cast<uint32_t>(prons[i].size())});
  }
};

// A network resource (id 1, "WFST") whose word table, phone table and
// pinyin table are the given objects (any may be null: not published).
inline void publish_network(Lexicon* lex, PhoneTable* phones, Vowel2PinyinTable* pinyin) {
  static int net = 0;
  VELM_OXA::GeneralResourceLink* n = fake::add_resource(1, "WFST", &net);
  if (lex != nullptr) fake::add_sub(n, "WORDSYMS", &lex->table);
  if (phones != nullptr) fake::add_sub(n, "TRIPHONESYMS", static_cast<TriphoneSymsBase*>(phones));
  if (pinyin != nullptr) fake::add_sub(n, "VOWEL2PINYIN", pinyin);
}

}  // namespace oxa_flush_test
