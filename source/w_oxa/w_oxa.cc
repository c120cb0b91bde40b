// Engine start-up and tear-down: the exported wOxaInitialize and
// wOxaUninitialize and the process-wide state behind them.
#include "w_oxa/w_oxa.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "cfg_oxa.h"
#include "log/cfg_log.h"
#include "log/config_warning.h"
#include "log/log_destination.h"
#include "log/logging.h"
#include "log/perf_log_rpt.h"
#include "oxa_inst_handle.h"
#include "oxa_interface_imp.h"
#include "oxa_module_api.h"
#include "thr/simple_mutex.h"
#include "util/auto_clean.h"
#include "util/config_file.h"
#include "vad/w_vad.h"
#include "w_oxa/engine_errors.h"

namespace VELM_OXA {

fast_mutex init_mutex;
OxaInterfaceImp* pGlobalOxaMgr = nullptr;

namespace {

// Whether the voice activity and post-processing modules were initialised by
// the start-up that created the engine (tear-down undoes exactly that).
bool g_vadModuleInit = false;
bool g_ppModuleInit = false;
// The work directory the running engine was started with, as given, and
// resolved ("" when it could not be): a later start-up names it or another.
std::string g_workDir;
std::string g_workDirReal;

// `dir` with its links and dots resolved, or "" when it cannot be.
std::string real_dir(const char* dir) {
  const std::unique_ptr<char, void (*)(void*)> real(realpath(dir != nullptr ? dir : ".", nullptr),
                                                    std::free);
  return real != nullptr ? std::string(real.get()) : std::string();
}

bool is_dir(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  return (st.st_mode & S_IFMT) == S_IFDIR;
}

// `dir` plus a separator unless it ends in one, plus `name`.
std::string dir_file(const char* dir, const char* name) {
  std::string p(dir);
  if (p.empty() || (p.back() != '/' && p.back() != '\\')) p += '/';
  return p + name;
}

// A settings file of the work directory (oxa.cfg, Kestrum.cfg), read once
// at start-up: its modules read their sections of these bytes.
struct SettingsFile {
  std::string path;
  std::string text;
  sp::config_read got = sp::config_read::kMissing;
  int err = 0;

  SettingsFile(const char* dir, const char* name)
      : path(dir != nullptr ? dir_file(dir, name) : std::string("./") + name) {
    got = sp::read_config_file(path.c_str(), &text, &err);
  }
  const std::string* held() const { return got == sp::config_read::kRead ? &text : nullptr; }
  // The code of a file that is there and cannot be read, with its ERROR line
  // naming the file and the reason: the engine's out-of-memory code when
  // memory ran out, else that of a resource that cannot be used.
  int refuse() const {
    const int code = err == ENOMEM ? engine_err::kInvCall : engine_err::kResInvalid;
    char reason[128] = "";
    const char* text = strerror_r(err, reason, sizeof reason);
    LOG(ERROR) << "wOxaInitialize | " << path << " is there but cannot be read ("
               << (text != nullptr ? text : reason)
               << "): the engine does not start on part of its settings" << error_ret(code);
    return code;
  }
};

// A missing settings file leaves the engine on its built-in settings, which
// suit no bundled model: start-up goes on, and its log says so.
void warn_missing(const std::string& cfg) {
  config_warning("wOxaInitialize | " + cfg +
                 " is missing or not a regular file: the built-in settings are taken. "
                 "OxaErr_ResMissing=" +
                 std::to_string(engine_err::kResMissing));
}

int initialize(void** ppOxaMgr, const char* pWorkDir) {
  PerfLogRpt perf("wOxaInitialize");
  if (ppOxaMgr == nullptr) {
    LOG(ERROR) << "ppOxaMgr handle is NULL. OxaErr_InvHandle=" << engine_err::kInvHandle;
    return engine_err::kInvHandle;
  }
  if (pWorkDir != nullptr && !is_dir(pWorkDir)) {
    LOG(ERROR) << " para pWorkDir == NULL || sp::is_dir_exist(pWorkDir) is NULL. "
                  "OxaErr_InvParaVal="
               << engine_err::kInvParaVal;
    return engine_err::kInvParaVal;
  }
  // Bound once: sessions of a running engine read these pointers unlocked.
  static std::once_flag faBound;
  std::call_once(faBound, bind_fa_api);
  *ppOxaMgr = nullptr;

  // Destroyed after the lock is released: clean-ups of a failed start-up run
  // outside the initialisation mutex.
  sp::AutoClean guard;
  fast_mutex_autolock hold(&init_mutex);
  // A running engine is left exactly as it is: its settings, its logger and
  // its modules stay; this start-up only takes a reference to it. Its work
  // directory is not read, and a WARNING says so when it is not the one the
  // engine was started with.
  if (pGlobalOxaMgr != nullptr) {
    const std::string real = real_dir(pWorkDir);
    const std::string given = pWorkDir != nullptr ? pWorkDir : ".";
    if (real.empty() || g_workDirReal.empty() ? given != g_workDir : real != g_workDirReal)
      LOG(WARNING) << "wOxaInitialize | the engine is already running, started with the work "
                      "directory "
                   << g_workDir << ": this start-up reads nothing of " << given
                   << " (its settings take effect once every start-up is matched by "
                      "wOxaUninitialize and the engine starts again)";
    LOG(INFO) << "wOxaInitialize | the engine is already running: its handle is handed out, "
                 "its settings unchanged";
    *ppOxaMgr = static_cast<OxaInterface*>(pGlobalOxaMgr);
    OxaInterfaceImp::increase_refcount();
    return 0;
  }
  // The manager this start-up made, until it succeeds: every other way out
  // (an exception included) deletes it and leaves no engine installed,
  // under the lock and before the modules below it are uninitialised.
  struct MadeManager {
    OxaInterfaceImp* mgr = nullptr;
    ~MadeManager() {
      if (mgr == nullptr) return;
      if (pGlobalOxaMgr == mgr) pGlobalOxaMgr = nullptr;
      delete mgr;
    }
  } made;

  // oxa.cfg is read once: every module's section comes from these bytes
  // while start-up runs, so no section can be lost alone. Only a file that is
  // not there (or is no regular file) is missing; one that is there and
  // cannot be read stops the start-up.
  const SettingsFile oxaFile(pWorkDir, "oxa.cfg");
  const bool unreadable = oxaFile.got == sp::config_read::kFailed;
  sp::config_file_scope oxaHeld(oxaFile.path.c_str(), oxaFile.held());
  const char* cfg = oxaFile.path.c_str();
  LOG(INFO) << "wOxaInitialize | OXA: init log file";
  // The file's warnings are met before the logger is set up: kept until it is.
  ConfigWarningHold fileWarnings;
  if (oxaFile.got == sp::config_read::kMissing) warn_missing(oxaFile.path);
  // Read into a new record, from the built-in defaults: a key the file does
  // not give never keeps an earlier start-up's value. A file that cannot be
  // read changes nothing.
  if (!unreadable) {
    CFG_OXA fresh;
    fresh.init(cfg);
    set_engine_config(fresh);
    CFG_LOG::get_inst().init(cfg);
  }
  const CFG_OXA& oxaCfg = CFG_OXA::get_inst();  // written only under init_mutex
  LOG(INFO) << "wOxaInitialize | OXA: init log file success";

  const int level = CFG_LOG::get_inst().log_level;
  if (!InitLogging("w_oxa") || level < -1 || level > 3) {
    LOG(INFO) << "wOxaInitialize | sglog_inst has been created.";
  } else {
    std::string logPath;
    if (level != -1) {
      logPath = pWorkDir != nullptr ? dir_file(pWorkDir, "oxa.log") : CFG_LOG::get_inst().log_file;
    }
    LogDestination::SetLogDestination(level, logPath.c_str());
    LOG(INFO) << "wOxaInitialize | sglog_open success.";
  }
  fileWarnings.release();
  if (unreadable) return oxaFile.refuse();
  LOG(INFO) << "wOxaInitialize | woxa param: " << oxaCfg.dump();

  LOG(INFO) << "wOxaInitialize | OXA:wOxaFeaInitialize";
  bind_fea_api();
  // Each clean-up is armed before its step runs: a step done is never left
  // behind by a clean-up that memory ran out for.
  guard.add(new sp::AutoClean::Destroy0<int (*)()>(&wOxaFeaUninitialize_));
  int ret = wOxaFeaInitialize(pWorkDir);
  if (ret != 0) {
    LOG(ERROR) << "wOxaInitialize | wFeaInitialize err" << error_ret(ret);
    return ret;
  }

  LOG(INFO) << "wOxaInitialize | OXA:wRescoreInitialize";
  bind_rescore_api();
  guard.add(new sp::AutoClean::Destroy0<int (*)()>(&wRescoreUninitialize_));
  ret = wRescoreInitialize(pWorkDir);
  if (ret != 0) {
    LOG(ERROR) << "wOxaInitialize | wRescoreInitialize err" << error_ret(ret);
    return ret;
  }

  LOG(INFO) << "wOxaInitialize | OXA: new OxaInterfaceImp";
  OxaInterfaceImp* mgr = made.mgr = new OxaInterfaceImp(pWorkDir);
  pGlobalOxaMgr = mgr;
  // Its resource and decoder managers are made only when memory allows.
  if (mgr->pResMgr_ == nullptr || mgr->pDecMgr_ == nullptr) {
    LOG(ERROR) << "wOxaInitialize | the engine's "
               << (mgr->pResMgr_ == nullptr ? "resource" : "decoder") << " manager was not made"
               << error_ret(engine_err::kInvCall);
    return engine_err::kInvCall;
  }
  mgr->bVadInit_ = false;
  std::memset(mgr->vadResSet_.szResType_, 0, sizeof mgr->vadResSet_.szResType_);
  std::strncpy(mgr->vadResSet_.szResType_, "undefined", sizeof mgr->vadResSet_.szResType_ - 1);

  if (oxaCfg.woxa_param_bVadOn) {
    // The voice activity module's settings, read once as oxa.cfg is. Without
    // them it would run on settings that suit no model (its time-outs end a
    // live stream after seconds, and the session then hears nothing more):
    // start-up stops instead, naming the file.
    const SettingsFile vadFile(pWorkDir, "Kestrum.cfg");
    if (vadFile.got == sp::config_read::kFailed) return vadFile.refuse();
    if (vadFile.got == sp::config_read::kMissing) {
      LOG(ERROR) << "wOxaInitialize | " << vadFile.path
                 << " is missing or not a regular file: voice activity detection is on "
                    "(woxa_param_bVadOn) and needs its settings there; copy the model's "
                    "Kestrum.cfg into the work directory, or turn it off in oxa.cfg"
                 << error_ret(engine_err::kResMissing);
      return engine_err::kResMissing;
    }
    sp::config_file_scope vadHeld(vadFile.path.c_str(), vadFile.held());
    LOG(INFO) << "wOxaInitialize | OXA: wVadInitialize";
    // Armed first; wVadUninitialize refuses when the start did not succeed.
    guard.add(new sp::AutoClean::Destroy0<int()>(&wVadUninitialize));
    ret = wVadInitialize(pWorkDir);
    if (ret != 0) {
      LOG(ERROR) << "wOxaInitialize | wVadInitialize err" << error_ret(ret);
      return ret;
    }
    mgr->bVadInit_ = true;
  }

  mgr->bPostProcInit_ = false;
  bool ppInit = false;
  if (oxaCfg.woxa_param_bPostProcOn) {
    LOG(INFO) << "wOxaInitialize | OXA: ppInitialize";
    bind_pp_api();
    guard.add(new sp::AutoClean::Destroy0<int (*)()>(&ppUninitialize_));
    ret = ppInitialize(nullptr, pWorkDir);
    if (ret == 0) {
      mgr->bPostProcInit_ = true;
      ppInit = true;
    } else {
      LOG(ERROR) << "wOxaInitialize | ppInitialize err, ret = " << ret;
    }
  }

  std::string workDir(pWorkDir != nullptr ? pWorkDir : "."), workDirReal = real_dir(pWorkDir);
  g_workDir.swap(workDir);
  g_workDirReal.swap(workDirReal);
  OxaInterfaceImp::increase_refcount();
  g_vadModuleInit = mgr->bVadInit_;
  g_ppModuleInit = ppInit;
  *ppOxaMgr = static_cast<OxaInterface*>(mgr);
  guard.release();
  made.mgr = nullptr;
  return 0;
}

int uninitialize(void* pOxaMgr) {
  fast_mutex_autolock hold(&init_mutex);
  if (pOxaMgr == nullptr || pGlobalOxaMgr == nullptr ||
      pOxaMgr != static_cast<void*>(static_cast<OxaInterface*>(pGlobalOxaMgr))) {
    LOG(ERROR) << "Oxa mgr handle is not valid " << error_ret(engine_err::kInvHandle);
    return engine_err::kInvHandle;
  }
  int left = OxaInterfaceImp::decrease_refcount();
  if (left > 0) return 0;
  if (left < 0) {
    LOG(ERROR) << "wOxaUninitialize | repeat execute wOxaUninitialize";
    return 0;
  }
  // Sessions the caller left alive would point at the manager freed below.
  OxaInstHandle::destroy_all();
  int ret;
  if (g_vadModuleInit) {
    ret = wVadUninitialize();
    if (ret != 0) LOG(ERROR) << "wOxaUninitialize | wVadUnitialize ret = " << ret;
    g_vadModuleInit = false;
  }
  if (g_ppModuleInit && ppUninitialize_ != nullptr) {
    ret = ppUninitialize_();
    if (ret != 0) LOG(ERROR) << "wOxaUninitialize | ppUninitialize ret = " << ret;
    g_ppModuleInit = false;
  }
  ret = wOxaFeaUninitialize_();
  if (ret != 0) LOG(ERROR) << "wOxaUninitialize | wFeaUninitialize ret = " << ret;
  ret = wRescoreUninitialize_();
  if (ret != 0) LOG(ERROR) << "wOxaUninitialize | wRescoreUninitialize ret = " << ret;
  delete pGlobalOxaMgr;
  pGlobalOxaMgr = nullptr;
  ShutdownLogging();
  return ret;
}

}  // namespace
}  // namespace VELM_OXA

extern "C" int wOxaInitialize(void** ppOxaMgr, const char* pWorkDir) try {
  return VELM_OXA::initialize(ppOxaMgr, pWorkDir);
} catch (...) {
  return VELM_OXA::engine_exception_code("wOxaInitialize");
}

extern "C" int wOxaUninitialize(void* pOxaMgr) try {
  return VELM_OXA::uninitialize(pOxaMgr);
} catch (...) {
  return VELM_OXA::engine_exception_code("wOxaUninitialize");
}
