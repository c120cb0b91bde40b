// Reader of n-gram language models in ARPA text: the "\data\" counts, one
// "\N-grams:" section per order (log10 probability, N words, optional log10
// back-off, separated by blanks or tabs) and "\end\". Used by the LM
// converter (lm_trie_writer.h), its tests and its fuzz target.
// Cost: linear in the text; words are interned once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace res_writer {

struct ArpaOrder {
  std::vector<uint32_t> words;  // n word indices per n-gram (into ArpaModel::vocab), oldest first
  std::vector<float> prob;      // log10 probability
  std::vector<float> backoff;   // log10 back-off; 0 when the line gives none
  std::vector<uint8_t> hasBackoff;
  size_t size() const { return prob.size(); }
};

struct ArpaModel {
  std::vector<std::string> vocab;  // the unigrams' texts in file order
  std::vector<ArpaOrder> orders;   // orders[k] holds the (k + 1)-grams
  int order() const { return static_cast<int>(orders.size()); }
};

const int kArpaMaxOrder = 6;

// Reads an ARPA text. False with *err ("line N: ...") when the text is not
// one: a missing "\data\" or "\end\", counts that disagree with the entries,
// a number that does not parse (or is NaN), a wrong number of words, a word of
// a longer n-gram that is no unigram, a repeated n-gram, or an order above
// kArpaMaxOrder. Numbers are read in the C locale.
bool read_arpa(const std::string& text, ArpaModel* model, std::string* err);

}  // namespace res_writer
