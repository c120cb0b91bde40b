/*
 * Hands out float buffers from a last-in, first-out free list that grows by whole blocks; the
 * blocks own the memory, the list only points into it.
 */
#include "fea_buffer_pool.h"

#include <cstddef>

namespace VELM_OXA {

FeaBufferPool::FeaBufferPool(int dim, int per_block)
    : dim_(dim > 0 ? dim : 1), per_block_(per_block > 0 ? per_block : 1) {
  add_block();
}

FeaBufferPool::~FeaBufferPool() {
  for (float* b : blocks_) delete[] b;
}

void FeaBufferPool::add_block() {
  float* block = new float[(size_t)dim_ * per_block_]();
  try {
    blocks_.push_back(block);
    // Reserving for every buffer here means that neither the pushes below nor release() has to
    // allocate.
    free_.reserve(blocks_.size() * per_block_);
  } catch (...) {
    // Tells a failed reserve, where the block is already listed, from a failed push_back.
    if (!blocks_.empty() && blocks_.back() == block) blocks_.pop_back();
    delete[] block;
    throw;
  }
  for (int i = per_block_ - 1; i >= 0; --i) free_.push_back(block + (size_t)i * dim_);
}

float* FeaBufferPool::acquire() {
  if (free_.empty()) add_block();
  float* b = free_.back();
  free_.pop_back();
  return b;
}

void FeaBufferPool::release(float* buf) {
  if (buf != nullptr) free_.push_back(buf);  // never beyond the reserved capacity
}

void FeaBufferPool::reset() {
  for (size_t i = 1; i < blocks_.size(); ++i) delete[] blocks_[i];
  blocks_.resize(1);
  free_.clear();
  for (int i = per_block_ - 1; i >= 0; --i) free_.push_back(blocks_[0] + (size_t)i * dim_);
}

}  // namespace VELM_OXA
