// The network input vectors of one speech segment, computed by the engine's
// filter-bank front end exactly as a feature instance computes them: audio
// written in blocks with the vectors read after each block, then the flush
// and the remaining vectors read with the last-block flag. Used by the
// feature tool of the training recipe and by its tests. O(samples).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace am_train {

constexpr int kBands = 40;

// Vectors of `mlp_in` x 40 floats, one after the other, of `pcm` with the
// mean normalisation type `cmn_type` (wfea_param_cmn_type) and the bands
// warped by `warp` (wfea_param_warp_factor, 1 for none).
std::vector<float> segment_features(const int16_t* pcm, size_t samples, int mlp_in, int cmn_type,
                                    float warp = 1.0f);

// The longest segment, in samples, whose frames all fit the front end's
// frame ring with `cmn_type` (longer segments would lose frames): no limit
// for the types that emit frames as they come (0 to 3 and 5).
size_t segment_limit(int cmn_type);

}  // namespace am_train
