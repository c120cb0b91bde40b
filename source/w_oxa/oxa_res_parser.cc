/*
 * Checks a caller's list of resource ids and types, looks each one up in the resource manager and
 * keeps the links found in a fixed array. A table of type names decides whether an entry is
 * refused, skipped, optional or required. The start appends to what is already held and undoes
 * nothing when it fails, so a stop has to follow a failed start as well as a successful one.
 * Nothing here locks.
 */
#include "oxa_res_parser.h"

#include <cstring>
#include <string>

#include "log/logging.h"
#include "w_oxa/engine_errors.h"

namespace VELM_OXA {

namespace {

// kNetwork and kGrammar both satisfy the rule that a session needs something to search; kVad
// entries are passed over without a lookup.
enum TypeClass { kRefused, kAccepted, kVad, kNetwork, kGrammar };

struct TypeRow {
  const char* name;
  TypeClass cls;
};

// The bound equals the number of rows: a larger one would add rows with a null name, which start()
// would hand to strncmp.
const TypeRow parser_res_type[16] = {
    {"HMM_8K", kRefused},       {"HMM_6K", kRefused}, {"HMM_16K", kAccepted},
    {"MLP_XN", kAccepted},      {"MLP_VAD", kVad},    {"WFST", kNetwork},
    {"RES_MAP", kRefused},      {"LM", kAccepted},    {"PERSONAL", kAccepted},
    {"PERSONALASNY", kRefused}, {"RLM", kAccepted},   {"IFST", kRefused},
    {"MLP_QUORIN", kRefused},   {"FSA", kGrammar},    {"FSABIN", kGrammar},
    {"MLP_WAKEUP", kAccepted},
};

}  // namespace

OxaResParser::OxaResParser(IRes_mgr* mgr) : held_(), count_(0), mgr_(mgr) {}

GeneralResourceLink* OxaResParser::find(const char* type) const {
  for (int i = 0; i < count_; ++i) {
    if (res_type_is(held_[i]->get_res_set(), type)) return held_[i];
  }
  return nullptr;
}

int OxaResParser::count_of(const char* type) const {
  int n = 0;
  for (int i = 0; i < count_; ++i) {
    if (res_type_is(held_[i]->get_res_set(), type)) ++n;
  }
  return n;
}

int OxaResParser::start(const OxaResSet* set, int count) {
  if (count < 1 || set == nullptr) {
    LOG(ERROR) << "OxaResParser::parser | WfstNet count must greater or equal 1"
               << error_ret(engine_err::kResMissing);
    return engine_err::kResMissing;
  }
  // A resource named twice would be held twice and, for a network or a
  // grammar, searched twice.
  for (int i = 1; i < count; ++i) {
    // Compares each entry with the earlier ones before any lookup, so a list refused here has
    // taken no use count. The same id under two different types is allowed.
    for (int j = 0; j < i; ++j) {
      if (set[i].nResID == set[j].nResID &&
          std::strncmp(set[i].szResType, set[j].szResType, 15) == 0) {
        LOG(ERROR) << "OxaResParser::parser | resource named twice, resID: " << set[i].nResID
                   << error_ret(engine_err::kInvParaVal);
        return engine_err::kInvParaVal;
      }
    }
  }
  int nets = 0;
  for (int i = 0; i < count; ++i) {
    char type[16];
    // Cuts the name to 15 characters and ends it, so that it can be logged and compared as a
    // string even if the caller's field has no terminator there.
    std::memcpy(type, set[i].szResType, 15);
    type[15] = '\0';
    const TypeRow* row = nullptr;
    for (const TypeRow& r : parser_res_type) {
      // Comparing up to 16 characters includes the terminator of these short names, so "FSABIN"
      // does not match the "FSA" row.
      if (std::strncmp(set[i].szResType, r.name, 16) == 0) row = &r;
    }
    if (row == nullptr || row->cls == kRefused) {
      LOG(ERROR) << "Invalid resource type: " << type << error_ret(engine_err::kResInvalid);
      return engine_err::kResInvalid;
    }
    if (row->cls == kNetwork || row->cls == kGrammar) ++nets;
    // Tested before the kVad skip, so with 128 links held even an entry that would not be stored
    // is refused.
    if (count_ >= kMaxRes) {
      LOG(ERROR) << "OxaResParser::parser | GeneralRes Nums exceed the limit num"
                 << error_ret(engine_err::kOutOfRange);
      return engine_err::kOutOfRange;
    }
    if (row->cls == kVad) continue;
    RES_SET key = make_res_set(set[i].nResID, type);
    Res* found = mgr_ != nullptr ? mgr_->Res_query_ref(key) : nullptr;
    GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(found);
    // A resource of another class cannot be held here: its use count is given back and it is
    // treated as not found.
    if (found != nullptr && link == nullptr) {
      found->decRefCount();
      found = nullptr;
    }
    if (link != nullptr) {
      // The count taken by the query now belongs to this slot, and stop() gives it back.
      held_[count_++] = link;
    } else if (std::strcmp(type, "WFST") == 0 || std::strcmp(type, "MLP_XN") == 0) {
      LOG(ERROR) << "necessary resource cannot be found, resID: " << set[i].nResID
                 << ", resType:" << type << ", cannot process, stop."
                 << error_ret(engine_err::kResInvalid);
      return engine_err::kResInvalid;
    } else if (row->cls == kGrammar) {
      // A session never listens without a grammar it was given: the
      // sentences of that grammar would silently go unrecognised.
      LOG(ERROR) << "grammar resource cannot be found, resID: " << set[i].nResID
                 << ", resType:" << type << ", not loaded or being deleted, cannot process, stop."
                 << error_ret(engine_err::kResInvalid);
      return engine_err::kResInvalid;
    } else {
      // A missing resource of the other accepted types, such as "LM", is left out and the start
      // goes on.
      LOG(WARNING) << "Resource cannot be found, resID: " << set[i].nResID << ", resType:" << type;
    }
  }
  // A list of just one loaded "MLP_XN" ends here with that resource already held.
  if (nets == 0) {
    LOG(ERROR) << "OxaResParser::parser | WfstNet count must greater or equal 1"
               << error_ret(engine_err::kResMissing);
    return engine_err::kResMissing;
  }
  return 0;
}

int OxaResParser::stop() {
  for (int i = 0; i < count_; ++i) {
    // Through the manager: a grammar replaced meanwhile is freed with its
    // last use.
    int left = mgr_ != nullptr ? mgr_->Res_release(held_[i]) : held_[i]->decRefCount();
    if (left < 0) {
      LOG(ERROR) << "OxaResParser::stop | decRefCount error, resCount = " << left
                 << error_ret(engine_err::kInvParaVal);
      // The remaining entries keep their counts; drop the ones given back.
      int k = 0;
      // With five held and a failure at i = 2, entries 3 and 4 move to slots 0 and 1 and count_
      // becomes 2; the failing entry is dropped too, so another stop() carries on with the rest.
      for (int j = i + 1; j < count_; ++j) held_[k++] = held_[j];
      count_ = k;
      return engine_err::kInvParaVal;
    }
  }
  count_ = 0;
  LOG(INFO) << "Oxa res parser stop | success";
  return 0;
}

}  // namespace VELM_OXA
