#include "word_class.h"

#include <cstdlib>
#include <cstring>

#include "util/string_util.h"

namespace {

const char kUnk[] = "<unk>";

// The text of a record: its bytes up to the first NUL, all of them when it
// has none.
std::string RecordText(const char* rec, unsigned int rec_size) {
  const void* nul = std::memchr(rec, 0, rec_size);
  size_t len = nul != nullptr ? size_t(static_cast<const char*>(nul) - rec) : rec_size;
  return std::string(rec, len);
}

// Decimal number with leading blanks and a sign; reading stops at the first
// other byte, no digits give 0; the value is kept in 32 bits.
int32_t ReadCount(const std::string& s) {
  return static_cast<int32_t>(std::strtol(s.c_str(), nullptr, 10));
}

}  // namespace

// A word record's text is split at commas; each field is trimmed of bytes of
// 0x20 or below and empty fields count. The text "," is the word ","; a text
// of one field adds that word (the first id of a repeated word stays, the
// list takes every occurrence); an empty text or two or more fields add
// nothing. The id of a new word is the number of distinct words before it.
int WordClass::LoadDict_mem(const char* records, unsigned int count, unsigned int rec_size) {
  id2word.reserve(id2word.size() + count);
  std::vector<std::string> fields;
  for (unsigned int k = 0; k < count; ++k) {
    std::string text = RecordText(records + uint64_t(k) * rec_size, rec_size);
    fields.clear();
    if (text == ",") {
      fields.push_back(text);
    } else if (!text.empty()) {
      sp::split_str(text.c_str(), fields, ",", true, false, false, true, false);
    }
    if (fields.size() != 1) continue;
    word2id.emplace(fields[0], int32_t(word2id.size()));
    id2word.push_back(fields[0]);
  }
  return 1;
}

int WordClass::LoadTFIDFDict_mem(const char* records, unsigned int count, unsigned int rec_size) {
  std::vector<std::string> fields;
  for (unsigned int k = 0; k < count; ++k) {
    std::string text = RecordText(records + uint64_t(k) * rec_size, rec_size);
    fields.clear();
    sp::split_str(text.c_str(), fields, " ", true, false, false, true, false);
    if (k == 0) {
      if (!fields.empty()) tfidf_total = ReadCount(fields[0]);
    } else if (fields.size() >= 2) {
      word2tf.emplace(fields[0], ReadCount(fields[1]));
    }
  }
  return 1;
}

int WordClass::GetWordID(const std::string& word) const {
  auto it = word2id.find(word);
  if (it != word2id.end()) return it->second;
  it = word2id.find(kUnk);
  return it != word2id.end() ? it->second : 0;
}

const std::string& WordClass::GetWord(int id) const {
  static const std::string unk(kUnk);
  if (id < 0 || size_t(id) >= id2word.size()) return unk;
  return id2word[size_t(id)];
}

int WordClass::GetWordTF(const std::string& word) const {
  auto it = word2tf.find(word);
  return it != word2tf.end() ? it->second : 0;
}

int WordClass::LoadStructDict(const char*) { return 1; }
int WordClass::Save2StructDict(const char*) { return 1; }
