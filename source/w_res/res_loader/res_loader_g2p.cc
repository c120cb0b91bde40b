// Loader of letter-to-phone models.
#include "res_loader/res_loader_g2p.h"

#include "fsa/g2p_res.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "res/res_errors.h"

namespace VELM_OXA {

// Loads a letter-to-phone model from memory into a G2pRes and hangs it on the resource link.
// load_imp refuses a bad size, a wrong link or null data before it creates the model, and unload
// deletes the model together with its link.
int ResLoader_G2P::check_size(uint64_t size, RES_SET const& key) const {
  if (size == 0 || size > kMaxModelSize) {
    LOG(ERROR) << "load_imp | ResLoader_G2P::load | G2P model file too big or small ,size should "
                  "in(0, 5M),  resID= "
               << key.nResID << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  return 0;
}

int ResLoader_G2P::load_imp(Res*& res, const char* data, uint64_t size, RES_SET const& key,
                            Res const**, int, int, char*, SV_DIALECT) {
  PerfLogRpt perf("load_imp");
  if (int rc = check_size(size, key)) return rc;
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr || data == nullptr) {
    LOG(ERROR) << "load_imp | ResLoader_G2P::load | G2P link should not be NULL"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  G2pRes* model = new G2pRes;
  // The model is attached only after load_model succeeds. On failure it is deleted here and its
  // own error code is passed on unchanged, so the link never points to a half-read model.
  int rc = model->load_model(data, size);
  if (rc != 0) {
    delete model;
    LOG(ERROR) << "load_imp | G2P load_model failed" << error_ret(rc);
    return rc;
  }
  link->pInnerRes = model;
  return 0;
}

void ResLoader_G2P::unload(Res* res) {
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr) {
    LOG(ERROR) << "unload | ResLoader_G2P::unload | G2P link should not be NULL";
    return;
  }
  // The cast must name the same type that load_imp stored, since pInnerRes carries no type of its
  // own.
  delete static_cast<G2pRes*>(link->pInnerRes);
  link->pInnerRes = nullptr;
  delete link;
  LOG(INFO) << "unload | "
            << "unload g2p success";
}

}  // namespace VELM_OXA
