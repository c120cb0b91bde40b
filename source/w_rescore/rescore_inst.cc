/*
 * Holds one rescoring session: start takes the resources, get_lattice_2pass turns a decoder
 * lattice into the second-pass lattice, get_result reads results from it, and stop lets the
 * session go. bStart_ guards this order; reset drops the data of one utterance and keeps the
 * session. Each instance works on its own copy of the configuration, taken at creation and renewed
 * at stop. The conditional steps go through pStages_, so they can be replaced without touching the
 * pass.
 */
#include "rescore_inst.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "epsilon_removal.h"
#include "log/logging.h"
#include "res_loader/lm_res_parser.h"
#include "rescore/w_rescore_api.h"
#include "rescore_lattice.h"
#include "wfst/word_syms_res.h"

namespace VELM_OXA {

namespace {

// One object serves all instances that have no stages of their own; it has no fields, so sharing
// it mixes no state.
PassStages& default_stages() {
  static PassStages stages;
  return stages;
}

// The type name of an entry, at most its 16 bytes.
std::string type_of(const RescoreResSet& e) {
  // A name that fills the whole field has no terminator, so the length is bounded by the field
  // size.
  return std::string(e.szResType, strnlen(e.szResType, sizeof e.szResType));
}

}  // namespace

RescoreInst::RescoreInst()
    : pCfg_(new CFG_RESCORE(CFG_RESCORE::get_inst())),
      bStart_(false),
      szSid_(),
      pNgramPool_(new FixElementMemPool<NgramPointToArc>(64, 1, 1)),
      pLattice2pass_(new LatticeVelm<int>()),
      pWordSyms_(nullptr),
      pWordPool_(new NbestMempool<wRecWord>(kWordPoolSize)),
      pRlmModel_(nullptr),
      pHotTree_(nullptr),
      nLmOrder_(3),
      pStages_(&default_stages()) {
  std::strcpy(szSid_, "UNDEFINED");
  wRecWord* words = pWordPool_->buffer();
  // Each slot is constructed in place, because NbestMsgReset assigns to the slots and needs live
  // objects there.
  for (int i = 0; i < kWordPoolSize; ++i) new (&words[i]) wRecWord();
}

RescoreInst::~RescoreInst() {
  wRecWord* words = pWordPool_->buffer();
  // Ended by hand while the buffer still exists; the pool itself is released after this body, with
  // the other members.
  for (int i = 0; i < kWordPoolSize; ++i) words[i].~wRecWord();
}

// Clears the result list and the word slots together, so pointers from an earlier result request
// must not be used after this.
void RescoreInst::NbestMsgReset() {
  pNbestRlt_.clear();
  pWordPool_->set_used(0);
  wRecWord* words = pWordPool_->buffer();
  for (int i = 0; i < kWordPoolSize; ++i) words[i] = wRecWord();
}

int RescoreInst::reset() {
  pNgramPool_->reset();
  pLattice2pass_->reset();
  // The swap gives the memory back, where clear() would keep the capacity.
  std::vector<wRecWord>().swap(vecOnebestWords_);
  NbestMsgReset();
  rlm_.reset();
  return 0;
}

int RescoreInst::start(const RescoreResSet* set, int n) {
  if (bStart_) {
    LOG(ERROR) << " para !bStart_ is NULL. OxaErr_Rescore_AlreadyStart="
               << rescore_err::kAlreadyStart;
    return rescore_err::kAlreadyStart;
  }
  if (set == nullptr) {
    LOG(ERROR) << " para pResSet is NULL. OxaErr_Rescore_InvParaVal=" << rescore_err::kInvParaVal;
    return rescore_err::kInvParaVal;
  }
  // A start that failed half-way leaves bStart_ false, so stop() would refuse to run; what it had
  // set of these is dropped here instead.
  pWordSyms_ = nullptr;
  pRlmModel_ = nullptr;
  rlm_.stop();
  // Entries may come in any order, and of two with the same type the later one counts. An unknown
  // type ends the start, even when the entries before it were good.
  for (int i = 0; i < n; ++i) {
    const std::string type = type_of(set[i]);
    void* res = set[i].pRes;
    if (type == "WORDSYMS") {
      pWordSyms_ = static_cast<const WordSymsRes*>(res);
      if (pWordSyms_ == nullptr) {
        LOG(ERROR) << "RescoreInst::start | this->pWordSyms_ is NULL"
                   << error_ret(rescore_err::kResMissing);
        return rescore_err::kResMissing;
      }
    } else if (type == "LM") {
      // The order is fixed here, so use_higher_ngram must be set before the start to have an
      // effect in this session.
      nLmOrder_ = pCfg_->use_higher_ngram ? 4 : 3;
      const int ret = lookUpScore_.start(static_cast<const LMResParser*>(res), nLmOrder_);
      if (ret != 0) {
        LOG(ERROR) << "RescoreInst::start | pLookUpScore_->start err" << error_ret(ret);
        return ret;
      }
    } else if (type == "RLM") {
      // Only remembered here; the model is started after the loop, once the whole list has been
      // accepted.
      pRlmModel_ = res;
    } else if (type == "RES_HOTWORD") {
      // Grammar-only decoders hand no tree: no hot words.
      pHotTree_ = static_cast<const HotTree*>(res);
    } else {
      LOG(ERROR) << "RescoreInst::start | invalid res type, res_type = " << type
                 << error_ret(rescore_err::kNotSupported);
      return rescore_err::kNotSupported;
    }
  }
  // The recurrent model rescores every result of the session; a model it
  // cannot run leaves it unarmed and the session goes on without it.
  if (pRlmModel_ != nullptr && rlm_.start(pRlmModel_) != 0) {
    LOG(WARNING) << "RescoreInst::start | recurrent model refused, results are not rescored by it";
  }
  pPYTree_.reset();
  // Built after the loop because it needs both the hot tree and the word symbols. With both known
  // to be non-null, the null error of create_py_tree cannot occur, so its code is not read.
  if (pHotTree_ != nullptr && pHotTree_->pRoot != nullptr && pWordSyms_ != nullptr &&
      !pWordSyms_->units.empty()) {
    pPYTree_.reset(new PYTree);
    pPYTree_->create_py_tree(pHotTree_, pWordSyms_);
  }
  reset();
  // Takes the session id as it is now: "UNDEFINED\n" if none was set. A later change of the id
  // does not reach this text before the next start.
  strErr_ = std::string(szSid_) + "\n";
  // Set last, so that each early return above leaves the instance unstarted.
  bStart_ = true;
  return 0;
}

// Parameters set on the instance last until here, since the configuration goes back to the
// engine-wide values. The session id is kept outside it and survives.
int RescoreInst::stop() {
  if (!bStart_) {
    LOG(ERROR) << " para bStart_ is NULL. OxaErr_Rescore_NotStart=" << rescore_err::kNotStart;
    return rescore_err::kNotStart;
  }
  *pCfg_ = CFG_RESCORE::get_inst();
  pWordSyms_ = nullptr;
  pPYTree_.reset();
  rlm_.stop();
  pRlmModel_ = nullptr;
  reset();
  strErr_.clear();
  lookUpScore_.close_file();
  bStart_ = false;
  return 0;
}

int RescoreInst::get_lattice_2pass(void* p) {
  if (!bStart_) {
    LOG(ERROR) << " para bStart_ is NULL. OxaErr_Rescore_NotStart=" << rescore_err::kNotStart;
    return rescore_err::kNotStart;
  }
  LatticeVelm<int>* lattice = static_cast<LatticeVelm<int>*>(p);
  // Emptied before anything can fail, so that a refused or skipped lattice never leaves the
  // previous utterance's result behind.
  pLattice2pass_->reset();
  const size_t nodes = lattice->vNodes.size();
  // Both node limits are themselves allowed, and so is exactly kMaxArcs.
  if (nodes < static_cast<size_t>(kMinNodes) || nodes > static_cast<size_t>(kMaxNodes) ||
      lattice->nArcNum > kMaxArcs) {
    LOG(INFO) << "RescoreInst::get_lattice_2pass | Generate 2pass lattice | success (not rescored: "
              << nodes << " nodes, " << lattice->nArcNum << " arcs)";
    return 0;
  }
  // Epsilon removal closes over epsilon paths: a cycle would make it endless.
  if (has_cycle(*lattice)) {
    LOG(ERROR) << "RescoreInst::get_lattice_2pass | the lattice has a cycle"
               << error_ret(rescore_err::kInvParaVal);
    return rescore_err::kInvParaVal;
  }
  try {
    std::unique_ptr<LatticeVelm<int>> plain(new LatticeVelm<int>());
    int ret = removeEpsionArc(lattice, plain.get());
    if (ret != 0) {
      LOG(ERROR) << "RescoreInst::get_lattice_2pass | removeEpsionArc err" << error_ret(ret);
      return ret;
    }
    const size_t plainNodes = plain->vNodes.size();
    // Both limits must be exceeded. With a ratio of 5 and a threshold of 1000, 1200 arcs on 200
    // nodes (6 per node) are merged and cut, while 900 arcs on 100 nodes are not. The test for
    // zero nodes protects the division.
    if (pCfg_->merge_cut_lattice && plainNodes != 0 &&
        static_cast<float>(plain->nArcNum) / static_cast<float>(plainNodes) >
            pCfg_->cut_arc_node_ratio &&
        plain->nArcNum > pCfg_->cut_arc_threshold) {
      ret = pStages_->merge(*this, plain.get());
      if (ret != 0) {
        LOG(ERROR) << "RescoreInst::get_lattice_2pass | mergeLattice err" << error_ret(ret);
        return ret;
      }
      ret = pStages_->cut(*this, plain.get());
      if (ret != 0) {
        LOG(ERROR) << "RescoreInst::get_lattice_2pass | cutLattice err" << error_ret(ret);
        return ret;
      }
    }
    std::unique_ptr<LatticeVelm<OtherInfo>> copy(new LatticeVelm<OtherInfo>());
    copy_lattice(plain.get(), copy.get());
    // A failure here costs only the hot words: the pass goes on, and the code is not reported.
    if (pStages_->hot_words(*this, plain.get(), copy.get()) != 0) {
      // The partial hot-word arcs go with the copy; a fresh one is expanded.
      copy.reset(new LatticeVelm<OtherInfo>());
      copy_lattice(plain.get(), copy.get());
    }
    ret = expand(copy.get());
    if (ret != 0) {
      LOG(ERROR) << "RescoreInst::get_lattice_2pass | expand err" << error_ret(ret);
      return ret;
    }
  } catch (...) {
    // A half-built lattice must not be read by a later get_result; the exception then travels on
    // to the guard of the entry point.
    pLattice2pass_->reset();
    throw;
  }
  LOG(INFO) << "RescoreInst::get_lattice_2pass | Generate 2pass lattice | success";
  return 0;
}

int RescoreInst::get_result(wRecResult** out, int* count) {
  if (!bStart_) {
    LOG(ERROR) << " para bStart_ is NULL. OxaErr_Rescore_NotStart=" << rescore_err::kNotStart;
    return rescore_err::kNotStart;
  }
  if (out == nullptr) {
    LOG(ERROR) << " para recRlt is NULL. OxaErr_Rescore_InvParaVal=" << rescore_err::kInvParaVal;
    return rescore_err::kInvParaVal;
  }
  *out = nullptr;
  const int32_t n = pCfg_->nbest;
  int code = 0;
  // Stays 1 for the one-best paths; only a real n-best list changes it.
  size_t handed = 1;
  try {
    // The list is rebuilt by every request: nothing of an earlier one is handed out.
    pNbestRlt_.clear();
    if (n != 1) {
      code = get_nbest_from_lattice();
      // The list, not the code, decides on the fallback, whose code then replaces the first one.
      if (pNbestRlt_.empty()) {
        code = get_onebest_from_lattice();
      } else {
        if (pStages_->rlm_armed(*this)) code = pStages_->rlm_score(*this, pNbestRlt_);
        // With nbest 5 and 3 entries found, 3 are reported; with nbest 0 or below, 0 are reported
        // although the pointer is set.
        handed = std::min(pNbestRlt_.size(), static_cast<size_t>(std::max(n, 0)));
      }
    } else {
      if (pStages_->rlm_armed(*this)) {
        // The recurrent model needs candidates to choose from, so a list is built even for a
        // single result. An empty list is the only sign of failure used; the code is dropped.
        get_nbest_from_lattice();
        if (!pNbestRlt_.empty()) {
          code = pStages_->rlm_score(*this, pNbestRlt_);
          get1BestRlmScoreFromNbest();
        }
      }
      // Covers an unarmed model, an empty list and a chosen entry without words; the code of the
      // plain one-best then counts.
      if (pNbestRlt_.empty() || pNbestRlt_[0].pWords == nullptr) code = get_onebest_from_lattice();
    }
  } catch (...) {
    pNbestRlt_.clear();
    throw;
  }
  // The caller's pointer is null in this case and count is left untouched.
  if (pNbestRlt_.empty()) return code;
  *out = pNbestRlt_.data();
  if (count != nullptr) *count = static_cast<int>(handed);
  return code;
}

// Reduces the list to its best entry. Of equal scores the first wins: -12.5, -9, -9 picks the
// second entry. A score of -10000 or less, or NaN, is never chosen, and if no other exists a
// default entry takes the place.
void RescoreInst::get1BestRlmScoreFromNbest() {
  float best = -10000.0f;
  const wRecResult* chosen = nullptr;
  for (const wRecResult& r : pNbestRlt_) {
    if (r.fScore > best) {
      best = r.fScore;
      chosen = &r;
    }
  }
  // Copied before the clear, because chosen points into the list.
  const wRecResult entry = chosen == nullptr ? wRecResult() : *chosen;
  pNbestRlt_.clear();
  pNbestRlt_.push_back(entry);
}

// The instance does not own the stages, so they must outlive their use here; null brings the
// default ones back.
void RescoreInst::set_stages(PassStages* stages) {
  pStages_ = stages == nullptr ? &default_stages() : stages;
}

int RescoreInst::removeEpsionArc(LatticeVelm<int>* src, LatticeVelm<int>* dst) {
  return remove_epsilon_arcs(src, dst);
}

void RescoreInst::copy_lattice(LatticeVelm<int>* src, LatticeVelm<OtherInfo>* dst) {
  // The qualification is needed: inside the class the plain name finds this method, not the
  // namespace function.
  VELM_OXA::copy_lattice(*src, dst);
}

void RescoreInst::set_sid(const char* sid) {
  std::strncpy(szSid_, sid, kSidSize - 1);
  // strncpy writes no terminator when the id is cut to kSidSize - 1 characters.
  szSid_[kSidSize - 1] = '\0';
}

// Packs a above b in the upper 32 bits and c below: (1, 2, 3) gives 0x0010000200000003. Keys stay
// distinct while a is in 0..4095, b in 0..1048575 and c is not negative.
int64_t RescoreInst::calc_archash(int a, int b, int c) {
  const uint64_t high = static_cast<uint32_t>(b) | (static_cast<uint32_t>(a) << 20);
  return static_cast<int64_t>((high << 32) | static_cast<uint64_t>(static_cast<int64_t>(c)));
}

int RescoreInst::set_parameter(const char* name, const char* value) {
  if (name == nullptr) {
    LOG(ERROR) << " para para is NULL. OxaErr_Rescore_InvPara=" << rescore_err::kInvPara;
    return rescore_err::kInvPara;
  }
  if (value == nullptr) {
    LOG(ERROR) << " para value is NULL. OxaErr_Rescore_InvParaVal=" << rescore_err::kInvParaVal;
    return rescore_err::kInvParaVal;
  }
  const int id = rescore_param_index(name);
  if (id < 0) {
    LOG(ERROR) << "wRescoreSetParameter | invalid para error" << error_ret(rescore_err::kInvPara);
    return rescore_err::kInvPara;
  }
  // The session id lives outside the configuration, so it is handled before set_field.
  if (id == kRescoreParamSid) {
    set_sid(value);
    return 0;
  }
  if (pCfg_->set_field(id, value)) return 0;
  LOG(ERROR) << "wRescoreSetParameter | invalid para error";
  return rescore_err::kInvPara;
}

int RescoreInst::get_parameter(const char* name, char* buf, int len) {
  if (name == nullptr) {
    LOG(ERROR) << " para para is NULL. OxaErr_Rescore_InvPara=" << rescore_err::kInvPara;
    return rescore_err::kInvPara;
  }
  if (buf == nullptr) {
    LOG(ERROR) << " para value is NULL. OxaErr_Rescore_InvParaVal=" << rescore_err::kInvParaVal;
    return rescore_err::kInvParaVal;
  }
  const int id = rescore_param_index(name);
  if (id < 0) {
    LOG(ERROR) << "wRescoreGetParameter | invalid para error" << error_ret(rescore_err::kInvPara);
    return rescore_err::kInvPara;
  }
  std::string text;
  const bool special = id == kRescoreParamSid || id == kRescoreParamErrStr;
  if (id == kRescoreParamSid) {
    text = szSid_;
  } else if (id == kRescoreParamErrStr) {
    text = strErr_;
  } else if (!pCfg_->get_field(id, &text)) {
    // A buffer length of 0 or less is reported ahead of the unreadable parameter.
    if (len <= 0) {
      LOG(ERROR) << "wRescoreGetParameter | err" << error_ret(rescore_err::kBufTooSmall);
      return rescore_err::kBufTooSmall;
    }
    LOG(ERROR) << "wRescoreGetParameter | invalid para error";
    return rescore_err::kInvPara;
  }
  // The terminator counts: "UNDEFINED" needs len 10. The sign is tested first because a negative
  // len would turn into a huge size_t. When the text does not fit, nothing is written.
  if (len <= 0 || text.size() + 1 > static_cast<size_t>(len)) {
    LOG(ERROR) << "wRescoreGetParameter | err" << error_ret(rescore_err::kBufTooSmall);
    return rescore_err::kBufTooSmall;
  }
  std::memcpy(buf, text.c_str(), text.size() + 1);
  if (special) LOG(INFO) << "wRescoreGetParameter | getParameter OK";
  return 0;
}

}  // namespace VELM_OXA
