/*
 * Turns one stored section into a Vowel2PinyinTable by way of WfstSubResParser::pinyin and keeps
 * it on the resource link, from which unload later frees it.
 */
#include "wfst/sub_res_loader_vowel2py.h"

#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "res/res_errors.h"
#include "wfst/vowel2_pinyin_table.h"
#include "wfst_sub_res_input.h"

namespace VELM_OXA {

int SubResLoader_vowel2py::load_imp(Res*& res, const char* data, uint64_t size, RES_SET const&,
                                    Res const**, int, int payloadOffset, char* md5, SV_DIALECT) {
  PerfLogRpt perf("load_imp");
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  WfstSubResInput in;
  // Null data or an offset outside the section ends here too, with the same kBadRes as a wrong
  // link.
  if (link == nullptr || !sub_res_input(data, size, payloadOffset, md5, &in)) {
    LOG(ERROR) << "load_imp | VowelPyinLink should not be NULL" << error_ret(res_err::kBadRes);
    return res_err::kBadRes;
  }
  std::unique_ptr<Vowel2PinyinTable> table;
  int rc = WfstSubResParser::pinyin(in, &table);
  // The parser's code is returned as it is, and the link stays untouched.
  if (rc != 0) return rc;
  link->pInnerRes = table.release();
  return 0;
}

void SubResLoader_vowel2py::unload(Res* res) {
  GeneralResourceLink* link = dynamic_cast<GeneralResourceLink*>(res);
  if (link == nullptr) {
    LOG(ERROR) << "unload | VowelPyinLink should not be NULL";
    return;
  }
  // A link whose load failed can be unloaded too if its pointer is null, as deleting null does
  // nothing.
  delete static_cast<Vowel2PinyinTable*>(link->pInnerRes);
  link->pInnerRes = nullptr;
  delete link;
}

}  // namespace VELM_OXA
