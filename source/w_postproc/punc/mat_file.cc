/*
 * Reads named float matrices one after another from a binary file, and copies or measures matrix
 * values for the model restore. ReadMatrix moves one file position forward record by record, so
 * matrices come in file order, and a refused record may leave that position inside it. The copy
 * functions hand out fresh arrays that the caller must release. ResRange only adds to its bins, so
 * the caller zeroes them first and can gather several blocks before ResRangeQ or Max_Q scans them.
 */
#include "mat_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "biblstm_mem_res.h"
#include "util/regular_file.h"

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads up to `count` little-endian floats into dst; returns how many.
uint64_t ReadFloats(FILE* f, float* dst, uint64_t count) {
  uint64_t done = 0;
  uint8_t buf[4096];
  while (done < count) {
    // The buffer takes 1024 floats, so 2500 values arrive as reads of 1024, 1024 and 452.
    const uint64_t want = std::min<uint64_t>(count - done, sizeof buf / 4);
    const size_t got = std::fread(buf, 4, size_t(want), f);
    for (size_t i = 0; i < got; ++i) {
      const uint32_t w = Le32(buf + 4 * i);
      std::memcpy(dst + done + i, &w, 4);
    }
    done += got;
    if (got < want) break;
  }
  return done;
}

}  // namespace

MatFile::MatFile(const char* path, bool whole_records) : whole_records_(whole_records) {
  if (path != nullptr) f_ = sp::fopen_regular(path);
}

MatFile::~MatFile() {
  if (f_ != nullptr) std::fclose(f_);
}

bool MatFile::ReadMatrix(std::string& name, CPUMatrix& m, bool keepShape) {
  complete_ = false;
  if (f_ == nullptr) return false;
  uint8_t head[20];
  if (std::fread(head, 1, sizeof head, f_) != sizeof head) return false;
  const uint32_t cols = Le32(head + 4);
  const uint32_t rows = Le32(head + 8);
  // A length word with its top bit set turns negative here and fails the n < 1 test.
  const int32_t n = int32_t(Le32(head + 16));
  if (n < 1 || n > 256) return false;
  char text[256];
  if (std::fread(text, 1, size_t(n), f_) != size_t(n)) return false;
  // Multiplied in 64 bits, because 65536 x 65536 would wrap to 0 in 32 and pass the size checks.
  const uint64_t count = uint64_t(cols) * rows;
  if (keepShape && uint64_t(m.size) < count) return false;
  if (!keepShape && count > uint64_t(INT32_MAX) - 512) return false;  // no matrix holds it
  if (whole_records_) {
    // Bytes left in the file, so that a cut record allocates nothing.
    const long here = std::ftell(f_);
    if (here < 0 || std::fseek(f_, 0, SEEK_END) != 0) return false;
    const long end = std::ftell(f_);
    if (end < here || std::fseek(f_, here, SEEK_SET) != 0) return false;
    // The division drops a partial value: 10 bytes left count as 2 floats.
    if (uint64_t(end - here) / 4 < count) return false;
  }
  // Resized before the name is assigned, so a failed allocation leaves the caller's string as it
  // was.
  if (!keepShape && !m.Resize(rows, cols)) return false;
  const void* nul = std::memchr(text, 0, size_t(n));
  name.assign(text, nul != nullptr ? size_t(static_cast<const char*>(nul) - text) : size_t(n));
  const uint64_t got = count > 0 ? ReadFloats(f_, m.data, count) : 0;
  // A short record still returns true, so a caller that needs all values must check complete(). In
  // a larger keepShape matrix the values beyond count stay as they were.
  if (got < count) std::memset(m.data + got, 0, (count - got) * sizeof(float));
  complete_ = got == count;
  return true;
}

void CPUMatrix2Arr(const CPUMatrix& m, float*& out) {
  const uint64_t count = uint64_t(m.rows) * m.cols;
  my_aligned_malloc(&out, count, 64);
  if (out != nullptr && count > 0) std::memcpy(out, m.data, count * sizeof(float));
}

void CPUMatrix2Arr(const CPUMatrix& wx, const CPUMatrix& wr, const CPUMatrix& bias,
                   const CPUMatrix& peepI, const CPUMatrix& peepF, const CPUMatrix& peepO,
                   float* (&wxOut)[32], float* (&wrOut)[32], float* (&biasOut)[32],
                   float* (&peepIOut)[32], float* (&peepFOut)[32], float* (&peepOOut)[32],
                   int layer) {
  CPUMatrix2Arr(wx, wxOut[layer]);
  CPUMatrix2Arr(wr, wrOut[layer]);
  CPUMatrix2Arr(bias, biasOut[layer]);
  CPUMatrix2Arr(peepI, peepIOut[layer]);
  CPUMatrix2Arr(peepF, peepFOut[layer]);
  CPUMatrix2Arr(peepO, peepOOut[layer]);
}

void CPUMatrix2ArrAligenCol(const CPUMatrix& m, float*& out) {
  // Adds at least one zero behind each run, even when rows is already a multiple of 4: 3 rows give
  // stride 4, while 4 and 5 rows both give 8.
  const uint64_t stride = (uint64_t(m.rows) / 4 + 1) * 4;
  my_aligned_malloc(&out, uint64_t(m.cols) * stride, 64);
  if (out == nullptr) return;
  for (uint64_t j = 0; j < m.cols; ++j) {
    std::memcpy(out + j * stride, m.data + j * m.rows, uint64_t(m.rows) * sizeof(float));
  }
}

void ResRange(const float* values, unsigned long count, int64_t* bins) {
  for (unsigned long i = 0; i < count; ++i) {
    const float a = std::fabs(values[i]);
    if (std::isnan(a)) continue;
    // Infinity lands in bin 14 too. Capping at 8192 = 2^13 keeps the search below from passing bin
    // 13; 5.0, for example, stops at bin 3, since 4 < 5 <= 8.
    if (a > 8192.0f) {
      bins[14] += 1;
      continue;
    }
    int b = 0;
    while (a > std::ldexp(1.0f, b)) ++b;
    bins[b] += 1;
  }
}

namespace {

// The first bin, scanning down from 14, at which more than 50 values lie at
// or above it; -1 when there is none.
int TopBin(const int64_t* bins) {
  int64_t sum = 0;
  for (int b = kResRangeBins - 1; b >= 0; --b) {
    sum += bins[b];
    // With 30 values in bin 3 and 40 in bin 2, the sum reaches 70 at bin 2, so ResRangeQ gives 5
    // and Max_Q gives 2.
    if (sum > 50) return b;
  }
  return -1;
}

}  // namespace

unsigned char ResRangeQ(const int64_t* bins) {
  const int b = TopBin(bins);
  return b < 0 ? 8 : static_cast<unsigned char>(7 - b);
}

void Max_Q(const int64_t* bins, unsigned char& out) {
  const int b = TopBin(bins);
  out = b < 0 ? 255 : static_cast<unsigned char>(b);
}
