/*
 * Turns written audio into segment events through two positions in one stream. A write stores the
 * samples, computes frame energies and feeds the network; the results it has ready advance
 * decided_ and a running count of speech frames. A read walks read_pos_ up to decided_, finds
 * segment edges by comparing two entries of that count, and sets pending_, the number of frames
 * before read_pos_ still to be copied out. The reader's state also feeds back into later decisions
 * (forced segment end, silence counters), so results depend on how reads and writes interleave.
 * flush() must come before the reader can recognise the end of the audio.
 */
#include "vad_inst.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#ifdef OXA_DEBUG_DUMPS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "vad/vad_errors.h"
#include "vad_log.h"

namespace Kestrum {

namespace {

constexpr int L = VadInst::kFrameLen;
// Frames the end test looks back while a pause is open.
constexpr int64_t kPauseGap = 30;
// Frames whose starting count a start compares with.
constexpr int64_t kStartWindow = 20;
// The start test is strict: 15 speech frames out of the last 20 are needed, 14 are not enough.
constexpr int64_t kStartSpeech = 14;
constexpr int64_t kMarginTail = 30;
// The background's level moves this much log energy a frame towards each
// frame's, five times as much once kBackgroundRun frames in a row have been
// on the same side (a sound that has come or gone for good, not a command:
// speech has pauses); the share of frames at or below it taken for speech
// is a moving average of this weight, and above kFooledShare the margin
// applies.
constexpr float kBackgroundStep = 0.01f;
constexpr float kBackgroundFastStep = 0.05f;
constexpr int32_t kBackgroundRun = 300;
constexpr float kFooledWeight = 1.0f / 200.0f;
constexpr float kFooledShare = 0.4f;

}  // namespace

VadInst::VadInst(const CFG_VAD& cfg, std::unique_ptr<Resampler> resampler)
    : cfg_(cfg), audio_ring_(kAudioRing, 0), resampler_(std::move(resampler)) {
  set_sid("undefined");
  if (cfg_.model_type == "fsmn") {
    builder_.reset(new FsmnBuild);
  } else if (cfg_.model_type == "lstm") {
    // builder_ owns this object; lstm_ is only a second pointer to it, kept to reach the call the
    // other kinds lack.
    lstm_ = new LstmBuild;
    builder_.reset(lstm_);
  } else if (cfg_.model_type == "dnn") {
    builder_.reset(new DnnBuild);
  } else {
    VAD_LOGE("VadInst::creat function | vad model type is undefined!");
  }
  records_.reserve(100);
  reset_stream();
}

VadInst::~VadInst() = default;

void VadInst::set_sid(const char* sid) { std::snprintf(sid_, sizeof sid_, "%s", sid ? sid : ""); }

void VadInst::reset_stream() {
  total_samples_ = 0;
  consumed8_ = 0;
  // -1 means the length is unknown: neither the last-frame test in parse_frame nor the end test in
  // read_wav can match until flush sets it.
  total_frames_ = -1;
  start_frame_ = end_frame_ = pause_start_ = prev_end_ = margin_frame_ = -1;
  read_pos_ = decided_ = pending_ = 0;
  silence_count_ = silence_run_ = 0;
  background_set_ = false;
  background_ = fooled_ = 0.0f;
  side_ = side_run_ = 0;
  segments_ = 0;
  end_flags_ = 0;
  chunk_len_ = kChunk;
  std::memset(speech_count_, 0, sizeof speech_count_);
  std::memset(loud_, 0, sizeof loud_);
  std::fill(energy_, energy_ + kFrameRing, 0.0f);
  std::memset(chunk_, 0, sizeof chunk_);
  std::memset(in8_, 0, sizeof in8_);
  std::fill(audio_ring_.begin(), audio_ring_.end(), 0);
  decision_state_ = kVadReadNothing;
  staging_ = VadPauses();
  records_.clear();
  energy_text_.clear();
  score_text_.clear();
  decision_text_.clear();
}

int VadInst::start(const tagVadResSet* set, int count) {
  if (started_) {
    VAD_LOGE("VadInst::start function | vad inst is already start!");
    return vad_err::kAlreadyStart;
  }
  if (count < 1 || count > 15) {
    VAD_LOGE("VadInst::start function | nResCount out of Range");
    return vad_err::kInvParaValue;
  }
  if (set == nullptr || set->pModel == nullptr) {
    VAD_LOGE("mlp_inst::start function | res is empty");
    return vad_err::kNullHandle;
  }
  if (builder_ == nullptr) {
    VAD_LOGE("VadInst::creat function | vad model type is undefined!");
    return vad_err::kNullHandle;
  }
  // Runs before the reset, so a refused model leaves the counters and the previous records as they
  // were.
  const int rc = builder_->start(set->pModel);
  if (rc != 0) return rc;
  reset_stream();
  if (resampler_) resampler_->reset();
  started_ = true;
  return 0;
}

void VadInst::stop() {
  // The trace line begins with the sid, so it is written before the sid is replaced. The records
  // stay readable until the next successful start.
  if (cfg_.isDebugOn) dump_debug_str();
  set_sid("undefined");
  if (builder_) builder_->stop();
  started_ = false;
}

int VadInst::get_vad_finish_status() const {
  // Loaded once, so that all three tests below see the same moment.
  const uint8_t flags = end_flags_.load();
  const bool rt = flags & kResponseTimeout, st = flags & kSpeechTimeout, fin = flags & kFinished;
  if (!fin) return rt || st ? kVadFinishUnknown : kVadFinishRunning;
  if (!rt && !st) return kVadFinishAudioEnded;
  if (rt && !st) return kVadFinishNoSpeech;
  if (!rt && st) return kVadFinishSpeechTimeout;
  return kVadFinishUnknown;
}

// ------------------------------------------------------------------ writing

int VadInst::push_wav(const char* pcm, int bytes) {
  if (is_finished()) {
    VAD_LOGE("VadInst::push_wav | vad status have been finish, can not write wav again!");
    return vad_err::kFinished;
  }
  if (bytes > kMaxWriteBytes) {
    VAD_LOGE("VadInst::push_wav | the length of sample too long");
    return vad_err::kNoBuffer;
  }
  const int rate = cfg_.sampleRate;
  if (rate != 16000 && rate != 8000) {
    VAD_LOGE("VadInst::push_wav | error samplerate");
    return vad_err::kGeneral;
  }
  if (rate == 8000 && resampler_ == nullptr) {
    VAD_LOGE("VadInst::push_wav | no resampler for 8 kHz audio");
    return vad_err::kGeneral;
  }
  const int n = bytes > 0 ? bytes / 2 : 0;
  // The resampler gives at most two samples per input sample.
  const int64_t most = total_samples_ + (rate == 8000 ? 2 * (int64_t)n : n);
  // Checked before anything is stored. The audio ring holds 200 frames, so 100 ahead of the reader
  // leaves 100 behind it for held starts and open pauses.
  if (most / L - read_pos_ > kMaxAhead) {
    VAD_LOGE("VadInst::push_wav | the reader is %lld frames behind: read before writing more",
             (long long)(total_samples_ / L - read_pos_));
    return vad_err::kNoBuffer;
  }
  if (rate == 16000) {
    std::memcpy(chunk_, pcm, (size_t)n * 2);
    chunk_len_ = n;
    for (int i = 0; i < n; ++i)
      audio_ring_[(size_t)((total_samples_ + i) % kAudioRing)] = chunk_[i];
  } else {
    std::memcpy(in8_, pcm, (size_t)n * 2);
    uint32_t in_len = (uint32_t)n;
    // Room for a whole frame past the chunk's end keeps every frame read
    // from the chunk inside it.
    uint32_t out_len = kChunk - L;
    if (resampler_->process(in8_, &in_len, chunk_, &out_len) != 0 || in_len > (uint32_t)n ||
        out_len > (uint32_t)(kChunk - L)) {
      VAD_LOGE("VadInst::push_wav | resampler failed");
      return vad_err::kGeneral;
    }
    chunk_len_ = (int32_t)out_len;
    for (uint32_t i = 0; i < in_len; ++i)
      audio_ring_[(size_t)((consumed8_ + i) % (kAudioRing / 2))] = in8_[i];
    // in_len now holds what the resampler took, which may be less than n; only those samples
    // entered the ring, so the 8 kHz position advances by that count.
    consumed8_ += in_len;
  }
  const int64_t s0 = total_samples_, s1 = s0 + chunk_len_;
  total_samples_ = s1;
  process_frames(s0, s1);
  return 0;
}

void VadInst::process_frames(int64_t s0, int64_t s1) {
  const int64_t base = (s0 / L) * L;
  for (int64_t p = base; p < (s1 / L) * L; p += L) {
    const int16_t* x = chunk_ + (p - base);
    int64_t sum = 0;
    for (int k = 0; k < L; ++k) sum += (int64_t)x[k] * x[k];
    // Adding 1 gives digital silence an energy of 0 instead of minus infinity.
    const float e = std::log((float)sum / (float)L + 1.0f);
    debug_append(energy_text_, "%.1f ", e);
    // Both rings must be filled before the network runs, because decide_ready may judge this very
    // frame.
    loud_[(p / L) % kFrameRing] = (float)cfg_.nEnergyThreshold < e ? 1 : 0;
    energy_[(p / L) % kFrameRing] = e;
    bool done = false;
    if (builder_->forward(x, L, false, done)) decide_ready();
  }
}

void VadInst::decide_ready() {
  float pairs[2 * 64];
  int dim = 0;
  const int n = builder_->get_result(pairs, 64, dim);
  for (int i = 0; i < n; ++i) decide_frame(pairs[2 * i], pairs[2 * i + 1]);
}

void VadInst::decide_frame(float a, float b) {
  const int64_t f = decided_;
  const float ea = std::exp(a), eb = std::exp(b);
  const float pa = ea / (ea + eb), pb = eb / (ea + eb);
  // As pa + pb = 1, this equals 2 * (pa - vad_threshold): with threshold 0.6 and pa = 0.7 it is
  // 0.7 - 0.3 - 0.2 = 0.2, which is speech.
  const float score = pa - pb - (2.0f * cfg_.vad_threshold - 1.0f);
  const bool loud = loud_[f % kFrameRing] != 0;
  bool speech = loud && score >= 0.0f;  // a score that is not a number is below
  // Called for quiet frames too, since the background level has to follow every decided frame.
  if (!above_background(energy_[f % kFrameRing], speech)) speech = false;
  debug_append(score_text_, "%.1f ", score);
  debug_append(decision_text_, "%.0f ", speech ? 1.0 : 0.0);
  // Speech clears the counters only while the last edge read is a start; after an end, stray
  // speech frames leave them running towards the speech timeout.
  if (!speech) {
    ++silence_count_;
    ++silence_run_;
  } else if (decision_state_ == kVadReadSpeechStart) {
    silence_count_ = 0;
    silence_run_ = 0;
  }
  // Past the longest segment, frames are recorded as non-speech, so the count goes flat and the
  // normal end test closes the segment. This comes after the silence counters, which therefore
  // don't see forced frames.
  if (start_frame_ >= 1 && f - start_frame_ > cfg_.vad_forcevadsegment) speech = false;
  // A running total, not a flag: the speech frames in any stretch are the difference of two
  // entries. Frame 0 reads its own slot, which the reset left at 0.
  speech_count_[f % kFrameRing] = count_at(std::max<int64_t>(f - 1, 0)) + (speech ? 1 : 0);
  decided_ = f + 1;
}

bool VadInst::above_background(float e, bool taken) {
  const float margin = cfg_.background_margin;
  if (!(margin > 0.0f)) return true;
  if (!background_set_) {
    background_ = e;
    background_set_ = true;
  }
  // How often the network takes the background itself, the frames no louder
  // than its level, for speech: speech over a noise lies above that level.
  if (e <= background_) fooled_ += ((taken ? 1.0f : 0.0f) - fooled_) * kFooledWeight;
  // Uses the level before this frame moves it. From a share of 0, it takes 102 successive updates
  // with speech to pass 0.4 (1 - 0.995^102 = 0.4003).
  const bool out = fooled_ <= kFooledShare || e > background_ + margin;
  const int32_t side = e > background_ ? 1 : -1;
  side_run_ = side == side_ ? std::min(side_run_ + 1, kBackgroundRun) : 1;
  side_ = side;
  // Only the side counts, not the distance, so one very loud frame moves the level no more than a
  // slightly louder one.
  background_ +=
      (float)side * (side_run_ >= kBackgroundRun ? kBackgroundFastStep : kBackgroundStep);
  return out;
}

void VadInst::flush() {
  total_frames_ = total_samples_ / L;
  if (builder_) builder_->flush();
  // Repeating the previous total marks these frames as non-speech. A trailing part of a frame is
  // not counted in total_frames_.
  for (int64_t f = decided_; f < total_frames_; ++f) {
    debug_append(decision_text_, "%.0f ", loud_[f % kFrameRing] ? 1.0 : 0.0);
    speech_count_[f % kFrameRing] = count_at(std::max<int64_t>(f - 1, 0));
  }
  decided_ = std::max(decided_, total_frames_);
}

// ------------------------------------------------------------------ reading

bool VadInst::start_seen(int64_t f) const {
  // Covers frames f - 19 to f. Near the beginning it subtracts frame 0's total, so the earliest
  // possible start is f = 15.
  return count_at(f) - count_at(std::max<int64_t>(f - kStartWindow, 0)) > (uint32_t)kStartSpeech;
}

// True when the n frames up to f are all non-speech. n must stay below the ring size, or the older
// entry would already be overwritten.
bool VadInst::end_seen(int64_t f, int64_t n) const {
  return f > n && count_at(f - n) == count_at(f);
}

VadReadState VadInst::parse_frame(int64_t f) {
  const int64_t last = total_frames_ - 1;
  if (start_frame_ < 0) {
    if (start_seen(f)) {
      const int64_t held = std::min<int64_t>(f, kMaxHeld);
      ++segments_;
      // With f = 100 and no earlier segment, 51 frames are held and start_frame_ is 50; read_pos_
      // is 101 when deliver runs, so it copies frames 50 to 100.
      pending_ = held;
      end_frame_ = -1;
      start_frame_ = std::max(f - held, prev_end_) + 1;
      margin_frame_ = f - std::min<int64_t>(f, kStartWindow);
      decision_state_ = kVadReadSpeechStart;
      if (cfg_.isDebugOn) {
        staging_.nBgNoMargin = (int32_t)margin_frame_;
        staging_.nBg = (int32_t)start_frame_;
      }
      return kVadReadSpeechStart;
    }
    if (segments_ > 0) {
      // Once a segment has been seen, accumulated silence ends the stream; before the first one,
      // the frame number alone does.
      if (silence_count_ > cfg_.vad_speechend) {
        end_flags_ |= kSpeechTimeout | kFinished;
        pending_ = 0;
        return kVadReadFinished;
      }
      return kVadReadNothing;
    }
    if (f > cfg_.vad_responsetimeout) {
      end_flags_ |= kResponseTimeout | kFinished;
      pending_ = 0;
      return kVadReadFinished;
    }
    return kVadReadNothing;
  }
  const int64_t gap = cfg_.nEndGap;
  if (end_seen(f, gap) || f == last) {
    // The gap is taken off only when it was really observed; at the last frame the end is the
    // frame itself.
    const int64_t k = (f == last || f - gap < 1) ? 0 : gap;
    decision_state_ = kVadReadSpeechEnd;
    margin_frame_ = f - k;
    end_frame_ = f;
    prev_end_ = f;
    if (cfg_.isDebugOn) {
      staging_.nEdNoMargin = (int32_t)(f - k);
      staging_.nEd = (int32_t)(f - k + kMarginTail);
      records_.push_back(staging_);
    }
    start_frame_ = -1;
    // An open pause is dropped when the segment ends. Only a last frame outside a pause is still
    // delivered.
    pending_ = (f == last && pause_start_ < 0) ? 1 : 0;
    pause_start_ = -1;
    return kVadReadSpeechEnd;
  }
  if (pause_start_ >= 0) {
    if (!end_seen(f, 1)) {
      // Speech resumed, so the withheld audio goes out whole: a pause opened at 130 and broken at
      // 140 gives 11 frames, 130 to 140.
      pending_ = f - pause_start_ + 1;
      pause_start_ = -1;
      return kVadReadContinue;
    }
    pending_ = 0;
    return kVadReadNothing;
  }
  if (!end_seen(f, kPauseGap)) {
    pending_ = 1;
    return kVadReadContinue;
  }
  // This frame is the first one withheld; the 29 quiet frames before it were not held back by this
  // pause.
  pause_start_ = f;
  pending_ = 0;
  return kVadReadNothing;
}

int VadInst::deliver(char* dst, int space) {
  const int rate = cfg_.sampleRate;
  if (rate != 16000 && rate != 8000) return 0;
  const int per = rate == 16000 ? 2 * L : L;  // bytes of one frame
  int written = 0;
  // The comparison is strict, so a frame needs at least one byte more space than its size. Frames
  // that don't fit stay in pending_ for the next read.
  while (pending_ >= 1 && written + per < space) {
    const int64_t i = read_pos_ - pending_;
    --pending_;
    if (i < 0) continue;
    // Both ring lengths are exactly 200 frames (32000 / 160 and 16000 / 80), so a frame never
    // wraps and one copy is enough.
    const size_t at =
        rate == 16000 ? (size_t)((i * L) % kAudioRing) : (size_t)((i * (L / 2)) % (kAudioRing / 2));
    std::memcpy(dst + written, audio_ring_.data() + at, (size_t)per);
    written += per;
  }
  return written;
}

void VadInst::silence_run_reset() {
  if (!cfg_.isSilenceAutoResetOn) return;
  if (!cfg_.isSilenceAutoResetSubsentenceOn) {
    silence_run_ = 0;
  } else if (silence_run_ >= cfg_.nSilenceAutoReset_WinSize) {
    clear_recurrent();
    silence_run_ = 0;
  }
}

void VadInst::clear_recurrent() {
  if (lstm_ != nullptr) lstm_->clear_recurrent();
}

// Needed when a segment is still open after the last frame, for example when that frame was read
// before flush. The segment is closed first; the next read then finds none open and finishes the
// stream.
VadReadState VadInst::finish_at_end() {
  const int64_t f = read_pos_;
  if (start_frame_ < 1) {
    end_flags_ |= kFinished;
    return kVadReadFinished;
  }
  end_frame_ = f;
  margin_frame_ = f;
  if (cfg_.isDebugOn) {
    staging_.nEdNoMargin = staging_.nEd = (int32_t)f;
    records_.push_back(staging_);
  }
  start_frame_ = -1;
  return kVadReadSpeechEnd;
}

void VadInst::read_wav(char* buf, int bufBytes, int& outBytes, VadReadStatus& status) {
  if (is_finished()) {
    VAD_LOGW("VadInst::read_wav | vad status have been finish, can not read wav again!");
    outBytes = 0;
    status.nSegFrame = -1;
    status.nStatus = kVadReadNothing;
    return;
  }
  const int64_t D = decided_;
  status.nSegFrame = -1;
  status.nStatus = kVadReadNothing;
  outBytes = 0;
  // Drains the previous read's frames while read_pos_ still matches pending_. If some remain, the
  // loop condition fails as well, so parse_frame never overwrites an undelivered count.
  int w = deliver(buf, bufBytes);
  if (w > 0) status.nStatus = kVadReadContinue;
  while (read_pos_ < D && w + 2 * L < bufBytes) {
    const VadReadState s = parse_frame(read_pos_);
    // Must come between parsing and delivery: deliver counts back from one past the parsed frame.
    ++read_pos_;
    w += deliver(buf + w, bufBytes - w);
    silence_run_reset();
    // Silent frames are skipped within one call, while the first frame with a status ends it, so
    // two events never share a read.
    if (s == kVadReadNothing) continue;
    status.nStatus = s;
    if (s == kVadReadSpeechStart) {
      status.nSegFrame = (int32_t)start_frame_;
      status.nSegFrameNoMargin = (int32_t)margin_frame_;
    } else if (s == kVadReadSpeechEnd) {
      // read_pos_ is already one past the end frame, hence the - 1.
      status.nSegFrame = (int32_t)(read_pos_ - cfg_.nEndGap + kMarginTail - 1);
      status.nSegFrameNoMargin = (int32_t)margin_frame_;
      if (cfg_.isLstmSubsentenceAutoResetOn) clear_recurrent();
    } else if (s == kVadReadFinished) {
      status.nSegFrameNoMargin = (int32_t)read_pos_;
      end_flags_ |= kFinished;
    }
    break;
  }
  outBytes = w;
  // A read that delivered audio has status continue, so the end is reported only by a later read.
  if (status.nStatus == kVadReadNothing && read_pos_ == total_frames_) {
    const VadReadState r = finish_at_end();
    status.nStatus = r;
    status.nSegFrameNoMargin = (int32_t)read_pos_;
    if (r == kVadReadSpeechEnd) {
      status.nSegFrame = (int32_t)read_pos_;
      status.nSegFrameNoMargin = (int32_t)margin_frame_;
    }
  }
}

// ------------------------------------------------------------ debug traces

#ifdef OXA_DEBUG_DUMPS

namespace {
// Each trace and each debug file stops growing at this size.
constexpr size_t kDebugCap = 16u << 20;

void append_file(const char* name, const std::string& text) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    VAD_LOGE("VadInst::dump_debug_str function | file open failed!");
    return;
  }
  struct stat st;
  // The size is tested before writing, so the last line added may carry the file past the cap.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (size_t)st.st_size < kDebugCap) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += (size_t)n;
    }
  }
  ::close(fd);
}
}  // namespace

void VadInst::debug_append(std::string& text, const char* fmt, double v) {
  if (!cfg_.isDebugOn || text.size() >= kDebugCap) return;
  char b[32];
  std::snprintf(b, sizeof b, fmt, v);
  text += b;
}

void VadInst::dump_debug_str() const {
  const std::string tail =
      "|energy:" + energy_text_ + "|acscore:" + score_text_ + "|result:" + decision_text_ + "\n";
  std::string with_margin = std::string(sid_) + "|VAD: ";
  std::string plain = with_margin;
  // Records are added when a segment closes, so one still open at stop is absent from both files.
  for (const VadPauses& r : records_) {
    with_margin += std::to_string(r.nBg) + " " + std::to_string(r.nEd) + " ";
    plain += std::to_string(r.nBgNoMargin) + " " + std::to_string(r.nEdNoMargin) + " ";
  }
  append_file("vad_debug_with_margin.txt", with_margin + tail);
  append_file("vad_debug.txt", plain + tail);
}

#else

void VadInst::debug_append(std::string&, const char*, double) {}
void VadInst::dump_debug_str() const {}

#endif

}  // namespace Kestrum
