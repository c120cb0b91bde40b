/*
 * Hands the payload of one stored section to WfstSubResParser::stateMap and attaches the resulting
 * TriPhone2StateIdMap to the resource link, which owns it until unload deletes map and link
 * together.
 */
#include "wfst/res_loader_tri_phone2_state_id.h"

#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "res/res_errors.h"
#include "wfst/tri_phone2_state_id_map.h"
#include "wfst_sub_res_input.h"

namespace VELM_OXA {

int ResLoader_TriPhone2StateId::load_imp(Res*& res, const char* data, uint64_t size, RES_SET const&,
                                         Res const**, int, int payloadOffset, char* md5,
                                         SV_DIALECT) {
  PerfLogRpt perf("load_imp");
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  WfstSubResInput in;
  // One message serves two failures: a link of the wrong type, and data that is null or shorter
  // than payloadOffset.
  if (link == nullptr || !sub_res_input(data, size, payloadOffset, md5, &in)) {
    LOG(ERROR) << "load_imp | MappingLink should not be NULL" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  std::unique_ptr<TriPhone2StateIdMap> table;
  int rc = WfstSubResParser::stateMap(in, &table);
  // Nothing is attached on failure, so the link's pointer keeps its earlier value.
  if (rc != 0) return rc;
  link->pInnerRes = table.release();
  return 0;
}

void ResLoader_TriPhone2StateId::unload(Res* res) {
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr) {
    LOG(ERROR) << "unload | MappingLink should not be NULL";
    return;
  }
  // The cast is unchecked and relies on load_imp having attached this very type.
  delete static_cast<TriPhone2StateIdMap*>(link->pInnerRes);
  link->pInnerRes = nullptr;
  delete link;
}

}  // namespace VELM_OXA
