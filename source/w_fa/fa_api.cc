// The exported wFA* entry points: each checks its handle and arguments,
// calls the alignment instance and maps the outcome to a code, inside the
// shared catch-all, so no exception leaves the library (running out of
// memory gives 19001).
#include "fa/w_fa_api.h"
#include "fa_def.h"
#include "log/logging.h"
#include "util/guarded_call.h"

using fa_err::kInvHandle;
using fa_err::kInvParaVal;
using VELM_OXA::FAInst;

namespace {

template <class F>
int guarded(const char* where, F&& f) {
  return oxa_err::guarded_call(where, fa_err::kFailed, fa_err::kFailed, f);
}

int null_inst() {
  LOG(ERROR) << "faInst handle is NULL. OxaErr_Fa_InvHandle=" << kInvHandle;
  return kInvHandle;
}

int null_para(const char* name) {
  LOG(ERROR) << " para " << name << " is NULL. OxaErr_Fa_InvParaVal=" << kInvParaVal;
  return kInvParaVal;
}

}  // namespace

extern "C" {

int wFAInitialize() { return 0; }
int wFAUninitialize() { return 0; }
// The instance has nothing to reset or set: a live handle is answered with
// 0, a NULL one refused.
int wFAReset(void* inst) { return inst != nullptr ? 0 : null_inst(); }
int wFASetParameter(void* inst, const char*, const char*) {
  return inst != nullptr ? 0 : null_inst();
}
int wFAGetParameter(void* inst, const char*, char*, int) {
  return inst != nullptr ? 0 : null_inst();
}

int wFACreateInst(void** out) {
  return guarded("wFACreateInst", [&] {
    if (out == nullptr) return null_inst();
    *out = new FAInst();
    LOG(INFO) << "wFACreateInst | wFACreateInst function | success";
    return 0;
  });
}

int wFADestroyInst(void* inst) {
  return guarded("wFADestroyInst", [&] {
    if (inst == nullptr) return null_inst();
    delete static_cast<FAInst*>(inst);
    LOG(INFO) << "wFADestroyInst | wFADestroyInst function | success";
    return 0;
  });
}

int wFAStart(void* inst, const tagFAResSet* set, int n) {
  return guarded("wFAStart", [&] {
    if (inst == nullptr) return null_inst();
    if (set == nullptr) return null_para("pFAResArr");
    const int ret = static_cast<FAInst*>(inst)->start(set, n);
    if (ret != 0) LOG(ERROR) << "wFAStart function | pfaInst->start error" << error_ret(ret);
    return ret;
  });
}

int wFAStop(void* inst) {
  return guarded("wFAStop", [&] {
    if (inst == nullptr) return null_inst();
    static_cast<FAInst*>(inst)->stop();
    LOG(INFO) << "wFAStop | wFAStop function | success";
    return 0;
  });
}

int wFAProcess(void* inst, const int32_t* wordsID, int16_t nWordCount, const FAFea* pFeaVec) {
  return guarded("wFAProcess", [&] {
    if (inst == nullptr) return null_inst();
    if (wordsID == nullptr) return null_para("wordsID");
    if (pFeaVec == nullptr) return null_para("pFeaVec");
    if (nWordCount < 1) {
      LOG(ERROR) << "FAProcess error: nWordCount < 1" << error_ret(kInvParaVal);
      return kInvParaVal;
    }
    return static_cast<FAInst*>(inst)->doFAProcess(wordsID, nWordCount, pFeaVec);
  });
}

int wFAGetResult(void* inst, const FARslt** pRslt) {
  return guarded("wFAGetResult", [&] {
    if (inst == nullptr) return null_inst();
    if (pRslt == nullptr) return null_para("pRslt");
    *pRslt = static_cast<FAInst*>(inst)->result();
    return 0;
  });
}

}  // extern "C"
