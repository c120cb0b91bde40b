// VELM_OXA::ResLoader_Personal: the loader of "PERSONAL" resources: a hot
// word list of 1 to 1048575 bytes that depends on exactly one "WFST"
// resource, whose "WORDSYMS" table it indexes (PersonalRes).
#pragma once

#include "res_loader/res_loader.h"

namespace VELM_OXA {

class ResLoader_Personal : public ResLoader {
 public:
  static const uint64_t kMaxListSize = 1048575;

  explicit ResLoader_Personal(Res_mgr* manager) : ResLoader(manager) {}
  void unload(Res* res) override;
  int load_imp(Res*& res, const char* data, uint64_t size, RES_SET const& key, Res const** deps,
               int nDeps, int payloadOffset, char* md5, SV_DIALECT dialect) override;
  // 1 .. kMaxListSize bytes; 15008.
  int check_size(uint64_t size, RES_SET const& key) const override;
};

}  // namespace VELM_OXA
