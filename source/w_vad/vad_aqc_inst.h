// Kestrum::AqcInst, one audio quality check: takes the speech audio that its
// voice activity instance delivers, evaluates a 30 ms window every 20 ms
// (energy in dB, clipped when a sample reaches 32760 in magnitude) and, at
// the last block of a segment, turns the energies since the start into a
// signal-to-noise ratio (histogram of 100 bins, noise and speech levels at
// the 15% and 80% points) and the windows since the previous segment end
// into a clipped share, each as a small JSON text with a trigger flag.
//
// Cost: O(window) per 20 ms of audio; at a segment end O(n) in the energies
// since the start, which are kept sorted (the new ones are sorted and merged
// in), so a long stream costs a merge, not a full sort, per segment.
#pragma once

#include <cstdint>
#include <vector>

#include "vad/w_aqc.h"
#include "vad_cfg_aqc.h"

namespace Kestrum {

class AqcInst {
 public:
  static constexpr int kRingBytes = 960;  // 30 ms at 16 kHz
  static constexpr int kMaxElems = 16;

  explicit AqcInst(const CFG_AQC& cfg);
  AqcInst(const AqcInst&) = delete;
  AqcInst& operator=(const AqcInst&) = delete;

  // 40003 when started; else clears the stream and starts.
  int start();
  // 40004 when stopped; else clears the stream, stops and takes `global`
  // as its configuration again.
  int stop(const CFG_AQC& global);
  // Clears the stream (energies, positions, SNR valid).
  void reset();
  // Takes the block into the windows; a last block (status 2) makes the
  // SNR and clipping results.
  void write(const tagWAQCAudioSamples& block);
  // The result list: "snr" when an SNR was computed since the last start,
  // stop or reset, then "cur". Owned by the instance.
  AqcResult* get_result();

  bool is_started() const { return started_; }
  CFG_AQC& cfg() { return cfg_; }
  const char* sid() const { return sid_; }
  // Cut to 1023 characters.
  void set_sid(const char* sid);
  const char* snr_text() const { return snr_text_; }
  const char* cur_text() const { return cur_text_; }
  // Windows evaluated since the last start, stop or reset.
  size_t energy_count() const { return sorted_.size() + fresh_.size(); }

 private:
  int window_bytes() const { return cfg_.sampleRate * 6 / 100; }
  int hop_bytes() const { return cfg_.sampleRate * 4 / 100; }
  void take(const char* data, int bytes);
  void evaluate();
  void calc_snr();
  void cut_ridge();
  void clear_stream();

  CFG_AQC cfg_;
  AqcResultElem elems_[kMaxElems];
  AqcResult result_;
  char sid_[1024];
  bool snr_valid_ = false;
  bool started_ = false;
  uint8_t ring_[kRingBytes];
  int64_t win_end_ = 0;
  // Bytes since the last start, stop or reset; 64 bits, so it never wraps.
  int64_t pos_ = 0;
  std::vector<float> sorted_;  // energies already merged, ascending
  std::vector<float> fresh_;   // energies since the last segment end
  float clipped_ = 0;
  float windows_ = 0;
  char snr_text_[64];
  char cur_text_[64];
};

}  // namespace Kestrum
