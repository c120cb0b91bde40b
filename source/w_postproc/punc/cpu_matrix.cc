/*
 * Keeps one float pointer that is either owned or borrowed; the owned flag decides whether Release
 * frees it, so Resize and Borrow call Release before replacing it.
 */
#include "cpu_matrix.h"

#include <cstring>
#include <new>

bool CPUMatrix::Resize(uint32_t r, uint32_t c) {
  const uint64_t n = uint64_t(r) * c;
  if (n > uint64_t(INT32_MAX) - 512) {
    Release();
    return false;
  }
  // A borrowed array is dropped whatever its size, so the memset below never zeroes another
  // owner's rows.
  if (!owned_ || n > uint64_t(capacity)) {
    Release();
    data = new (std::nothrow) float[n + 512];
    if (data == nullptr) return false;
    owned_ = true;
    capacity = int32_t(n + 512);
  }
  rows = r;
  cols = c;
  size = uint32_t(n);
  std::memset(data, 0, n * sizeof(float));
  return true;
}

void CPUMatrix::Borrow(float* d, uint32_t r, uint32_t c) {
  Release();
  data = d;
  rows = r;
  cols = c;
  size = uint32_t(uint64_t(r) * c);
}

void CPUMatrix::Release() {
  if (owned_) delete[] data;
  data = nullptr;
  owned_ = false;
  capacity = 0;
  size = rows = cols = 0;
}
