// Frame of the grammar resource loader.
#include "res_loader/res_loader_fsa.h"

#include "log/logging.h"
#include "res/gnrl_res_base.h"
#include "res/res_errors.h"

namespace VELM_OXA {

int ResLoader_Fsa::check_inputs(uint64_t size, RES_SET const& key, Res const** deps, int nDeps,
                                const GeneralResourceLink** wfst) {
  const bool text = res_type_is(key, "FSA");
  const uint64_t limit = text ? kMaxFsaText : kMaxFsaImage;
  if (size == 0 || size > limit) {
    LOG(ERROR) << "load_imp | ResLoader_Fsa::load | FSA file too big or small ,size should "
               << (text ? "in(0, 1M)" : "in(0, 30M)") << ",  resID= " << key.nResID
               << " Error: ret = " << res_err::kBadRes;
    return res_err::kBadRes;
  }
  const GeneralResourceLink* link =
      (nDeps == 1 && deps != nullptr) ? dynamic_cast<const GeneralResourceLink*>(deps[0]) : nullptr;
  if (link == nullptr || !res_type_is(link->resSet, "WFST")) {
    LOG(ERROR) << "load_imp | ResLoader_Fsa::load | pWfstResourceLink is NULL err"
               << " Error: ret = " << res_err::kBadRes;
    return res_err::kBadRes;
  }
  auto has_table = [link](const char* type) {
    const GeneralResourceLink* sub =
        dynamic_cast<const GeneralResourceLink*>(link->find_sub_res(type));
    return sub != nullptr && sub->pInnerRes != nullptr;
  };
  if (!has_table("WORDSYMS") || !has_table("TRIPHONESYMS")) {
    LOG(ERROR) << "load_imp | ERROR: resLoader_fsa | load: wfst must has wordsyms and triphsyms res"
               << " Error: ret = " << res_err::kBadRes;
    return res_err::kBadRes;
  }
  *wfst = link;
  return 0;
}

int ResLoader_Fsa::load_imp(Res*& res, const char* data, uint64_t size, RES_SET const& key,
                            Res const** deps, int nDeps, int, char*, SV_DIALECT) {
  if (dynamic_cast<GeneralResourceLink*>(res) == nullptr || data == nullptr) {
    LOG(ERROR) << "load_imp | ResLoader_Fsa::load | FSA link should not be NULL"
               << " Error: ret = " << res_err::kBadRes;
    return res_err::kBadRes;
  }
  const GeneralResourceLink* wfst = nullptr;
  int rc = check_inputs(size, key, deps, nDeps, &wfst);
  if (rc != 0) return rc;
  // The grammar compiler builds the network here; without it the resource
  // cannot be loaded.
  LOG(ERROR) << "load_imp | ResLoader_Fsa::load | grammar compiler not available"
             << " Error: ret = " << res_err::kNotSupported;
  return res_err::kNotSupported;
}

void ResLoader_Fsa::unload(Res* res) {
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr) {
    LOG(ERROR) << "unload | ResLoader_Fsa::unload | FSA link should not be NULL";
    return;
  }
  delete static_cast<gnrlResBase*>(link->pInnerRes);
  link->pInnerRes = nullptr;
  delete link;
  LOG(INFO) << "unload | "
            << "unload fsa success";
}

}  // namespace VELM_OXA
