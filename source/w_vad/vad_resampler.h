// Kestrum::Resampler: what the voice activity instance needs of a sample
// rate converter from 8 kHz to 16 kHz, one channel of 16-bit samples. The
// module uses SpeexResampler (vad_speex_resampler.h); tests hand an instance
// a deterministic stand-in.
#pragma once

#include <cstdint>

namespace Kestrum {

class Resampler {
 public:
  virtual ~Resampler() {}
  // Converts up to *in_len samples of `in` into at most *out_len samples of
  // `out`; on return *in_len holds the samples consumed and *out_len those
  // produced. 0 on success.
  virtual int process(const int16_t* in, uint32_t* in_len, int16_t* out, uint32_t* out_len) = 0;
  // Forgets the history of the previous stream.
  virtual void reset() = 0;
};

}  // namespace Kestrum
