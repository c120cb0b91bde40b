/*
 * Reads a word table from one stored section through WfstSubResParser::words and leaves the
 * WordSymsRes on the resource link. The network's sink and the hot-word loader both take the table
 * from there, so it must outlive whatever uses it.
 */
#include "wfst/sub_res_loader_word_syms.h"

#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "res/res_errors.h"
#include "wfst/word_syms_res.h"
#include "wfst_sub_res_input.h"

namespace VELM_OXA {

int SubResLoader_WordSyms::load_imp(Res*& res, const char* data, uint64_t size, RES_SET const&,
                                    Res const**, int, int payloadOffset, char* md5, SV_DIALECT) {
  PerfLogRpt perf("load_imp");
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  WfstSubResInput in;
  if (link == nullptr || !sub_res_input(data, size, payloadOffset, md5, &in)) {
    LOG(ERROR) << "load_imp | SubResLoader_WordSyms::load | wordSyms link should not be NULL"
               << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  std::unique_ptr<WordSymsRes> table;
  // The parser is told whether the FSA option is on; with no configuration set, it counts as off.
  int rc =
      WfstSubResParser::words(in, pResCfg != nullptr && pResCfg->wres_param_need_add_fsa, &table);
  if (rc != 0) return rc;
  link->pInnerRes = table.release();
  return 0;
}

void SubResLoader_WordSyms::unload(Res* res) {
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr) {
    LOG(ERROR) << "SubResLoader_WordSyms::unload | wordSymLink should not be NULL";
    return;
  }
  // Pointers to this table given out earlier dangle from here on, so its users have to go first.
  delete static_cast<WordSymsRes*>(link->pInnerRes);
  link->pInnerRes = nullptr;
  delete link;
}

}  // namespace VELM_OXA
