// Bump allocator over one fixed buffer for N-best searches: elements are
// handed out front to back and never given back one by one. Raises the int
// -2 when the buffer cannot be allocated and -1 when a request exceeds the
// capacity (the pool stays usable; the caller catches it and stops its
// search). Elements are raw storage, not constructed. A user that keeps a pool
// across lists sets the used count back to 0 itself.
#pragma once

#include <cstdint>
#include <cstdlib>

template <class T>
class NbestMempool {
 public:
  explicit NbestMempool(int32_t capacity) : buffer_(nullptr), used_(0), capacity_(capacity) {
    if (capacity < 0) throw -2;
    size_t bytes = static_cast<size_t>(capacity) * sizeof(T);
    buffer_ = static_cast<T*>(std::malloc(bytes == 0 ? 1 : bytes));
    if (buffer_ == nullptr) throw -2;
  }
  ~NbestMempool() { std::free(buffer_); }

  // The next `n` elements; -1 when they would pass the capacity (used unchanged).
  T* MallocAndCheck(int32_t n) {
    if (n < 0 || static_cast<int64_t>(used_) + n > capacity_) throw -1;
    T* p = buffer_ + used_;
    used_ += n;
    return p;
  }

  T* buffer() { return buffer_; }
  int32_t used() const { return used_; }
  // Sets the used count, clamped to [0, capacity].
  void set_used(int32_t used) { used_ = used < 0 ? 0 : (used > capacity_ ? capacity_ : used); }
  int32_t capacity() const { return capacity_; }

 private:
  NbestMempool(const NbestMempool&) = delete;
  NbestMempool& operator=(const NbestMempool&) = delete;
  T* buffer_;
  int32_t used_;
  int32_t capacity_;
};

namespace VELM_OXA {
using ::NbestMempool;
}  // namespace VELM_OXA
