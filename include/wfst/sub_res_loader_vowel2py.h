// VELM_OXA::SubResLoader_vowel2py: the loader of "VOWEL2PINYIN" sections
// (Vowel2PinyinTable).
#pragma once

#include "res_loader/res_loader.h"

namespace VELM_OXA {

// Gives one more table section the common ResLoader shape: load_imp makes the resource from bytes
// handed over in memory, unload takes it back, and the base class receives the manager.
class SubResLoader_vowel2py : public ResLoader {
 public:
  explicit SubResLoader_vowel2py(Res_mgr* manager) : ResLoader(manager) {}
  void unload(Res* res) override;
  int load_imp(Res*& res, const char* data, uint64_t size, RES_SET const& key, Res const** deps,
               int nDeps, int payloadOffset, char* md5, SV_DIALECT dialect) override;
};

}  // namespace VELM_OXA
