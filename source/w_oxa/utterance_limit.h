// The longest utterance the session decodes as one without voice activity
// detection, and so the most audio the warp lanes keep for a rescue: one
// constant for both, so that the lanes always hold the whole utterance they
// are asked to rescue. Used by the session (OxaInstImp) and WarpLanes.
#pragma once

#include <cstdint>

namespace VELM_OXA {

// 60 s of 16 kHz 16-bit audio. The session ends an utterance at exactly
// this many bytes, whatever the size of the writes that bring them.
constexpr int64_t kMaxUtteranceBytes = 1920000;

}  // namespace VELM_OXA
