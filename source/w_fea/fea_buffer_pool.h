// Pool of fixed-size float buffers (one network input vector each) for a
// feature instance. Buffers are made by blocks; a buffer handed out returns
// through release(); reset() makes every buffer of the first block free again
// and drops the others. In the steady state nothing is allocated.
#pragma once

#include <vector>

namespace VELM_OXA {

class FeaBufferPool {
 public:
  // `per_block` buffers of `dim` floats per block; one block made at once.
  FeaBufferPool(int dim, int per_block);
  ~FeaBufferPool();
  FeaBufferPool(const FeaBufferPool&) = delete;
  FeaBufferPool& operator=(const FeaBufferPool&) = delete;

  // Throws std::bad_alloc when a new block cannot be made.
  float* acquire();
  void release(float* buf);
  void reset();

  int dim() const { return dim_; }
  int blocks() const { return (int)blocks_.size(); }
  int free_count() const { return (int)free_.size(); }

 private:
  void add_block();

  int dim_;
  int per_block_;
  std::vector<float*> blocks_;
  std::vector<float*> free_;  // capacity kept at the total buffer count
};

}  // namespace VELM_OXA
