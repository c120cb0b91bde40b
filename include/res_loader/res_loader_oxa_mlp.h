// VELM_OXA::ResLoader_Oxa_Mlp: the loader of neural model resources
// ("MLP_XN", "MLP_VAD", "MLP_WAKEUP"). It parses the model section with the
// model loader of its model type (res_loader/mlp_resloader.h), binds the
// model object as the record's inner object and releases it on unload.
#pragma once

#include "res_loader/mlp_resloader.h"
#include "res_loader/res_loader.h"

namespace VELM_OXA {

class ResLoader_Oxa_Mlp : public ResLoader {
 public:
  explicit ResLoader_Oxa_Mlp(Res_mgr* manager) : ResLoader(manager) {}
  ~ResLoader_Oxa_Mlp() override;
  void unload(Res* res) override;
  int load_imp(Res*& res, const char* data, uint64_t size, RES_SET const& key, Res const** deps,
               int nDeps, int payloadOffset, char* md5, SV_DIALECT dialect) override;
  // Parses the section at `data` (its section header first) into `link`.
  int parse_mlp_res(const char* data, uint64_t size, GeneralResourceLink*& link);

  Mlp_resloader* pMlpLoader = nullptr;  // the model loader of the loaded model; owned
};

}  // namespace VELM_OXA
