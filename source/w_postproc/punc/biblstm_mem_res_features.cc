// Feature rows of word sequences from a loaded punctuation model (see
// biblstm_mem_res.h). Each call writes only the buffer it returns, so any
// number of threads may build rows from one model at once.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "biblstm_mem_res.h"
#include "log/logging.h"
#include "util/saturate.h"

namespace {

void SizeError(const char* routine) {
  LOG(ERROR) << "BibLstmMemRes::" << routine << " | fWordPD size error.";
  std::printf("BibLstmMemRes::%s | fWordPD size error.\n", routine);
  std::fflush(stdout);
}

std::string WithoutSpaces(const std::string& w) {
  std::string out;
  out.reserve(w.size());
  for (char c : w) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

// Writes the even-indexed entries of `own` from element 100 and the
// odd-indexed entries of `next` from element 104, within `width`.
template <class T>
void AppendExtras(T* row, uint32_t width, const std::vector<T>* own, const std::vector<T>* next) {
  if (own != nullptr) {
    for (size_t i = 0; 2 * i < own->size() && 100 + i < width; ++i) row[100 + i] = (*own)[2 * i];
  }
  if (next != nullptr) {
    for (size_t i = 0; 2 * i + 1 < next->size() && 104 + i < width; ++i) {
      row[104 + i] = (*next)[2 * i + 1];
    }
  }
}

}  // namespace

int32_t BibLstmMemRes::WordRow(const std::string& word) const { return word_dict.GetWordID(word); }

// True when the embedding has a non-empty row `id`.
bool BibLstmMemRes::HasRow(int32_t id) const {
  return id >= 0 && uint32_t(id) < emb.rows && emb.cols > 0;
}

// A zeroed 64-aligned buffer of `words` rows of fea_row_dim elements; null
// for a model without a fixed-point embedding (a kind that is not computed,
// whose row width nothing bounds) or when memory runs out.
template <class T>
T* BibLstmMemRes::RowsFor(size_t words) const {
  if (emb_q == nullptr) return nullptr;
  T* p = nullptr;
  uint64_t count = 0;
  if (__builtin_mul_overflow(uint64_t(words), uint64_t(header.fea_row_dim), &count)) return nullptr;
  my_aligned_malloc(&p, count, 64);
  return p;
}

int16_t* BibLstmMemRes::MallocWrodFeture_fix(const std::vector<std::string>& words,
                                             const std::vector<float>& values,
                                             size_t pad_rows) const {
  if (!word_fea_f.empty() && word_fea_q.size() > 8) {
    std::vector<std::string> copies;
    copies.reserve(words.size());
    for (const std::string& w : words) copies.push_back(WithoutSpaces(w));
    return Rows8Dim(copies, emb_q, word_fea_q, pad_rows);
  }
  if (!values.empty() && values.size() != words.size()) SizeError("MallocWrodFeture_fix");
  if (words.size() > SIZE_MAX - pad_rows) return nullptr;
  int16_t* rows = RowsFor<int16_t>(words.size() + pad_rows);
  if (rows == nullptr) return nullptr;
  const uint32_t width = header.fea_row_dim, dim = emb.cols;
  for (size_t k = 0; k < words.size(); ++k) {
    int16_t* row = rows + k * width;
    // Only a word holding a blank needs a copy without them.
    const std::string& w = words[k];
    const int32_t id = w.find(' ') == std::string::npos ? WordRow(w) : WordRow(WithoutSpaces(w));
    if (HasRow(id)) {
      std::memcpy(row, emb_q + uint64_t(id) * dim, dim * sizeof(int16_t));
    }
    if (k < values.size() && dim < width) {
      row[dim] = static_cast<int16_t>(
          static_cast<uint16_t>(sp::trunc_sat<int32_t>(double(values[k]) * 1024.0f)));
    }
  }
  return rows;
}

float* BibLstmMemRes::MallocWrodFeture(const std::vector<std::string>& words,
                                       const std::vector<float>& values) const {
  if (!word_fea_f.empty() && word_fea_q.size() > 8) return MallocWrodFeture_8Dim(words);
  if (!values.empty() && values.size() != words.size()) SizeError("MallocWrodFeture");
  float* rows = RowsFor<float>(words.size());
  if (rows == nullptr) return nullptr;
  const uint32_t width = header.fea_row_dim, dim = emb.cols;
  for (size_t k = 0; k < words.size(); ++k) {
    float* row = rows + k * width;
    const int32_t id = WordRow(words[k]);
    if (HasRow(id)) std::memcpy(row, emb.row(uint32_t(id)), dim * 4);
    if (k < values.size() && dim < width) row[dim] = values[k];
  }
  return rows;
}

float* BibLstmMemRes::MallocWrodFeture(const std::vector<int>& ids) const {
  float* rows = RowsFor<float>(ids.size());
  if (rows == nullptr) return nullptr;
  for (size_t k = 0; k < ids.size(); ++k) {
    if (HasRow(ids[k])) {
      std::memcpy(rows + k * header.fea_row_dim, emb.row(uint32_t(ids[k])), emb.cols * 4);
    }
  }
  return rows;
}

// Rows of embedding values from `table` (emb_dim per word id) with the
// per-word extras of `fea` appended (see MallocWrodFeture_fix_8Dim).
template <class T>
T* BibLstmMemRes::Rows8Dim(const std::vector<std::string>& words, const T* table,
                           const std::vector<std::vector<T>>& fea, size_t pad_rows) const {
  if (words.size() > SIZE_MAX - pad_rows) return nullptr;
  T* rows = RowsFor<T>(words.size() + pad_rows);
  if (rows == nullptr) return nullptr;
  const uint32_t width = header.fea_row_dim, dim = emb.cols;
  std::vector<int32_t> ids;
  for (const std::string& w : words) ids.push_back(WordRow(w));
  auto extras = [&](int32_t id) -> const std::vector<T>* {
    return id >= 0 && size_t(id) < fea.size() ? &fea[size_t(id)] : nullptr;
  };
  for (size_t k = 0; k < ids.size(); ++k) {
    T* row = rows + k * width;
    if (HasRow(ids[k])) std::memcpy(row, table + uint64_t(ids[k]) * dim, dim * sizeof(T));
    const std::vector<T>* next = k + 1 < ids.size() ? extras(ids[k + 1])
                                 : fea.empty()      ? nullptr
                                                    : &fea.back();
    AppendExtras(row, width, extras(ids[k]), next);
  }
  return rows;
}

int16_t* BibLstmMemRes::MallocWrodFeture_fix_8Dim(const std::vector<std::string>& words) const {
  return Rows8Dim(words, emb_q, word_fea_q, 0);
}

float* BibLstmMemRes::MallocWrodFeture_8Dim(const std::vector<std::string>& words) const {
  return Rows8Dim(words, emb.data, word_fea_f, 0);
}

float* BibLstmMemRes::MallocPDFeture(const float* features, const std::vector<float>& values,
                                     int count, int& width) const {
  width = 0;
  if (emb_q == nullptr || header.layer_num < 3 || count < 0 || (features == nullptr && count > 0)) {
    return nullptr;
  }
  const uint32_t W = header.layer_dim[3];
  width = int((uint64_t(W) + 1 + 3) / 4 * 4);
  float* rows = nullptr;
  my_aligned_malloc(&rows, uint64_t(count) * uint32_t(width), 64);
  if (rows == nullptr) return nullptr;
  for (int k = 0; k < count; ++k) {
    float* row = rows + uint64_t(k) * uint32_t(width);
    std::memcpy(row, features + uint64_t(k) * W, uint64_t(W) * 4);
    if (size_t(k) < values.size()) row[W] = values[size_t(k)];
  }
  return rows;
}

void BibLstmMemRes::FreeWrodFeture(void* buffer) { my_aligned_free(buffer); }

std::string BibLstmMemRes::get_tag_string(unsigned long index) const {
  return tag_dict.GetWord(static_cast<int>(static_cast<uint32_t>(index)));
}
