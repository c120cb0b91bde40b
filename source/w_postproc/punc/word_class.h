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

#include "cpu_matrix.h"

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
  // Text loaders. Each reads the whole file as bytes (up to a first 0xFF),
  // makes "\r\n" and a lone "\r" line ends, and splits every line into
  // fields at "," (LoadDict) or a blank, each trimmed of bytes of 0x20 and
  // below, empty fields kept. A file that does not open adds nothing. They
  // add to what the object holds. A missing numeric field reads 0.
  //
  // One word per line: a new word takes the number of distinct words as its
  // id, every word (repeats too) is appended to id2word; a line of two or
  // more fields, an empty line and an empty word are skipped. Returns 1.
  int LoadDict(const char* path);
  // Lines "word count"; the first line's third field is tfidf_total. A line
  // of fewer than two fields or an empty word adds nothing; a word already
  // there keeps its count. Returns 1.
  int LoadTFIDFDict(const char* path);
  // A paragraph dictionary: line 1 "count dim" shapes `features` count x
  // (dim + 1 rounded up to a multiple of 4) (nothing when it holds fewer than
  // two fields or a negative number); later lines take the ids 0, 1, ... in
  // order (the first id of a repeated word stays). Then count x dim float32
  // values are read from the binary feature file (a short file leaves
  // zeros). 1, or 0 with an ERROR line when the feature file does not open
  // or `features` cannot be shaped.
  int LoadParagDict(const char* dictPath, const char* featurePath, CPUMatrix& features);
  // Lines of 101 values and a label: `features` becomes 104 rows x (lines -
  // 1) cols holding one run of 104 values (the last three 0) per line but
  // the last; `labels` gets one label per line read, at most `lineLimit`
  // lines. Missing fields read 0. Returns 1.
  int LoadParagFeature(const char* path, CPUMatrix& features, std::vector<int>& labels,
                       int lineLimit);
  // Appends the fields after the third of every line, stopping at the first
  // line of fewer than three fields. Returns 1.
  int LoadTextWords(const char* path, std::vector<std::string>& words);
  // Appends field 0 of every line to `words` and field 1 as a number to
  // `values`; an empty line appends an empty word and no value. Returns 1.
  int LoadTextWords(const char* path, std::vector<std::string>& words, std::vector<float>& values);

  // Kept for callers of the structured dictionary format: do nothing, return 1.
  int LoadStructDict(const char* path);
  int Save2StructDict(const char* path);

  std::map<std::string, int32_t> word2id;  // first id of each word
  std::vector<std::string> id2word;        // words in record order
  std::map<std::string, int32_t> word2tf;  // TF-IDF counts
  int32_t tfidf_total = 0;                 // value of the first TF-IDF record

 private:
  // The fields of one word record or line; true when it names one word.
  static bool DictFields(const std::string& text, std::vector<std::string>* fields);
  void AddWord(const std::string& word);
};

// Appends to `pieces` the pieces of `text` between occurrences of
// `separator`, empty ones too; the rest after the last occurrence only when
// it is not empty. An empty separator appends the whole (non-empty) text.
void splitstr(const char* text, const char* separator, std::vector<std::string>& pieces);

// Matrix dumps. Line i is data[i * lineLength .. i * lineLength +
// lineLength - 1]; values are written as a default stream writes floats
// (six significant digits), each followed by a blank.
//
// Logs "PrintMatrx | flag: " with a non-empty flag, then for lines first ..
// end - 1 writes "i:" and the values to standard output and logs
// "PrintMatrx | matrix: col i:" and the values, all at INFO.
void PrintMatrx(const float* data, int lineLength, std::string flag, int first, int end);
// Appends to the file at `path`: the flag and a newline when the flag is not
// empty, then per line ("col i:" with `withLabel`) the values and a newline,
// then two newlines. Nothing when the file does not open.
void WriteMatrixToFile(const float* data, int lineLength, std::string path, std::string flag,
                       int first, int end, bool withLabel);
// The same over the rows of `m` (end -1: all rows; rows outside the matrix
// are not dumped).
void PrintCPUMatrix(const CPUMatrix& m, std::string flag, int first, int end);
void WriteGPUMatrixToFile(const CPUMatrix& m, std::string path, std::string flag, int first,
                          int end, bool withLabel);
