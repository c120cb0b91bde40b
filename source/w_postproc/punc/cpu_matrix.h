// A float matrix stored row after row: the float word embedding of a
// punctuation model and the matrices the matrix-file restore reads. Either
// owns its array or, after Borrow, reads rows that another buffer owns (the
// embedding read in place in a model's payload).
#pragma once

#include <cstdint>

class CPUMatrix {
 public:
  CPUMatrix() = default;
  ~CPUMatrix() { Release(); }
  CPUMatrix(const CPUMatrix&) = delete;
  CPUMatrix& operator=(const CPUMatrix&) = delete;

  // Gives the matrix rows x cols zeroed values. An owned array that holds
  // fewer is replaced by one of rows * cols + 512 floats (the new capacity).
  // False, leaving the matrix empty, when the size does not fit the capacity
  // type or the memory cannot be had.
  bool Resize(uint32_t rows, uint32_t cols);
  // Reads rows x cols values at `data`, which the caller keeps alive and
  // unchanged while the matrix is used; drops an owned array.
  void Borrow(float* data, uint32_t rows, uint32_t cols);
  // Drops the values (an owned array is freed) and the shape.
  void Release();

  float* row(uint32_t r) const { return data + uint64_t(r) * cols; }
  bool owned() const { return owned_; }

  int32_t capacity = 0;  // floats allocated (0 when borrowed)
  uint32_t size = 0;     // rows * cols
  uint32_t rows = 0;
  uint32_t cols = 0;
  float* data = nullptr;

 private:
  bool owned_ = false;
};
