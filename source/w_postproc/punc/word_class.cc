#include "word_class.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <locale>
#include <sstream>

#include "log/logging.h"
#include "util/c_number.h"
#include "util/regular_file.h"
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
    const std::string text = RecordText(records + uint64_t(k) * rec_size, rec_size);
    if (DictFields(text, &fields)) AddWord(fields[0]);
  }
  return 1;
}

bool WordClass::DictFields(const std::string& text, std::vector<std::string>* fields) {
  fields->clear();
  if (text == ",") {
    fields->push_back(text);
  } else if (!text.empty()) {
    sp::split_str(text.c_str(), *fields, ",", true, false, false, true, false);
  }
  return fields->size() == 1;
}

void WordClass::AddWord(const std::string& word) {
  word2id.emplace(word, int32_t(word2id.size()));
  id2word.push_back(word);
}

// ---------------------------------------------------------------------------
// Text loaders.

namespace {

// The lines of the text file at `path` (none when it does not open).
std::vector<std::string> TextLines(const char* path) {
  std::vector<std::string> lines;
  std::string text;
  if (path == nullptr || sp::read_text_file(path, text) != 0) return lines;
  std::string clean;
  clean.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      clean.push_back(text[i]);
    } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
      clean.push_back('\n');
    }
  }
  splitstr(clean.c_str(), "\n", lines);
  return lines;
}

// The fields of a line split at blanks.
void Blanks(const std::string& line, std::vector<std::string>* fields) {
  fields->clear();
  sp::split_str(line.c_str(), *fields, " ", true, false, false, true, false);
}

// Field i as an integer or a float; 0 when the line has no field i.
int32_t IntField(const std::vector<std::string>& f, size_t i) {
  return i < f.size() ? ReadCount(f[i]) : 0;
}
float FloatField(const std::vector<std::string>& f, size_t i) {
  return i < f.size() ? float(sp::c_strtod(f[i].c_str(), nullptr)) : 0.0f;
}

}  // namespace

void splitstr(const char* text, const char* separator, std::vector<std::string>& pieces) {
  const std::string t = text != nullptr ? text : "";
  const std::string sep = separator != nullptr ? separator : "";
  if (sep.empty()) {
    if (!t.empty()) pieces.push_back(t);
    return;
  }
  size_t start = 0;
  for (size_t p = t.find(sep); p != std::string::npos; p = t.find(sep, start)) {
    pieces.push_back(t.substr(start, p - start));
    start = p + sep.size();
  }
  if (start < t.size()) pieces.push_back(t.substr(start));
}

int WordClass::LoadDict(const char* path) {
  const std::vector<std::string> lines = TextLines(path);
  id2word.reserve(id2word.size() + lines.size());
  std::vector<std::string> fields;
  for (const std::string& line : lines) {
    if (DictFields(line, &fields) && !fields[0].empty()) AddWord(fields[0]);
  }
  return 1;
}

int WordClass::LoadTFIDFDict(const char* path) {
  const std::vector<std::string> lines = TextLines(path);
  std::vector<std::string> f;
  for (size_t i = 0; i < lines.size(); ++i) {
    Blanks(lines[i], &f);
    if (f.size() >= 2 && !f[0].empty()) word2tf.emplace(f[0], ReadCount(f[1]));
    if (i == 0) tfidf_total = IntField(f, 2);
  }
  return 1;
}

int WordClass::LoadParagDict(const char* dictPath, const char* featurePath, CPUMatrix& features) {
  const std::vector<std::string> lines = TextLines(dictPath);
  std::vector<std::string> f;
  uint64_t values = 0;
  bool shaped = true;
  if (!lines.empty()) {
    Blanks(lines[0], &f);
    const int64_t count = IntField(f, 0), raw = IntField(f, 1);
    if (f.size() >= 2 && count >= 0 && raw >= 0) {
      const int64_t dim = (raw + 1 + 3) / 4 * 4;
      shaped = features.Resize(uint32_t(count), uint32_t(dim));
      values = uint64_t(count) * uint64_t(dim);
    }
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    Blanks(lines[i], &f);
    word2id.emplace(f.empty() ? std::string() : f[0], int32_t(i - 1));
  }
  if (!shaped) {
    LOG(ERROR) << "LoadParagDict | features: no memory for " << values << " values";
    return 0;
  }
  FILE* in = featurePath != nullptr ? sp::fopen_regular(featurePath) : nullptr;
  if (in == nullptr) {
    LOG(ERROR) << "Create or open paragraph featureFile file: "
               << (featurePath != nullptr ? featurePath : "(null)");
    return 0;
  }
  if (values > 0) {
    const size_t got = std::fread(features.data, sizeof(float), size_t(values), in);
    (void)got;  // a short file leaves the rest zero
  }
  std::fclose(in);
  return 1;
}

int WordClass::LoadParagFeature(const char* path, CPUMatrix& features, std::vector<int>& labels,
                                int lineLimit) {
  const std::vector<std::string> lines = TextLines(path);
  const size_t n = lines.size();
  const size_t cols = n > 0 ? n - 1 : 0;
  features.Resize(104, uint32_t(cols));
  const size_t read = lineLimit > 0 ? std::min(n, size_t(lineLimit)) : 0;
  labels.assign(read, 0);
  std::vector<std::string> f;
  for (size_t i = 0; i < read; ++i) {
    Blanks(lines[i], &f);
    labels[i] = IntField(f, 101);
    // The last line's run lies beyond the features; only its label is kept.
    if (i >= cols || features.data == nullptr) continue;
    float* run = features.data + 104 * i;
    for (size_t k = 0; k <= 100; ++k) run[k] = FloatField(f, k);
  }
  return 1;
}

int WordClass::LoadTextWords(const char* path, std::vector<std::string>& words) {
  std::vector<std::string> f;
  for (const std::string& line : TextLines(path)) {
    Blanks(line, &f);
    if (f.size() < 3) break;
    words.insert(words.end(), f.begin() + 3, f.end());
  }
  return 1;
}

int WordClass::LoadTextWords(const char* path, std::vector<std::string>& words,
                             std::vector<float>& values) {
  std::vector<std::string> f;
  for (const std::string& line : TextLines(path)) {
    Blanks(line, &f);
    if (f.empty()) {
      words.emplace_back();
      continue;
    }
    words.push_back(f[0]);
    values.push_back(FloatField(f, 1));
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Matrix dumps.

namespace {

// The values of line i, each followed by a blank.
std::string LineText(const float* data, int lineLength, int i) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  const float* line = data + int64_t(i) * lineLength;
  for (int k = 0; k < lineLength; ++k) s << line[k] << ' ';
  return s.str();
}

}  // namespace

void PrintMatrx(const float* data, int lineLength, std::string flag, int first, int end) {
  if (!flag.empty()) LOG(INFO) << "PrintMatrx | flag: " << flag;
  for (int i = first; i < end; ++i) {
    const std::string values = LineText(data, lineLength, i);
    std::cout << i << ':' << values << '\n' << std::flush;
    LOG(INFO) << "PrintMatrx | matrix: col " << i << ':' << values;
  }
}

void WriteMatrixToFile(const float* data, int lineLength, std::string path, std::string flag,
                       int first, int end, bool withLabel) {
  std::string text;
  if (!flag.empty()) text += flag + "\n";
  for (int i = first; i < end; ++i) {
    if (withLabel) text += "col " + std::to_string(i) + ":";
    text += LineText(data, lineLength, i) + "\n";
  }
  text += "\n\n";
  FILE* f = std::fopen(path.c_str(), "a+e");
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

namespace {

// Rows first .. end - 1 of m that exist (end -1: to the last row).
void RowRange(const CPUMatrix& m, int* first, int* end) {
  const int64_t rows = m.data != nullptr ? int64_t(m.rows) : 0;
  if (*end == -1 || *end > rows) *end = int(std::min<int64_t>(rows, INT32_MAX));
  if (*first < 0) *first = 0;
}

}  // namespace

void PrintCPUMatrix(const CPUMatrix& m, std::string flag, int first, int end) {
  RowRange(m, &first, &end);
  PrintMatrx(m.data, int(m.cols), std::move(flag), first, end);
}

void WriteGPUMatrixToFile(const CPUMatrix& m, std::string path, std::string flag, int first,
                          int end, bool withLabel) {
  RowRange(m, &first, &end);
  WriteMatrixToFile(m.data, int(m.cols), std::move(path), std::move(flag), first, end, withLabel);
}

// ---------------------------------------------------------------------------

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
