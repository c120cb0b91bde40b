/*
 * Holds what both decoders share outside the search: checked parameter access, construction,
 * lattice building and lookups on the final node. A parameter call runs from the checked
 * functions, or straight from the member functions, into the plain ones, which work on the
 * caller's configuration and session id buffer. Lattice building starts from pMaxPath and refills
 * the member lattice, passing through fsaTempLattice for a grammar. Slot lookup, extended words
 * and grammar composition depend on pFinalNode, so they reflect whichever path was chosen last.
 */
#include "deccoder_inst.h"

#include <cstring>

#include "dec/w_dec_api.h"
#include "dec_guard.h"
#include "dec_prune.h"
#include "fsa/fsa_res.h"
#include "hottree/hot_tree.h"
#include "lat_compose.h"
#include "lat_gen.h"
#include "lat_print.h"
#include "log/logging.h"
#include "util/c_number.h"
#include "wfst/word_syms_res.h"

namespace VELM_OXA {

namespace {

// Largest grammar lattice taken to epsilon removal.
const int kFsaLatticeMaxNodes = 1023;
// Both limits are inclusive: 1023 nodes with 1535 arcs pass, while 1024 nodes or 1536 arcs are
// refused.
const int kFsaLatticeMaxArcs = 1535;

// Hands the code back so that a caller can log and return in one statement.
int null_line(const char* fn, const char* what, int code, const char* codeName) {
  LOG(ERROR) << fn << " | para " << what << " is NULL. " << codeName << "=" << code;
  return code;
}

}  // namespace

// The range checks come before set_para_value, so a refused value leaves cfg as it was. They judge
// only text that parses as a number; other text falls through to set_para_value. sid must have
// room for kSidSize bytes.
int dec_set_instance_parameter(CFG_OXA_DEC& cfg, char* sid, const char* key, const char* value) {
  return dec_guarded("wDecSetParameter", [&] {
    if (key == nullptr)
      return null_line("wDecSetParameter", "param", dec_err::kInvPara, "OxaErr_Dec_InvPara");
    if (value == nullptr)
      return null_line("wDecSetParameter", "value", dec_err::kInvParaVal, "OxaErr_Dec_InvParaVal");
    // A histogram that keeps no arc would prune every path.
    int32_t count = 0;
    if (std::strcmp(key, "wdec_param_HistogramThreshold") == 0 && sp::parse_int32(value, &count) &&
        count < 1) {
      LOG(ERROR) << "wDecSetParameter | wdec_param_HistogramThreshold must be at least 1, not "
                 << count << error_ret(dec_err::kInvParaVal);
      return dec_err::kInvParaVal;
    }
    // The bonus per word: 0 to kDecMaxWordBonus score units, and at most half
    // the beam; a beam is refused that would leave the bonus above its half.
    float bonus = 0.0f;
    // The range is written negated so that a NaN, for which both comparisons are false, is refused
    // too. With a beam of 200, for example, a bonus of 100 passes unless kDecMaxWordBonus is
    // lower, and 101 does not.
    if (std::strcmp(key, "wdec_param_word_bonus") == 0 && sp::parse_float(value, &bonus) &&
        !(bonus >= 0.0f && bonus <= dec_max_word_bonus(cfg.BeamThreshold))) {
      LOG(ERROR) << "wDecSetParameter | wdec_param_word_bonus must be 0 to "
                 << dec_max_word_bonus(cfg.BeamThreshold) << " (at most " << kDecMaxWordBonus
                 << ", and at most half of wdec_param_BeamThreshold " << cfg.BeamThreshold
                 << "), not " << value << error_ret(dec_err::kInvParaVal);
      return dec_err::kInvParaVal;
    }
    int32_t unit = 0;
    if (std::strcmp(key, "wdec_param_confidence_unit") == 0 && sp::parse_int32(value, &unit) &&
        (unit < 0 || unit > 1)) {
      LOG(ERROR) << "wDecSetParameter | wdec_param_confidence_unit must be 0 or 1, not " << value
                 << error_ret(dec_err::kInvParaVal);
      return dec_err::kInvParaVal;
    }
    int32_t beam = 0;
    // The counterpart of the bonus check, which makes the order of calls matter. With a bonus of
    // 50, a beam of 80 is refused until the bonus is lowered to 40 or less; to raise both, the
    // beam has to go first.
    if (std::strcmp(key, "wdec_param_BeamThreshold") == 0 && sp::parse_int32(value, &beam) &&
        cfg.word_bonus > dec_max_word_bonus(beam)) {
      LOG(ERROR) << "wDecSetParameter | wdec_param_BeamThreshold " << value
                 << " is below twice wdec_param_word_bonus " << cfg.word_bonus
                 << error_ret(dec_err::kInvParaVal);
      return dec_err::kInvParaVal;
    }
    // A known key that set_para_value turns down, other than the session id, ends in kInvPara at
    // the bottom, not in kInvParaVal.
    if (cfg.set_para_value(key, value)) return 0;
    const int n = dec_param_find(key, kDecParamSid);
    if (n < 0) {
      LOG(ERROR) << "set parameter failed, invalid para" << error_ret(dec_err::kInvPara);
      return dec_err::kInvPara;
    }
    if (n == kDecParamSid) {
      // The limit of 255 leaves one byte for the NUL. A longer id is cut without an error: of 300
      // characters the first 255 are kept and the call still returns 0.
      const size_t len = strnlen(value, DeccoderInst<WfstNet>::kSidSize - 1);
      std::memcpy(sid, value, len);
      sid[len] = '\0';
      return 0;
    }
    LOG(ERROR) << "set parameter failed, invalid para";
    return dec_err::kInvPara;
  });
}

int dec_get_instance_parameter(const CFG_OXA_DEC& cfg, const char* sid, const char* key, char* buf,
                               int len) {
  return dec_guarded("wDecGetParameter", [&] {
    if (key == nullptr)
      return null_line("wDecGetParameter", "param", dec_err::kInvPara, "OxaErr_Dec_InvPara");
    if (buf == nullptr)
      return null_line("wDecGetParameter", "buf", dec_err::kInvParaVal, "OxaErr_Dec_InvParaVal");
    const int n = dec_param_find(key, kDecParamSid);
    if (dec_param_is_setting(n)) {
      // The configuration's own return code is passed on unchanged; only the short buffer is
      // logged here.
      const int ret = cfg.get_para_value(key, buf, len);
      if (ret == dec_err::kBufTooSmall)
        LOG(ERROR) << "get parameter failed, param need buff more than manBuffSize"
                   << error_ret(dec_err::kBufTooSmall);
      return ret;
    }
    if (n == kDecParamSid) {
      const size_t size = std::strlen(sid) + 1;
      // The size counts the NUL, so the id "abc" needs a len of 4. A negative len is tested first
      // because the cast to size_t would turn it into a huge one. Nothing has been written to buf
      // at this point.
      if (len < 0 || size > static_cast<size_t>(len)) {
        LOG(ERROR) << "get parameter failed, param need buff more than manBuffSize"
                   << error_ret(dec_err::kBufTooSmall);
        return dec_err::kBufTooSmall;
      }
      std::memcpy(buf, sid, size);
      LOG(INFO) << "wDecGetParameter | getParameter OK";
      return 0;
    }
    LOG(ERROR) << "get parameter failed, invalid para" << error_ret(dec_err::kInvPara);
    return dec_err::kInvPara;
  });
}

int dec_set_parameter(CFG_OXA_DEC& cfg, char* sid, const char* key, const char* value) {
  return dec_guarded("wDecSetParameter", [&] {
    if (key == nullptr) {
      LOG(ERROR) << "wDecSetParameter | para param is NULL. OxaErr_Dec_InvPara="
                 << dec_err::kInvPara;
      return dec_err::kInvPara;
    }
    if (value == nullptr) {
      LOG(ERROR) << "wDecSetParameter | para value is NULL. OxaErr_Dec_InvParaVal="
                 << dec_err::kInvParaVal;
      return dec_err::kInvParaVal;
    }
    // Looking the name up first lets an unknown key be logged together with its value, before any
    // of the range checks run.
    if (dec_param_find(key, kDecParamSid) < 0) {
      LOG(ERROR) << "wDecSetParameter | invalid para , param = " << key << ", value = " << value
                 << error_ret(dec_err::kInvPara);
      return dec_err::kInvPara;
    }
    const int r = dec_set_instance_parameter(cfg, sid, key, value);
    if (r != 0) {
      LOG(ERROR) << "wDecSetParameter | invalid para";
      return r;
    }
    LOG(INFO) << "wDecSetParameter | SetParameter OK";
    return 0;
  });
}

int dec_get_parameter(const CFG_OXA_DEC& cfg, const char* sid, const char* key, char* buf,
                      int len) {
  return dec_guarded("wDecGetParameter", [&] {
    if (key == nullptr) {
      LOG(ERROR) << "wDecGetParameter | para param is NULL. OxaErr_Dec_InvPara="
                 << dec_err::kInvPara;
      return dec_err::kInvPara;
    }
    if (dec_param_find(key, kDecParamSid) < 0) {
      LOG(ERROR) << "wDecGetParameter | invalid para" << error_ret(dec_err::kInvPara);
      return dec_err::kInvPara;
    }
    // The code is returned as it comes, so a caller can tell a short buffer from a bad name.
    const int r = dec_get_instance_parameter(cfg, sid, key, buf, len);
    if (r != 0) {
      LOG(ERROR) << "wDecGetParameter | invalid para" << error_ret(r);
      return r;
    }
    LOG(INFO) << "wDecGetParameter | getParameter OK";
    return 0;
  });
}

template <class T>
DeccoderInst<T>::DeccoderInst()
    : net(nullptr),
      stateMap(nullptr),
      stateMapSize(0),
      cfg(new CFG_OXA_DEC(CFG_OXA_DEC::engine_copy())),
      sid(),
      frameCount(0),
      nState_(1),
      bRunning(0),
      bLastFrame(0),
      bFirstFrame(0),
      bWfstLattice(0),
      bHasBlankTriphone(0),
      bPatched(0),
      nBlankTriphone(-1),
      language(0),
      pMaxPath(nullptr),
      pFinalNode(nullptr),
      hotTree(nullptr),
      lattice(new LatticeVelm<int>()),
      nAltShift(3),
      nAltMax(kDecMaxAlt) {
  // Replaces the 1 from the initialiser list, now that cfg holds its copy of the engine's
  // settings.
  nState_ = cfg->state_count;
}

template <class T>
DeccoderInst<T>::~DeccoderInst() {
  // HotTree is only declared in the header, so this destructor has to stay where the full type is
  // included. A null pointer is fine here.
  delete hotTree;
}

template <class T>
int DeccoderInst<T>::wDecSetParameter(const char* key, const char* value) {
  return dec_set_instance_parameter(*cfg, sid, key, value);
}

template <class T>
int DeccoderInst<T>::wDecGetParameter(const char* key, char* buf, int len) {
  return dec_get_instance_parameter(*cfg, sid, key, buf, len);
}

// Returning 0 does not by itself mean there is a lattice: with no frames, an unknown network type
// or both grammar n-best settings off, the frame count is zeroed and *out is left as the caller
// set it. A caller should therefore set *out to null beforehand.
template <class T>
int DeccoderInst<T>::wDecGenerateLattice(void** out, int&) {
  return dec_guarded("wDecGenerateLattice", [&] {
    if (frameCount < 1) {
      frameCount = 0;
      return 0;
    }
    const std::string& type = cfg->decoderNetType;
    // For "wfst_fsa" the flag bWfstLattice picks exactly one of the two, so wfst and fsa are never
    // both true.
    const bool wfst = type == "wfst" || (type == "wfst_fsa" && bWfstLattice);
    const bool fsa = type == "fsa" || (type == "wfst_fsa" && !bWfstLattice);
    if (!wfst && !fsa) {
      frameCount = 0;
      return 0;
    }
    const int beam = lattice_beam(cfg->BeamThreshold, cfg->LatticeBeamThreshold);
    const int32_t begin = sentence_word(true);
    const int32_t end = sentence_word(false);
    LatGen& gen = latGen;
    if (wfst) {
      lattice->reset();
      const int ret = gen.wDecGenerateLattice(begin, end, beam, pMaxPath, lattice.get(),
                                              &DecNet<T>::output_label);
      // The pointer is set even when ret is not 0, so the code has to be looked at before the
      // lattice is used.
      if (out != nullptr) *out = lattice.get();
      return ret;
    }
    if (!cfg->fsa_nbest && !cfg->fsa_slot_nbest) {
      frameCount = 0;
      return 0;
    }
    // Epsilon removal reads one lattice and writes another, so the raw grammar lattice needs a
    // place of its own.
    LatticeVelm<int>& temp = fsaTempLattice;
    temp.reset();
    const int ret =
        gen.wDecGenerateLattice(begin, end, beam, pMaxPath, &temp, &DecNet<T>::output_label);
    // The size is tested before epsilon removal starts. The member lattice has not been reset yet,
    // so on this exit it still holds its earlier content, although *out becomes null.
    if (ret != 0 || temp.vNodes.size() > static_cast<size_t>(kFsaLatticeMaxNodes) ||
        temp.nArcNum > kFsaLatticeMaxArcs) {
      if (out != nullptr) *out = nullptr;
      LOG(ERROR) << "generate fsa lattice error or too much node and  arc in fsa lattice ";
      return dec_err::kOutOfRange;
    }
    lattice->reset();
    const int removed = remove_epsilon_arcs(&temp, lattice.get(), &epsWork);
    if (removed != 0) {
      if (out != nullptr) *out = nullptr;
      LOG(ERROR) << "fsa lattice has too many EPS arc ";
      return removed;
    }
    if constexpr (DecNet<T>::kKind == kDecKindFsa) {
      const int k = final_net_index();
      // Without a final node there is no grammar to compose with, and the lattice goes out with
      // only its epsilon arcs removed.
      if (k >= 0) compose_lattice(*net->pNets[k], lattice.get(), &latCompose);
    }
    if (out != nullptr) *out = lattice.get();
    return 0;
  });
}

template <class T>
int32_t DeccoderInst<T>::sentence_word(bool begin) const {
  if constexpr (DecNet<T>::kKind == kDecKindFsa) {
    // A grammar manager's marks come from its first network, whichever one the path ended in; the
    // count test keeps pNets[0] from being read when there is none.
    if (net == nullptr || net->nNetCount == 0) return -1;
    return begin ? net->pNets[0]->startWordId : net->pNets[0]->endWordId;
  } else {
    if (net == nullptr) return -1;
    return begin ? net->startWordId : net->endWordId;
  }
}

template <class T>
int DeccoderInst<T>::wDecGetFinalnodeId() {
  return pFinalNode == nullptr ? -1 : static_cast<int>(pFinalNode->iNode);
}

// Also records the network found in the manager's nCurNet, so calling it changes shared state. An
// early -1 leaves nCurNet alone. Callers must test for a negative index before using it on pNets.
template <class T>
int DeccoderInst<T>::final_net_index() {
  if constexpr (DecNet<T>::kKind == kDecKindFsa) {
    if (net == nullptr || pFinalNode == nullptr) return -1;
    const int k = dec_net_of_node(*net, pFinalNode->iNode);
    net->nCurNet = static_cast<uint32_t>(k);
    return k;
  } else {
    return -1;
  }
}

template <class T>
int DeccoderInst<T>::wDecGetWordStr(int wordId, std::string& word) {
  return dec_guarded("wDecGetWordStr", [&] {
    const WordSymsRes* table = binding.wordSyms;
    const int n = table == nullptr ? 0 : table->wordCount;
    if (wordId >= 0 && wordId < n) {
      word = table->words[static_cast<size_t>(wordId)];
      return 0;
    }
    // Stays the answer for negative ids, for the id n itself, and for higher ids when there is no
    // final node.
    word = "-";
    if constexpr (DecNet<T>::kKind == kDecKindFsa) {
      // Extended words are numbered from n + 1. With a table of 1000 words, id 1000 gives "-",
      // 1001 is extended word 0 and 1005 is extended word 4.
      if (pFinalNode != nullptr && wordId > n)
        net->outdict_get_wordstr(wordId - n - 1, final_net_index(), word);
    }
    return 0;
  });
}

template <class T>
int DeccoderInst<T>::wDecGetFSASlotId(const char* slotName) {
  if constexpr (DecNet<T>::kKind == kDecKindFsa) {
    if (slotName == nullptr) return -1;
    const int k = final_net_index();
    if (k < 0) return -1;
    const std::vector<std::string>& names = net->pNets[k]->slotNames;
    // Names must match exactly and the first match wins. The index counts within the final node's
    // network, so it may not carry over to a result that ends in another one.
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == slotName) return static_cast<int>(i);
  }
  return -1;
}

template <class T>
int DeccoderInst<T>::wDecPrintLattice(void* lat, const char* path) {
  return dec_guarded("wDecPrintLattice", [&] {
    // The cast cannot check its argument: lat must point to a LatticeVelm<int>, such as the one
    // wDecGenerateLattice gives out.
    return print_lattice(static_cast<const LatticeVelm<int>*>(lat), binding.wordSyms, path);
  });
}

// These match the extern template lines in the header. They cover only members whose bodies are
// visible here; those defined in another source, such as wDecGetResult, need their own
// instantiation there for both network types.
template class DeccoderInst<WfstNet>;
template class DeccoderInst<DecFsaNetMgr>;

}  // namespace VELM_OXA
