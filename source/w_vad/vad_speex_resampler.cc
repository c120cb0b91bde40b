/*
 * Adapts a speexdsp state to the Resampler interface; the object owns the state from creation to
 * destruction.
 */
#include "vad_speex_resampler.h"

#include <speex/speex_resampler.h>

namespace Kestrum {

std::unique_ptr<SpeexResampler> SpeexResampler::create_8k_to_16k() {
  int err = 0;
  SpeexResamplerState* st = speex_resampler_init(1, 8000, 16000, 0, &err);
  if (st == nullptr || err != RESAMPLER_ERR_SUCCESS) {
    if (st != nullptr) speex_resampler_destroy(st);
    return nullptr;
  }
  // Until the constructor has run nothing owns the state, so it is destroyed here if allocating
  // the wrapper throws.
  try {
    return std::unique_ptr<SpeexResampler>(new SpeexResampler(st));
  } catch (...) {
    speex_resampler_destroy(st);
    throw;
  }
}

SpeexResampler::~SpeexResampler() { speex_resampler_destroy(st_); }

int SpeexResampler::process(const int16_t* in, uint32_t* in_len, int16_t* out, uint32_t* out_len) {
  return speex_resampler_process_interleaved_int(st_, in, in_len, out, out_len);
}

void SpeexResampler::reset() { speex_resampler_reset_mem(st_); }

}  // namespace Kestrum
