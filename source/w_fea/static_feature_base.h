// Abstract front end of a feature instance: PCM in, stacked normalised
// filter-bank vectors out. StaticFeatureFB is the one implementation.
#pragma once

#include <cstdint>

namespace VELM_OXA {

// One frame of 40 floats: raw log filter-bank energies (natural log), or the
// same frame after mean normalisation.
struct StaticFeatureFBResult {
  float v[40];
};

class StaticFeatureBase {
 public:
  virtual ~StaticFeatureBase() {}
  // 1 when at least one frame was completed, else 0.
  virtual int push_wav(const int16_t* samples, int count) = 0;
  // Raw frame with absolute index `index` since the last reset.
  virtual const StaticFeatureFBResult* get_static_ftr_at(int index) const = 0;
  // Normalised frames produced since the last reset.
  virtual int get_ftr_num() const = 0;
  // Normalises every frame still held back.
  virtual void flush() = 0;
  // Empty state; the normalisation type is read from the configuration.
  virtual void reset() = 0;
  virtual void pop_frame() = 0;
  // Writes one input vector to `out` and returns 1, or returns 0. With
  // `last`, the final vector is padded with the newest frame.
  virtual int read_front_fea(float* out, bool last) = 0;
};

}  // namespace VELM_OXA
