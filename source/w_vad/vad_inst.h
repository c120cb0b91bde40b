// Kestrum::VadInst, the voice activity instance behind the wVad* entry
// points: takes 16-bit mono PCM (16 kHz as it is, 8 kHz resampled to 16 kHz
// for the decision), cuts it into 10 ms frames, marks each frame loud or
// quiet by its energy, runs the frames through its network, decides per
// frame, and walks the decided frames with a state machine that finds speech
// starts and ends, bridges short pauses and hands back the audio of each
// segment (at the written rate), delayed and with a margin, with a status
// per read. It also ends the stream when no speech comes in time or when
// speech does not resume.
//
// Fixed work per frame on fixed rings: the per-frame rings hold 256 frames
// and the audio ring 2 s, so that with the reader at most 100 frames behind
// the written audio (a write that would leave it further behind is refused)
// and an end gap below 100 frames, every entry read is still the frame's
// own. Nothing is allocated per frame (the debug traces apart).
//
// With wvad_param_background_margin above 0, a steady background that the
// network takes for speech (music, a hum) does not hold a segment open: the
// instance follows the background's level (the median of the frames' log
// energies, moving 0.01 a frame, 0.05 once 3 s of frames in a row lie on
// one side of it) and how often the network calls the frames no louder than
// that level speech; once that share passes 0.4 (a moving average over some
// 200 such frames), a frame is speech only when it is also louder than the
// background by more than the margin. Over silence or a noise the network
// refuses, the share stays low (speech over them lies above their level)
// and nothing changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vad/w_vad.h"
#include "vad_builders.h"
#include "vad_cfg_vad.h"
#include "vad_resampler.h"

namespace Kestrum {

// The record of one segment (kept with isDebugOn).
struct VadPauses {
  int32_t nBgNoMargin = -1;  // detection frame less up to 20
  int32_t nBg = -1;          // first delivered frame
  int32_t nEdNoMargin = -1;  // end detection frame less nEndGap, or the frame itself
  int32_t nEd = -1;          // nEdNoMargin + 30
};

// What an instance is started with.
struct tagVadResSet {
  char szResType[16];
  const void* pModel;
};

class VadInst {
 public:
  static constexpr int kFrameLen = 160;     // samples of a 10 ms frame at 16 kHz
  static constexpr int kFrameRing = 256;    // frames
  static constexpr int kAudioRing = 32000;  // samples: 2 s at 16 kHz, 4 s at 8 kHz
  static constexpr int kChunk = 3200;       // 16 kHz samples of one write
  static constexpr int kMaxWriteBytes = 1600;
  static constexpr int kMaxAhead = 100;  // frames written past the reader
  static constexpr int kMaxHeld = 51;    // frames delivered back from a start

  // Copies the configuration, builds the network of its model_type and takes
  // the resampler (null: 8 kHz writes fail).
  VadInst(const CFG_VAD& cfg, std::unique_ptr<Resampler> resampler);
  ~VadInst();
  VadInst(const VadInst&) = delete;
  VadInst& operator=(const VadInst&) = delete;

  // False when model_type names no network kind.
  bool has_network() const { return builder_ != nullptr; }

  // 10004 started, 10007 count outside 1 to 15, 10008 no model object, the
  // network's code for a model it refuses (20014: another kind); else 0.
  int start(const tagVadResSet* set, int count);
  // 0; 10011 after status 4; 10010 over 1600 bytes, or when the reader would
  // fall more than 100 frames behind; 10001 for a rate other than 16000 and
  // 8000 (or a failing resampler). A refused write changes nothing.
  int push_wav(const char* pcm, int bytes);
  // Delivers held audio and parses decided frames until a status other than
  // 0 or a full buffer; after status 4: 0 bytes and status 0.
  void read_wav(char* buf, int bufBytes, int& outBytes, VadReadStatus& status);
  // The audio is complete: the remaining frames are decided as non-speech.
  void flush();
  void stop();

  bool is_start() const { return started_; }
  int32_t get_vad_start_frame() const { return (int32_t)start_frame_; }
  int32_t get_vad_end_frame() const { return (int32_t)end_frame_; }
  bool is_response_timeout() const { return (end_flags_.load() & kResponseTimeout) != 0; }
  bool is_speech_timeout() const { return (end_flags_.load() & kSpeechTimeout) != 0; }
  bool is_finished() const { return (end_flags_.load() & kFinished) != 0; }
  // 0 running, 3 the audio ended, 1 response timeout, 2 speech timeout, -1
  // any other combination. Safe from another thread.
  int get_vad_finish_status() const;
  void get_vad_result(std::vector<VadPauses>& out) const { out = records_; }

  CFG_VAD& cfg() { return cfg_; }
  const CFG_VAD& cfg() const { return cfg_; }
  const char* sid() const { return sid_; }
  // Cut to 255 characters.
  void set_sid(const char* sid);

  // The stream's counters, for tests and benchmarks.
  int64_t decided_frames() const { return decided_; }
  int64_t read_position() const { return read_pos_; }
  int64_t total_samples() const { return total_samples_; }

 private:
  uint32_t count_at(int64_t f) const { return speech_count_[f % kFrameRing]; }
  bool start_seen(int64_t f) const;
  bool end_seen(int64_t f, int64_t n) const;
  void process_frames(int64_t s0, int64_t s1);
  void decide_ready();
  void decide_frame(float a, float b);
  // Whether a frame of log energy e, which the energy test and the network
  // call speech (taken) or not, stands out of the background; follows the
  // background with it. True when the margin is off.
  bool above_background(float e, bool taken);
  VadReadState parse_frame(int64_t f);
  int deliver(char* dst, int space);
  VadReadState finish_at_end();
  void silence_run_reset();
  void clear_recurrent();
  void reset_stream();
  // The debug traces and their files exist only in builds with
  // OXA_DEBUG_DUMPS (they write scores to files); elsewhere they do nothing.
  void debug_append(std::string& text, const char* fmt, double v);
  void dump_debug_str() const;

  CFG_VAD cfg_;
  char sid_[256];
  bool started_ = false;
  int64_t total_frames_ = -1;
  std::vector<int16_t> audio_ring_;
  int16_t chunk_[kChunk];
  int16_t in8_[kMaxWriteBytes / 2];
  uint32_t speech_count_[kFrameRing];
  uint8_t loud_[kFrameRing];
  float energy_[kFrameRing];  // the frames' log energies
  int64_t total_samples_ = 0;
  int64_t consumed8_ = 0;  // 8 kHz samples taken into the audio ring
  int32_t chunk_len_ = 0;
  int64_t start_frame_ = -1;
  int64_t end_frame_ = -1;
  int64_t read_pos_ = 0;
  int64_t decided_ = 0;
  int64_t pending_ = 0;
  int64_t pause_start_ = -1;
  int64_t prev_end_ = -1;
  int64_t margin_frame_ = -1;
  int64_t silence_count_ = 0;
  int64_t silence_run_ = 0;
  bool background_set_ = false;
  float background_ = 0.0f;  // the background's log energy
  float fooled_ = 0.0f;      // share of frames at or below it taken for speech
  int32_t side_ = 0;         // the last frame above (1) or not above (-1) it
  int32_t side_run_ = 0;     // frames in a row on that side, at most 300
  int32_t segments_ = 0;
  VadReadState decision_state_ = kVadReadNothing;  // the last segment edge read
  // The three end flags in one word, set together, so that another thread
  // reading the finish status never sees half of a change.
  static constexpr uint8_t kFinished = 1, kResponseTimeout = 2, kSpeechTimeout = 4;
  std::atomic<uint8_t> end_flags_{0};
  VadPauses staging_;
  std::vector<VadPauses> records_;
  std::string energy_text_, score_text_, decision_text_;
  std::unique_ptr<BaseBuilder> builder_;
  LstmBuild* lstm_ = nullptr;  // builder_ when it is the recurrent kind
  std::unique_ptr<Resampler> resampler_;
};

}  // namespace Kestrum
