/*
 * Drives up to three single decoders as one: an optional network decoder, a main grammar decoder
 * and a dialect grammar decoder. A start sorts the resource entries into one list per member,
 * frames then go to the members in that order, and a result request picks the side that later
 * calls read. That choice lives in bWfstResult_ and bMainFsa_, so word strings, slot ids and final
 * nodes belong to the latest result request. A null pDecWfstInst_ marks the grammar-only form, and
 * the shared methods test that pointer rather than the class.
 */
#include "dec_composite.h"

#include <cmath>
#include <cstring>

#include "dec/dec_result.h"
#include "dec/w_dec_api.h"
#include "dec_guard.h"
#include "dec_res_parser.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"

namespace VELM_OXA {

namespace {

// One below DecResLists::kMaxEntries. An entry adds at most one item to each list, so 19 entries
// cannot overfill a list of 20.
const int kMaxResEntries = 19;

// Hands the code back after logging it, so a caller can report and return in one statement.
int member_failed(const char* fn, const char* member, int ret) {
  LOG(ERROR) << fn << " | " << member << "->" << fn << " err" << error_ret(ret);
  return ret;
}

int not_started(const char* fn) {
  LOG(ERROR) << " " << fn << " | not start err" << error_ret(dec_err::kNotStart);
  return dec_err::kNotStart;
}

// Does no bounds check: the entry count must already fit the list, which wDecStart ensures before
// it calls paser_dec_res.
void append(DecResLists::List& list, const tagDecResSet& e) { list.entries[list.count++] = e; }

}  // namespace

// Both grammar decoders are created even if no dialect grammar is ever loaded; bDialectFsa_
// decides whether the dialect one takes part. bWfstResult_ and bMainFsa_ start at 1 so that
// result_member has an existing member to return before any result was requested.
DecCompositeInst::DecCompositeInst(bool network)
    : cfg(new CFG_OXA_DEC(CFG_OXA_DEC::engine_copy())),
      sid(),
      bStarted(0),
      pDecWfstInst_(network ? new wDecDecoder<WfstNet>() : nullptr),
      pDecFsaInst_(new wDecDecoder<DecFsaNetMgr>()),
      pDecDialectFsaInst_(new wDecDecoder<DecFsaNetMgr>()),
      bDialectFsa_(0),
      bWfstResult_(1),
      bMainFsa_(1),
      bLastFsaResult_(0) {
  std::strcpy(sid, "undefined");
}

// The members were handed the address of cfg at start, so they are destroyed in the body, while
// cfg still exists.
DecCompositeInst::~DecCompositeInst() {
  std::strcpy(sid, "undefined");
  bStarted = 0;
  pDecWfstInst_.reset();
  pDecFsaInst_.reset();
  pDecDialectFsaInst_.reset();
}

WfstFsaInst::WfstFsaInst() : DecCompositeInst(true) {
  LOG(INFO) << "WfstFsaInst | Wfst fsa create inst function | success";
}

MultiFsaInst::MultiFsaInst() : DecCompositeInst(false) {
  LOG(INFO) << "MultiFsaInst | Multi fsa create inst function | success";
}

int DecCompositeInst::wDecSetParameter(const char* key, const char* value) {
  return dec_set_parameter(*cfg, sid, key, value);
}

int DecCompositeInst::wDecGetParameter(const char* key, char* buf, int len) {
  return dec_get_parameter(*cfg, sid, key, buf, len);
}

int DecCompositeInst::paser_dec_res(const tagDecResSet* entries, int n, DecResLists* lists) {
  bDialectFsa_ = 0;
  lists->wfst.count = lists->fsa.count = lists->dialect.count = 0;
  lists->dialectFsa = false;
  int wordSymsAt = -1;  // position of the common word symbols in the main list
  bool mainWordSyms = false;
  for (int i = 0; i < n; ++i) {
    const tagDecResSet& e = entries[i];
    switch (dec_res_kind(e)) {
      case WDEC_RES_MAP:
      case WDEC_RES_TRIPHONESYMS:
        append(lists->wfst, e);
        append(lists->fsa, e);
        append(lists->dialect, e);
        break;
      case WDEC_RES_WFST_NET:
      case WDEC_RES_HOTWORD:
        append(lists->wfst, e);
        break;
      case WDEC_RES_FSA_NET:
        append(lists->fsa, e);
        break;
      case WDEC_RES_FSA_DIALECT_NET:
        append(lists->dialect, e);
        bDialectFsa_ = 1;
        lists->dialectFsa = true;
        break;
      case WDEC_RES_WORDSYMS:
        append(lists->wfst, e);
        // The common table holds the place only until a main one turns up. MAP, WORDSYMS, FSA_NET,
        // WORDSYMS_MAIN gives the main list MAP, WORDSYMS_MAIN, FSA_NET; with WORDSYMS_MAIN first,
        // a later WORDSYMS goes to the network list alone.
        if (!mainWordSyms) {
          wordSymsAt = lists->fsa.count;
          append(lists->fsa, e);
        }
        break;
      case WDEC_RES_WORDSYMS_MAIN:
        mainWordSyms = true;
        // Overwriting in place keeps the list's order and count. Clearing the position makes a
        // second WORDSYMS_MAIN append instead of replacing the first.
        if (wordSymsAt >= 0) {
          lists->fsa.entries[wordSymsAt] = e;
          wordSymsAt = -1;
        } else {
          append(lists->fsa, e);
        }
        break;
      case WDEC_RES_WORDSYMS_DIALECT:
        append(lists->dialect, e);
        break;
      default:  // not in the table, or RES_UNDEDEFINE
        LOG(ERROR) << "DeccoderInst::wParseRes | unknow res type"
                   << error_ret(dec_err::kInvParaVal);
        return dec_err::kInvParaVal;
    }
  }
  return 0;
}

int DecCompositeInst::wDecStart(tagDecResSet* entries, int n, OXA_LANGUAGE_TYPE language,
                                CFG_OXA_DEC*) {
  return dec_guarded("wDecStart", [&] {
    // Tested before the resources are sorted, because paser_dec_res rewrites bDialectFsa_, which
    // the running session depends on.
    if (bStarted) {
      LOG(ERROR) << "wDecStart | decoder already start" << error_ret(dec_err::kAlreadyStart);
      return dec_err::kAlreadyStart;
    }
    if (n < 1 || n > kMaxResEntries || entries == nullptr) {
      LOG(ERROR) << "wDecStart | nResCount out of Range" << error_ret(dec_err::kOutOfRange);
      return dec_err::kOutOfRange;
    }
    std::unique_ptr<DecResLists> lists(new DecResLists());
    int ret = paser_dec_res(entries, n, lists.get());
    if (ret != 0) return ret;
    struct Member {
      DecInst* dec;
      DecResLists::List* list;
      const char* name;
    } members[3];
    int count = 0;
    // The array order is the start order, and the undo loop below walks it backwards.
    if (pDecWfstInst_) members[count++] = {pDecWfstInst_.get(), &lists->wfst, "pDecWfstInst_"};
    members[count++] = {pDecFsaInst_.get(), &lists->fsa, "pDecFsaInst_"};
    if (bDialectFsa_ && lists->dialect.count > 0)
      members[count++] = {pDecDialectFsaInst_.get(), &lists->dialect, "pDecDialectFsaInst_"};
    for (int i = 0; i < count; ++i) {
      // Members get this object's own cfg; the configuration argument of the call is unnamed and
      // ignored.
      ret = members[i].dec->wDecStart(members[i].list->entries, members[i].list->count, language,
                                      cfg.get());
      if (ret == 0) continue;
      // If the third member fails (i = 2), members 1 and 0 are stopped but the failing one is not.
      // Their stop codes are dropped so that the caller sees the code that caused the failure.
      member_failed("wDecStart", members[i].name, ret);
      // All or nothing: the members started before are stopped again.
      for (int k = i - 1; k >= 0; --k) members[k].dec->wDecStop();
      bDialectFsa_ = 0;
      return ret;
    }
    // The dialect member takes part only when it was started.
    if (count < (pDecWfstInst_ ? 3 : 2)) bDialectFsa_ = 0;
    bStarted = 1;
    bWfstResult_ = 1;
    LOG(INFO) << "wDecStart | WFST_FSA wDecStart function | success";
    return 0;
  });
}

// The configuration is overwritten in place, before the members stop, so the pointer they were
// given stays valid and values changed in this copy during the session are dropped. If a member
// fails, those after it are not asked to stop and bStarted stays 1.
int DecCompositeInst::wDecStop() {
  return dec_guarded("wDecStop", [&] {
    if (!bStarted) return not_started("wDecStop");
    *cfg = CFG_OXA_DEC::engine_copy();
    int ret;
    if (pDecWfstInst_ && (ret = pDecWfstInst_->wDecStop()) != 0)
      return member_failed("wDecStop", "pDecWfstInst_", ret);
    if ((ret = pDecFsaInst_->wDecStop()) != 0)
      return member_failed("wDecStop", "pDecFsaInst_", ret);
    if (bDialectFsa_ && (ret = pDecDialectFsaInst_->wDecStop()) != 0)
      return member_failed("wDecStop", "pDecDialectFsaInst_", ret);
    bStarted = 0;
    bWfstResult_ = 1;
    LOG(INFO) << "wDecStop | " << tag() << " wDecStop function | success";
    return 0;
  });
}

// MultiFsaInst skips the running test and passes the reset on even before a start. bLastFsaResult_
// is left alone here, as in start and stop, so an empty result can carry the flag of an earlier
// utterance.
int DecCompositeInst::wDecReset() {
  return dec_guarded("wDecReset", [&] {
    if (pDecWfstInst_ && !bStarted) return not_started("wDecReset");
    int ret;
    if (pDecWfstInst_ && (ret = pDecWfstInst_->wDecReset()) != 0)
      return member_failed("wDecReset", "pDecWfstInst_", ret);
    if ((ret = pDecFsaInst_->wDecReset()) != 0)
      return member_failed("wDecReset", "pDecFsaInst_", ret);
    if (bDialectFsa_ && (ret = pDecDialectFsaInst_->wDecReset()) != 0)
      return member_failed("wDecReset", "pDecDialectFsaInst_", ret);
    if (pDecWfstInst_) bWfstResult_ = 1;
    LOG(INFO) << "wDecReset | " << tag() << " wDecReset function | success";
    return 0;
  });
}

// A failure returns at once: if the main grammar decoder fails, the network decoder has already
// been given the frame and the dialect one does not get it.
int DecCompositeInst::wDecProcessFrame(const short* scores, bool last) {
  return dec_guarded("wDecProcessFrame", [&] {
    PerfLogRpt perf("wDecProcessFrame");
    if (!bStarted) return not_started("wDecProcessFrame");
    int ret;
    if (pDecWfstInst_ && (ret = pDecWfstInst_->wDecProcessFrame(scores, last)) != 0)
      return member_failed("wDecProcessFrame", "pDecWfstInst_", ret);
    if ((ret = pDecFsaInst_->wDecProcessFrame(scores, last)) != 0)
      return member_failed("wDecProcessFrame", "pDecFsaInst_", ret);
    LOG(INFO) << "wDecProcessFrame | WFST_FSA wDecProcessFrame function | success";
    if (bDialectFsa_) {
      if ((ret = pDecDialectFsaInst_->wDecProcessFrame(scores, last)) != 0)
        return member_failed("wDecProcessFrame", "pDecDialectFsaInst_", ret);
      LOG(INFO) << "wDecProcessFrame | WFST_FSA wDecProcessFrame function | success";
    }
    return 0;
  });
}

DecInst* DecCompositeInst::result_member() {
  // bWfstResult_ counts only together with a network member, because in MultiFsaInst it stays 1
  // although there is none.
  if (pDecWfstInst_ && bWfstResult_) return pDecWfstInst_.get();
  if (bMainFsa_) return pDecFsaInst_.get();
  return pDecDialectFsaInst_.get();
}

int DecCompositeInst::wDecGetFinalnodeId() { return result_member()->wDecGetFinalnodeId(); }

int DecCompositeInst::wDecGetWordStr(int wordId, std::string& word) {
  return result_member()->wDecGetWordStr(wordId, word);
}

int DecCompositeInst::wDecGetFSASlotId(const char* slotName) {
  // Answers -1 without a look-up while the network holds the result; a grammar side must have been
  // chosen first.
  if (pDecWfstInst_ && bWfstResult_) return -1;
  return result_member()->wDecGetFSASlotId(slotName);
}

HotTree* DecCompositeInst::wDecGetHotTree() {
  return pDecWfstInst_ ? pDecWfstInst_->wDecGetHotTree() : nullptr;
}

int DecCompositeInst::wDecGetDecFrame() const {
  return pDecWfstInst_ ? pDecWfstInst_->wDecGetDecFrame() : pDecFsaInst_->wDecGetDecFrame();
}

// Follows the side chosen by the last result request, so the result has to be fetched first. After
// a start or a reset, the network composite answers from the network decoder.
int DecCompositeInst::wDecGenerateLattice(void** lattice, int& kind) {
  return dec_guarded("wDecGenerateLattice", [&] {
    PerfLogRpt perf("wDecGenerateLattice");
    if (!bStarted) return not_started("wDecGenerateLattice");
    if (lattice == nullptr) {
      LOG(ERROR) << " para ppLatticeLine is NULL. OxaErr_Dec_InvParaVal=" << dec_err::kInvParaVal;
      return dec_err::kInvParaVal;
    }
    *lattice = nullptr;
    if (pDecWfstInst_ && bWfstResult_) {
      pDecWfstInst_->bWfstLattice = 1;
      const int ret = pDecWfstInst_->wDecGenerateLattice(lattice, kind);
      if (ret != 0) return member_failed("wDecGenerateLattice", "pDecWfstInst_", ret);
      kind = 1;
      return 0;
    }
    // With dialect grammars taking part no grammar lattice is made, yet the call returns 0 with
    // kind 0 and a null *lattice, so a caller must test the pointer as well as the code.
    if (bMainFsa_ && !bDialectFsa_) {
      pDecFsaInst_->bWfstLattice = 0;
      const int ret = pDecFsaInst_->wDecGenerateLattice(lattice, kind);
      if (ret != 0) return member_failed("wDecGenerateLattice", "pDecFsaInst_", ret);
    }
    kind = 0;
    return 0;
  });
}

namespace {

// The grammar member asked for: the dialect one only while it runs.
wDecDecoder<DecFsaNetMgr>* grammar_side(DecCompositeInst& c, bool isMandarin) {
  // A dialect request falls back to the main grammars when the dialect decoder is not in use.
  // Callers compare the returned pointer to set bMainFsa_, because isMandarin alone does not tell
  // which side answered.
  if (!isMandarin && c.bDialectFsa_ && c.pDecDialectFsaInst_->bRunning)
    return c.pDecDialectFsaInst_.get();
  return c.pDecFsaInst_.get();
}

}  // namespace

bool WfstFsaInst::choose_result(const DecResult& w, const DecResult& g, bool patched,
                                const CFG_OXA_DEC& cfg, uint8_t& lastFsa, DecResult& result) {
  // Either test below is enough to pick the network. Take g.acScore -1200 over 100 frames,
  // fPatchPerFrameAcScore -20, fsaScale 1.5 and no patch: -12 is not below -20, so -1800 decides.
  // A w.acScore of -1700 picks the network, -1900 keeps the grammar.
  const float m = patched ? cfg.patchScale : 1.0f;
  const float perFrame = g.acScore / static_cast<float>(g.frameCount);
  // A per-frame value that is not a number fails the comparison and keeps
  // the grammar side; equality goes to the grammar side too.
  const bool network =
      perFrame < cfg.fPatchPerFrameAcScore || (g.acScore * cfg.fsaScale) * m < w.acScore;
  result = network ? w : g;
  const DecResult& chosen = network ? w : g;
  // A result without words takes the flag of the last one that had some: after grammar words, an
  // empty network result gets flag 1 although the function returns false.
  if (chosen.wordCount != 0) {
    lastFsa = network ? 0 : 1;
    result.flag = lastFsa;
  } else {
    result.flag = lastFsa;
  }
  return !network;
}

int WfstFsaInst::wDecGetResult(DecResult& result, bool isMandarin) {
  return dec_guarded("wDecGetResult", [&] {
    result = DecResult();
    // Set before anything can fail, so that after an error the getters do not follow a grammar
    // choice left from an earlier request.
    bWfstResult_ = 1;
    if (!bStarted) return not_started("wDecGetResult");
    wDecDecoder<DecFsaNetMgr>* fsa = grammar_side(*this, isMandarin);
    bMainFsa_ = fsa == pDecFsaInst_.get();
    // Cleared before the network call, because the value read afterwards for choose_result must
    // not be left over from an earlier result.
    pDecWfstInst_->bPatched = 0;
    DecResult w;
    int ret = pDecWfstInst_->wDecGetResult(w, true);
    if (ret != 0) return member_failed("wDecGetResult", "pDecWfstInst_", ret);
    // Stays in place if the grammar decoder fails: the caller gets the error code, and the result
    // agrees with bWfstResult_ being 1.
    result = w;
    DecResult g;
    ret = fsa->wDecGetResult(g, true);
    if (ret != 0)
      return member_failed("wDecGetResult", bMainFsa_ ? "pDecFsaInst_" : "pDecDialectFsaInst_",
                           ret);
    if (choose_result(w, g, pDecWfstInst_->bPatched != 0, *cfg, bLastFsaResult_, result))
      bWfstResult_ = 0;
    LOG(INFO) << "wDecGetResult | WFST_FSA wDecResult function | success";
    return 0;
  });
}

int MultiFsaInst::wDecGetResult(DecResult& result, bool isMandarin) {
  return dec_guarded("wDecGetResult", [&] {
    result = DecResult();
    if (!bStarted) return not_started("wDecGetResult");
    wDecDecoder<DecFsaNetMgr>* fsa = grammar_side(*this, isMandarin);
    bMainFsa_ = fsa == pDecFsaInst_.get();
    const int ret = fsa->wDecGetResult(result, true);
    if (ret != 0)
      return member_failed("wDecGetResult", bMainFsa_ ? "pDecFsaInst_" : "pDecDialectFsaInst_",
                           ret);
    // There is no score rule here, so the flag is 1 even for a result without words, and
    // bLastFsaResult_ is not touched.
    result.flag = 1;
    LOG(INFO) << "wDecGetResult | WFST_FSA wDecResult function | success";
    return 0;
  });
}

}  // namespace VELM_OXA
