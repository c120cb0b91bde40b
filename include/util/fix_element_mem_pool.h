// Pool of fixed-size records of one type for the engine's large transient
// structures (search paths and arcs, lattices, grammar networks, feature
// frames). Records come from big blocks; single units go back on a FIFO free
// list; reset() empties the pool between utterances or builds and keeps the
// initial blocks, so a pool in steady use stops allocating.
//
//   FixElementMemPool<tagArc> arcs(4096, 1, 1);
//   tagArc* a = arcs.Malloc();
//   arcs.Free(a);     // reused once the current block is full
//   arcs.reset();    // or rewind(), which keeps the grown blocks
//
// Malloc, Malloc(n) and Free are O(1) (amortised for Free); nothing is
// allocated while the current block has room or the free list has entries.
// Out of room raises std::bad_alloc; there are no error codes. One thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "util/fix_element_block.h"

template <class T>
class FixElementMemPool {
 public:
  // `initial_blocks` (at least 1) are made now and kept by reset().
  FixElementMemPool(uint64_t elements_per_block, uint64_t step, uint64_t initial_blocks)
      : current_(nullptr),
        initial_blocks_(initial_blocks == 0 ? 1 : initial_blocks),
        blocks_in_use_(1),
        elements_per_block_(elements_per_block),
        step_(step) {
    blocks_.reserve(64);
    for (uint64_t i = 0; i < initial_blocks_; ++i) AppendBlock();
    current_ = blocks_[0];
  }

  ~FixElementMemPool() {
    for (FixElementBlock<T>* b : blocks_) delete b;
  }

  // One unit of `step` consecutive elements: from the current block while it
  // has room, else the oldest unit given back, else the next block.
  T* Malloc() {
    if (current_->fits(step_)) return current_->take(step_);
    if (free_count_ != 0) {
      T* p = free_ring_[free_head_];
      free_head_ = (free_head_ + 1) % free_ring_.size();
      --free_count_;
      if (p == nullptr) throw std::bad_alloc();
      return p;
    }
    NextBlock();
    if (!current_->fits(step_)) throw std::bad_alloc();
    return current_->take(step_);
  }

  // `n` consecutive elements from the current block, or from the start of the
  // next one when they do not fit. Never served from the free list: runs are
  // taken back only by reset(). More than one block holds raises std::bad_alloc.
  T* Malloc(uint64_t n) {
    if (current_->fits(n)) return current_->take(n);
    if (n > current_->capacity) throw std::bad_alloc();
    NextBlock();
    if (!current_->fits(n)) throw std::bad_alloc();
    return current_->take(n);
  }

  // Gives back one unit that Malloc() handed out; nothing is checked.
  void Free(T* unit) {
    if (free_count_ == free_ring_.size()) GrowFreeRing();
    free_ring_[(free_head_ + free_count_) % free_ring_.size()] = unit;
    ++free_count_;
  }

  // Empties the pool: deletes the blocks beyond the initial ones (last first),
  // marks the rest unused and empties the free list. Elements are not
  // reconstructed: a reused element holds what its last user left in it.
  void reset() {
    blocks_in_use_ = 1;
    free_head_ = 0;
    free_count_ = 0;
    while (blocks_.size() > initial_blocks_) {
      delete blocks_.back();
      blocks_.pop_back();
    }
    for (FixElementBlock<T>* b : blocks_) b->used = 0;
    current_ = blocks_[0];
  }

  // Empties the pool like reset() but keeps every block, so a user whose
  // cycles reach the same size again allocates nothing more.
  void rewind() {
    blocks_in_use_ = 1;
    free_head_ = 0;
    free_count_ = 0;
    for (FixElementBlock<T>* b : blocks_) b->used = 0;
    current_ = blocks_[0];
  }

  uint64_t block_count() const { return blocks_.size(); }

 private:
  FixElementMemPool(const FixElementMemPool&) = delete;
  FixElementMemPool& operator=(const FixElementMemPool&) = delete;

  void AppendBlock() {
    std::unique_ptr<FixElementBlock<T>> b(new FixElementBlock<T>(elements_per_block_, step_));
    blocks_.push_back(b.get());
    b.release();
  }

  // Moves to the block after the blocks in use, making it when it does not exist.
  void NextBlock() {
    if (blocks_in_use_ >= blocks_.size()) AppendBlock();
    current_ = blocks_[blocks_in_use_];
    ++blocks_in_use_;
  }

  // Doubles the free ring, keeping its entries in order.
  void GrowFreeRing() {
    std::vector<T*> bigger(free_ring_.empty() ? 64 : free_ring_.size() * 2);
    for (uint64_t i = 0; i < free_count_; ++i)
      bigger[i] = free_ring_[(free_head_ + i) % free_ring_.size()];
    free_ring_.swap(bigger);
    free_head_ = 0;
  }

  std::vector<FixElementBlock<T>*> blocks_;  // in order of creation
  FixElementBlock<T>* current_;
  uint64_t initial_blocks_;
  uint64_t blocks_in_use_;  // from the first block up to the current one
  uint64_t elements_per_block_;
  uint64_t step_;
  // Free list: a FIFO ring of units given back, which keeps its room across reset().
  std::vector<T*> free_ring_;
  uint64_t free_head_ = 0;
  uint64_t free_count_ = 0;
};
