// Record streams of the acoustic model training tools: the training scripts
// pipe utterances through the engine's own front end and network executor
// as a sequence of records, each a 2-D array: int32 rows, int32 columns,
// then rows x columns values (int16 PCM with one column, float32 feature
// vectors, int16 score vectors), little-endian as the machine writes them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace am_train {

// Reads one record of `T` values. False at the clean end of the stream;
// false with `*bad` set for a truncated record or a shape beyond `max_values`.
template <class T>
bool read_record(FILE* in, std::vector<T>* values, int32_t* rows, int32_t* cols, bool* bad,
                 size_t max_values = size_t(1) << 28) {
  *bad = false;
  int32_t head[2];
  const size_t got = std::fread(head, sizeof(int32_t), 2, in);
  if (got == 0 && std::feof(in)) return false;
  if (got != 2 || head[0] < 0 || head[1] < 0 ||
      (head[1] != 0 && size_t(head[0]) > max_values / size_t(head[1]))) {
    *bad = true;
    return false;
  }
  *rows = head[0];
  *cols = head[1];
  values->resize(size_t(head[0]) * size_t(head[1]));
  if (!values->empty() &&
      std::fread(values->data(), sizeof(T), values->size(), in) != values->size()) {
    *bad = true;
    return false;
  }
  return true;
}

template <class T>
bool write_record(FILE* out, const T* values, int32_t rows, int32_t cols) {
  const int32_t head[2] = {rows, cols};
  const size_t n = size_t(rows) * size_t(cols);
  return std::fwrite(head, sizeof(int32_t), 2, out) == 2 &&
         (n == 0 || std::fwrite(values, sizeof(T), n, out) == n);
}

}  // namespace am_train
