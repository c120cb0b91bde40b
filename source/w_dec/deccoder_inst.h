// DeccoderInst<T>: what the network decoder (T = WfstNet) and the grammar
// decoder (T = DecFsaNetMgr) hold besides their search: the bound resources,
// the instance's own configuration copy and session id, the results of the
// last utterance, the lattice and the hot-word tree; and the DecInst slots
// that read them (parameters, the hot-word tree, the frame count, the
// lattice dump). wDecDecoder<T> derives from it and runs the search.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cfg_oxa_dec.h"
#include "dec/dec_result.h"
#include "dec/lat_def.h"
#include "dec/w_dec_api.h"
#include "dec_net.h"
#include "dec_records.h"
#include "dec_res_binding.h"
#include "lat_compose.h"
#include "lat_gen.h"
#include "phone_loop.h"

class HotTree;

namespace VELM_OXA {

// The instance parameter calls every decoder object answers alike, on its
// configuration copy and session id (255 characters and the NUL at most).
// The checked forms log and refuse null or unknown names (12013, 12014)
// before the plain ones: an ordinary key changes `cfg`, "wdec_param_sid"
// sets `sid`; reading gives 12010 when buf is too small.
int dec_set_parameter(CFG_OXA_DEC& cfg, char* sid, const char* key, const char* value);
int dec_get_parameter(const CFG_OXA_DEC& cfg, const char* sid, const char* key, char* buf, int len);
int dec_set_instance_parameter(CFG_OXA_DEC& cfg, char* sid, const char* key, const char* value);
int dec_get_instance_parameter(const CFG_OXA_DEC& cfg, const char* sid, const char* key, char* buf,
                               int len);

template <class T>
class DeccoderInst : public DecInst {
 public:
  static const int kSidSize = 256;

  DeccoderInst();
  ~DeccoderInst() override;

  // An ordinary key changes the configuration copy; "wdec_param_sid" sets
  // the session id (at most 255 characters). 0, 12013 or 12014.
  int wDecSetParameter(const char* key, const char* value) override;
  // 0, 12010 (buffer too small, nothing written), 12013 or 12014 (no buffer).
  int wDecGetParameter(const char* key, char* buf, int len) override;

  // The one-best result of the final (or current best) path: words in time
  // order with sentence marks only at the ends, patch words dropped. 0, or
  // 12004 when not running (result all zero). The words live in vWords until
  // the next call.
  int wDecGetResult(DecResult& result, bool isMandarin) override;
  // The word lattice of the last utterance (the member `lattice`, owned by
  // the decoder): as generated for a network lattice, without epsilon arcs
  // for a grammar one. 0, 12014 without a final path, 12015 or -1 for a
  // grammar lattice that is too large or cannot be reduced (then null).
  int wDecGenerateLattice(void** lattice, int& kind) override;
  // iNode of the final node, -1 without one.
  int wDecGetFinalnodeId() override;
  // The word table's text; "-" for ids it lacks, or the final grammar
  // network's extended word. Always 0.
  int wDecGetWordStr(int wordId, std::string& word) override;
  // Index of `slotName` among the final grammar network's slots, or -1
  // (always -1 for the network decoder and without a final node).
  int wDecGetFSASlotId(const char* slotName) override;

  HotTree* wDecGetHotTree() override { return hotTree; }
  int wDecGetDecFrame() const override { return frameCount; }
  int wDecPrintLattice(void* lattice, const char* path) override;
  int wDecGetDecoderType() const override { return DecNet<T>::kKind; }

  // Resources bound by the last start (borrowed).
  DecResBinding binding;
  T* net;
  const int32_t* stateMap;  // output of state j of triphone t at (t - 1) * states + j - 1
  int64_t stateMapSize;

  std::unique_ptr<CFG_OXA_DEC> cfg;  // this instance's configuration
  char sid[kSidSize];
  int frameCount;  // frames decoded since the start or the last reset
  int nState_;     // HMM states per arc, from cfg's state_count
  uint8_t bRunning;
  uint8_t bLastFrame;
  uint8_t bFirstFrame;
  uint8_t bWfstLattice;
  uint8_t bHasBlankTriphone;
  uint8_t bPatched;
  int32_t nBlankTriphone;
  OXA_LANGUAGE_TYPE language;
  tagPath* pMaxPath;    // best path of the last frame; after the last one, the final path
  tagNode* pFinalNode;  // node of the chosen final network node, or null
  HotTree* hotTree;     // made by wDecStart, freed by wDecStop
  std::unique_ptr<LatticeVelm<int>> lattice;
  // Kept between utterances so that a lattice allocates nothing once grown:
  // the generator and the grammar path's lattice before epsilon removal.
  LatGen latGen;
  LatticeVelm<int> fsaTempLattice;
  EpsRemovalWork epsWork;     // the grammar lattice's epsilon removal
  LatComposeWork latCompose;  // the grammar lattice's composition
  std::vector<DecWord> vWords;
  std::vector<std::string> vSlotNames;
  // wDecGetResult's walk back over the best path (latest first): the words
  // met and the HMM records. Kept between calls, with their texts' capacity,
  // so that partial results allocate nothing once grown.
  struct Collected {
    int32_t wordId;
    std::string text;
    const tagPath* path;
    int32_t frame;
  };
  struct CollectedHmm {
    int32_t triphoneId;
    int32_t frame;
    float acScore;
  };
  std::vector<Collected> collected_;
  size_t nCollected_ = 0;
  std::vector<CollectedHmm> collectedHmms_;
  // The final path's arcs of speech and the frames its words end at (both
  // latest first), as path_ratio and worst_word_ratio read them.
  struct SpeechArc {
    int32_t first;
    int32_t last;
    int64_t acBefore;  // the path's acoustic score before `first`
    int64_t acAfter;   // and after `last`
    int32_t entries;
  };
  std::vector<SpeechArc> speechArcs_;
  std::vector<int32_t> wordEnds_;
  int nAltShift;
  int nAltMax;
  // The filler path beside the search, stepped with every frame it decodes.
  PhoneLoop phoneLoop;

  // Grammar decoder: network of the final node (kept in the manager's
  // nCurNet), -1 without one; always -1 for the network decoder.
  int final_net_index();
  // Grammar decoder: slot names of the result's inner words and the slot
  // score adjustment (nothing for the network decoder).
  void add_slots(DecResult& result);
  // Sentence-begin or -end word id of the bound network (-1 without one).
  int32_t sentence_word(bool begin) const;
  // Fills speechArcs_ and wordEnds_ from the final path; false (both empty)
  // without a path or when phoneLoop did not see every frame.
  bool collect_speech_arcs();
  // The final path's ratio to phoneLoop (PhoneLoop::ratio), from its
  // acoustic score, the entries of outputs the loop does not give free along
  // it, and its frames of speech: from the first frame of its first arc that
  // reads such an output to the last frame of its last one. NaN without a
  // path or when the loop did not see every frame.
  double path_ratio();
  // The grammar decoder's final path: its worst word against phoneLoop
  // (PhoneLoop::span_ratio), each word from the first frame of its first arc
  // that reads an output the loop does not give free to the last frame of
  // its last one. A word ends with the emitting arc after the one that
  // carries its label (a triphone arc carries the next phone's label). A
  // word of free outputs only (silence) is not measured. NaN as
  // path_ratio(), and without an arc of speech.
  double worst_word_ratio();
  // As PhoneLoop::confidence maps the ratio cfg->confidence_unit names
  // (0 path_ratio(), 1 worst_word_ratio() for the grammar decoder; the
  // network decoder always the first), or kNoConfidence.
  int32_t path_confidence();

 private:
  DeccoderInst(const DeccoderInst&) = delete;
  DeccoderInst& operator=(const DeccoderInst&) = delete;
};

extern template class DeccoderInst<WfstNet>;
extern template class DeccoderInst<DecFsaNetMgr>;

}  // namespace VELM_OXA
