// VELM_OXA::ResLoader_Triphone: the loader of "TRIPHONESYMS" sections: the
// binary table for dialect 0, the text list otherwise.
#pragma once

#include "res_loader/res_loader.h"

namespace VELM_OXA {

class ResLoader_Triphone : public ResLoader {
 public:
  explicit ResLoader_Triphone(Res_mgr* manager) : ResLoader(manager) {}
  void unload(Res* res) override;
  int load_imp(Res*& res, const char* data, uint64_t size, RES_SET const& key, Res const** deps,
               int nDeps, int payloadOffset, char* md5, SV_DIALECT dialect) override;
};

}  // namespace VELM_OXA
