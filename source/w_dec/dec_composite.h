// The composite decoders: several single decoders driven side by side on
// the same score frames, behind one DecInst.
//   WfstFsaInst ("wfst_fsa", "wfst_multifsa"): a network decoder and two
//     grammar decoders (main and dialect grammars); after the utterance the
//     network or the requested grammar result, by a score rule.
//   MultiFsaInst ("multifsa"): the two grammar decoders; the result of the
//     side the caller asks for.
// A start routes the session's resource list to the members by kind and
// starts them in order; it is all or nothing: when a member fails, the
// members already started are stopped again, in reverse order, and the
// failing code is returned. Frames go to every running member in order on
// the caller's thread, so a composite frame costs its members' frames.
// Calls that read a result (final node, word strings, slot ids) go to the
// member that produced it. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "cfg_oxa_dec.h"
#include "dec/w_dec_api.h"
#include "w_dec_decoder.h"

namespace VELM_OXA {

// The three member lists of one start (each at most 20 entries).
struct DecResLists {
  static const int kMaxEntries = 20;
  struct List {
    tagDecResSet entries[kMaxEntries];
    int count;
  };
  List wfst, fsa, dialect;
  bool dialectFsa;  // an FSA_DIALECT_NET entry was routed
};

class DecCompositeInst : public DecInst {
 public:
  static const int kSidSize = 256;

  ~DecCompositeInst() override;

  int wDecSetParameter(const char* key, const char* value) override;
  int wDecGetParameter(const char* key, char* buf, int len) override;
  // 0; 12004 not running (the network composite); a member's code.
  int wDecReset() override;
  // 0; 12005 running; 12015 count outside 1..19; 12014 an unknown kind; a
  // member's code (the members started before it are stopped again).
  int wDecStart(tagDecResSet* entries, int n, OXA_LANGUAGE_TYPE language,
                CFG_OXA_DEC* config) override;
  // 0; 12004 not running; a member's code (the composite stays running).
  int wDecStop() override;
  // 0; 12004 not running; the first failing member's code.
  int wDecProcessFrame(const short* scores, bool last) override;
  // The chosen side's lattice (kind 1 network, 0 grammar); a grammar
  // lattice only for the main grammars without dialect grammars running.
  int wDecGenerateLattice(void** lattice, int& kind) override;
  int wDecGetFinalnodeId() override;
  int wDecGetWordStr(int wordId, std::string& word) override;
  int wDecGetFSASlotId(const char* slotName) override;
  int wDecUpdateDecRes(tagDecResSet*, int) override { return 0; }
  HotTree* wDecGetHotTree() override;
  int wDecGetDecFrame() const override;
  int wDecPrintLattice(void*, const char*) override { return 0; }
  int wDecGetDecoderType() const override { return kDecKindComposite; }

  // Routes `n` entries into the member lists (RES_MAP and TRIPHONESYMS to
  // all; WORDSYMS to the network and, unless WORDSYMS_MAIN replaces it, the
  // main grammars; ...) and sets bDialectFsa_. 0, or 12014 at an unknown kind.
  int paser_dec_res(const tagDecResSet* entries, int n, DecResLists* lists);

  std::unique_ptr<CFG_OXA_DEC> cfg;
  char sid[kSidSize];
  uint8_t bStarted;
  std::unique_ptr<wDecDecoder<WfstNet>> pDecWfstInst_;  // null in MultiFsaInst
  std::unique_ptr<wDecDecoder<DecFsaNetMgr>> pDecFsaInst_;
  std::unique_ptr<wDecDecoder<DecFsaNetMgr>> pDecDialectFsaInst_;
  uint8_t bDialectFsa_;
  uint8_t bWfstResult_;     // the result side is the network decoder
  uint8_t bMainFsa_;        // grammar side of the last result request
  uint8_t bLastFsaResult_;  // side of the last non-empty result

 protected:
  explicit DecCompositeInst(bool network);
  // The member whose result the getters read.
  DecInst* result_member();
  // Network composite: "WFST_FSA", else "MULTI_FSA".
  const char* tag() const { return pDecWfstInst_ ? "WFST_FSA" : "MULTI_FSA"; }

 private:
  DecCompositeInst(const DecCompositeInst&) = delete;
  DecCompositeInst& operator=(const DecCompositeInst&) = delete;
};

class WfstFsaInst : public DecCompositeInst {
 public:
  WfstFsaInst();
  // The network result unless the grammar result wins the score rule; the
  // flag tells which side spoke last with words. 0; 12004 not running; a
  // member's code.
  int wDecGetResult(DecResult& result, bool isMandarin) override;

  // The score rule: the network result W unless the grammar result G holds
  // its own, i.e. W when G's per-frame acoustic score is below
  // fPatchPerFrameAcScore or G.acScore x fsaScale (x patchScale after a
  // patch word in W) is below W.acScore; equalities and a per-frame value
  // that is not a number keep G. The chosen result goes to `result` with its
  // flag: 1 for grammar words, 0 for network words, else the side that last
  // spoke with words (`lastFsa`, updated). True when G was chosen.
  static bool choose_result(const DecResult& w, const DecResult& g, bool patched,
                            const CFG_OXA_DEC& cfg, uint8_t& lastFsa, DecResult& result);
};

class MultiFsaInst : public DecCompositeInst {
 public:
  MultiFsaInst();
  // The main (isMandarin) or the dialect grammar decoder's result, flag 1;
  // the main one when no dialect grammars run. 0; 12004; a member's code.
  int wDecGetResult(DecResult& result, bool isMandarin) override;
};

}  // namespace VELM_OXA
