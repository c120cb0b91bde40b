// Matrix files: a plain sequence of named float32 matrices, each record five
// little-endian 32-bit words (unused, cols, rows, unused, name length n of 1
// to 256), n name bytes, then rows x cols values row after row. The second
// way to fill a punctuation model (BibLstmMemRes::Restore_punc) reads one.
//
// Also the float-array copies the restore makes and the magnitude histograms
// its automatic Q choice runs on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cpu_matrix.h"

// Number of magnitude bins: bin 0 holds |v| <= 1, bin b (1..13)
// 2^(b-1) < |v| <= 2^b, bin 14 every |v| above 8192.
const int kResRangeBins = 15;

class MatFile {
 public:
  // Opens `path` for binary reading; a path that does not open reads like an
  // empty file. With `whole_records`, a record whose values the file lacks
  // is refused before anything is allocated (see ReadMatrix).
  explicit MatFile(const char* path, bool whole_records = false);
  ~MatFile();
  MatFile(const MatFile&) = delete;
  MatFile& operator=(const MatFile&) = delete;

  bool is_open() const { return f_ != nullptr; }

  // Reads the next record: its name (the bytes before the first NUL, all of
  // them without one) into `name` and its values into `m`. Unless
  // `keepShape`, m first takes the record's shape (rows, cols); with
  // keepShape m keeps its shape and must hold at least cols x rows values.
  // A record whose values the file lacks reads the values there are, the rest
  // zero, and clears complete(). False, with `m` unchanged, when no whole
  // header is left, the name length lies outside 1..256, the name is cut
  // short, the keepShape matrix is too small or the values do not fit a
  // matrix (and, with whole_records, when the values are cut short); false
  // with `m` empty when memory runs out.
  bool ReadMatrix(std::string& name, CPUMatrix& m, bool keepShape);
  // Whether the last record read held all its values.
  bool complete() const { return complete_; }

 private:
  FILE* f_ = nullptr;
  bool whole_records_ = false;
  bool complete_ = true;
};

// out <- a new 64-aligned zeroed array of m.rows x m.cols floats holding m's
// values; null (nothing copied) when memory runs out. Release with
// my_aligned_free.
void CPUMatrix2Arr(const CPUMatrix& m, float*& out);
// The six matrices of one layer direction (W_x, W_r, bias, peepholes i, f,
// o) into element [layer] of the matching array.
void CPUMatrix2Arr(const CPUMatrix& wx, const CPUMatrix& wr, const CPUMatrix& bias,
                   const CPUMatrix& peepI, const CPUMatrix& peepF, const CPUMatrix& peepO,
                   float* (&wxOut)[32], float* (&wrOut)[32], float* (&biasOut)[32],
                   float* (&peepIOut)[32], float* (&peepFOut)[32], float* (&peepOOut)[32],
                   int layer);
// m's values taken as cols runs of rows values, run j copied to out + j *
// stride, stride = (rows / 4 + 1) * 4; out holds cols x stride floats,
// 64-aligned and zeroed (null when memory runs out).
void CPUMatrix2ArrAligenCol(const CPUMatrix& m, float*& out);

// Adds each of the `count` values to its magnitude bin (NaN is not counted).
void ResRange(const float* values, unsigned long count, int64_t* bins);
// The automatic Q of a weight block: summing the bins from 14 down, at the
// first bin b where the sum exceeds 50 the Q is 7 - b (as a byte: b = 8
// gives 255); 8 when the sum never exceeds 50.
unsigned char ResRangeQ(const int64_t* bins);
// The same scan: the bin index b itself, or 255 when the sum never exceeds 50.
void Max_Q(const int64_t* bins, unsigned char& out);
