// The exported wRescore* entry points: each checks its handle and arguments,
// calls the rescoring instance and maps the outcome to a code, inside one
// catch-all: an allocation failure (or a pool's exception) gives 16015 after
// what the call made is freed, and no exception leaves the library.
#include <string>

#include "cfg_rescore.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "rescore/w_rescore_api.h"
#include "rescore_inst.h"
#include "util/guarded_call.h"
#include "util/oxa_errors.h"

using VELM_OXA::RescoreInst;

namespace {

// Both codes handed on are kOutOfRange, so a caller cannot tell an allocation failure from another
// exception by the code.
template <class F>
int guarded(const char* where, F&& f) {
  return oxa_err::guarded_call(where, rescore_err::kOutOfRange, rescore_err::kOutOfRange, f);
}

// Logs and returns the code in one step, so that each entry point can leave its lambda with it.
int null_inst() {
  LOG(ERROR) << "wRescoreInst handle is NULL. OxaErr_Rescore_InvHandle=" << rescore_err::kInvHandle;
  return rescore_err::kInvHandle;
}

// The cast checks nothing: p must be a pointer that wRescoreCreateInst handed out and that has not
// been destroyed.
RescoreInst* inst_of(void* p) { return static_cast<RescoreInst*>(p); }

}  // namespace

extern "C" {

int wRescoreInitialize(const char* dir) {
  return guarded("wRescoreInitialize", [&] {
    CFG_RESCORE& cfg = CFG_RESCORE::get_inst();
    // From the defaults: nothing of an earlier start-up's file is kept.
    cfg = CFG_RESCORE();
    // A null dir reads from the working directory. "conf" and "conf/" both give "conf/oxa.cfg"; an
    // empty dir gets no slash, so it gives "oxa.cfg" and not a file in the root directory.
    if (dir == nullptr) {
      cfg.init("./oxa.cfg");
    } else {
      std::string path(dir);
      if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
      path += "oxa.cfg";
      cfg.init(path.c_str());
    }
    LOG(INFO) << "wRescoreInitialize function succeed " << cfg.dump();
    return 0;
  });
}

// Frees nothing: instances stay valid and must still be destroyed one by one, and the engine-wide
// configuration keeps its values.
int wRescoreUninitialize() {
  LOG(INFO) << "wRescoreUninitialize function | success";
  return 0;
}

int wRescoreCreateInst(void** out) {
  return guarded("wRescoreCreateInst", [&] {
    // Tested before the instance is made, as there would be nowhere to hand it over.
    if (out == nullptr) {
      LOG(ERROR) << "ppRescoreInst handle is NULL. OxaErr_Rescore_InvHandle="
                 << rescore_err::kInvHandle;
      return rescore_err::kInvHandle;
    }
    *out = new RescoreInst();
    LOG(INFO) << "wRescoreCreateInst function | success";
    return 0;
  });
}

// A started instance may be destroyed without a stop. The handle must not be used again
// afterwards.
int wRescoreDestroyInst(void* inst) {
  return guarded("wRescoreDestroyInst", [&] {
    if (inst == nullptr) return null_inst();
    delete inst_of(inst);
    LOG(INFO) << "wRescoreDestroyInst function | success";
    return 0;
  });
}

// A null name or value is left to the instance, which answers kInvPara for the name and
// kInvParaVal for the value.
int wRescoreSetParameter(void* inst, const char* name, const char* value) {
  return guarded("wRescoreSetParameter", [&] {
    if (inst == nullptr) return null_inst();
    return inst_of(inst)->set_parameter(name, value);
  });
}

int wRescoreGetParameter(void* inst, const char* name, char* buf, int len) {
  return guarded("wRescoreGetParameter", [&] {
    if (inst == nullptr) return null_inst();
    return inst_of(inst)->get_parameter(name, buf, len);
  });
}

int wRescoreStart(void* inst, const RescoreResSet* set, int n) {
  return guarded("wRescoreStart", [&] {
    if (inst == nullptr) return null_inst();
    if (set == nullptr) {
      LOG(ERROR) << " para pResSet is NULL. OxaErr_Rescore_InvParaVal=" << rescore_err::kInvParaVal;
      return rescore_err::kInvParaVal;
    }
    // On failure the instance stays unstarted, so the caller may call start again without a stop
    // in between.
    const int ret = inst_of(inst)->start(set, n);
    if (ret != 0) {
      LOG(ERROR) << "wRescoreStart function | pRescoreInst->start error" << error_ret(ret);
      return ret;
    }
    LOG(INFO) << "wRescoreStart function | success";
    return 0;
  });
}

int wRescoreStop(void* inst) {
  return guarded("wRescoreStop", [&] {
    if (inst == nullptr) return null_inst();
    const int ret = inst_of(inst)->stop();
    if (ret != 0) {
      LOG(ERROR) << "wRescoreStop function | Stop Error ,not start" << error_ret(ret);
      return ret;
    }
    LOG(INFO) << "wRescoreStop function | success";
    return 0;
  });
}

// The handle must be a LatticeVelm<int>, since the instance casts it back unchecked. The timer
// stands outside the guard, so it also spans the handling of an exception.
int wRescoreBuild(void* inst, void* lattice) {
  PerfLogRpt perf("wRescoreBuild");
  return guarded("wRescoreBuild", [&] {
    if (inst == nullptr) return null_inst();
    if (lattice == nullptr) {
      LOG(ERROR) << " para pLatticeHandleIn is NULL. OxaErr_Rescore_InvParaVal="
                 << rescore_err::kInvParaVal;
      return rescore_err::kInvParaVal;
    }
    // 0 also comes back for a lattice whose size is outside the limits; it is then not rescored
    // and the second-pass lattice stays empty. The log texts speak of wRescoreNgramExpand, but
    // this is the call they report on.
    const int ret = inst_of(inst)->get_lattice_2pass(lattice);
    if (ret != 0) {
      LOG(ERROR) << "wRescoreBuild | wRescoreNgramExpand function | "
                    "pRescoreInst->wRescoreNgramExpand error"
                 << error_ret(ret);
      return ret;
    }
    LOG(INFO) << "wRescoreBuild | wRescoreNgramExpand function | success";
    return 0;
  });
}

// The list handed out belongs to the instance: the next result request, reset, stop or destroy
// ends its life. count may be null.
int wRescoreGetResult(void* inst, wRecResult** out, int* count) {
  PerfLogRpt perf("wRescoreGetResult");
  return guarded("wRescoreGetResult", [&] {
    if (inst == nullptr) return null_inst();
    if (out == nullptr) {
      LOG(ERROR) << " para recRlt is NULL. OxaErr_Rescore_InvParaVal=" << rescore_err::kInvParaVal;
      return rescore_err::kInvParaVal;
    }
    const int ret = inst_of(inst)->get_result(out, count);
    // Only a warning, because a non-zero code can come together with a filled list.
    if (ret != 0) {
      LOG(WARNING) << "wRescoreGetResult function | pRescoreInst->wRescoreGetResult warning, "
                      "ret = "
                   << ret << " Warning: ret = " << ret;
      return ret;
    }
    LOG(INFO) << "wRescoreGetResult function | success";
    return 0;
  });
}

// Works on an unstarted instance too and does not end a running session.
int wRescoreReset(void* inst) {
  return guarded("wRescoreReset", [&] {
    if (inst == nullptr) return null_inst();
    inst_of(inst)->reset();
    LOG(INFO) << "wRescoreReset function | success";
    return 0;
  });
}

}  // extern "C"
