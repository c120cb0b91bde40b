// Fixed-capacity ring addressed by absolute indices, used by the feature
// front end and the feature instance for frames and buffers in flight. Push
// and pop counters start at 0 at every clear, so an entry keeps one index for
// its whole life. Storage is made once; nothing is allocated per entry.
#pragma once

#include <cstdint>
#include <vector>

#include "log/logging.h"

namespace VELM_OXA {

template <class T>
class FeaRing {
 public:
  explicit FeaRing(int capacity) : slots_(capacity > 0 ? capacity : 1) {}
  FeaRing(const FeaRing&) = delete;
  FeaRing& operator=(const FeaRing&) = delete;

  int capacity() const { return (int)slots_.size(); }
  int64_t push_count() const { return push_; }
  int64_t pop_count() const { return pop_; }
  int64_t size() const { return push_ - pop_; }
  bool empty() const { return push_ == pop_; }
  bool full() const { return size() >= capacity(); }
  void clear() { push_ = pop_ = 0; }

  // The slot the next push fills, or NULL when the ring is full (logged).
  T* begin_push() {
    if (full()) {
      LOG(ERROR) << "FixSizeVec::push_back function | container is full";
      return nullptr;
    }
    return &slots_[push_ % capacity()];
  }
  void end_push() { ++push_; }
  bool push_back(const T& v) {
    T* slot = begin_push();
    if (slot == nullptr) return false;
    *slot = v;
    end_push();
    return true;
  }
  bool pop_front() {
    if (empty()) {
      LOG(ERROR) << "FixSizeVec::pop_front | container should not empty";
      return false;
    }
    ++pop_;
    return true;
  }
  const T& front() const { return at(pop_); }

  // Entry with absolute index i; an index at or past the newest entry gives
  // the newest one, a negative index the oldest slot.
  const T& at(int64_t i) const {
    if (i >= push_) i = push_ - 1;
    if (i < 0) i = 0;
    return slots_[i % capacity()];
  }

 private:
  std::vector<T> slots_;
  int64_t push_ = 0;
  int64_t pop_ = 0;
};

}  // namespace VELM_OXA
