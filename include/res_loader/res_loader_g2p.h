// VELM_OXA::ResLoader_G2P: the loader of "G2P" resources (letter-to-phone
// models, also sections of a "WFST" container): sections of 1 to 5,242,879
// bytes become a G2pRes.
#pragma once

#include "res_loader/res_loader.h"

namespace VELM_OXA {

class ResLoader_G2P : public ResLoader {
 public:
  static const uint64_t kMaxModelSize = 5242879;

  explicit ResLoader_G2P(Res_mgr* manager) : ResLoader(manager) {}
  void unload(Res* res) override;
  int load_imp(Res*& res, const char* data, uint64_t size, RES_SET const& key, Res const** deps,
               int nDeps, int payloadOffset, char* md5, SV_DIALECT dialect) override;
  // 1 .. kMaxModelSize bytes; 15008.
  int check_size(uint64_t size, RES_SET const& key) const override;
};

}  // namespace VELM_OXA
