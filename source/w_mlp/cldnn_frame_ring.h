// The 40-band frames a convolutional executor holds for its windows (float
// frames for the float executor, int16 for the fixed-point one): a pool of
// frame records and a ring addressed by absolute frame index since the last
// clear. Copies a window's rows (zero rows and frames) into a buffer.
// Cost: O(rows * 40) per window copy, O(1) otherwise.
#pragma once

#include <cstring>
#include <memory>

#include "cldnn_window_schedule.h"
#include "util/fix_element_mem_pool.h"
#include "util/fix_size_vec.h"

namespace VELM_OXA {

template <class T>
class CldnnFrameRing {
 public:
  static const int kBands = 40;

  // Makes the pool and the ring of `capacity` frames when not made yet.
  void init(int capacity) {
    if (pool_) return;
    pool_.reset(new FixElementMemPool<T>(uint64_t(capacity) * kBands, kBands, 1));
    ring_.resize(uint64_t(capacity));
  }
  bool ready() const { return pool_ != nullptr; }

  // A frame record to fill and then push.
  T* take() { return pool_->Malloc(); }
  // Appends a filled frame; a full ring drops it (logged) and returns false.
  bool push(T* frame) {
    if (ring_.push_back(frame)) return true;
    pool_->Free(frame);
    return false;
  }
  // Frames pushed since the last clear.
  int received() const { return int(ring_.push_count()); }

  // The window's rows into `out` (rows() x 40 values, time-major). Frame
  // indices past the newest frame read the newest one.
  void copy_window(const CldnnWindow& w, T* out) const {
    const size_t row = sizeof(T) * kBands;
    std::memset(out, 0, row * size_t(w.zeros_before));
    out += size_t(w.zeros_before) * kBands;
    for (int i = 0; i < w.frames; ++i, out += kBands)
      std::memcpy(out, ring_[int64_t(w.first_frame) + i], row);
    std::memset(out, 0, row * size_t(w.zeros_after));
  }

  // Gives the `n` oldest frames back to the pool.
  void drop(int n) {
    for (int i = 0; i < n && !ring_.empty(); ++i) {
      pool_->Free(ring_.front());
      ring_.pop_front();
    }
  }
  // Empties the ring; every frame goes back to the pool.
  void clear() {
    ring_.clear();
    if (pool_) pool_->reset();
  }

 private:
  std::unique_ptr<FixElementMemPool<T>> pool_;
  FixSizeVec<T*> ring_;
};

}  // namespace VELM_OXA
