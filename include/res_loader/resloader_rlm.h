// VELM_OXA::Resloader_Rlm: the loader of "RLM" resources. It reads the
// model's section from the file at the given offset (the key's nSkip is not
// added), checks its name and maker fields and builds a RlmModelRes; it has
// no memory form.
#pragma once

#include "res_loader/res_loader.h"

namespace VELM_OXA {

class Resloader_Rlm : public ResLoader {
 public:
  explicit Resloader_Rlm(Res_mgr* manager) : ResLoader(manager) {}
  int load(Res*& res, const char* file, uint64_t offset, uint64_t size, RES_SET const& key,
           Res const** deps, int nDeps) override;
  void unload(Res* res) override;
  int load_imp(Res*& res, const char* data, uint64_t size, RES_SET const& key, Res const** deps,
               int nDeps, int payloadOffset, char* md5, SV_DIALECT dialect) override;
};

}  // namespace VELM_OXA
