// A zero-filled, 16-byte aligned array owned by a network executor (work
// buffers, LSTM states, rings). It only grows: reserve() keeps the buffer
// when it is large enough and otherwise replaces it by a larger zeroed one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/ux_memalign.h"

namespace VELM_OXA {

template <class T>
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  ~AlignedBuffer() { uxMemalignFree(p_); }

  // At least n elements, zero-filled when newly made. False (the old buffer
  // kept) when the memory cannot be had.
  bool reserve(size_t n) {
    if (n <= n_ && p_ != nullptr) return true;
    if (n == 0) n = 1;
    if (n > SIZE_MAX / sizeof(T)) return false;
    void* q = uxMemalign(uint64_t(n) * sizeof(T), 16);
    if (q == nullptr) return false;
    std::memset(q, 0, n * sizeof(T));
    uxMemalignFree(p_);
    p_ = static_cast<T*>(q);
    n_ = n;
    return true;
  }
  void zero() {
    if (p_) std::memset(static_cast<void*>(p_), 0, n_ * sizeof(T));
  }
  T* get() const { return p_; }
  size_t size() const { return n_; }

 private:
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  T* p_ = nullptr;
  size_t n_ = 0;
};

}  // namespace VELM_OXA
