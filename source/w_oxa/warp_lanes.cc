#include "warp_lanes.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "cfg_oxa.h"
#include "log/logging.h"
#include "oxa_module_api.h"
#include "oxa_result_roles.h"
#include "util/c_number.h"
#include "w_oxa/engine_errors.h"

namespace VELM_OXA {

namespace {

const int kFramesPerRead = 20;

// A lane is not made without an instance that memory ran out for: the
// session's create or start fails as a whole.
void fail_when_out_of_memory(int code, int noMemory) {
  if (noMemory != 0 && code == noMemory) throw std::bad_alloc();
}

// Whether a result holds a word: one that is no sentence mark or pause.
bool has_words(const DecResult& r) {
  for (int i = 0; i < result_roles::count_of(r); ++i) {
    const DecWord& w = r.words[i];
    if (w.wordId != 1 && w.wordId != 2 && !result_roles::is_pause(w)) return true;
  }
  return false;
}

}  // namespace

void WarpLanes::make(size_t count) {
  if (lanes_.size() >= count) return;
  lanes_.reserve(count);  // the lanes below are listed without an allocation
  DecInterface* decoders = this->decoders();
  while (lanes_.size() < count) {
    WarpLane lane;
    int r = wOxaFeaCreateInst_ != nullptr ? wOxaFeaCreateInst_(&lane.fea) : engine_err::kInvCall;
    if (r != 0) {
      LOG(ERROR) << "OxaInstImp | wFeaCreateInst of a warp lane err" << error_ret(r);
      fail_when_out_of_memory(r, fea_err::kInvCall);
      return;
    }
    try {
      r = decoders != nullptr ? decoders->wDecCreate(&lane.dec) : engine_err::kInvCall;
    } catch (...) {
      wOxaFeaDestroyInst_(lane.fea);
      throw;
    }
    if (r != 0) {
      LOG(ERROR) << "OxaInstImp | wDecCreateInst of a warp lane err" << error_ret(r);
      wOxaFeaDestroyInst_(lane.fea);
      fail_when_out_of_memory(r, dec_err::kInvCall);
      return;
    }
    lanes_.push_back(lane);
  }
}

void WarpLanes::destroy() {
  for (WarpLane& lane : lanes_) {
    if (lane.fea != nullptr && wOxaFeaDestroyInst_(lane.fea) != 0)
      LOG(ERROR) << "wFeaDestroyInst of a warp lane failed";
    if (lane.dec != nullptr && decoders() != nullptr) decoders()->wDecDestroy(&lane.dec);
  }
  lanes_.clear();
}

void WarpLanes::start(const std::vector<float>& factors, const std::vector<Setting>& settings,
                      const tagOXA_FEA_SET& feaSet, std::vector<tagDecResSet>& entries,
                      OXA_LANGUAGE_TYPE language) {
  drop_kept(nullptr);
  if (factors.empty()) return;
  make(factors.size());
  for (size_t i = 0; i < factors.size() && i < lanes_.size(); ++i) {
    WarpLane& lane = lanes_[i];
    lane.factor = factors[i];
    lane.failed = false;
    // The session's own settings first, then the lane's warp. A setting that
    // another bounds (the word bonus and the beam) may be refused before the
    // other is given: those refused are given again after the rest, for as
    // long as a round takes one.
    int r = 0;
    std::vector<size_t> pending(settings.size());
    for (size_t k = 0; k < pending.size(); ++k) pending[k] = k;
    while (!pending.empty()) {
      std::vector<size_t> refused;
      for (size_t k : pending) {
        const char* name = settings[k].name.c_str();
        const char* value = settings[k].value.c_str();
        const int code = settings[k].dec ? lane.dec->wDecSetParameter(name, value)
                                         : wOxaFeaSetParameter_(lane.fea, name, value);
        if (code != 0) {
          refused.push_back(k);
          r = code;
        }
      }
      if (refused.size() == pending.size()) break;
      r = 0;
      pending.swap(refused);
    }
    const std::string factor = sp::c_format_g(static_cast<double>(lane.factor), 9);
    if (r == 0) r = wOxaFeaSetParameter_(lane.fea, "wfea_param_warp_factor", factor.c_str());
    if (r == 0) r = wOxaFeaStart_(lane.fea, &feaSet, 1);
    if (r != 0) {
      LOG(ERROR) << "wOxaStart | warp lane " << factor
                 << ": a setting or the features' start failed, the lane is left out"
                 << error_ret(r);
      continue;
    }
    r = lane.dec->wDecStart(entries.data(), static_cast<int>(entries.size()), language, nullptr);
    if (r != 0) {
      LOG(ERROR) << "wOxaStart | the decoder of warp lane " << factor
                 << " did not start, the lane is left out" << error_ret(r);
      wOxaFeaStop_(lane.fea);
      continue;
    }
    lane.started = true;
  }
  if (lanes_.size() < factors.size())
    LOG(ERROR) << "wOxaStart | " << factors.size() - lanes_.size()
               << " warp lane(s) could not be made and are left out" << error_ret(0);
}

void WarpLanes::stop() {
  drop_kept(nullptr);
  for (WarpLane& lane : lanes_) {
    if (!lane.started) continue;
    int r = wOxaFeaStop_ != nullptr ? wOxaFeaStop_(lane.fea) : 0;
    if (r != 0) LOG(ERROR) << "wOxaStop | wFeaStop of warp lane " << lane.factor << error_ret(r);
    r = lane.dec->wDecStop();
    if (r != 0) LOG(ERROR) << "wOxaStop | wDecStop of warp lane " << lane.factor << error_ret(r);
    lane.started = false;
    lane.failed = false;
  }
}

void WarpLanes::failed(WarpLane& lane, const char* step, int code) {
  lane.failed = true;
  LOG(ERROR) << "warp lane " << lane.factor << " | " << step
             << " err, the lane is left out of this utterance" << error_ret(code);
}

void WarpLanes::decode(WarpLane& lane) {
  short* frames[kFramesPerRead] = {};
  int* intents[kFramesPerRead] = {};
  for (;;) {
    const int n =
        wOxaFeaFeatureRead_ != nullptr ? wOxaFeaFeatureRead_(lane.fea, frames, kFramesPerRead) : 0;
    // A lane has no classifier: intent frames its network queues are dropped.
    if (wOxaFeaFeatureReadIntent_ != nullptr)
      wOxaFeaFeatureReadIntent_(lane.fea, intents, kFramesPerRead);
    if (n > kFramesPerRead) return failed(lane, "wFeaFeatureRead", n);
    if (n < 1) return;
    for (int i = 0; i < n; ++i) {
      const int r = lane.dec->wDecProcessFrame(frames[i], false);
      if (r != 0) return failed(lane, "wDecProcessFrame", r);
    }
  }
}

bool WarpLanes::rescuing(const CFG_OXA* cfg) const {
  if (cfg == nullptr || cfg->woxa_param_warp_rescue <= 0) return false;
  for (const WarpLane& lane : lanes_)
    if (lane.started) return true;
  return false;
}

void WarpLanes::drop_kept(const char* why) {
  if (why != nullptr) {
    LOG(WARNING) << "warp lanes | " << why << ": the lanes do not decode this utterance";
    keptDropped_ = true;
    std::vector<char>().swap(keptAudio_);
  } else {
    keptDropped_ = false;
    keptAudio_.clear();
  }
  kept_.clear();
}

void WarpLanes::keep(Step step, const char* pcm, int bytes) {
  if (keptDropped_ || (step == Step::kAudio && bytes <= 0)) return;
  if (step == Step::kAudio &&
      keptAudio_.size() + static_cast<size_t>(bytes) > static_cast<size_t>(kMaxUtteranceBytes))
    return drop_kept("the utterance passed the audio a rescue keeps");
  try {
    kept_.push_back(Kept{step, bytes});
    if (step == Step::kAudio) keptAudio_.insert(keptAudio_.end(), pcm, pcm + bytes);
  } catch (const std::bad_alloc&) {
    drop_kept("no memory to keep the utterance's audio");
  }
}

void WarpLanes::replay() {
  for (WarpLane& lane : lanes_) {
    size_t at = 0;
    for (const Kept& k : kept_) {
      if (!lane.started || lane.failed) break;
      int r = 0;
      const char* step = "wFeaReset";
      if (k.step == Step::kAudio) {
        r = wOxaFeaAudioWrite_(lane.fea, keptAudio_.data() + at, k.bytes);
        at += static_cast<size_t>(k.bytes);
        step = "wFeaAudioWrite";
      } else if (k.step == Step::kFlush) {
        r = wOxaFeaFlush_(lane.fea);
        step = "wFeaFlush";
      } else if (wOxaFeaReset_ != nullptr) {
        r = wOxaFeaReset_(lane.fea);
      }
      if (r != 0) {
        failed(lane, step, r);
      } else if (k.step != Step::kReset) {
        decode(lane);
      }
    }
  }
}

void WarpLanes::feed(const CFG_OXA* cfg, const char* pcm, int bytes) {
  if (rescuing(cfg)) return keep(pcm != nullptr ? Step::kAudio : Step::kFlush, pcm, bytes);
  for (WarpLane& lane : lanes_) {
    if (!lane.started || lane.failed) continue;
    const int r =
        pcm != nullptr ? wOxaFeaAudioWrite_(lane.fea, pcm, bytes) : wOxaFeaFlush_(lane.fea);
    if (r != 0) {
      failed(lane, pcm != nullptr ? "wFeaAudioWrite" : "wFeaFlush", r);
      continue;
    }
    decode(lane);
  }
}

void WarpLanes::reset_features(const CFG_OXA* cfg) {
  if (wOxaFeaReset_ == nullptr) return;
  // A reset inside an utterance (its features' segments linked into one
  // decode) is kept with the rest, in its place; one between utterances
  // resets the lanes at once, as it does those fed alongside.
  if (rescuing(cfg) && !kept_.empty()) return keep(Step::kReset, nullptr, 0);
  for (WarpLane& lane : lanes_) {
    if (!lane.started) continue;
    const int r = wOxaFeaReset_(lane.fea);
    if (r != 0) failed(lane, "wFeaReset", r);
  }
}

int WarpLanes::choose(const CFG_OXA& cfg, const DecResult& own, bool mandarin) {
  if (lanes_.empty()) return -1;
  // By default lanes are compared by their best path's total score, acScore
  // + lmScore as wDecGetResult reports them: the search's own score of the
  // path (its acoustic scores plus the graph's weights, bonuses and
  // penalties), in the same units for every lane, since every lane searches
  // the same graph with the same settings over the same frames; only the
  // acoustic scores differ, which is what the warp changes. The choice by
  // the sentence score compares the integer `score` instead: the confidence
  // the readable text gives as "sc" (the final token's mean acoustic score
  // per state). The choice by the confidence compares `confidence`, the
  // readable text's "cf" (each lane's final path against its own decoder's
  // phone loop over its own scores), which the rejection threshold reads; a
  // result the loop did not measure (-1) loses to every measured one.
  const int32_t choice = cfg.woxa_param_warp_choice;
  const auto score = [choice](const DecResult& r) {
    if (choice == warp_lanes::kBySentenceScore) return static_cast<double>(r.score);
    if (choice == warp_lanes::kByConfidence) return static_cast<double>(r.confidence);
    return static_cast<double>(r.acScore + r.lmScore);
  };
  const char* const scoreName = choice == warp_lanes::kBySentenceScore ? " sc "
                                : choice == warp_lanes::kByConfidence  ? " cf "
                                                                       : " total ";
  const bool ownWords = has_words(own);
  if (rescuing(&cfg)) {
    const int32_t threshold = cfg.woxa_param_warp_rescue;
    const bool run = ownWords && own.score < threshold && !keptDropped_;
    if (run) {
      LOG(INFO) << "dec_flush | rescue: the unwarped sc " << own.score << " is below " << threshold
                << ", the warp lanes decode the utterance";
      replay();
    } else if (ownWords && !keptDropped_) {
      LOG(INFO) << "dec_flush | rescue: the unwarped sc " << own.score << " is not below "
                << threshold << ", the warp lanes do not decode the utterance";
    }
    drop_kept(nullptr);
    if (!run) return -1;
  }
  const double ownTotal = score(own);
  const double margin = cfg.woxa_param_warp_margin;
  results_.resize(lanes_.size());
  int best = -1;
  double bestTotal = 0.0;
  for (size_t i = 0; i < lanes_.size(); ++i) {
    WarpLane& lane = lanes_[i];
    if (!lane.started || lane.failed) continue;
    DecResult& r = results_[i];
    r = DecResult();
    int code = lane.dec->wDecProcessFrame(nullptr, true);
    if (code == 0) code = lane.dec->wDecGetResult(r, mandarin);
    if (code != 0) {
      failed(lane, "final pass", code);
      continue;
    }
    const double total = score(r);
    // Without a result of its own to beat, the session keeps it.
    if (!ownWords || !has_words(r) || !std::isfinite(total) || !std::isfinite(ownTotal)) continue;
    LOG(INFO) << "dec_flush | warp lane " << lane.factor << scoreName << total << ", unwarped "
              << ownTotal;
    if (total - ownTotal > margin && (best < 0 || total > bestTotal)) {
      best = static_cast<int>(i);
      bestTotal = total;
    }
  }
  if (best >= 0)
    LOG(INFO) << "dec_flush | the result of warp lane " << lanes_[static_cast<size_t>(best)].factor
              << " is taken";
  return best;
}

void WarpLanes::reset_decoders() {
  // The utterance is over, whether its lanes were asked or not.
  drop_kept(nullptr);
  for (WarpLane& lane : lanes_) {
    if (!lane.started) continue;
    lane.failed = false;
    const int r = lane.dec->wDecReset();
    if (r != 0) failed(lane, "wDecReset", r);
  }
}

}  // namespace VELM_OXA
