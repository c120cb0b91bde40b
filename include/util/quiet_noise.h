// Deterministic quiet noise, about 2 units of deviation, as a quiet room's
// recording has (digital zeros are quieter than any recording's silence).
// The feature front end feeds it before and after a loud edge of an
// utterance (wfea_param_edge_pad), oxa_demo --pad-edges before and after
// loud edges of its audio; both take it from here so that they feed the same
// samples. Header only, no state shared between generators.
//
//   QuietNoise noise;            // every generator starts the same sequence
//   int16_t pad[1600];
//   noise.fill(pad, 1600);
#pragma once

#include <cstdint>

class QuietNoise {
 public:
  // The next sample: the sum of two draws of -2..2 from a linear
  // congruential generator.
  int16_t next() {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      state_ = state_ * 1664525u + 1013904223u;
      v += static_cast<int>((state_ >> 16) % 5) - 2;
    }
    return static_cast<int16_t>(v);
  }

  void fill(int16_t* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = next();
  }

 private:
  uint32_t state_ = 12345;
};
