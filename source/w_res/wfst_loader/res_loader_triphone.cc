/*
 * Parses one stored section into a TriphoneSymsBase and ties its lifetime to the resource link:
 * load_imp attaches the table, unload deletes it and then the link.
 */
#include "wfst/res_loader_triphone.h"

#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "res/res_errors.h"
#include "wfst/triphone_syms_base.h"
#include "wfst_sub_res_input.h"

namespace VELM_OXA {

int ResLoader_Triphone::load_imp(Res*& res, const char* data, uint64_t size, RES_SET const&,
                                 Res const**, int, int payloadOffset, char* md5,
                                 SV_DIALECT dialect) {
  PerfLogRpt perf("load_imp");
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  WfstSubResInput in;
  // Also fails for null data and for a payloadOffset that is negative or beyond size, though the
  // message names only the link.
  if (link == nullptr || !sub_res_input(data, size, payloadOffset, md5, &in)) {
    LOG(ERROR) << "load_imp | ResLoader_Triphone::load | triphResource link should not be NULL"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  std::unique_ptr<TriphoneSymsBase> table;
  // Unlike the other section loaders built on WfstSubResInput, this one passes the dialect on; the
  // network's sink sets it from the section's header data.
  int rc = WfstSubResParser::triphones(in, dialect, &table);
  if (rc != 0) return rc;
  link->pInnerRes = table.release();
  return 0;
}

void ResLoader_Triphone::unload(Res* res) {
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr) {
    LOG(ERROR) << "ResLoader_Str::load | StrRes link should not be NULL";
    return;
  }
  // Must name the same type as the unique_ptr in load_imp, because the cast is not checked.
  delete static_cast<TriphoneSymsBase*>(link->pInnerRes);
  link->pInnerRes = nullptr;
  delete link;
}

}  // namespace VELM_OXA
