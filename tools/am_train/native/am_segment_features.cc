// Segment features through the engine's front end (see the header).
#include "am_train/native/am_segment_features.h"

#include <algorithm>

#include "cfg_oxa_fea.h"
#include "fea_front.h"
#include "static_feature_fb.h"

namespace am_train {

std::vector<float> segment_features(const int16_t* pcm, size_t samples, int mlp_in, int cmn_type,
                                    float warp) {
  VELM_OXA::CFG_OXA_FEA cfg;
  cfg.wftr_param_mlp_in = mlp_in;
  cfg.wfea_param_cmn_type = cmn_type;
  cfg.wfea_param_warp_factor = warp;
  VELM_OXA::FeaFront front(&cfg);
  front.start();
  std::vector<float> out, v(size_t(mlp_in) * kBands);
  auto read = [&](bool last) {
    while (front.read_front_fea(v.data(), last) == 1) out.insert(out.end(), v.begin(), v.end());
  };
  const size_t block = 1600;  // 100 ms, as a session writes it
  for (size_t pos = 0; pos < samples; pos += block) {
    const size_t n = std::min(block, samples - pos);
    front.push_wav_build_fea(reinterpret_cast<const char*>(pcm + pos), int(2 * n), false);
    read(false);
  }
  front.push_wav_build_fea(nullptr, 0, true);
  read(true);
  return out;
}

size_t segment_limit(int cmn_type) {
  // The running-mean types (0, 2, 3, 5) and none emit every frame at most a catch-up
  // delay after it is made, and the vectors are read after every block, so
  // the rings never fill: any length.
  if ((cmn_type >= 0 && cmn_type <= 3) || cmn_type == 5) return SIZE_MAX;
  const int frames = VELM_OXA::StaticFeatureFB::try_get_buf_size_by_cmn_type(cmn_type);
  // Frame k ends at sample 160k + 399; keep one frame of margin.
  return frames < 2 ? 0 : size_t(frames - 1) * 160 + 399;
}

}  // namespace am_train
