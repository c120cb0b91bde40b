// VELM_OXA::WarpLanes: a session's decodes of its audio under band warps,
// beside its own unwarped decode (woxa_param_warp_factors). The session
// makes, starts, stops and destroys them; its result assembler feeds them
// and, at each utterance end, asks them for the result that beats its own.
// Each lane costs a feature instance (framing, FFT, network) and a decoder
// fed the same audio: a whole decode per lane. With a rescue threshold
// (woxa_param_warp_rescue) the lanes are not fed while the utterance runs:
// what the session's features take is kept (at most kMaxUtteranceBytes of
// audio, the longest utterance the session decodes as one),
// and only an utterance whose unwarped sentence score falls below the
// threshold is decoded by the lanes, after its end.
//
// Threads: made, started, stopped and destroyed on the caller's thread while
// the session is stopped or its worker idle; fed and asked on the thread
// that decodes (the session's worker, or the caller's thread without voice
// activity detection).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dec/dec_result.h"
#include "dec/w_dec_api.h"
#include "fea/w_oxa_fea.h"
#include "utterance_limit.h"

struct CFG_OXA;

namespace VELM_OXA {

// A decode of the session's audio under a band warp, beside the session's
// own: a feature instance (with its own running mean and network instance)
// whose bands are warped by `factor`, and a decoder started on the session's
// resources.
struct WarpLane {
  float factor = 1.0f;
  void* fea = nullptr;
  DecInst* dec = nullptr;
  bool started = false;  // started for the session's current start..stop
  bool failed = false;   // left out of the current utterance after an error
};

class WarpLanes {
 public:
  // A setting the session was given since its last stop, for the lanes'
  // instances too: `dec` routes it to the decoder, else to the features.
  struct Setting {
    std::string name;
    std::string value;
    bool dec;
  };

  // `*decoders` (read at each use) makes and destroys the lanes' decoders;
  // null, or null there: no lane can be made.
  explicit WarpLanes(DecInterface* const* decoders) : decoders_(decoders) {}
  ~WarpLanes() { destroy(); }

  // Makes lanes until there are `count` (a lane whose instance cannot be
  // made is logged and stops the making, unless memory ran out: then
  // std::bad_alloc).
  void make(size_t count);
  // Frees every lane.
  void destroy();
  // Starts a lane for each of `factors` on the session's resources, with the
  // settings given to the session's own instances; a lane that does not
  // start is logged and left out until the stop.
  void start(const std::vector<float>& factors, const std::vector<Setting>& settings,
             const tagOXA_FEA_SET& feaSet, std::vector<tagDecResSet>& entries,
             OXA_LANGUAGE_TYPE language);
  void stop();

  // The lanes, started or not (tests build their own).
  const std::vector<WarpLane>& list() const { return lanes_; }
  std::vector<WarpLane>& list() { return lanes_; }

  // Audio into each started lane's features (null `pcm`: the end of a
  // segment's features) and its frames into the lane's decoder; under a
  // rescue threshold of `cfg` (null: none) kept instead.
  void feed(const CFG_OXA* cfg, const char* pcm, int bytes);
  // Resets every started lane's features, between utterances (under a
  // rescue threshold also kept, when it falls inside an utterance).
  void reset_features(const CFG_OXA* cfg);
  // Runs each started lane's final pass and returns the lane whose result
  // beats `own` (the session's decoder's) by more than the margin of `cfg`
  // in the score its choice names, the best of them (the first on a tie);
  // -1 when none does. Its result is result(lane). Under a rescue threshold
  // the lanes first decode what was kept, and only when `own` has words and
  // a sentence score below the threshold; otherwise -1 at once. Either way
  // what was kept is dropped.
  int choose(const CFG_OXA& cfg, const DecResult& own, bool mandarin);
  const DecResult& result(int lane) const { return results_[static_cast<size_t>(lane)]; }
  // Resets every started lane's decoder for the next utterance, and drops
  // what a rescue kept of the last one.
  void reset_decoders();

 private:
  WarpLanes(const WarpLanes&) = delete;
  WarpLanes& operator=(const WarpLanes&) = delete;

  // What a rescue keeps of the session's features' input, in order.
  enum class Step { kAudio, kFlush, kReset };
  struct Kept {
    Step step;
    int bytes;  // of kAudio
  };

  bool rescuing(const CFG_OXA* cfg) const;
  void keep(Step step, const char* pcm, int bytes);
  // Drops what was kept; `why` (when not null) is logged, and nothing more is
  // kept for the utterance.
  void drop_kept(const char* why);
  // What was kept, into each started lane and its decoder.
  void replay();
  void decode(WarpLane& lane);
  // Logs a lane's error once (with its factor) and leaves the lane out of
  // the utterance.
  void failed(WarpLane& lane, const char* step, int code);

  DecInterface* decoders() const { return decoders_ != nullptr ? *decoders_ : nullptr; }

  DecInterface* const* decoders_;
  std::vector<WarpLane> lanes_;
  std::vector<DecResult> results_;  // of the last final pass, by lane
  std::vector<char> keptAudio_;
  std::vector<Kept> kept_;
  bool keptDropped_ = false;  // the utterance's input was not all kept
};

}  // namespace VELM_OXA
