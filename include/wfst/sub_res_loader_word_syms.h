// VELM_OXA::SubResLoader_WordSyms: the loader of "WORDSYMS",
// "WORDSYMS_MAIN" and "WORDSYMS_DIALECT" sections (WordSymsRes); builds the
// split dictionary when the manager's wres_param_need_add_fsa is on.
#pragma once

#include "res_loader/res_loader.h"

namespace VELM_OXA {

class SubResLoader_WordSyms : public ResLoader {
 public:
  explicit SubResLoader_WordSyms(Res_mgr* manager) : ResLoader(manager) {}
  void unload(Res* res) override;
  int load_imp(Res*& res, const char* data, uint64_t size, RES_SET const& key, Res const** deps,
               int nDeps, int payloadOffset, char* md5, SV_DIALECT dialect) override;
};

}  // namespace VELM_OXA
