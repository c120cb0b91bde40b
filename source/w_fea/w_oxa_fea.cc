// The exported wOxaFea* entry points: each checks its handle and arguments,
// calls the feature instance and maps the outcome to a code, inside the
// shared catch-all so no exception leaves the library (11011).
#include "fea/w_oxa_fea.h"

#include <cstring>
#include <string>

#include "cfg_oxa_fea.h"
#include "fea_inst.h"
#include "fea_mlp_api.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "mlp/w_mlp.h"
#include "util/guarded_call.h"
#include "util/oxa_errors.h"

using VELM_OXA::CFG_OXA_FEA;
using VELM_OXA::FeaInst;

namespace {

// Runs an entry point's body inside the catch-all, with `where` as its name for the report. The
// lambdas passed in declare no return type, so every return in one of them must have the same
// type, int.
template <class F>
int guarded(const char* where, F&& f) {
  return oxa_err::guarded_call(where, fea_err::kInvCall, fea_err::kInvCall, f);
}

// Logs and returns the code in one step, so that an entry point can leave with a single return
// statement.
int null_inst() {
  LOG(ERROR) << "wFeaInst handle is NULL. OxaErr_Fea_InvHandle=" << fea_err::kInvHandle;
  return fea_err::kInvHandle;
}

}  // namespace

extern "C" {

// Brings up the network library first and reads the configuration only when that succeeded, so a
// failed start leaves the previous configuration as it was and hands the library's own code to the
// caller.
int wOxaFeaInitialize(const char* dir) {
  return guarded("wOxaFeaInitialize", [&] {
    // Has to come first: the next line calls through the function table this binds.
    VELM_OXA::fea_bind_mlp_api();
    const int ret = VELM_OXA::fea_mlp_api().MLPInitialize_(dir);
    if (ret != 0) {
      LOG(ERROR) << "wFeaInitialize failed" << error_ret(ret);
      return ret;
    }
    CFG_OXA_FEA& cfg = CFG_OXA_FEA::get_inst();
    // From the defaults: nothing of an earlier start-up's file is kept.
    cfg = CFG_OXA_FEA();
    if (dir != nullptr) {
      std::string path(dir);
      // The empty test stands before back(), which is undefined on an empty string. A directory
      // "res" and a directory "res/" both give "res/oxa.cfg"; a closing backslash is accepted as a
      // separator as well.
      if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
      path += "oxa.cfg";
      cfg.init(path.c_str());
    } else {
      // Without a directory no path is built, but init still runs on the fresh defaults.
      cfg.init(nullptr);
    }
    LOG(INFO) << "wOxaFeaInitialize | wFeaInitialize param: " << cfg.dump();
    return 0;
  });
}

int wOxaFeaUninitialize() {
  return guarded("wOxaFeaUninitialize", [&] {
    const VELM_OXA::FeaMlpApi& api = VELM_OXA::fea_mlp_api();
    // The table entry is null when no library function has been bound, for instance before any
    // initialisation; the caller then gets the not-initialised code instead of a call through a
    // null pointer.
    const int ret = api.MLPUninitialize_ ? api.MLPUninitialize_() : OxaErr_Mlp_NotInit;
    LOG(INFO) << "wOxaFeaUninitialize | wFeaUninitialize function | success";
    return ret;
  });
}

int wOxaFeaCreateInst(void** out) {
  PerfLogRpt perf("wOxaFeaCreateInst");
  return guarded("wOxaFeaCreateInst", [&] {
    if (out == nullptr) {
      LOG(ERROR) << "ppFeaInst handle is NULL. OxaErr_Fea_InvHandle=" << fea_err::kInvHandle;
      return fea_err::kInvHandle;
    }
    // The shared configuration is checked before anything is allocated. When it is refused, or
    // when the constructor throws, *out keeps its former value, so the caller must go by the
    // return code and not by the pointer.
    const int ret = FeaInst::check_config(CFG_OXA_FEA::get_inst());
    if (ret != 0) return ret;
    *out = new FeaInst();
    LOG(INFO) << "wOxaFeaCreateInst | wFeaCreateInst function | success";
    return 0;
  });
}

int wOxaFeaDestroyInst(void* inst) {
  return guarded("wOxaFeaDestroyInst", [&] {
    if (inst == nullptr) return null_inst();
    // The handle must be one that wOxaFeaCreateInst gave out, since the cast from void* checks
    // nothing. It is passed by value, so the caller's copy still holds the old address afterwards
    // and must not be used again.
    delete static_cast<FeaInst*>(inst);
    LOG(INFO) << "wOxaFeaDestroyInst | wFeaDestroyInst function | success";
    return 0;
  });
}

int wOxaFeaStart(void* inst, const tagOXA_FEA_SET* set, int count) {
  return guarded("wOxaFeaStart", [&] {
    if (inst == nullptr) return null_inst();
    if (set == nullptr) {
      LOG(ERROR) << " para pResSet is NULL. OxaErr_Fea_InvParaVal=" << fea_err::kInvParaVal;
      return fea_err::kInvParaVal;
    }
    // The count goes on as given; only the pointer to the settings is tested at this level.
    const int ret = static_cast<FeaInst*>(inst)->start(set, count);
    if (ret != 0)
      LOG(ERROR) << "wFeaStart function |pFeaInst->start error" << error_ret(ret);
    else
      LOG(INFO) << "wOxaFeaStart | wFeaStart function | success";
    return ret;
  });
}

int wOxaFeaStop(void* inst) {
  return guarded("wOxaFeaStop", [&] {
    if (inst == nullptr) return null_inst();
    // A non-zero code from the instance is logged as a stop without a start and returned
    // unchanged.
    const int ret = static_cast<FeaInst*>(inst)->stop();
    if (ret != 0)
      LOG(ERROR) << "wFeaStop function | Stop Error ,not start" << error_ret(ret);
    else
      LOG(INFO) << "wOxaFeaStop | wFeaStop function | success";
    return ret;
  });
}

int wOxaFeaFlush(void* inst) {
  return guarded("wOxaFeaFlush", [&] {
    if (inst == nullptr) return null_inst();
    // A failure is passed back without a log line from this function; only success is logged here.
    // wOxaFeaReset does the same.
    const int ret = static_cast<FeaInst*>(inst)->flush();
    if (ret == 0) LOG(INFO) << "wOxaFeaFlush | wFeaFlush function | success";
    return ret;
  });
}

int wOxaFeaReset(void* inst) {
  return guarded("wOxaFeaReset", [&] {
    if (inst == nullptr) return null_inst();
    const int ret = static_cast<FeaInst*>(inst)->reset();
    if (ret == 0) LOG(INFO) << "wOxaFeaReset | wFeaReset function | success";
    return ret;
  });
}

// The length is in bytes, while the front end counts samples: one shift of 160 samples of 16 bits
// is 320 bytes.
int wOxaFeaAudioWrite(void* inst, const char* pcm, int bytes) {
  return guarded("wOxaFeaAudioWrite", [&] {
    if (inst == nullptr) return null_inst();
    if (pcm == nullptr) {
      LOG(ERROR) << " para samples is NULL. OxaErr_Fea_InvParaVal=" << fea_err::kInvParaVal;
      return fea_err::kInvParaVal;
    }
    return static_cast<FeaInst*>(inst)->audioWrite(pcm, bytes);
  });
}

int wOxaFeaFeatureRead(void* inst, short** frames, int max) {
  return guarded("wOxaFeaFeatureRead", [&] {
    if (inst == nullptr) return null_inst();
    // The result is returned as it comes from the instance, and the arguments other than the
    // handle reach it as given.
    return static_cast<FeaInst*>(inst)->readMlpFea(frames, max);
  });
}

// Counterpart of wOxaFeaFeatureRead that hands out int data instead of short, through a separate
// method of the instance.
int wOxaFeaFeatureReadIntent(void* inst, int** frames, int max) {
  return guarded("wOxaFeaFeatureReadIntent", [&] {
    if (inst == nullptr) return null_inst();
    return static_cast<FeaInst*>(inst)->readMlpFeaIntent(frames, max);
  });
}

int wOxaFeaSetParameter(void* inst, const char* name, const char* value) {
  return guarded("wOxaFeaSetParameter", [&] {
    if (inst == nullptr) return null_inst();
    // The name is tested before the value and has its own code, so a call with both null reports
    // the name.
    if (name == nullptr) {
      LOG(ERROR) << " para para is NULL. OxaErr_Fea_InvPara=" << fea_err::kInvPara;
      return fea_err::kInvPara;
    }
    if (value == nullptr) {
      LOG(ERROR) << " para value is NULL. OxaErr_Fea_InvParaVal=" << fea_err::kInvParaVal;
      return fea_err::kInvParaVal;
    }
    return static_cast<FeaInst*>(inst)->setParameter(name, value);
  });
}

int wOxaFeaGetParameter(void* inst, const char* name, char* value, unsigned long size) {
  return guarded("wOxaFeaGetParameter", [&] {
    if (inst == nullptr) return null_inst();
    if (name == nullptr) {
      LOG(ERROR) << " para para is NULL. OxaErr_Fea_InvPara=" << fea_err::kInvPara;
      return fea_err::kInvPara;
    }
    if (value == nullptr) {
      LOG(ERROR) << " para value is NULL. OxaErr_Fea_InvParaVal=" << fea_err::kInvParaVal;
      return fea_err::kInvParaVal;
    }
    // The buffer size travels with the buffer to the instance; nothing is written to `value` at
    // this level, so it is unchanged after a null handle or name.
    return static_cast<FeaInst*>(inst)->getParameter(name, value, size);
  });
}

// The number comes back through the pointer because the return value is taken by the error code.
// It is stored only once the instance has answered, so an exception leaves *frames untouched.
int wOxaFeaLeadInFrames(void* inst, int* frames) {
  return guarded("wOxaFeaLeadInFrames", [&] {
    if (inst == nullptr) return null_inst();
    if (frames == nullptr) {
      LOG(ERROR) << " para frames is NULL. OxaErr_Fea_InvParaVal=" << fea_err::kInvParaVal;
      return fea_err::kInvParaVal;
    }
    *frames = static_cast<FeaInst*>(inst)->lead_in_frames();
    return 0;
  });
}

// Same pattern as wOxaFeaLeadInFrames. The unit is a tenth of a dB, so 18.5 dB reads as 185.
int wOxaFeaLevelSpread(void* inst, int* tenths) {
  return guarded("wOxaFeaLevelSpread", [&] {
    if (inst == nullptr) return null_inst();
    if (tenths == nullptr) {
      LOG(ERROR) << " para tenths is NULL. OxaErr_Fea_InvParaVal=" << fea_err::kInvParaVal;
      return fea_err::kInvParaVal;
    }
    *tenths = static_cast<FeaInst*>(inst)->level_spread();
    return 0;
  });
}

}  // extern "C"
