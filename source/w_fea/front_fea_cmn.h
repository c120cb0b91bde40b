// Mean normaliser of the filter-bank front end: keeps the running sum of the
// raw frames of a segment, decides how many frames may leave (the delay of
// the normalisation type) and subtracts the mean estimate from each of them.
// Used only by StaticFeatureFB. Cost: O(40) per emitted frame.
#pragma once

#include <cstdint>

#include "cfg_oxa_fea.h"
#include "static_feature_base.h"
#include "util/fix_element_mem_pool.h"
#include "util/fix_size_vec.h"

namespace VELM_OXA {

class FrontFeaCMN {
 public:
  static const int kDims = 40;

  explicit FrontFeaCMN(const CFG_OXA_FEA* cfg);
  FrontFeaCMN(const FrontFeaCMN&) = delete;
  FrontFeaCMN& operator=(const FrontFeaCMN&) = delete;

  // Takes the type and its parameters from the configuration; clears the
  // running sum and the emitted count and takes back every vector.
  void reset();
  // Gives a normalised vector back to the pool.
  void release(float* vec) { pool_.Free(vec); }
  void add_to_sum(const float* frame);

  // Frames that may have left after `n` raw frames: -1 while held back.
  int allowed(int n) const;

  // Normalises raw frames from the emitted count on into vectors of the
  // pool appended to `out`: up to allowed(n), or every frame when `flush` is
  // set. n is the raw frame count.
  void emit(const FixSizeVec<StaticFeatureFBResult*>& raw, int n, bool flush,
            FixSizeVec<float*>* out);

  int type() const { return type_; }
  int emitted() const { return emitted_; }
  // Mean estimate after n raw frames (zeros for type 1).
  void mean(int n, float* out) const;

  static const float kPriorMean[kDims];

 private:
  const CFG_OXA_FEA* cfg_;
  int type_ = 1;
  int wait_ = -1;      // A
  int ramp_end_ = -1;  // B
  int catch_up_ = -1;  // E
  int ramp_out_ = -1;  // D
  float alpha_ = 0.0f;
  float sum_[kDims];
  FixElementMemPool<float> pool_;  // 16 vectors of 40 floats per block
  int emitted_ = 0;
};

}  // namespace VELM_OXA
