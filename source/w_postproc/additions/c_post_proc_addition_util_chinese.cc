/*
 * Converts the network's words in one direction per call: a nonzero needJianToFan returns before
 * the reverse conversion is considered, even on failure.
 */
#include "c_post_proc_addition_util_chinese.h"

#include "fan2_jian.h"
#include "log/logging.h"

namespace VELM_OXA {

int ChineseScriptStep(cn::CnNet& oCnNet, const ConfigInfo& stConfigInfo, LanguageType language) {
  if (stConfigInfo.needJianToFan != 0) {
    const int ret = cn::jian2Fan(oCnNet, language);
    if (ret != 0) {
      LOG(ERROR) << "CPostProcSession::PostProc | cn::jian2Fan failed!" << error_ret(ret);
      return ret;
    }
    return 0;
  }
  // Being unable to convert is no error here: the words stay unchanged and the caller gets 0.
  if (!cn::needFan2Jian()) {
    LOG(INFO) << "GetProcessResult | Need not fan2jian, resource may be missing.";
    return 0;
  }
  const int ret = cn::fan2Jian(oCnNet, language);
  if (ret != 0) {
    LOG(ERROR) << "CPostProcSession::PostProc | cn::fan2Jian failed!" << error_ret(ret);
    return ret;
  }
  return 0;
}

}  // namespace VELM_OXA
