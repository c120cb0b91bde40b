// The word dictionaries of a punctuation model: the model words (ids are the
// rows of the word embedding), the output class labels, and TF-IDF counts.
// Filled once from the fixed-size records of a model file, read-only after:
// any number of threads may look words up at once.
//
// Words are bytes (GBK for Chinese, UTF-8 otherwise), compared byte by byte.
// Lookups by word take O(log n) string comparisons; by id, O(1).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class WordClass {
 public:
  WordClass() = default;

  // Adds `count` word records of `rec_size` bytes (see word_class.cc for how
  // a record's text becomes a word). Returns 1.
  int LoadDict_mem(const char* records, unsigned int count, unsigned int rec_size);
  // Reads `count` TF-IDF records: record 0 holds the total, every later one a
  // word and its count, separated by a space. Returns 1.
  int LoadTFIDFDict_mem(const char* records, unsigned int count, unsigned int rec_size);

  // The id of `word`; an unknown word gets the id of "<unk>", or 0 when the
  // dictionary has no "<unk>".
  int GetWordID(const std::string& word) const;
  // The word at list position `id`; "<unk>" for an id outside the list.
  const std::string& GetWord(int id) const;
  // The TF-IDF count of `word`, 0 when it has none.
  int GetWordTF(const std::string& word) const;
  // Kept for callers of the structured dictionary format: do nothing, return 1.
  int LoadStructDict(const char* path);
  int Save2StructDict(const char* path);

  std::map<std::string, int32_t> word2id;  // first id of each word
  std::vector<std::string> id2word;        // words in record order
  std::map<std::string, int32_t> word2tf;  // TF-IDF counts
  int32_t tfidf_total = 0;                 // value of the first TF-IDF record
};
