// Loader of neural model resources.
#include "res_loader/res_loader_oxa_mlp.h"

#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "res/cfg_oxa_res.h"
#include "res/res_errors.h"

namespace VELM_OXA {

ResLoader_Oxa_Mlp::~ResLoader_Oxa_Mlp() { delete pMlpLoader; }

int ResLoader_Oxa_Mlp::load_imp(Res*& res, const char* data, uint64_t size, RES_SET const&,
                                Res const**, int, int, char*, SV_DIALECT) {
  PerfLogRpt perf("load_imp");
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr) {
    LOG(ERROR) << "load_imp | mlp_reslink should not be NULL" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  return parse_mlp_res(data, size, link);
}

int ResLoader_Oxa_Mlp::parse_mlp_res(const char* data, uint64_t size, GeneralResourceLink*& link) {
  // A loader loads one resource; a second load replaces nothing it holds.
  if (pMlpLoader != nullptr) return res_err::kBadRes;
  Mlp_resloader* loader = nullptr;
  void* model = nullptr;
  // The digest switch is the engine-wide one, as for every section reader.
  int ret = mlp_parse_res(data, size, &loader, &model, CFG_OXA_RES::digest_check());
  if (ret != 0) return ret;
  pMlpLoader = loader;
  link->pInnerRes = model;
  return 0;
}

void ResLoader_Oxa_Mlp::unload(Res* res) {
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr) {
    LOG(ERROR) << "unload | mlp_reslink should not be NULL";
    return;
  }
  if (pMlpLoader != nullptr) pMlpLoader->unload(link->pInnerRes);
  link->pInnerRes = nullptr;
  delete link;
  delete pMlpLoader;
  pMlpLoader = nullptr;
}

}  // namespace VELM_OXA
