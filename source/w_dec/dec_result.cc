// The one-best result: one backward walk over the final path's records
// collects the words and the HMM records, then the words are put in time
// order with the sentence marks only at the ends.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dec/w_dec_api.h"
#include "dec_guard.h"
#include "deccoder_inst.h"
#include "log/logging.h"
#include "util/murmur_hash.h"
#include "wfst/word_syms_res.h"

namespace VELM_OXA {

namespace {

const int32_t kDroppedWord = 393;  // left out for language 4
const OXA_LANGUAGE_TYPE kDropLanguage = 4;
const int32_t kCheckedNetFlag = 4;  // network decoder: acoustic check on
const char kPatchPrefix[] = "velmorapatch";
const int kFrameMask = 0xFFF;

void set_text(DecWord& w, const char* text, size_t size) {
  const size_t n = std::min(size, static_cast<size_t>(DecWord::kTextSize - 1));
  std::memcpy(w.text, text, n);
  w.text[n] = '\0';
}

bool checks_acoustics(const WfstNet* net) {
  return net != nullptr && static_cast<int32_t>(net->finalNodesOnly) == kCheckedNetFlag;
}
bool checks_acoustics(const DecFsaNetMgr*) { return true; }

}  // namespace

template <class T>
int DeccoderInst<T>::wDecGetResult(DecResult& result, bool) {
  return dec_guarded("wDecGetResult", [&] {
    result = DecResult();
    if (!bRunning) {
      LOG(ERROR) << "wDecGetResult | decoder not started" << error_ret(dec_err::kNotStart);
      return dec_err::kNotStart;
    }
    vWords.clear();
    vSlotNames.clear();
    if (pMaxPath == nullptr) return 0;

    int32_t q = 0;
    if (pFinalNode != nullptr && pFinalNode->nStateCount != 0)
      q = pFinalNode->nStateAcSum / pFinalNode->nStateCount;

    const WordSymsRes* table = binding.wordSyms;
    const int32_t n = table == nullptr ? 0 : table->wordCount;
    auto table_text = [&](int32_t w) -> const char* {
      if (w >= 0 && w < n) return table->words[static_cast<size_t>(w)];
      return "-";
    };

    // Frames are kept in 12 bits; they never decrease along the path, so
    // the true frames are unwrapped walking back from the last frame.
    int32_t frame = pMaxPath->nFrame;
    if (frameCount > 0) frame = (frameCount - 1) - (((frameCount - 1) - frame) & kFrameMask);
    const int32_t maxFrame = frame;
    int32_t prevRaw = pMaxPath->nFrame;

    nCollected_ = 0;
    collectedHmms_.clear();
    for (const tagPath* p = pMaxPath; p != nullptr; p = p->pPrev) {
      frame -= (prevRaw - p->nFrame) & kFrameMask;
      prevRaw = p->nFrame;
      if (p->pArc == nullptr) continue;
      const int32_t w = DecNet<T>::output_label(p->pArc);
      if (w == kDroppedWord && language == kDropLanguage) continue;
      if (w != 0) {
        if (nCollected_ == collected_.size()) collected_.emplace_back();
        Collected& c = collected_[nCollected_];
        std::string& text = c.text;
        text.clear();
        if (w <= n) {
          text = table_text(w);
        } else {
          LOG(INFO) << "Word index: " << w << " belongs to FSA result";
          if (pFinalNode != nullptr) {
            if constexpr (DecNet<T>::kKind == kDecKindFsa) {
              const int k = final_net_index();
              if (k < 0) {
                LOG(WARNING) << "Get fsa net index error, offset should not be negative";
                continue;  // the slot is taken again by the next word
              }
              net->outdict_get_wordstr(w - n - 1, k, text);
            } else {
              text = "-";
            }
            LOG(INFO) << "Get FSA word finish, word: " << w << " (" << text.size() << " bytes)";
          }
        }
        c.wordId = w;
        c.path = p;
        c.frame = frame;
        ++nCollected_;
      }
      if (DecNet<T>::input_label(p->pArc) != 0)
        collectedHmms_.push_back(CollectedHmm{DecNet<T>::input_label(p->pArc), frame,
                                              static_cast<float>(p->nAcouScore) / 256.0f});
    }
    const Collected* words = collected_.data();
    const size_t nWords = nCollected_;
    const std::vector<CollectedHmm>& hmms = collectedHmms_;

    if (nWords >= 2) {
      result.frameCount = maxFrame + 1;
      result.acScore = static_cast<float>(pMaxPath->nAcouScore) / 256.0f;
      result.lmScore = static_cast<float>(pMaxPath->nScore - pMaxPath->nAcouScore) / 256.0f;

      const int32_t beginWord = sentence_word(true);
      const int32_t endWord = sentence_word(false);
      if (vWords.capacity() < nWords + 1)
        vWords.reserve(std::max(nWords + 1, 2 * vWords.capacity()));
      if (words[nWords - 1].wordId != beginWord) {
        vWords.emplace_back();
        vWords.back().wordId = beginWord;
        {
          const char* t = table_text(beginWord);
          set_text(vWords.back(), t, std::strlen(t));
        }
      }
      int number = 0;
      for (size_t i = nWords; i-- > 0;) {
        const Collected& c = words[i];
        if (c.text.compare(0, sizeof kPatchPrefix - 1, kPatchPrefix) == 0) {
          bPatched = 1;
          continue;
        }
        const int k = number++;
        if (c.wordId == beginWord && k != 0) continue;
        if (c.wordId == endWord && i != 0) continue;
        vWords.emplace_back();
        DecWord& d = vWords.back();
        d.wordId = c.wordId;
        set_text(d, c.text.data(), c.text.size());
        d.lmScore = static_cast<float>(c.path->nScore - c.path->nAcouScore) / 256.0f;
        d.acScore = static_cast<float>(c.path->nAcouScore) / 256.0f;
        d.endFrame = c.frame;
      }
      if constexpr (DecNet<T>::kKind == kDecKindFsa) add_slots(result);
      result.wordCount = static_cast<int32_t>(vWords.size());
      result.words = vWords.empty() ? nullptr : vWords.data();
      result.score = nState_ * q;
      if (bLastFrame) result.confidence = path_confidence();
    }

    if (bLastFrame && cfg->unit_check && checks_acoustics(net)) {
      // Each stretch of one unit must gain acoustic score. Records of one
      // triphone in a row (the optional silence after a word, then the
      // sentence end's silence) are one stretch: the search shares its
      // frames between them by ties, and may leave one a single frame.
      // The records run from the last frame back; a stretch's frames follow
      // the earlier stretch's last frame up to its own record's.
      const CollectedHmm* later = nullptr;
      for (size_t i = 0; i < hmms.size(); ++i) {
        if (i > 0 && hmms[i].triphoneId == hmms[i - 1].triphoneId) continue;
        if (later != nullptr && !(std::trunc(later->acScore - hmms[i].acScore) > 0.0f)) {
          LOG(INFO) << "wDecGetResult | unit check: the path is refused, unit " << later->triphoneId
                    << " over frames " << hmms[i].frame + 1 << " to " << later->frame
                    << " gains acoustic score " << later->acScore - hmms[i].acScore
                    << ", less than 1 (wdec_param_unit_check = 0 keeps such paths)";
          result = DecResult();
          return 0;
        }
        later = &hmms[i];
      }
    }
    LOG(INFO) << "wDecGetResult | wDecGetResult function | success";
    return 0;
  });
}

template <class T>
int32_t DeccoderInst<T>::path_confidence() {
  bool word = cfg != nullptr && cfg->confidence_unit == 1;
  if constexpr (DecNet<T>::kKind != kDecKindFsa) word = false;
  const double r = word ? worst_word_ratio() : path_ratio();
  return std::isnan(r) ? PhoneLoop::kNoConfidence : PhoneLoop::confidence(r);
}

template <class T>
bool DeccoderInst<T>::collect_speech_arcs() {
  speechArcs_.clear();
  wordEnds_.clear();
  if (pMaxPath == nullptr || phoneLoop.width() < 1 || phoneLoop.frames() != frameCount ||
      nState_ < 1 || nState_ > kDecMaxStates)
    return false;
  // Walking back from the final record: each arc exit (an emitting arc, or
  // a blank arc's, which carries no network arc and no alternatives) ends
  // at its record's frame and starts after the exit before it. Frozen token
  // sets and word records stand between them and are passed over. Every
  // record keeps the path's acoustic score so far, so a stretch's own is
  // the difference of two.
  int32_t frame = pMaxPath->nFrame;
  if (frameCount > 0) frame = (frameCount - 1) - (((frameCount - 1) - frame) & kFrameMask);
  int32_t prevRaw = pMaxPath->nFrame;
  bool open = false;      // the last arc kept starts after the next exit
  int32_t laterArc = -1;  // the exit of the emitting arc after this record
  for (const tagPath* p = pMaxPath; p != nullptr; p = p->pPrev) {
    frame -= (prevRaw - p->nFrame) & kFrameMask;
    prevRaw = p->nFrame;
    const bool emitting = p->pArc != nullptr && DecNet<T>::input_label(p->pArc) != 0;
    // A grammar's triphone arc carries the label of the phone after its
    // own, so a word's label rides on the arc before its last.
    if (p->pArc != nullptr && DecNet<T>::output_label(p->pArc) != 0)
      wordEnds_.push_back(emitting && laterArc >= 0 ? laterArc : frame);
    if (emitting) laterArc = frame;
    const bool blank = p->pArc == nullptr && p->nAltCount == 0 && p != pMaxPath;
    if (!emitting && !blank) continue;
    if (open) {
      speechArcs_.back().first = frame + 1;
      speechArcs_.back().acBefore = p->nAcouScore;
      open = false;
    }
    if (!emitting) continue;
    const int32_t triphone = DecNet<T>::input_label(p->pArc);
    int32_t speech = 0;
    for (int j = 1; j <= nState_; ++j) {
      const int64_t at = static_cast<int64_t>(triphone - 1) * nState_ + j - 1;
      const int32_t out = at >= 0 && at < stateMapSize ? stateMap[at] : -1;
      if (!phoneLoop.is_free(out)) ++speech;
    }
    if (speech == 0) continue;
    speechArcs_.push_back(SpeechArc{0, frame, 0, p->nAcouScore, speech});
    open = true;
  }
  return true;
}

template <class T>
double DeccoderInst<T>::path_ratio() {
  if (!collect_speech_arcs()) return std::numeric_limits<double>::quiet_NaN();
  // Speech from the first arc's first frame to the last arc's last.
  int64_t entries = 0;
  for (const SpeechArc& a : speechArcs_) entries += a.entries;
  const int32_t speechFrames =
      speechArcs_.empty() ? 1 : speechArcs_.front().last - speechArcs_.back().first + 1;
  return phoneLoop.ratio(pMaxPath->nAcouScore, entries, speechFrames);
}

template <class T>
double DeccoderInst<T>::worst_word_ratio() {
  const double none = std::numeric_limits<double>::quiet_NaN();
  if (!collect_speech_arcs()) return none;
  if (speechArcs_.empty()) return none;
  // In time order (both lists are latest first): a word's arcs are those up
  // to its record's frame after the word before's.
  double worst = 0.0;
  bool any = false;
  size_t word = wordEnds_.size();  // from the back: the next word record in time
  size_t begin = speechArcs_.size() - 1;
  int64_t entries = 0;
  for (size_t i = speechArcs_.size(); i-- > 0;) {
    const SpeechArc& a = speechArcs_[i];
    while (word > 0 && wordEnds_[word - 1] < a.last) --word;
    entries += a.entries;
    if (i > 0 && (word == 0 || speechArcs_[i - 1].last <= wordEnds_[word - 1])) continue;
    const SpeechArc& from = speechArcs_[begin];
    const double r = phoneLoop.span_ratio(a.acAfter - from.acBefore, entries, from.first, a.last);
    if (!any || r < worst) worst = r;
    any = true;
    entries = 0;
    if (i > 0) begin = i - 1;
  }
  return worst;
}

// Slot names of the inner words (all but the first and last) from the final
// grammar network, and the acoustic adjustment of words in flagged slots.
template <class T>
void DeccoderInst<T>::add_slots(DecResult& result) {
  if constexpr (DecNet<T>::kKind == kDecKindFsa) {
    if (pFinalNode == nullptr) return;
    const size_t count = vWords.size();
    if (count < 2) return;
    std::vector<int> ids;
    for (size_t i = 1; i + 1 < count; ++i) ids.push_back(vWords[i].wordId);
    const int k = final_net_index();
    if (k >= 0 && net->pNets[k]->wordnet_compose(ids, vSlotNames) != 0) return;
    if (vSlotNames.size() != count - 2) {
      LOG(ERROR) << "wDecGetSlotInfo | err, get slotinfo failed" << error_ret(-1);
      return;
    }
    for (size_t i = 1; i + 1 < count; ++i) vWords[i].slotName = vSlotNames[i - 1].c_str();
    if (vSlotNames.empty() || count < 3 || k < 0) return;

    const FsaRes& res = *net->pNets[k];
    const float enhance = cfg->fsa_slot_enhance;
    int32_t slotFrames = 0;
    float slotAc = 0.0f;
    for (size_t i = 0; i < vSlotNames.size(); ++i) {
      const std::string& name = vSlotNames[i];
      auto it = res.slotFlags.find(MurmurHash::MurmurHash64A(name.data(), name.size(), 0));
      if (it == res.slotFlags.end() || !it->second) continue;
      slotFrames += vWords[i + 1].endFrame - vWords[i].endFrame;
      slotAc += vWords[i + 1].acScore - vWords[i].acScore;
    }
    if (slotFrames == 0) return;
    const DecWord& w0 = vWords.front();
    const DecWord& wp = vWords[count - 2];
    const DecWord& wl = vWords.back();
    const int32_t innerFrames =
        (result.frameCount - (w0.endFrame + 1)) - (wl.endFrame - wp.endFrame);
    const float innerAc = (result.acScore - w0.acScore) - (wl.acScore - wp.acScore);
    const int32_t d = innerFrames == 0 ? 0 : (2 * slotFrames) / (3 * innerFrames);
    // A zero acoustic divisor gives no meaningful ratio: no adjustment.
    if (innerAc == 0.0f) return;
    const float delta = static_cast<float>(1 - d) * (1.0f - (2.0f * slotAc) / (3.0f * innerAc)) *
                        (enhance - 1.0f) * slotAc;
    if (std::isfinite(delta) && std::isfinite(result.acScore + delta)) result.acScore += delta;
  }
}

template bool DeccoderInst<WfstNet>::collect_speech_arcs();
template bool DeccoderInst<DecFsaNetMgr>::collect_speech_arcs();
template double DeccoderInst<WfstNet>::path_ratio();
template double DeccoderInst<DecFsaNetMgr>::path_ratio();
template int32_t DeccoderInst<WfstNet>::path_confidence();
template int32_t DeccoderInst<DecFsaNetMgr>::path_confidence();
template double DeccoderInst<WfstNet>::worst_word_ratio();
template double DeccoderInst<DecFsaNetMgr>::worst_word_ratio();
template void DeccoderInst<WfstNet>::add_slots(DecResult&);
template void DeccoderInst<DecFsaNetMgr>::add_slots(DecResult&);
template int DeccoderInst<WfstNet>::wDecGetResult(DecResult&, bool);
template int DeccoderInst<DecFsaNetMgr>::wDecGetResult(DecResult&, bool);

}  // namespace VELM_OXA
