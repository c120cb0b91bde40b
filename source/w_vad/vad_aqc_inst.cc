/*
 * Measures noise level and clipping in 16-bit audio that arrives as blocks of bytes. write passes
 * the bytes to take, which keeps the latest window in a ring and calls evaluate whenever one is
 * complete; that adds an energy to fresh_ and updates the clip counters. The block marked last
 * makes calc_snr and cut_ridge turn these into two JSON fragments, which get_result lists.
 * Energies accumulate across segments until clear_stream, while the clip counters restart at each
 * segment end.
 */
#include "vad_aqc_inst.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "vad/vad_errors.h"
#include "vad_log.h"

namespace Kestrum {

namespace {

constexpr int kBins = 100;
// The speech level's share, as the stored double constant.
constexpr double kSpeechShare = 0.8000099999997474;
constexpr double kNoiseShare = 0.15;

// Bins run in ascending order of energy; a bin that stays empty keeps a median of 0, which
// calc_snr skips.
struct Histogram {
  int count[kBins] = {};
  float median[kBins] = {};
};

// Values v[lo, hi) ascending: bins of (max - min) / 100 from the minimum,
// each with its count and the value at index count / 2 of its run.
Histogram histogram_of(const std::vector<float>& v, size_t lo, size_t hi) {
  Histogram h;
  // Both start values lie outside the energies' range (-50 to about 90 dB). An empty range leaves
  // width at -20 and so takes the early return with a count of 0.
  float mn = 1000.0f, mx = -1000.0f;
  for (size_t i = lo; i < hi; ++i) {
    mn = std::min(mn, v[i]);
    mx = std::max(mx, v[i]);
  }
  const float width = (mx - mn) / (float)kBins;
  if (width < 0.00001f) {
    h.count[0] = (int)(hi - lo);
    if (hi > lo) h.median[0] = v[lo + (hi - lo) / 2];
    return h;
  }
  // Edges by repeated addition, tried while they do not pass max + width/5;
  // values beyond the last edge are dropped.
  size_t i = lo;
  float edge = mn;
  for (int k = 0; k < kBins; ++k) {
    edge += width;
    // For energies from 20 to 70 the width is 0.5 and the hundredth edge is nominally 70; rounding
    // in the additions may carry it slightly past, so edges up to 70.1 are accepted.
    if (edge > mx + width / 5.0f) break;
    const size_t first = i;
    while (i < hi && v[i] <= edge) ++i;
    h.count[k] = (int)(i - first);
    if (i > first) h.median[k] = v[first + (i - first) / 2];
  }
  return h;
}

}  // namespace

AqcInst::AqcInst(const CFG_AQC& cfg) : cfg_(cfg) {
  std::memset(elems_, 0, sizeof elems_);
  std::memset(ring_, 0, sizeof ring_);
  result_.nStatus = 0;
  result_.pElems = elems_;
  result_.nCount = 0;
  sid_[0] = 0;
  snr_text_[0] = 0;
  cur_text_[0] = 0;
}

void AqcInst::set_sid(const char* sid) { std::snprintf(sid_, sizeof sid_, "%s", sid ? sid : ""); }

// The clip counters are left alone here; cut_ridge zeroes them.
void AqcInst::clear_stream() {
  snr_valid_ = false;
  win_end_ = 0;
  pos_ = 0;
  sorted_.clear();
  fresh_.clear();
}

void AqcInst::reset() { clear_stream(); }

int AqcInst::start() {
  if (started_) {
    VAD_LOGE("AqcInst::start | already start Inst");
    vad_log_error_code(aqc_err::name(aqc_err::kAlreadyStart), aqc_err::kAlreadyStart);
    return aqc_err::kAlreadyStart;
  }
  clear_stream();
  started_ = true;
  return 0;
}

int AqcInst::stop(const CFG_AQC& global) {
  if (!started_) {
    VAD_LOGE("AqcInst::stop | not start Inst");
    vad_log_error_code(aqc_err::name(aqc_err::kNotStart), aqc_err::kNotStart);
    return aqc_err::kNotStart;
  }
  clear_stream();
  started_ = false;
  // Drops whatever was changed through cfg() during the run.
  cfg_ = global;
  return 0;
}

void AqcInst::write(const tagWAQCAudioSamples& block) {
  if (block.data != nullptr && block.bytes > 0) take(block.data, block.bytes);
  // A sample is two bytes, so one minute is rate * 120 bytes and ten minutes are rate * 1200.
  const int64_t ten_min = (int64_t)cfg_.sampleRate * 1200;
  if (ten_min > 0 && pos_ % ten_min == 0) {
    vad_log(LOG_LEVEL_CRIT, "%s | audio time = %d min.", "GetLoopBufferData",
            (int)(pos_ / ((int64_t)cfg_.sampleRate * 120)));
  }
  if (block.status == kAqcBlockLast) {
    calc_snr();
    cut_ridge();
  }
}

void AqcInst::take(const char* data, int bytes) {
  const int W = window_bytes(), H = hop_bytes();
  for (int b = 0; b < bytes; ++b) {
    if (pos_ < W) {
      ring_[pos_] = (uint8_t)data[b];
      ++pos_;
      if (pos_ == W) {
        win_end_ = W;
        evaluate();
      }
    } else {
      ring_[pos_ % W] = (uint8_t)data[b];
      ++pos_;
      // At 16 kHz W is 960 and H is 640: after the first window ends at 960, the next ends at
      // 1600, where both sides equal 640. win_end_ then moves on as the base of the next hop.
      if (pos_ % W == (win_end_ + H) % W) {
        evaluate();
        win_end_ = pos_;
      }
    }
  }
}

void AqcInst::evaluate() {
  // The last W bytes in ring order, the oldest at pos mod W.
  const int W = window_bytes();
  const int N = W / 2;
  const int64_t first = pos_ % W;
  float sum = 0.0f;
  bool clipped = false;
  for (int j = 0; j < N; ++j) {
    const uint8_t lo = ring_[(first + 2 * j) % W], hi = ring_[(first + 2 * j + 1) % W];
    const int16_t x = (int16_t)(uint16_t)(lo | (hi << 8));
    const int32_t sq = (int32_t)x * (int32_t)x;
    sum += (float)sq;
    if (x >= 32760 || x <= -32760) clipped = true;
  }
  // The small addend keeps the logarithm finite: a window of zeros gives -50 dB.
  fresh_.push_back(10.0f * std::log10(sum / (float)N + 0.00001f));
  windows_ += 1.0f;
  if (clipped) clipped_ += 1.0f;
}

void AqcInst::calc_snr() {
  // At 16 kHz this is 11200 bytes, or 0.35 s. The energies stay in fresh_ for a later segment end.
  if ((double)pos_ < 0.7 * (double)cfg_.sampleRate) return;
  snr_valid_ = true;
  std::sort(fresh_.begin(), fresh_.end());
  const size_t mid = sorted_.size();
  sorted_.insert(sorted_.end(), fresh_.begin(), fresh_.end());
  std::inplace_merge(sorted_.begin(), sorted_.begin() + (std::ptrdiff_t)mid, sorted_.end());
  fresh_.clear();

  const size_t count = sorted_.size();
  // Leaves out 2% at each end: of 200 energies, indices 4 to 195 remain.
  const size_t t = (size_t)(int)(0.02 * (double)count);
  const size_t lo = std::min(t, count), hi = count > t ? count - t : 0;
  const Histogram h = histogram_of(sorted_, lo, std::max(lo, hi));
  // Summed from the bins, not taken as hi - lo, because histogram_of may drop values.
  long total = 0;
  for (int k = 0; k < kBins; ++k) total += h.count[k];
  float noise = 0.0f, speech = 0.0f;
  bool have_noise = false, have_speech = false;
  long cum = 0;
  for (int k = 0; k < kBins && total > 0; ++k) {
    cum += h.count[k];
    const float share = (float)cum / (float)total;
    if (h.median[k] == 0.0f) continue;
    if (!have_noise && (double)share > kNoiseShare) {
      noise = h.median[k];
      have_noise = true;
    }
    if (!have_speech && (double)share > kSpeechShare) {
      speech = h.median[k];
      have_speech = true;
    }
  }
  // When all energies are equal, both levels coincide and the result is -2.5.
  const float snr = speech - noise - 2.5f;
  std::snprintf(snr_text_, sizeof snr_text_,
                snr < cfg_.snr_threshold ? "\"ws\":[{\"snr\":%.3f,\"trig\":true}]"
                                         : "\"ws\":[{\"snr\":%.3f,\"trig\":false}]",
                snr);
}

void AqcInst::cut_ridge() {
  // Needs at least five clipped windows, so windows_ cannot be zero in the division; 5 of 100
  // gives 0.050.
  if (clipped_ > 4.0f) {
    const float ratio = clipped_ / windows_;
    std::snprintf(cur_text_, sizeof cur_text_,
                  ratio >= cfg_.cur_threshold ? "\"ws\":[{\"cur\":%.3f,\"trig\":true}]"
                                              : "\"ws\":[{\"cur\":%.3f,\"trig\":false}]",
                  ratio);
  } else {
    std::snprintf(cur_text_, sizeof cur_text_, "\"ws\":[{\"cur\":%.3f,\"trig\":false}]", 0.0);
  }
  clipped_ = 0.0f;
  windows_ = 0.0f;
}

AqcResult* AqcInst::get_result() {
  int n = 0;
  if (snr_valid_) elems_[n++] = AqcResultElem{"AQC", "snr", snr_text_, 0};
  elems_[n++] = AqcResultElem{"AQC", "cur", cur_text_, 0};
  result_.nStatus = 0;
  result_.pElems = elems_;
  result_.nCount = n;
  return &result_;
}

}  // namespace Kestrum
