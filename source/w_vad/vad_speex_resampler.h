// Kestrum::SpeexResampler: the speexdsp resampler behind Kestrum::Resampler,
// one channel from 8000 Hz to 16000 Hz at quality 0 (the voice activity
// instance's 8 kHz input). Cost: a short filter per output sample.
#pragma once

#include <memory>

#include "vad_resampler.h"

struct SpeexResamplerState_;

namespace Kestrum {

class SpeexResampler : public Resampler {
 public:
  // Null when speexdsp cannot make its state.
  static std::unique_ptr<SpeexResampler> create_8k_to_16k();
  ~SpeexResampler() override;
  SpeexResampler(const SpeexResampler&) = delete;
  SpeexResampler& operator=(const SpeexResampler&) = delete;

  int process(const int16_t* in, uint32_t* in_len, int16_t* out, uint32_t* out_len) override;
  void reset() override;

 private:
  explicit SpeexResampler(SpeexResamplerState_* st) : st_(st) {}
  SpeexResamplerState_* st_;
};

}  // namespace Kestrum
