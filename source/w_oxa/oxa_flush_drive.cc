// The decoding drive of the result assembler: audio into the features,
// score frames into the decoder (with the alignment evidence, the dialect
// vote and the partial results on the way), intent frames into the
// wake/intent classifier, and the end of a segment with its final pass.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "mlp/ac_speech_noise_builder_cldnn.h"
#include "mlp/c_invw_postproc.h"
#include "oxa_flush_imp.h"
#include "oxa_module_api.h"
#include "oxa_res_parser.h"
#include "oxa_result_roles.h"
#include "util/oxa_errors.h"
#include "w_oxa/engine_errors.h"

namespace VELM_OXA {

namespace {

const int kFramesPerRead = 20;
const int kWakeFrame = 256;
const int kPartialEvery = 10;

}  // namespace

// Writes 2 * k values to `out`: the indexes of the k best scores, then those scores. Scores 5, 9,
// 9 with k = 2 give 1, 2, 9, 9; with k = 4 the last pair, index 0 with score 5, is written twice.
// Returns 0, with nothing written, when n reaches kMaxScoreDim.
int OxaFlushImp::get_Fa_fea(const void* frame, int n, short* out, int k) {
  if (n >= kMaxScoreDim) {
    LOG(ERROR) << "get_Fa_fea | mlp dim is longer than FA_MLP_MAXDIM"
               << error_ret(engine_err::kFailed);
    return 0;
  }
  if (faScratch.size() < static_cast<size_t>(kMaxScoreDim)) faScratch.assign(kMaxScoreDim, 0);
  int16_t* scratch = faScratch.data();
  if (n < 1) {
    // No scores: every pick is the first entry of the work copy.
    for (int i = 0; i < k; ++i) {
      out[i] = 0;
      out[k + i] = scratch[0];
      scratch[0] = -32768;
    }
    return 1;
  }
  std::memcpy(scratch, frame, static_cast<size_t>(n) * sizeof(int16_t));
  // The k best scores, best first, ties by the lower index: what picking
  // the first maximum k times gives. A frame of fewer than k scores above
  // the floor repeats its last pair: the alignment writes the pairs in order
  // into its score vector, so a pair (0, floor) would overwrite unit 0's own
  // score. With no score above the floor every pair is (0, floor).
  topIndex.clear();
  for (int i = 0; i < n; ++i)
    if (scratch[i] > -32768) topIndex.push_back(i);
  const size_t m = std::min(topIndex.size(), static_cast<size_t>(k));
  // Puts only the first m places in order. partial_sort is not stable, so the comparison itself
  // has to place the lower index first among equal scores.
  std::partial_sort(topIndex.begin(), topIndex.begin() + static_cast<std::ptrdiff_t>(m),
                    topIndex.end(), [scratch](int a, int b) {
                      return scratch[a] != scratch[b] ? scratch[a] > scratch[b] : a < b;
                    });
  for (int i = 0; i < k; ++i) {
    if (static_cast<size_t>(i) < m) {
      out[i] = static_cast<short>(topIndex[static_cast<size_t>(i)]);
      out[k + i] = scratch[topIndex[static_cast<size_t>(i)]];
    } else {
      out[i] = m > 0 ? out[m - 1] : 0;
      out[k + i] = m > 0 ? out[k + m - 1] : -32768;
    }
  }
  return 1;
}

// Stores the best scores of sampled sub-frames. `decoded` is the decoder's count before this
// frame. With one sub-frame per frame the sampling runs across frames, otherwise it starts anew in
// each: with faStep 2, frames 0, 3 and 6 are taken, or sub-frames 0 and 3 of a frame split in
// four.
void OxaFlushImp::record_evidence(const short* scores, int decoded) {
  if (!faFea || nFrameSplit < 1) return;
  const int every = faStep + 1;
  const int64_t stride = static_cast<int64_t>(nDimSplitStep) + nDialects;
  for (int j = 0; j < nFrameSplit; ++j) {
    if (nFrameSplit == 1 ? decoded % every != 0 : j % every != 0) continue;
    if (faFea->nFrameNum >= faFrameCap) return;
    const short* sub = scores + j * stride;
    if (nDimSplitStep >= 1 && isBlankFea(sub, nDimSplitStep, kBlankOutput)) continue;
    short* slot = faFrames.data() + static_cast<size_t>(faFea->nFrameNum) * 2 * kEvidenceIds;
    // The count moves only after a filled slot, so the next sub-frame reuses a refused one's slot
    // and the stored frames have no gaps.
    if (get_Fa_fea(sub, nDimSplitStep, slot, kEvidenceIds) == 1) ++faFea->nFrameNum;
  }
}

void OxaFlushImp::frame_step(const short* scores, int& ret) {
  if (decInst_ == nullptr) return;
  // Read before decoding, because the lead-in and the evidence sampling depend on this frame's own
  // position.
  const int decoded = decInst_->wDecGetDecFrame();
  if (decoded == 0) {
    // The utterance's lead-in is settled before its first frame comes.
    int lead = 0;
    const bool known = wOxaFeaLeadInFrames_ != nullptr && wOxaFeaLeadInFrames_(feaInst, &lead) == 0;
    nLeadInFrames = known && lead > 0 ? lead : 0;
  }
  if (cfg_->woxa_param_bPinYinOn) record_evidence(scores, decoded);
  ret = oxa_err::first_error(ret, decInst_->wDecProcessFrame(scores, false));
  // The vote compares the pair after the acoustic outputs: a frame holds it
  // only with two or more dialect values.
  if (nDialects > 1 && scores != nullptr)
    dialectVotes.push_back(scores[nDimSplitStep] > scores[nDimSplitStep + 1]);
  // Read again so that the count includes the frame just decoded. Without now > 0, a count of 0
  // would pass the modulo test.
  const int now = decInst_->wDecGetDecFrame();
  if (now > 0 && now % kPartialEvery == 0) wGetRecResultFormat_pgs();
}

// Class 0 means no decision. Any other class is stored before the intent result is built, and true
// tells the callers to stop looking.
bool OxaFlushImp::take_class(int c) {
  if (c == 0) return false;
  recClass = c;
  wGetRecResultFormat_intent();
  return true;
}

// wakePost holds four windows side by side: with a width of 5 they start at 0, 5, 10 and 15. The
// first class other than 0 ends the search.
bool OxaFlushImp::judge_windows(bool lastWindow) {
  const int width = wakeBuilder->window_classes();
  for (int w = 0; w < 4; ++w) {
    IRecClass c = 0;
    invwPost->processInvwClasses(wakePost + w * width, width, c, nullptr, lastWindow && w == 3);
    if (take_class(c)) return true;
  }
  return false;
}

// Works one frame behind its input, as build_ac takes a frame together with its successor. Frames
// A, B and C give the pairs A-B and B-C; C stays in wakePrevFrame for the next call or for
// drain_classifier.
void OxaFlushImp::classify_intents() {
  if (wOxaFeaFeatureReadIntent_ == nullptr || wakeBuilder == nullptr) return;
  int* frames[kFramesPerRead] = {};
  const int m = wOxaFeaFeatureReadIntent_(feaInst, frames, kFramesPerRead);
  if (m > kFramesPerRead) {
    // Not a count: the feature module's code. No intent frame this time.
    LOG(ERROR) << "classify_intents | wOxaFeaFeatureReadIntent err" << error_ret(m);
    return;
  }
  const int d = cfg_->wdec_param_nDimSplitStep;
  for (int f = 0; f < m; ++f) {
    int* v = frames[f];
    if (v == nullptr) continue;
    signed char* bytes = reinterpret_cast<signed char*>(v);
    wakeBuilder->pre_build(v, bytes, d);
    if (!bWakePrev) {
      std::memcpy(wakePrevFrame.get(), bytes, kWakeFrame);
      bWakePrev = true;
      continue;
    }
    const bool ready = wakeBuilder->build_ac(
        reinterpret_cast<const signed char*>(wakePrevFrame.get()), kWakeFrame, false, bytes);
    // Has to follow build_ac, which still needs the older frame, and to precede the exits below,
    // so that the next frame finds its predecessor.
    std::memcpy(wakePrevFrame.get(), bytes, kWakeFrame);
    if (!ready) continue;
    int got = 0;
    wakeBuilder->get_result(wakePost, got);
    if (judge_windows(false)) return;
  }
}

// Gives the held last frame to build_ac without a successor, then calls it twice with no frame and
// running_ cleared. Only the fourth window of the second pass is marked as the last. A class found
// earlier ends the drain.
void OxaFlushImp::drain_classifier() {
  if (wakeBuilder == nullptr || !wakePrevFrame) return;
  if (wakeBuilder->build_ac(reinterpret_cast<const signed char*>(wakePrevFrame.get()), kWakeFrame,
                            false, nullptr)) {
    int got = 0;
    wakeBuilder->get_result(wakePost, got);
    if (judge_windows(false)) return;
  }
  for (int pass = 0; pass < 2; ++pass) {
    wakeBuilder->running_ = false;
    wakeBuilder->build_ac(nullptr, kWakeFrame, false, nullptr);
    if (judge_windows(pass == 1)) return;
  }
}

// Reads until a count below 1 comes: 45 waiting frames can arrive as 20, 20, 5 and 0. A frame's
// decoding error is carried in `ret` while reading goes on.
int OxaFlushImp::decode_frames(int ret) {
  short* frames[kFramesPerRead] = {};
  for (;;) {
    const int n =
        wOxaFeaFeatureRead_ != nullptr ? wOxaFeaFeatureRead_(feaInst, frames, kFramesPerRead) : 0;
    // Placed before the tests on n, so that intent frames are fetched even when the score read
    // brings nothing or fails.
    if (cfg_->woxa_param_bwakeupOn) classify_intents();
    if (n > kFramesPerRead) {
      // Not a count: the feature module's code (a count never exceeds the
      // 20 asked for).
      LOG(ERROR) << "decode_frames | wOxaFeaFeatureRead err" << error_ret(n);
      return oxa_err::first_error(ret, n);
    }
    if (n < 1) return ret;
    for (int i = 0; i < n; ++i) frame_step(frames[i], ret);
  }
}

void OxaFlushImp::reset_features() {
  if (wOxaFeaReset_ == nullptr) return;
  wOxaFeaReset_(feaInst);
  if (lanes_ != nullptr) lanes_->reset_features(cfg_);
}

// Audio that the session's features refuse never reaches the lanes. A decoding error does not hold
// the lanes back, since the features did take those bytes. nBytes grows in either case.
int OxaFlushImp::wOxaWriteNoVad(const char* pcm, int bytes) {
  if (cfg_ == nullptr || wOxaFeaAudioWrite_ == nullptr) return engine_err::kInvCall;
  nBytes += bytes;
  const int r = wOxaFeaAudioWrite_(feaInst, pcm, bytes);
  if (r != 0) {
    LOG(ERROR) << "wOxaWriteNoVad | wFeaAudioWrite err" << error_ret(r);
    return r;
  }
  const int ret = decode_frames(0);
  // The lanes get what the session's features took, so that every lane
  // decodes the same audio.
  if (lanes_ != nullptr) lanes_->feed(cfg_, pcm, bytes);
  return ret;
}

// The feature flush comes first, so that frames it releases are decoded before the classifier is
// drained and the utterance closed. With noFinal the decoder is not closed, and the dialect votes
// and the evidence carry over into the next audio.
int OxaFlushImp::flush(bool noFinal) {
  PerfLogRpt perf("flush");
  if (cfg_ == nullptr || wOxaFeaFlush_ == nullptr) return engine_err::kInvCall;
  const int r = wOxaFeaFlush_(feaInst);
  if (r != 0) {
    LOG(ERROR) << "flush | wFeaFlush" << error_ret(r);
    return r;
  }
  int ret = decode_frames(0);
  if (lanes_ != nullptr) lanes_->feed(cfg_, nullptr, 0);
  if (cfg_->woxa_param_bwakeupOn) drain_classifier();
  if (!noFinal) {
    if (nDialects > 1) {
      const size_t yes =
          static_cast<size_t>(std::count(dialectVotes.begin(), dialectVotes.end(), true));
      // 60 votes of 100 give 0.6, which passes a rate of 0.5; a share equal to the rate does not.
      // This is settled before dec_flush, which hands bMandarin to the decoder and the lanes.
      bMandarin = !dialectVotes.empty() &&
                  static_cast<float>(yes) / static_cast<float>(dialectVotes.size()) >
                      cfg_->woxa_param_mandarinRate;
      dialectVotes.clear();
    }
    ret = oxa_err::first_error(ret, dec_flush());
    // Alignment sees one utterance's frames only.
    if (faFea) faFea->nFrameNum = 0;
  }
  LOG(INFO) << "flush | OXA flush function | success";
  return ret;
}

// Applies two separate tests, each off at 0: the confidence against a fixed threshold, then score
// plus half the confidence against a bar that drops with noise. A negative confidence skips both
// and keeps the result.
bool OxaFlushImp::rejected(const DecResult& result) const {
  const int32_t threshold = cfg_ != nullptr ? cfg_->woxa_param_reject_threshold : 0;
  const int32_t score = cfg_ != nullptr ? cfg_->woxa_param_reject_score : 0;
  if ((threshold <= 0 && score <= 0) || result.confidence < 0) return false;
  // A result of sentence marks and pauses only has no text to refuse.
  int32_t words = 0;
  for (int32_t i = 0; i < result.wordCount && result.words != nullptr; ++i)
    if (result.words[i].wordId != 1 && result.words[i].wordId != 2 &&
        !result_roles::is_pause(result.words[i]))
      ++words;
  if (words == 0) return false;
  const char* const counted = words == 1 ? " word" : " words";
  // Scores only: the text stays out of the log.
  if (threshold > 0 && result.confidence < threshold) {
    LOG(INFO) << "dec_flush | rejected: cf " << result.confidence << " is below "
              << "woxa_param_reject_threshold " << threshold << " (sc " << result.score << ", "
              << words << counted << "): nothing matched";
    return true;
  }
  if (score <= 0) return false;
  int spread = -1;
  if (wOxaFeaLevelSpread_ == nullptr || wOxaFeaLevelSpread_(feaInst, &spread) != 0) spread = -1;
  // With score 600, drop 320 and spread 240 the bar is 600 - 320 * 160 / 320 = 440. A result
  // scored 400 then stays with confidence 80 and is refused with 78 (439). An unread spread is -1
  // and leaves the bar at 600.
  const double bar = rejection::noisy_threshold(score, cfg_->woxa_param_reject_noise_drop, spread);
  if (result.score + result.confidence / 2.0 >= bar) return false;
  LOG(INFO) << "dec_flush | rejected: sc " << result.score << " + cf " << result.confidence
            << " / 2 is below " << static_cast<int64_t>(std::ceil(bar))
            << " (woxa_param_reject_score " << score << " at a level spread of "
            << (spread < 0
                    ? std::string("none")
                    : std::to_string(spread / 10) + "." + std::to_string(spread % 10) + " dB")
            << ", " << words << counted << "): nothing matched";
  return true;
}

// Closes the utterance in the decoder, picks a lane, then packs the result of rescoring, of the
// n-best list or of the best path. Once a decoder exists, failures are gathered in `ret` instead
// of returned, because the resets at the end have to run before the next utterance.
int OxaFlushImp::dec_flush() {
  PerfLogRpt perf("dec_flush");
  if (decInst_ == nullptr) {
    LOG(ERROR) << "dec_flush | no decoder" << error_ret(engine_err::kInvCall);
    return engine_err::kInvCall;
  }
  decInst_->wDecProcessFrame(nullptr, true);
  int ret = 0;
  DecResult result;
  const int got = decInst_->wDecGetResult(result, bMandarin);
  chosenLane_ = got == 0 && lanes_ != nullptr && cfg_ != nullptr
                    ? lanes_->choose(*cfg_, result, bMandarin)
                    : -1;
  // The texts below come from the decoder whose result won: the assembler
  // reads the winning lane's decoder until the resets.
  DecInst* const own = decInst_;
  // Puts the session's own decoder back on every way out, an exception included, as decInst_ may
  // point at a lane's decoder from here on.
  struct Restore {
    DecInst*& slot;
    DecInst* own;
    ~Restore() { slot = own; }
  } restore{decInst_, own};
  if (chosenLane_ >= 0) {
    decInst_ = lanes_->list()[static_cast<size_t>(chosenLane_)].dec;
    result = lanes_->result(chosenLane_);
  }
  resultCf_ = got == 0 ? result.confidence : -1;
  if (got != 0) {
    LOG(ERROR) << "dec_flush | Get dec result err" << error_ret(got);
    ret = got;
  } else if (rejected(result)) {
    // Nothing matched, as when the decoder refuses its path: no result text.
    result = DecResult();
    ret = oxa_err::first_error(wFlushPGSRslt(result), packRecResultInSadBuffer(&result, 1));
  } else {
    // The final partial text, which a missing one would leave unreported.
    ret = wFlushPGSRslt(result);
    void* lattice = nullptr;
    int kind = -1;
    const int rl = decInst_->wDecGenerateLattice(&lattice, kind);
    LOG(INFO) << "dec_flush | Generate 1pass lattice | success";
    char type[16] = {0};
    decInst_->wDecGetParameter("wdec_param_decoderNetType", type, sizeof type);
    type[sizeof type - 1] = '\0';
    const GeneralResourceLink* wfst = resolver_ != nullptr ? resolver_->find("WFST") : nullptr;
    const GeneralResourceLink* words =
        wfst != nullptr ? dynamic_cast<const GeneralResourceLink*>(wfst->find_sub_res("WORDSYMS"))
                        : nullptr;
    wordSyms = words != nullptr ? static_cast<const WordSymsRes*>(words->pInnerRes) : nullptr;
    if (wordSyms == nullptr) {
      LOG(ERROR) << "dec_flush | WFST resource with WORDSYMS should not be NULL"
                 << error_ret(engine_err::kResMissing);
      ret = engine_err::kResMissing;
    } else {
      const bool lm = resolver_->find("LM") != nullptr;
      const std::string t = type;
      enum { kOneBest, kRescore, kNbest } path = kOneBest;
      // Without a lattice only the best path is left. "wfst" is rescored if there is an LM;
      // "wfst_fsa" is rescored for kind 1 with an LM and gives an n-best list for kind 0. The
      // initial kind of -1 matches neither.
      if (lattice == nullptr) {
        path = kOneBest;
      } else if (t == "wfst" && lm) {
        path = kRescore;
      } else if (t == "wfst_fsa" && lm && kind == 1) {
        path = kRescore;
      } else if (t == "wfst_fsa" && kind == 0) {
        path = kNbest;
      } else if (t == "fsa") {
        path = kNbest;
      }
      // Set once a list has gone to the packer, whatever that returned. If rescoring or the n-best
      // step yields no list, the decoder's own result is packed instead.
      bool stored = false;
      if (path == kRescore) {
        LOG(INFO) << "dec_flush | RESCORE switch, begin 2pass rescore......";
        const int r1 = wRescoreBuild_ != nullptr ? wRescoreBuild_(rescoreInst_, lattice)
                                                 : engine_err::kInvCall;
        wRecResult* hyps = nullptr;
        int count = 0;
        if (rl == 0 && r1 == 0 && wRescoreGetResult_ != nullptr &&
            wRescoreGetResult_(rescoreInst_, &hyps, &count) == 0 && hyps != nullptr && count > 0) {
          const float first = hyps[0].fScore;
          for (int i = 0; i < count; ++i) {
            hyps[i].bFsa = result.flag;
            // Brings rescored values to the decoder's scale: with result.score 800, hypotheses of
            // 50 and 40 get 800 and 640. A first score of 0 or a product beyond int32_t falls back
            // to result.score, since converting an out-of-range float to an integer is undefined.
            const float scaled = static_cast<float>(result.score) * hyps[i].fScore / first;
            hyps[i].nConfidence =
                first != 0.0f && std::isfinite(scaled) && std::fabs(scaled) < 2147483520.0f
                    ? static_cast<int32_t>(scaled)
                    : result.score;
          }
          ret = oxa_err::first_error(ret, packRecResultInSadBuffer(hyps, count));
          stored = true;
        }
      } else if (path == kNbest) {
        LOG(INFO) << "dec_flush | NOT RESCORE, FSA switch";
        int count = 0;
        DecRltInfo* hyps = nullptr;
        const int r2 = get_fsa_nbest_rlt(lattice, result.score, count, hyps);
        if (r2 == 0 && result.words != nullptr && hyps != nullptr) {
          for (int i = 0; i < count; ++i) hyps[i].flag = result.flag;
          ret = oxa_err::first_error(ret, packRecResultInSadBuffer(hyps, count));
          stored = true;
        }
      } else {
        LOG(INFO) << "dec_flush | NOT RESCORE, NOT FSA switch";
      }
      if (!stored) ret = oxa_err::first_error(ret, packRecResultInSadBuffer(&result, 1));
    }
  }
  // Restored by hand because the guard acts only at the end of the scope, and wDecReset below has
  // to reach the session's own decoder. The lanes are reset only now, as the winner's texts were
  // in use until here.
  decInst_ = own;
  if (lanes_ != nullptr) lanes_->reset_decoders();
  const int rd = decInst_->wDecReset();
  if (rd != 0) LOG(ERROR) << "dec_flush | wDecReset failed" << error_ret(rd);
  ret = oxa_err::first_error(ret, rd);
  // Runs even when the decoder's reset failed, so that one failure does not leave the rescorer
  // with the old utterance.
  if (rescoreInst_ != nullptr && wRescoreReset_ != nullptr) {
    const int rr = wRescoreReset_(rescoreInst_);
    if (rr != 0) LOG(ERROR) << "dec_flush | wRescoreReSet failed" << error_ret(rr);
    ret = oxa_err::first_error(ret, rr);
  }
  if (ret == 0) LOG(INFO) << "dec_flush | Dec flush function | success";
  return ret;
}

}  // namespace VELM_OXA
