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
  // Types 0 to 5 (wfea_param_cmn_type); others run as type 1.
  static constexpr int kTypes = 6;
  // Type 5, tight starts: type 3's schedule and prior, and when the segment
  // starts loud (its first kStartFrames frames more than kTightEnergy over
  // the 40 bands, 10 dB a band, above its quietest frame so far) its sum
  // counts kLeadInFrames more frames like that quietest one, as if the
  // segment began with 0.3 s of its own background. A segment that starts
  // quiet is normalised exactly as by type 3.
  static constexpr int kTypeTightStart = 5;
  static constexpr int kStartFrames = 5;
  static constexpr int kLeadInFrames = 30;
  static constexpr float kTightEnergy = 92.0f;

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
  // The virtual lead-in frames of the mean after n raw frames (type 5).
  int lead_in(int n) const;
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
  // Type 5: frames added, the quietest of them (by the float sum of its
  // bands; the first of equals), the sum of the first frames' energies.
  int frames_ = 0;
  float floor_[kDims] = {};
  float floor_energy_ = 0.0f;
  float start_energy_ = 0.0f;
};

}  // namespace VELM_OXA
