// VELM_OXA::ResLoader_Wfst: the loader of "WFST" resources. Reads a network
// container from its file: the network becomes the resource's WfstNet, and
// each table section becomes a sub-resource of the manager, listed on the
// resource's link in file order and deleted with it. A load that fails
// leaves no sub-resource behind.
#pragma once

#include "res/i_res_mgr.h"
#include "res_loader/res_loader.h"

namespace VELM_OXA {

class ResLoader_Wfst : public ResLoader {
 public:
  explicit ResLoader_Wfst(Res_mgr* manager) : ResLoader(manager) {}

  // 0; 15014 for size 0 or a position outside the file; 15009 when the
  // file does not open; 15006 for another container name; 15008 for a bad
  // header or section; -1 for a letter-to-phone digest mismatch; or the
  // code of a section's loader.
  int load(Res*& res, const char* file, uint64_t offset, uint64_t size, RES_SET const& key,
           Res const** deps, int nDeps) override;
  // Frees the network, deletes every listed sub-resource, deletes the link.
  void unload(Res* res) override;
  // A container cannot be added from memory: nothing is loaded.
  int load_imp(Res*& res, const char* data, uint64_t size, RES_SET const& key, Res const** deps,
               int nDeps, int payloadOffset, char* md5, SV_DIALECT dialect) override;

 private:
  IRes_mgr* manager() const;
  // Deletes the link's sub-resources from the manager, last first.
  void deleteSubResources(GeneralResourceLink* link);
};

}  // namespace VELM_OXA
