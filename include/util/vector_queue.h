// A first-in first-out queue of small values (pointers, task records) for
// steady producer/consumer paths: the executors' output queues, the session
// worker's task queue. Header only.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace VELM_OXA {

// First-in first-out queue that keeps its storage: a
// ring that doubles when full and never shrinks, so a steady producer and
// reader allocate nothing (a std::deque gives a node back and takes a new
// one every few dozen entries).
template <class T>
class VectorQueue {
 public:
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  T front() const { return ring_[head_]; }
  void push_back(T v) {
    if (count_ == ring_.size()) grow();
    ring_[(head_ + count_) % ring_.size()] = v;
    ++count_;
  }
  // Grows the storage now when the next push_back would: that push then
  // allocates nothing.
  void make_room() {
    if (count_ == ring_.size()) grow();
  }
  void pop_front() {
    head_ = (head_ + 1) % ring_.size();
    --count_;
  }
  void clear() { head_ = count_ = 0; }

 private:
  void grow() {
    std::vector<T> bigger(ring_.empty() ? 16 : 2 * ring_.size());
    for (size_t i = 0; i < count_; ++i) bigger[i] = ring_[(head_ + i) % ring_.size()];
    ring_.swap(bigger);
    head_ = 0;
  }
  std::vector<T> ring_;
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace VELM_OXA
