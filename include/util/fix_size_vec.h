// Ring of fixed capacity addressed by absolute indices: the feature front
// end's frame rings and the network's frames in flight. Push and pop counters
// run from 0 since the last clear(), so an entry keeps one absolute index for
// its whole life and lives at position index mod capacity. A push onto a full
// ring and a pop from an empty one change nothing and are logged at ERROR; a
// full ring is logged once until it is cleared, however many pushes it drops.
//
//   FixSizeVec<float*> ring;
//   ring.resize(256);
//   ring.push_back(frame);
//   float* f = ring[ring.pop_count()];
#pragma once

#include <cstdint>
#include <vector>

#include "log/logging.h"

template <class T>
class FixSizeVec {
 public:
  FixSizeVec() : push_(0), pop_(0), full_logged_(false), empty_slot_() {}

  // Sets the capacity to `n` entries and empties the ring.
  void resize(uint64_t n) {
    table_.assign(n, T());
    clear();
  }
  // Empties the ring; both counters return to 0.
  void clear() {
    push_ = 0;
    pop_ = 0;
    full_logged_ = false;
  }

  // Appends `v` at absolute index push_count(); a full ring drops it.
  bool push_back(const T& v) {
    if (push_ - pop_ >= static_cast<int64_t>(table_.size())) {
      if (!full_logged_) LOG(ERROR) << "FixSizeVec::push_back function | container is full";
      full_logged_ = true;
      return false;
    }
    table_[static_cast<uint64_t>(push_) % table_.size()] = v;
    ++push_;
    return true;
  }
  // Removes the oldest entry; an empty ring is left as it is.
  bool pop_front() {
    if (push_ <= pop_) {
      LOG(ERROR) << "FixSizeVec::pop_front | container should not empty";
      return false;
    }
    ++pop_;
    return true;
  }

  // The entry with absolute index `i`: an index at or past push_count() gives
  // the newest entry, a negative one the oldest. An index of an entry already
  // popped is logged at ERROR and gives whatever its slot holds now.
  T& operator[](int64_t i) { return table_.empty() ? NoSlot() : table_[Slot(i)]; }
  const T& operator[](int64_t i) const {
    return table_.empty() ? const_cast<FixSizeVec*>(this)->NoSlot() : table_[Slot(i)];
  }
  // The oldest entry.
  T& front() { return (*this)[pop_]; }

  int64_t push_count() const { return push_; }
  int64_t pop_count() const { return pop_; }
  uint64_t size() const { return static_cast<uint64_t>(push_ - pop_); }
  bool empty() const { return push_ == pop_; }
  uint64_t capacity() const { return table_.size(); }

 private:
  uint64_t Slot(int64_t i) const {
    if (i >= push_) i = push_ - 1;
    if (i < 0) i = pop_;
    if (i < pop_) {
      LOG(ERROR) << "FixSizeVec::operator[] | container should not empty, program may be crash";
    }
    return static_cast<uint64_t>(i) % table_.size();
  }
  // A ring without capacity has no slot: index it and get a value-initialised stand-in.
  T& NoSlot() {
    LOG(ERROR) << "FixSizeVec::operator[] | container should not empty, program may be crash";
    empty_slot_ = T();
    return empty_slot_;
  }

  std::vector<T> table_;
  int64_t push_;
  int64_t pop_;
  bool full_logged_;  // the full ring was logged since the last clear()
  T empty_slot_;
};
