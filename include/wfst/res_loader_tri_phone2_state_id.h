// VELM_OXA::ResLoader_TriPhone2StateId: the loader of "TRIPHO2STATEID"
// sections (TriPhone2StateIdMap).
#pragma once

#include "res_loader/res_loader.h"

namespace VELM_OXA {

// Plugs one kind of table section into the shared ResLoader interface: load_imp turns section
// bytes already in memory into a resource, unload is its counterpart, and the manager goes
// straight to the base class.
class ResLoader_TriPhone2StateId : public ResLoader {
 public:
  explicit ResLoader_TriPhone2StateId(Res_mgr* manager) : ResLoader(manager) {}
  void unload(Res* res) override;
  int load_imp(Res*& res, const char* data, uint64_t size, RES_SET const& key, Res const** deps,
               int nDeps, int payloadOffset, char* md5, SV_DIALECT dialect) override;
};

}  // namespace VELM_OXA
