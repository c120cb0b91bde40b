/*
 * Sorts a decoder's start entries into typed pointers by their type names. wParseRes empties the
 * binding, copies the entries that suit the decoder kind, then binds from that copy;
 * check_complete afterwards tells whether the pointers a decoder needs were all set. A replacement
 * list is only checked by name and leaves the binding as it was.
 */
#include "dec_res_binding.h"

#include <cstring>
#include <string>

#include "dec/w_dec_api.h"
#include "dec_res_parser.h"
#include "hottree/hot_tree.h"
#include "log/logging.h"

namespace VELM_OXA {

namespace {

// The type name of an entry, at most its 32 bytes even without a NUL.
std::string type_name(const tagDecResSet& e) {
  // The length is bounded because a name that fills the whole field has no terminator.
  return std::string(e.szResType, strnlen(e.szResType, sizeof e.szResType));
}

// Kind of an entry's name, logging the "not defined" line for an unknown one.
int kind_of(const std::string& name) {
  const int kind = DecRes_Parser::get_inst().find(name.c_str());
  if (kind < 0)
    LOG(ERROR) << "Parse res failed, resType: " << name << ", not defined" << error_ret(9);
  return kind;
}

int unknown_type(const char* what) {
  LOG(ERROR) << what << error_ret(dec_err::kInvPara);
  return dec_err::kInvPara;
}

}  // namespace

int dec_res_kind(const tagDecResSet& entry) { return kind_of(type_name(entry)); }

void DecResBinding::clear() {
  std::memset(static_cast<void*>(resSet), 0, sizeof resSet);
  resCount = 0;
  net = nullptr;
  wordSyms = nullptr;
  triphoneSyms = nullptr;
  stateMap = nullptr;
}

// Clearing comes before the argument checks, so a failed or empty call also drops the earlier
// binding.
int DecResBinding::wParseRes(const tagDecResSet* entries, int n, const char* decoderNetType,
                             HotTree* hotTree) {
  clear();
  if (n < 1) return 0;
  if (entries == nullptr) {
    LOG(ERROR) << "wParseRes | para pResSet is NULL. OxaErr_Dec_InvParaVal="
               << dec_err::kInvParaVal;
    return dec_err::kInvParaVal;
  }
  // resSet has a fixed size, so the count is checked before any copy, and on the unfiltered list:
  // 20 entries fail even if the filter would drop one.
  if (n > kMaxEntries) {
    LOG(ERROR) << "wParseRes | res count out of range, nResCount = " << n
               << error_ret(dec_err::kOutOfRange);
    return dec_err::kOutOfRange;
  }
  const bool wfst = decoderNetType != nullptr && std::strcmp(decoderNetType, "wfst") == 0;
  const bool fsa = decoderNetType != nullptr && std::strcmp(decoderNetType, "fsa") == 0;

  // First pass: keep what this kind of decoder reads.
  for (int i = 0; i < n; ++i) {
    // An unknown name has kind -1, passes this filter and is rejected by the second pass.
    const int kind = kind_of(type_name(entries[i]));
    if (wfst && kind == WDEC_RES_FSA_NET) continue;
    if (fsa && kind == WDEC_RES_WFST_NET) continue;
    resSet[resCount++] = entries[i];
  }

  // Second pass: bind in list order.
  for (int i = 0; i < resCount; ++i) {
    // The cast from void* is unchecked: each object must really have the type its name stands for.
    void* res = resSet[i].pRes;
    switch (kind_of(type_name(resSet[i]))) {
      case WDEC_RES_MAP:
        stateMap = static_cast<const TriPhone2StateIdMap*>(res);
        break;
      case WDEC_RES_WFST_NET:
      case WDEC_RES_FSA_NET:
      case WDEC_RES_FSA_DIALECT_NET:
        net = res;
        break;
      case WDEC_RES_HOTWORD:
        // Handed over at once: neither a later entry's failure nor clear() takes the table back
        // from the tree.
        if (hotTree != nullptr) hotTree->set_personal_res(static_cast<const PersonalRes*>(res));
        break;
      case WDEC_RES_WORDSYMS:
      case WDEC_RES_WORDSYMS_MAIN:
      case WDEC_RES_WORDSYMS_DIALECT:
        wordSyms = static_cast<const WordSymsRes*>(res);
        break;
      case WDEC_RES_TRIPHONESYMS:
        triphoneSyms = static_cast<const TriphoneSymsBase*>(res);
        break;
      default:  // unknown name or "RES_UNDEDEFINE"
        return unknown_type("Parse dec res type failed, unknown res type");
    }
  }
  return 0;
}

int DecResBinding::wDecUpdateDecRes(const tagDecResSet* entries, int n, bool beforeFirstFrame) {
  if (!beforeFirstFrame) {
    LOG(ERROR) << "wDecUpdateDecRes | not allow update dec res" << error_ret(dec_err::kInvCall);
    return dec_err::kInvCall;
  }
  if (n < 1) return 0;
  if (entries == nullptr) {
    LOG(ERROR) << "wDecUpdateDecRes | para pResSet is NULL. OxaErr_Dec_InvParaVal="
               << dec_err::kInvParaVal;
    return dec_err::kInvParaVal;
  }
  for (int i = 0; i < n; ++i) {
    const int kind = kind_of(type_name(entries[i]));
    // Relies on the enum order: kinds 0 to 2 are the state map and the two networks, so a new kind
    // placed among them would be accepted here.
    if (kind < 0 || kind > WDEC_RES_FSA_NET) return unknown_type("unknown res types");
  }
  return 0;
}

int DecResBinding::check_complete() const {
  // The first null pointer in this order is the one named in the log; a missing hot-word table is
  // no error, as it is not tested.
  const char* missing = net == nullptr            ? "network"
                        : stateMap == nullptr     ? "state map"
                        : wordSyms == nullptr     ? "word symbols"
                        : triphoneSyms == nullptr ? "triphone symbols"
                                                  : nullptr;
  if (missing == nullptr) return 0;
  LOG(ERROR) << "wDecStart | the " << missing << " res is not bound"
             << error_ret(dec_err::kInvParaVal);
  return dec_err::kInvParaVal;
}

}  // namespace VELM_OXA
