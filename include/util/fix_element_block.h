// One block of a FixElementMemPool: an array of elements made with array new
// (so element types with a default constructor are constructed once, when the
// block is made) handed out front to back in units of `step` elements.
#pragma once

#include <cstdint>

template <class T>
class FixElementBlock {
 public:
  // Capacity is `elements` rounded down to a multiple of `step` (0 when step is 0).
  FixElementBlock(uint64_t elements, uint64_t step)
      : capacity(step == 0 ? 0 : elements / step * step),
        step(step),
        used(0),
        data(new T[capacity]) {}
  ~FixElementBlock() { delete[] data; }

  // `n` more elements fit after the used ones.
  bool fits(uint64_t n) const { return n <= capacity - used; }
  // Hands out the next `n` elements; the caller checked fits(n).
  T* take(uint64_t n) {
    T* p = data + used;
    used += n;
    return p;
  }

  uint64_t capacity;
  uint64_t step;
  uint64_t used;  // elements handed out from the start of `data`
  T* data;

 private:
  FixElementBlock(const FixElementBlock&) = delete;
  FixElementBlock& operator=(const FixElementBlock&) = delete;
};
