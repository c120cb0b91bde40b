// Front-end wrapper of a feature instance: makes the front end that
// wfea_param_feaType names (1, the 40-band filter bank, is the only one) and
// feeds it PCM bytes. An instance with another type has no front end; the
// feature instance checks has_front_end() before every call.
//
// With wfea_param_edge_pad above 0 it also gives an utterance cut tight at
// its first or last sound the quiet edges a grammar's silence needs: it holds
// the utterance's first 50 ms and, when one of them is loud, feeds the front
// end edge_pad ms of quiet noise (util/quiet_noise.h) before them; at the
// end, when one of the last 50 ms was loud, the same after them. An
// utterance runs from a start, stop or reset, or from the last flush, to the
// next flush. With 0 the samples pass straight through.
#pragma once

#include <cstdint>

#include "cfg_oxa_fea.h"
#include "level_spread.h"
#include "static_feature_base.h"

namespace VELM_OXA {

class FeaFront {
 public:
  static const int kEdgeSamples = 800;  // the edges looked at: 50 ms at 16 kHz
  // A sample of magnitude above this is loud: about 3% of full scale, well
  // above a quiet room's recording and below any spoken sound's peak.
  static const int kLoudLevel = 1000;

  explicit FeaFront(const CFG_OXA_FEA* cfg);
  ~FeaFront();
  FeaFront(const FeaFront&) = delete;
  FeaFront& operator=(const FeaFront&) = delete;

  bool has_front_end() const { return front_ != nullptr; }
  StaticFeatureBase* front_end() { return front_; }

  void start();
  void stop();
  // bytes / 2 little-endian samples (an odd last byte is ignored); with
  // `last`, the utterance ends (its edges decided) and every held-back frame
  // is then normalised. Returns push_wav's result.
  int push_wav_build_fea(const char* pcm, int bytes, bool last);
  int read_front_fea(float* out, bool last);

  // The 10 ms frames of quiet noise fed before the audio of the current (or
  // the last flushed) utterance: edge_pad / 10, or 0 without a lead-in.
  int lead_in_frames() const { return lead_in_frames_; }
  // The level spread (LevelSpread, tenths of a dB) of the audio written for
  // the current utterance, or, before any of it, of the last flushed one;
  // LevelSpread::kNone when there is none. The quiet edges are not counted.
  int32_t level_spread() const;

 private:
  void begin_utterance();
  int feed(const int16_t* samples, int count);
  int release_held();
  int push_quiet();
  int end_utterance();

  const CFG_OXA_FEA* cfg_;
  StaticFeatureBase* front_ = nullptr;
  int pad_ms_ = 0;          // the utterance's wfea_param_edge_pad, 0 off
  bool holding_ = false;    // its first kEdgeSamples are not passed on yet
  int held_ = 0;            // samples in hold_
  int64_t written_ = 0;     // samples of the utterance written
  int64_t last_loud_ = -1;  // index of its last loud sample, -1 none
  int lead_in_frames_ = 0;
  LevelSpread level_;                         // the current utterance's audio
  int32_t last_spread_ = LevelSpread::kNone;  // the last flushed utterance's
  int16_t hold_[kEdgeSamples];
};

}  // namespace VELM_OXA
