// 40-band filter-bank front end: cuts 16 kHz PCM into 400-sample frames every
// 160 samples, computes each frame's log band energies with FFTFix32 (its
// bands laid over warped frequencies when a warp in hertz is set, HertzWarp),
// warps them when a warp of the bands is set (BandWarp), normalises them with
// FrontFeaCMN and stacks M consecutive frames into one network input vector.
// Frames come from fixed-element pools that are reset as a whole, so the
// steady state allocates nothing. Cost per frame: one FFT and O(40) float
// work.
#pragma once

#include <cstdint>
#include <memory>

#include "band_warp.h"
#include "cfg_oxa_fea.h"
#include "fft_fix32.h"
#include "front_fea_cmn.h"
#include "hertz_warp.h"
#include "static_feature_base.h"
#include "util/fix_element_mem_pool.h"
#include "util/fix_size_vec.h"

namespace VELM_OXA {

class StaticFeatureFB : public StaticFeatureBase {
 public:
  static const int kDims = 40;

  // Ring capacity for a normalisation type: 256 for types 0 to 3 and 5,
  // 25600 for type 4 (held until the flush), -1 for anything else.
  static int try_get_buf_size_by_cmn_type(int cmn_type);

  explicit StaticFeatureFB(const CFG_OXA_FEA* cfg);
  ~StaticFeatureFB() override;
  StaticFeatureFB(const StaticFeatureFB&) = delete;
  StaticFeatureFB& operator=(const StaticFeatureFB&) = delete;

  int push_wav(const int16_t* samples, int count) override;
  const StaticFeatureFBResult* get_static_ftr_at(int index) const override;
  int get_ftr_num() const override;
  void flush() override;
  void reset() override;
  void pop_frame() override;
  int read_front_fea(float* out, bool last) override;

  // 16000: 400/160 samples; 8000: 200/80; other rates keep the framing. The
  // rate always goes to the FFT, which computes only at 16000.
  void set_sample_rate(int rate);
  // Debugging aid: appends "%.3f " per value and a line feed to `path`.
  static void dump(const char* path, const float* values, int count);

  int frames_per_vector() const { return frames_per_vector_; }
  int capacity() const { return (int)raw_.capacity(); }
  int frame_count() const { return frame_count_; }
  const FrontFeaCMN& normaliser() const { return cmn_; }
  const BandWarp& warp() const { return warp_; }
  const HertzWarp& hertz_warp() const { return hertz_warp_; }

 private:
  void build_filter_bank40(int32_t* frame);

  int frames_per_vector_;  // M
  const CFG_OXA_FEA* cfg_;
  int window_ = 400;
  int shift_ = 160;
  int16_t samples_[400];
  std::unique_ptr<int32_t[]> frame_;  // 512 entries; owned so a failing constructor frees it
  int64_t received_ = 0;
  int64_t received_at_last_frame_ = 0;
  int read_pos_ = 0;
  FixElementMemPool<StaticFeatureFBResult> raw_pool_;
  FixSizeVec<StaticFeatureFBResult*> raw_;
  FFTFix32 fft_;
  FrontFeaCMN cmn_;
  // The configured warp, taken at reset: of the raw bands, or of the
  // frequencies the bands are laid over (one of the two is at 1).
  BandWarp warp_;
  HertzWarp hertz_warp_;
  FixSizeVec<float*> normalised_;  // vectors of the normaliser's pool
  int frame_count_ = 0;
};

}  // namespace VELM_OXA
